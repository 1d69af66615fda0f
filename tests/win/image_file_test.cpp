// Bytes of the loaded program are found in its file at the offset given, and
// nothing else is taken for them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win32/ImageFile.h"

namespace {

// In the program's read-only data, as payloads are in its resources.
const unsigned char kInImage[] = "bytes the program carries in its own file";

std::vector<unsigned char> ReadAt(HANDLE file, uint64_t offset, size_t size) {
  std::vector<unsigned char> bytes(size);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  if (!ReadFile(file, bytes.data(), static_cast<DWORD>(size), &read, &at) || read != size) bytes.clear();
  return bytes;
}

TEST(ImageFile, BytesOfTheProgramAreFoundInItsFile) {
  HANDLE file = nullptr;
  uint64_t offset = 0;
  ASSERT_TRUE(LocateInImageFile(kInImage, sizeof kInImage, file, offset));
  const std::vector<unsigned char> read = ReadAt(file, offset, sizeof kInImage);
  ASSERT_EQ(read.size(), sizeof kInImage);
  EXPECT_EQ(std::memcmp(read.data(), kInImage, sizeof kInImage), 0);
}

TEST(ImageFile, OtherBytesAreNotTakenForThem) {
  const std::vector<unsigned char> onTheHeap(64, 'x');
  const unsigned char onTheStack[16] = {};
  HANDLE file = nullptr;
  uint64_t offset = 0;
  EXPECT_FALSE(LocateInImageFile(onTheHeap.data(), onTheHeap.size(), file, offset));
  EXPECT_FALSE(LocateInImageFile(onTheStack, sizeof onTheStack, file, offset));
  // A range that runs past the data the file holds for its section.
  EXPECT_FALSE(LocateInImageFile(kInImage, size_t{1} << 30, file, offset));
}

}  // namespace
