// Resources of the program's own module, by type string and name string.
#pragma once
#include <string>

#include "platform/Classes.h"

// A read-only stream over the resource's bytes in place, in the loaded module.
// Raises EResNotFound, whose message names the resource.
class TResourceStream : public TCustomMemoryStream {
public:
  TResourceStream(const std::string& name, const std::string& type);
};

// Implemented by the backend: the bytes of a resource of the program's own
// module, or false when it has none of that name and type.
bool FindModuleResource(const std::string& name, const std::string& type, const void** data, size_t* size);
