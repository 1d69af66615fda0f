// The Win32 side of the runtime services against the real API.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/RuntimeServices.h"

namespace {

// A size word of 148 is accepted and left unchanged, while 147 is refused, so the query judges the
// size the caller declares. Major version 5 or more and platform id 2 are then required of the
// answer.
TEST(RuntimeServicesWin32, VersionQueryJudgesTheCallersSizeWord) {
  rts::OsVersionInfoA info{};
  info.dwOSVersionInfoSize = 148;
  ASSERT_TRUE(rts::QueryVersion(info));
  EXPECT_EQ(info.dwOSVersionInfoSize, 148u);
  EXPECT_GE(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwPlatformId, 2u);  // the NT family

  rts::OsVersionInfoA wrong{};
  wrong.dwOSVersionInfoSize = 147;
  EXPECT_FALSE(rts::QueryVersion(wrong));
}

// The file-name check ties this test to a binary named win_tests.exe.
TEST(RuntimeServicesWin32, ModulePathIsCutToTheBufferAndStillCounts) {
  char full[260] = {};
  const std::uint32_t length = rts::QueryModuleFileName(full, sizeof full);
  ASSERT_GT(length, 10u);
  EXPECT_EQ(std::string(full).substr(std::string(full).find_last_of('\\') + 1), "win_tests.exe");

  // With an 8-byte buffer the first 7 bytes equal the full path and the result is still non-zero:
  // the path is cut to fit the buffer, yet a length is still reported.
  char cut[8];
  EXPECT_NE(rts::QueryModuleFileName(cut, sizeof cut), 0u);
  EXPECT_EQ(std::memcmp(cut, full, 7), 0);
}

TEST(RuntimeServicesWin32, SystemInfoMatchesThePlatforms) {
  rts::SystemInfoBlock info{};
  rts::QuerySystemInfo(info);
  SYSTEM_INFO real;
  GetSystemInfo(&real);
  EXPECT_EQ(info.dwPageSize, real.dwPageSize);
  EXPECT_EQ(info.dwAllocationGranularity, real.dwAllocationGranularity);
}

// Each block must come back zeroed and with HeapBlockSize equal to the exact size asked. A request
// of 2^48 bytes must give null rather than throw.
TEST(RuntimeServicesWin32, PrivateHeapBlocksAreZeroedSizedAndFreed) {
  rts::HeapHandle heap = rts::CreateHeap(0, 4096, 0);
  ASSERT_NE(heap, nullptr);
  EXPECT_NE(heap, GetProcessHeap());
  for (std::size_t size : {1u, 21u, 5000u, 700000u}) {
    auto* block = static_cast<unsigned char*>(rts::AllocateFromHeap(heap, rts::kHeapZeroMemory, size));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(std::all_of(block, block + size, [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(rts::HeapBlockSize(heap, block), size);
    EXPECT_TRUE(HeapValidate(heap, 0, block));
    rts::FreeToHeap(heap, block);
  }
  rts::CompactHeap(heap);
  EXPECT_EQ(rts::AllocateFromHeap(heap, rts::kHeapZeroMemory, std::size_t{1} << 48), nullptr);
  HeapDestroy(heap);
}

// After DecommitVirtual the range must read as MEM_RESERVE: the pages are given back but the
// address range stays held until the MEM_RELEASE below.
TEST(RuntimeServicesWin32, DecommittedPagesStayReserved) {
  void* pages = VirtualAlloc(nullptr, 65536, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(pages, nullptr);
  rts::DecommitVirtual(pages, 65536);
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_NE(VirtualQuery(pages, &info, sizeof info), 0u);
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_RESERVE));
  VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace
