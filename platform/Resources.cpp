/*
 * Builds a resource stream by asking the backend for the resource's bytes and pointing the stream
 * at them where they lie.
 */
#include "platform/Resources.h"

#include "platform/Exceptions.h"

TResourceStream::TResourceStream(const std::string& name, const std::string& type) {
  const void* data = nullptr;
  size_t size = 0;
  // The thrown message begins with the resource name.
  if (!FindModuleResource(name, type, &data, &size)) throw EResNotFound(name + " リソースが見つかりません");
  SetPointer(data, size);
}
