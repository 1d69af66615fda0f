// A registry path from the input, read from a simulated registry that holds
// keys under every root, text values and values of other types, a key named
// with a double-byte character whose second byte is "\", and a key this user
// may not read.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Registry.h"
#include "platform/sim/SimRegistry.h"
#include "support/Tpkregistry.h"
#include "tests/fuzz/targets/FuzzCheck.h"

namespace {

const char kUntouched[] = "\x01untouched";
const std::string kFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const std::string kUserFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const std::string kNenpyo = "Software\\\x94\x4e\x95\x5c";  // 年表: 表 ends in 0x5C

// Every text a successful read may hand back: a value's text up to its first
// NUL, or empty text for a missing value or no open key.
std::set<std::string>& Readable() {
  static std::set<std::string> texts = {""};
  return texts;
}

void Text(TRootKey root, const std::string& key, const std::string& name, uint32_t type, const std::string& data) {
  sim::SetRegistryValue(root, key, name, type, data);
  Readable().insert(data.substr(0, data.find('\0')));
}

void BuildRegistry() {
  sim::ClearRegistry();
  Text(TRootKey::CurrentUser, kFolders, "Programs", sim::regSz, "C:\\Users\\me\\Start Menu\\Programs");
  Text(TRootKey::CurrentUser, kUserFolders, "Programs", sim::regExpandSz, "%USERPROFILE%\\Start Menu\\Programs");
  Text(TRootKey::CurrentUser, kFolders, "Cut", sim::regSz, std::string("before\0after", 12));
  Text(TRootKey::CurrentUser, kFolders, "", sim::regSz, "default value");
  Text(TRootKey::CurrentUser, kFolders, "With blanks", sim::regSz, " blank ");
  Text(TRootKey::CurrentUser, kNenpyo, "Name", sim::regSz, "kanji key");
  Text(TRootKey::LocalMachine, kFolders, "Common Programs", sim::regSz, "C:\\ProgramData\\Programs");
  sim::SetRegistryValue(TRootKey::CurrentUser, kFolders, "Number", sim::regDword, std::string("\x01\0\0\0", 4));
  sim::SetRegistryValue(TRootKey::CurrentUser, kFolders, "List", sim::regMultiSz, std::string("a\0b\0\0", 5));
  sim::SetRegistryValue(TRootKey::CurrentUser, kFolders, "Bytes", sim::regBinary, "\xff\xfe");
  sim::SetRegistryValue(TRootKey::CurrentUser, kFolders, "None", sim::regNone, "");
  sim::DenyRegistryRead(TRootKey::CurrentUser, "Software\\Locked");
  Text(TRootKey::CurrentUser, "Software\\Locked", "Name", sim::regSz, "secret");
  const TRootKey roots[] = {TRootKey::ClassesRoot, TRootKey::CurrentUser,   TRootKey::LocalMachine,
                            TRootKey::Users,       TRootKey::CurrentConfig, TRootKey::DynData};
  for (TRootKey root : roots) Text(root, "Probe\\Deeper", "Root", sim::regSz, std::to_string(static_cast<uint32_t>(root)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  BuildRegistry();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::Bytes(data, size);
  std::string value = kUntouched;
  bool ok = false;
  bool raised = false;
  try {
    ok = TpkRegistry().ReadValueByPath(path, value);
  } catch (const ERegistryException&) {
    raised = true;
  }
  FUZZ_CHECK(sim::OpenRegistryKeys() == 0);
  if (raised || !ok) {
    FUZZ_CHECK(value == kUntouched);
  } else if (value != kUntouched) {
    FUZZ_CHECK(Readable().count(value) == 1);
  }
  return 0;
}
