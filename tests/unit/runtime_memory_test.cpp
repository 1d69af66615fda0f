/*
 * Exercises the memory manager on simulated runtime services: each allocation asks the heap for
 * the caller's size plus 20 bytes, puts a tag byte directly before a pointer aligned to at least
 * 16 and zero-fills the caller's bytes. A failed heap request is compacted and retried once
 * unasked, then handed to the out-of-memory handler, where each Retry repeats the cycle and a
 * refusal raises pelkorMemBadAlloc with the gross size. Release dispatches on the tag, and any tag
 * outside 1 to 5 raises pelkorMemBadFree. The fixture resets the simulation before each test and
 * clears the global handler after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "platform/RuntimeServices.h"
#include "platform/sim/SimRuntimeServices.h"
#include "runtime/MemoryManager.h"
#include "runtime/PelkorErrors.h"
#include "runtime/SystemInfo.h"

namespace {

constexpr std::size_t kDefault = MemoryManager::kDefaultAlignment;

const char kPromptText[] =
    "◆◆メモリ不足エラーを検出しました◆◆\n\n"
    "空きメモリが不足しています。\n\n"
    "常駐しているソフトをできるだけ終了させてから「再試行」を押してください。\n\n"
    "キャンセルを押すと、ゲームシステムを終了させます。";

// Reads the tag byte directly before the caller's pointer; 4 marks an ordinary heap block.
unsigned char TagOf(const void* address) { return static_cast<const unsigned char*>(address)[-1]; }

class MemoryManagerTest : public testing::Test {
protected:
  void SetUp() override { Restart(); }
  // The order matters: the simulation is reset before system info reads it, and system info comes
  // before Initialize, which sizes the first heap from the page size.
  void Restart() {
    sim::ResetRuntime();
    TheSystemInfo.Initialize();
    manager = MemoryManager();
    manager.Initialize();
  }
  void TearDown() override {
    // Initialize installs OutOfMemoryPrompt in this global and some tests clear it, so it is reset
    // here to keep it out of the next test.
    OutOfMemoryHandler = nullptr;
    sim::ResetRuntime();
  }

  std::size_t HeapBlockSizeOf(void* address) const {
    return rts::HeapBlockSize(manager.Heap(), MemoryManager::BlockOf(address));
  }
  // Asks for n bytes expecting the request to end in pelkorMemBadAlloc; its FValue.
  std::size_t FailedRequest(std::size_t n) {
    // Returns the exception's FValue, the gross size asked of the heap or SIZE_MAX for a request
    // that could not be sized; 0 after a recorded failure.
    try {
      manager.Allocate(n);
    } catch (const pelkorMemBadAlloc& e) {
      return e.FValue;
    }
    ADD_FAILURE() << "no pelkorMemBadAlloc for " << n;
    return 0;
  }

  MemoryManager manager;
};

TEST_F(MemoryManagerTest, InitializeCreatesAGrowableHeapOfOnePageAndInstallsThePrompt) {
  sim::ResetRuntime();
  sim::SetPageSize(65536);
  TheSystemInfo.Initialize();
  MemoryManager m;
  OutOfMemoryHandler = nullptr;
  m.Initialize();
  ASSERT_EQ(sim::HeapCreations().size(), 1u);
  EXPECT_EQ(sim::HeapCreations()[0].options, 0u);
  EXPECT_EQ(sim::HeapCreations()[0].initialSize, 65536u);
  // A maximum of zero asks for a heap that grows as needed, and the initial size is exactly one
  // simulated page of 65536 bytes.
  EXPECT_EQ(sim::HeapCreations()[0].maximumSize, 0u);
  EXPECT_TRUE(m.Ready());
  EXPECT_EQ(OutOfMemoryHandler, &OutOfMemoryPrompt);
}

TEST_F(MemoryManagerTest, HeapThatCannotBeCreatedRaisesDebuggerError) {
  sim::SetHeapCreationFails(true);
  MemoryManager m;
  EXPECT_THROW(m.Initialize(), pelkorMemDebuggerError);
  EXPECT_FALSE(m.Ready());
}

// Heap blocks at offsets 0 to 15 past a 16-byte boundary: the layout must
// not lean on the heap's own alignment.
class BlockLayoutTest : public MemoryManagerTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(BlockLayoutTest, TagZeroFillSizeAndAlignment) {
  sim::SetHeapBlockOffset(GetParam());
  for (std::size_t n : {0u, 1u, 7u, 15u, 16u, 17u, 100u, 4095u, 65537u}) {
    SCOPED_TRACE(n);
    auto* a = static_cast<unsigned char*>(manager.Allocate(n));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(TagOf(a), 4);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % kDefault, 0u);
    EXPECT_TRUE(std::all_of(a, a + n, [](unsigned char b) { return b == 0; }));
    // The overhead is kDefault plus 4 bytes; for n = 17 the heap is asked for 37 bytes and the
    // block it returns is exactly that big.
    const std::size_t gross = n + kDefault + 4;
    EXPECT_EQ(sim::HeapAllocationRequests().back(), gross);
    EXPECT_EQ(HeapBlockSizeOf(a), gross);
    auto* block = static_cast<unsigned char*>(MemoryManager::BlockOf(a));
    // At least five header bytes sit between the heap block and the caller's pointer, however the
    // block itself is offset.
    EXPECT_LE(block + 5, a);
    EXPECT_LE(a + n, block + gross);
    manager.Release(a);
    EXPECT_EQ(sim::LiveHeapBlocks(), 0u);
  }
  EXPECT_EQ(sim::BadHeapFrees(), 0);
}

TEST_P(BlockLayoutTest, EveryAlignmentHoldsWithTheTagDirectlyBefore) {
  sim::SetHeapBlockOffset(GetParam());
  for (std::size_t alignment : {1u, 2u, 4u, 8u, 16u, 32u, 64u, 256u, 4096u, 65536u}) {
    for (std::size_t n : {0u, 1u, 24u, 1000u}) {
      SCOPED_TRACE(testing::Message() << "alignment " << alignment << " size " << n);
      auto* a = static_cast<unsigned char*>(manager.Allocate(n, alignment));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % std::max(alignment, kDefault), 0u);
      EXPECT_EQ(TagOf(a), 4);
      EXPECT_TRUE(std::all_of(a, a + n, [](unsigned char b) { return b == 0; }));
      auto* block = static_cast<unsigned char*>(MemoryManager::BlockOf(a));
      EXPECT_LE(a + n, block + HeapBlockSizeOf(a));
      manager.Release(a);
    }
  }
  EXPECT_EQ(sim::LiveHeapBlocks(), 0u);
  EXPECT_EQ(sim::BadHeapFrees(), 0);
}

INSTANTIATE_TEST_SUITE_P(HeapOffsets, BlockLayoutTest, testing::Values(0, 1, 8, 12, 15));

TEST_F(MemoryManagerTest, ZeroSizedBlocksAreDistinctAndReleasable) {
  std::set<void*> seen;
  std::vector<void*> blocks;
  for (int i = 0; i < 8; ++i) {
    void* a = manager.Allocate(0);
    EXPECT_TRUE(seen.insert(a).second);
    blocks.push_back(a);
  }
  for (void* a : blocks) manager.Release(a);
  EXPECT_EQ(sim::LiveHeapBlocks(), 0u);
  EXPECT_EQ(sim::HeapFrees(), 8);
}

TEST_F(MemoryManagerTest, FirstFailureCompactsAndRetriesWithoutAsking) {
  sim::FailNextHeapAllocations(1);
  void* a = manager.Allocate(100);
  EXPECT_EQ(TagOf(a), 4);
  EXPECT_EQ(sim::HeapCompactions(), 1);
  EXPECT_TRUE(sim::Prompts().empty());
  // Both attempts ask for 120 bytes, 100 plus 16 plus 4, unchanged by the retry.
  EXPECT_EQ(sim::HeapAllocationRequests(), (std::vector<std::size_t>{120, 120}));
  manager.Release(a);
}

// failures counts consecutive refused heap requests, answers the queued prompt replies with true
// for Retry, and prompts how many boxes must appear.
struct RetryCase {
  int failures;
  std::vector<bool> answers;
  std::size_t prompts;
  bool succeeds;
};

TEST_F(MemoryManagerTest, FurtherFailuresAskAndOnlyRetryGoesOn) {
  // First case: failure one compacts unasked, failure two prompts, Retry compacts again and the
  // third attempt succeeds. With no answer queued, or a false one, the request ends after that
  // prompt.
  const RetryCase cases[] = {
      {2, {true}, 1, true},
      {2, {}, 1, false},
      {5, {true, true, false}, 3, false},
      {2, {false, true}, 1, false},
      {51, std::vector<bool>(50, true), 50, true},  // no limit on the number of retries
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    Restart();
    sim::FailNextHeapAllocations(c.failures);
    sim::AnswerPrompts(c.answers);
    const std::size_t n = 1048576;
    const std::size_t gross = n + kDefault + 4;
    if (c.succeeds) {
      void* a = manager.Allocate(n);
      EXPECT_EQ(TagOf(a), 4);
      manager.Release(a);
    } else {
      // A 1 MiB request takes 1048596 bytes to the heap, and that gross size is what the exception
      // reports.
      EXPECT_EQ(FailedRequest(n), gross);
    }
    // The first failure compacts unasked, and so does every Retry.
    EXPECT_EQ(sim::HeapCompactions(), static_cast<int>(c.prompts) + (c.succeeds ? 1 : 0));
    ASSERT_EQ(sim::Prompts().size(), c.prompts);
    for (const auto& box : sim::Prompts()) {
      EXPECT_EQ(box.caption, "Memory Bad Alloc (size=" + std::to_string(gross) + ")");
      EXPECT_EQ(box.text, kPromptText);
    }
    EXPECT_EQ(sim::LiveHeapBlocks(), 0u);
  }
}

TEST_F(MemoryManagerTest, WithoutHandlerTheSecondFailureRaisesAtOnce) {
  OutOfMemoryHandler = nullptr;
  sim::FailNextHeapAllocations(2);
  EXPECT_EQ(FailedRequest(10), 10 + kDefault + 4);
  EXPECT_TRUE(sim::Prompts().empty());
  EXPECT_EQ(sim::HeapCompactions(), 1);
}

TEST_F(MemoryManagerTest, PromptPrintsLargeSizesUnsigned) {
  const std::pair<std::size_t, const char*> cases[] = {
      {1048577, "Memory Bad Alloc (size=1048577)"},
      {2147483647u, "Memory Bad Alloc (size=2147483647)"},
      {2147483648u, "Memory Bad Alloc (size=2147483648)"},
      {4294967295u, "Memory Bad Alloc (size=4294967295)"},
  };
  for (const auto& [gross, caption] : cases) {
    EXPECT_FALSE(OutOfMemoryPrompt(gross));
    EXPECT_EQ(sim::Prompts().back().caption, caption);
  }
  OutOfMemoryPrompt(SIZE_MAX);
  EXPECT_EQ(sim::Prompts().back().caption, "Memory Bad Alloc (size=" + std::to_string(SIZE_MAX) + ")");
}

TEST_F(MemoryManagerTest, RequestsNoBlockCouldHoldRaiseWithoutTouchingTheHeap) {
  const std::size_t overhead = kDefault + 4;
  // Adding the 20 bytes of overhead would wrap: SIZE_MAX - 19 + 20 is SIZE_MAX + 1, which is 0, so
  // both are refused as SIZE_MAX before any heap call.
  for (std::size_t n : {SIZE_MAX, SIZE_MAX - overhead + 1}) {
    EXPECT_EQ(FailedRequest(n), SIZE_MAX);
  }
  try {
    manager.Allocate(1, MemoryManager::kMaxAlignment * 2);
    ADD_FAILURE() << "an alignment the distance word cannot hold was served";
  } catch (const pelkorMemBadAlloc& e) {
    EXPECT_EQ(e.FValue, SIZE_MAX);
  }
  EXPECT_TRUE(sim::HeapAllocationRequests().empty());
  EXPECT_TRUE(sim::Prompts().empty());

  // The largest request that does not wrap reaches the heap, which refuses it.
  EXPECT_EQ(FailedRequest(SIZE_MAX - overhead), SIZE_MAX);
  EXPECT_EQ(sim::HeapAllocationRequests().front(), SIZE_MAX);
  EXPECT_EQ(sim::Prompts().size(), 1u);
}

TEST_F(MemoryManagerTest, BadTagsRaiseAndGiveNothingBack) {
  void* a = manager.Allocate(32);
  for (int tag = 0; tag < 256; ++tag) {
    // Tags 1 to 5 are the valid ones and are skipped; every other value must raise with the tag as
    // FValue and free nothing.
    if (tag >= 1 && tag <= 5) continue;
    SCOPED_TRACE(tag);
    static_cast<unsigned char*>(a)[-1] = static_cast<unsigned char>(tag);
    try {
      manager.Release(a);
      ADD_FAILURE() << "released";
    } catch (const pelkorMemBadFree& e) {
      EXPECT_EQ(e.FValue, static_cast<std::size_t>(tag));
    }
  }
  EXPECT_EQ(sim::LiveHeapBlocks(), 1u);
  EXPECT_EQ(sim::HeapFrees(), 0);
  EXPECT_EQ(sim::BadHeapFrees(), 0);
  EXPECT_TRUE(sim::GeneralFrees().empty());
  EXPECT_TRUE(sim::VirtualDecommits().empty());
  static_cast<unsigned char*>(a)[-1] = 4;
  manager.Release(a);
  EXPECT_EQ(sim::LiveHeapBlocks(), 0u);
}

TEST_F(MemoryManagerTest, TagsTwoAndThreeAreHeapBlocksLikeFour) {
  const unsigned char tags[] = {2, 3};
  for (unsigned char tag : tags) {
    void* a = manager.Allocate(8);
    static_cast<unsigned char*>(a)[-1] = tag;
    manager.Release(a);
  }
  EXPECT_EQ(sim::HeapFrees(), 2);
  EXPECT_EQ(sim::LiveHeapBlocks(), 0u);
}

TEST_F(MemoryManagerTest, GeneralAndVirtualBlocksGoBackWhereTheyCameFrom) {
  // A size word, the tag, then the caller's bytes.
  alignas(16) unsigned char general[16] = {};
  alignas(16) unsigned char virtualBlock[16] = {};
  const std::uint32_t size = 0x3000;
  // The size word starts at byte 3 so it ends right before the tag at byte 7; memcpy writes it
  // without relying on its alignment.
  std::memcpy(general + 3, &size, 4);
  general[7] = 1;
  std::memcpy(virtualBlock + 3, &size, 4);
  virtualBlock[7] = 5;

  manager.Release(general + 8);
  manager.Release(virtualBlock + 8);

  // Tag 1 goes back through the general free routine at the start of its size word, tag 5 is
  // decommitted from the caller's pointer for the stored 0x3000 bytes, and neither touches the
  // heap.
  EXPECT_EQ(sim::GeneralFrees(), std::vector<void*>{general + 3});
  ASSERT_EQ(sim::VirtualDecommits().size(), 1u);
  EXPECT_EQ(sim::VirtualDecommits()[0].address, virtualBlock + 8);
  EXPECT_EQ(sim::VirtualDecommits()[0].size, size);
  EXPECT_EQ(sim::HeapFrees(), 0);
}

TEST_F(MemoryManagerTest, NullIsIgnored) {
  manager.Release(nullptr);
  EXPECT_EQ(sim::HeapFrees() + sim::BadHeapFrees(), 0);
}

}  // namespace
