/*
 * Reads one registry text value from a backslash path: the path is split, its first piece is
 * chosen from a fixed table of full root names, each middle piece is opened in turn as a read-only
 * sub-key, and the last piece is read as the value name. Any failure before the last piece returns
 * false with value untouched.
 */
#include "support/Tpkregistry.h"

#include "platform/Classes.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"
#include "support/Pkstringlib.h"

namespace {

struct RootName {
  const char* name;
  TRootKey key;
};

// Full names only: short forms such as HKCU are not accepted, and the
// performance-data root is not offered.
const RootName kRoots[] = {
    {"HKEY_CLASSES_ROOT", TRootKey::ClassesRoot},
    {"HKEY_CURRENT_USER", TRootKey::CurrentUser},
    {"HKEY_LOCAL_MACHINE", TRootKey::LocalMachine},
    {"HKEY_USERS", TRootKey::Users},
    {"HKEY_CURRENT_CONFIG", TRootKey::CurrentConfig},
    {"HKEY_DYN_DATA", TRootKey::DynData},
};

// Letter case is ignored through AnsiCompareText; key is written only on a match.
bool FindRootKey(const std::string& name, TRootKey& key) {
  for (const auto& root : kRoots) {
    if (AnsiCompareText(name, root.name) == 0) {
      key = root.key;
      return true;
    }
  }
  return false;
}

}  // namespace

bool TpkRegistry::ReadValueByPath(std::string path, std::string& value) {
  TRegistry registry;
  TStringList pieces;
  SplitString(path, "\\", pieces);
  // One piece sets only the root and returns true with value unwritten; an empty path leaves last
  // at -1 and returns true at once.
  const int last = pieces.Count() - 1;
  for (int i = 0; i <= last; ++i) {
    if (i == 0) {
      TRootKey root = TRootKey::CurrentUser;
      if (!FindRootKey(pieces[0], root)) return false;
      registry.SetRootKey(root);
    } else if (i == last) {
      value = registry.ReadString(pieces[i]);
    } else if (!registry.OpenKeyReadOnly(pieces[i])) {
      return false;
    }
  }
  return true;
}
