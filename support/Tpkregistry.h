// Reads one registry text value named by a single path: root key, sub-keys
// and value name separated by "\".
#pragma once
#include <string>

class TpkRegistry {
public:
  // True when every piece of path was processed: the root is one of the
  // HKEY_* names (letter case ignored) and every sub-key opened. value is
  // written only when the path names a value: a missing value reads as empty
  // text. A value that is not text raises ERegistryException.
  bool ReadValueByPath(std::string path, std::string& value);
};
