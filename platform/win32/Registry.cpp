#include "platform/Registry.h"

#include <windows.h>

#include <vector>

#include "platform/Exceptions.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WideText932.h"

namespace {

// The predefined handles are 32-bit values sign-extended to pointer width.
HKEY RootHandle(TRootKey root) {
  return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(static_cast<uint32_t>(root))));
}

// The value's type and raw bytes; false when it does not exist or cannot be read.
bool QueryValue(HKEY key, const WideText& name, DWORD& type, std::vector<BYTE>& data) {
  DWORD size = 0;
  LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
  // The value may grow between asking its size and reading it.
  while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
    data.resize(size);
    rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
    if (rc == ERROR_SUCCESS) {
      data.resize(size);
      return true;
    }
  }
  return false;
}

std::string ReadError(const std::string& name) {
  return "レジストリ値 " + name + " のデータ型が正しくありません";
}

}  // namespace

struct TRegistry::TOpenKey {
  ScopedRegKey key;
};

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(TRootKey root) {
  FKey.reset();
  FRootKey = root;
}

bool TRegistry::OpenKeyReadOnly(const std::string& name) {
  HKEY parent = FKey ? FKey->key.Get() : RootHandle(FRootKey);
  auto key = std::make_unique<TOpenKey>();
  HKEY opened = nullptr;
  if (RegOpenKeyExW(parent, Widen932(name).c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  key->key.Reset(opened);
  FKey = std::move(key);
  return true;
}

std::string TRegistry::ReadString(const std::string& name) {
  if (!FKey) return std::string();
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  if (!QueryValue(FKey->key.Get(), Widen932(name), type, data)) return std::string();
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException(ReadError(name));
  WideText text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  text.resize(wcsnlen(text.c_str(), text.size()));
  // A text code page 932 cannot express reads as a missing value: a mangled
  // folder name would only lead the lookup astray.
  std::string out;
  if (!Narrow932(text, out)) return std::string();
  return out;
}
