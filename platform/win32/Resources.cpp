/*
 * Finds a resource of the running program by name and type, both widened from code page 932, and
 * gives a pointer into the loaded module and its size; false when it is absent or cannot be
 * loaded.
 */
#include "platform/Resources.h"

#include <windows.h>

#include "platform/win32/WideText932.h"

bool FindModuleResource(const std::string& name, const std::string& type, const void** data, size_t* size) {
  const WideText wname = Widen932(name), wtype = Widen932(type);
  HRSRC info = FindResourceW(nullptr, wname.c_str(), wtype.c_str());
  if (!info) return false;
  HGLOBAL loaded = LoadResource(nullptr, info);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return false;
  *data = bytes;  // stays mapped for the life of the module
  *size = SizeofResource(nullptr, info);
  return true;
}
