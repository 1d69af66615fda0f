/*
 * Holds one process-wide tree of registry keys per root key, with names compared through
 * AnsiCompareText, which the sim functions build and TRegistry reads. KeyNames splits a path on
 * "\", MakeKey walks it creating missing keys, and FindKey walks it without creating any. A
 * TRegistry holds at most one open key as a TOpenKey, whose lifetime moves the shared open-key
 * count.
 */
#include "platform/sim/SimRegistry.h"

#include <map>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace {

struct NameLess {
  bool operator()(const std::string& a, const std::string& b) const { return AnsiCompareText(a, b) < 0; }
};

struct Value {
  uint32_t type = sim::regNone;
  std::string data;
};

struct Key {
  bool readable = true;
  std::map<std::string, Key, NameLess> keys;
  std::map<std::string, Value, NameLess> values;
};

struct Registry {
  std::map<TRootKey, Key> roots;
  int openAttempts = 0;
  int openKeys = 0;
};

Registry& TheRegistry() {
  static Registry r;
  return r;
}

// Names of a key chain: the registry takes "\" as its separator, and a "\"
// that is the second byte of a double-byte character is part of a name.
std::vector<std::string> KeyNames(const std::string& path) {
  // Starts with one empty name, so "\A\\B" splits into "", "A", "", "B".
  std::vector<std::string> names(1);
  for (size_t i = 1; i <= path.size(); ++i) {
    if (path[i - 1] == '\\' && ByteType(path, i) == mbSingleByte)
      names.emplace_back();
    else
      names.back() += path[i - 1];
  }
  return names;
}

Key& MakeKey(TRootKey root, const std::string& keyPath) {
  Key* key = &TheRegistry().roots[root];
  for (const auto& name : KeyNames(keyPath))
    if (!name.empty()) key = &key->keys[name];
  return *key;
}

// Follows name below parent as the system does: empty names (doubled or
// outer separators) are passed over. Null when a key is missing or unreadable.
Key* FindKey(Key& parent, const std::string& name) {
  Key* key = &parent;
  for (const auto& piece : KeyNames(name)) {
    if (piece.empty()) continue;
    auto it = key->keys.find(piece);
    if (it == key->keys.end()) return nullptr;
    key = &it->second;
  }
  return key->readable ? key : nullptr;
}

}  // namespace

struct TRegistry::TOpenKey {
  // Each live TOpenKey counts once in openKeys; copying is barred so one key cannot be released
  // twice.
  explicit TOpenKey(Key& k) : key(k) { ++TheRegistry().openKeys; }
  ~TOpenKey() { --TheRegistry().openKeys; }
  TOpenKey(const TOpenKey&) = delete;
  TOpenKey& operator=(const TOpenKey&) = delete;
  Key& key;
};

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(TRootKey root) {
  // Changing the root drops any open key, so the next open starts from the new root.
  FKey.reset();
  FRootKey = root;
}

bool TRegistry::OpenKeyReadOnly(const std::string& name) {
  ++TheRegistry().openAttempts;
  // The attempt is counted before the lookup, so failed opens count too; names resolve below the
  // open key when there is one.
  Key& parent = FKey ? FKey->key : TheRegistry().roots[FRootKey];
  Key* key = FindKey(parent, name);
  if (!key) return false;
  // A failed open keeps the earlier key; a successful one replaces it, releasing the old TOpenKey.
  FKey = std::make_unique<TOpenKey>(*key);
  return true;
}

std::string TRegistry::ReadString(const std::string& name) {
  if (!FKey) return std::string();
  const auto& values = FKey->key.values;
  auto it = values.find(name);
  if (it == values.end()) return std::string();
  const Value& v = it->second;
  // A missing value or no open key gives an empty string, but a value of any non-string type
  // throws.
  if (v.type != sim::regSz && v.type != sim::regExpandSz)
    throw ERegistryException("レジストリ値 " + name + " のデータ型が正しくありません");
  // The text ends at the first NUL: data "ab\0c" reads as "ab", and data without a NUL is returned
  // whole.
  return v.data.substr(0, v.data.find('\0'));
}

namespace sim {

void ClearRegistry() { TheRegistry() = Registry(); }

void AddRegistryKey(TRootKey root, const std::string& keyPath) { MakeKey(root, keyPath); }

void DenyRegistryRead(TRootKey root, const std::string& keyPath) { MakeKey(root, keyPath).readable = false; }

void SetRegistryValue(TRootKey root, const std::string& keyPath, const std::string& name, uint32_t type,
                      const std::string& data) {
  MakeKey(root, keyPath).values[name] = Value{type, data};
}

void SetRegistryString(TRootKey root, const std::string& keyPath, const std::string& name, const std::string& text) {
  SetRegistryValue(root, keyPath, name, regSz, text);
}

int RegistryOpenAttempts() { return TheRegistry().openAttempts; }
int OpenRegistryKeys() { return TheRegistry().openKeys; }

}  // namespace sim
