// The packer's files, held in memory for the fuzz targets: a stub of any
// shape may make the writer produce anything, and nothing of it should reach
// the disk. A file that grows past kMemoryFileLimit fails as a full disk would.
#pragma once
#include <cstdint>
#include <string>

namespace fuzz {

constexpr uint64_t kMemoryFileLimit = 64u << 20;

// Puts a file in place, or takes one out (empty when there is none).
void PutMemoryFile(const std::string& path, std::string bytes);
std::string TakeMemoryFile(const std::string& path);
// Files and open handles now: both 0 when a target cleaned up after itself.
size_t MemoryFileCount();
size_t OpenMemoryFiles();

}  // namespace fuzz
