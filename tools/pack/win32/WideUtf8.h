// UTF-8 <-> UTF-16 at the Windows boundary of the packer.
#pragma once
#include <memory>
#include <string>

namespace pack {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

// Owns memory that the system allocated with LocalAlloc for the caller.
struct LocalFreer {
  void operator()(void* p) const;
};
template <class T>
using LocalMemory = std::unique_ptr<T, LocalFreer>;

}  // namespace pack
