// The simulated machine's registry: a tree of keys under the root keys, each
// with typed values, set up by tests. Names match ignoring ASCII case.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Registry.h"

namespace sim {

// Value types, numbered as the system numbers them.
enum : uint32_t {
  regNone = 0,
  regSz = 1,
  regExpandSz = 2,
  regBinary = 3,
  regDword = 4,
  regMultiSz = 7,
};

void ClearRegistry();
// keyPath is a "\"-separated chain below the root; parents are created too.
void AddRegistryKey(TRootKey root, const std::string& keyPath);
// A key that exists but this user may not open for reading.
void DenyRegistryRead(TRootKey root, const std::string& keyPath);
// data is the value's bytes; texts are code page 932 bytes, NULs included.
void SetRegistryValue(TRootKey root, const std::string& keyPath, const std::string& name, uint32_t type,
                      const std::string& data);
void SetRegistryString(TRootKey root, const std::string& keyPath, const std::string& name, const std::string& text);

// Keys opened (successfully or not) since ClearRegistry, and keys open now.
int RegistryOpenAttempts();
int OpenRegistryKeys();

}  // namespace sim
