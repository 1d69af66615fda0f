/*
 * Tests the runtime's start-up against the simulated platform: filling the global
 * system-information record, creating the heap, installing the out-of-memory handler, and ending
 * the process with status 3 when a stage refuses. Initialize queries the version first, then the
 * module path, then the system info, and it stops at the first failure. Every test begins and ends
 * with Forget, so no global state or simulator counter carries over between tests. The last test
 * checks how pelkor errors are named and that a handler for the platform's Exception does not
 * catch them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/Exceptions.h"
#include "platform/sim/SimRuntimeServices.h"
#include "runtime/MemoryManager.h"
#include "runtime/PelkorErrors.h"
#include "runtime/RuntimeStartup.h"
#include "runtime/SystemInfo.h"

namespace {

class RuntimeStartupTest : public testing::Test {
protected:
  void SetUp() override { Forget(); }
  void TearDown() override { Forget(); }
  // Back to the state before static initialisation.
  static void Forget() {
    sim::ResetRuntime();
    // Zeroing leaves FModulePath empty and every version field 0, so a test that never calls
    // Initialize sees none of an earlier test's values.
    std::memset(&TheSystemInfo, 0, sizeof TheSystemInfo);
    // A default-constructed manager reports Ready() false again, which the refusal test checks
    // after each failed start.
    TheMemoryManager = MemoryManager();
    OutOfMemoryHandler = nullptr;
  }
};

TEST_F(RuntimeStartupTest, SystemInfoFillsVersionPathAndPageSize) {
  sim::SetPageSize(8192);
  TheSystemInfo.Initialize();
  EXPECT_EQ(TheSystemInfo.FVersionInfo.dwOSVersionInfoSize, 148u);
  EXPECT_EQ(TheSystemInfo.FVersionInfo.dwMajorVersion, 5u);
  EXPECT_STREQ(TheSystemInfo.FModulePath, "C:\\Program Files\\pelkor\\pelkorPatch.exe");
  EXPECT_EQ(TheSystemInfo.FSystemInfo.dwPageSize, 8192u);
}

// The path is well over the 260 bytes compared here. A cut path is not a failure, because the
// system-info query after it still runs once.
TEST_F(RuntimeStartupTest, ExecutablePathLongerThanTheBufferIsCutWithoutError) {
  const std::string path = "C:\\" + std::string(300, 'p') + "\\pelkorPatch.exe";
  sim::SetModuleFileName(path);
  TheSystemInfo.Initialize();
  EXPECT_EQ(std::string(TheSystemInfo.FModulePath, 260), path.substr(0, 260));
  EXPECT_EQ(sim::SystemInfoQueries(), 1);
}

// A version failure throws before the other two queries, so both counters stay at 0.
TEST_F(RuntimeStartupTest, FailingVersionQueryStopsBeforeThePath) {
  sim::SetVersionQueryFails(true);
  EXPECT_THROW(TheSystemInfo.Initialize(), pelkorSystemInfoError);
  EXPECT_EQ(sim::ModuleFileNameQueries(), 0);
  EXPECT_EQ(sim::SystemInfoQueries(), 0);
}

TEST_F(RuntimeStartupTest, FailingPathQueryRaisesAfterTheVersionWasFilled) {
  sim::SetModuleFileNameFails(true);
  EXPECT_THROW(TheSystemInfo.Initialize(), pelkorSystemInfoError);
  // The version fields keep what was written before the path query threw.
  EXPECT_EQ(TheSystemInfo.FVersionInfo.dwMajorVersion, 5u);
  EXPECT_EQ(sim::SystemInfoQueries(), 0);
}

// The heap's initial size equals the page size in the record, so the record is filled before the
// heap is created.
TEST_F(RuntimeStartupTest, StartFillsTheRecordThenCreatesTheHeapOnce) {
  sim::SetPageSize(16384);
  StartRuntimeServices();
  ASSERT_TRUE(TheMemoryManager.Ready());
  ASSERT_EQ(sim::HeapCreations().size(), 1u);
  EXPECT_EQ(sim::HeapCreations()[0].initialSize, 16384u);
  EXPECT_EQ(OutOfMemoryHandler, &OutOfMemoryPrompt);

  // A second start creates no second heap and makes no second version query.
  StartRuntimeServices();
  EXPECT_EQ(sim::HeapCreations().size(), 1u);
  EXPECT_EQ(sim::VersionQueries(), 1);
}

// Each case sets one failing stage and gives the counts the simulator should show once start-up
// has refused.
struct FailureCase {
  const char* name;
  void (*stage)();
  int pathQueries;
  std::size_t heapCreations;
};

// In the heap case, the path was queried once and one heap creation was attempted and recorded,
// yet the manager still reports not ready.
TEST_F(RuntimeStartupTest, RefusalEndsTheProcessAbnormallyWithStatus3) {
  const FailureCase cases[] = {
      {"version query", [] { sim::SetVersionQueryFails(true); }, 0, 0},
      {"path query", [] { sim::SetModuleFileNameFails(true); }, 1, 0},
      {"heap creation", [] { sim::SetHeapCreationFails(true); }, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's SetUp runs once for the whole loop, so each case resets the state by itself.
    Forget();
    c.stage();
    try {
      StartRuntimeServices();
      ADD_FAILURE() << "start-up went on";
    } catch (const sim::AbnormalEnd& end) {
      EXPECT_EQ(end.text, "Abnormal program termination");
      EXPECT_EQ(end.caption, "pelkorPatch.exe");
      EXPECT_EQ(end.status, 3);
    }
    EXPECT_EQ(sim::ModuleFileNameQueries(), c.pathQueries);
    EXPECT_EQ(sim::HeapCreations().size(), c.heapCreations);
    EXPECT_FALSE(TheMemoryManager.Ready());
  }
}

// Only the pelkorError family is named by its type. A platform exception, a standard exception, a
// non-class value and a null pointer each give an empty name.
TEST(PelkorErrors, DescribedByTypeNameAndMissedByPlatformHandlers) {
  const std::pair<std::exception_ptr, std::string> cases[] = {
      {std::make_exception_ptr(pelkorMemBadAlloc(21)), "pelkorMemBadAlloc"},
      {std::make_exception_ptr(pelkorMemBadFree(0)), "pelkorMemBadFree"},
      {std::make_exception_ptr(pelkorMemDebuggerError()), "pelkorMemDebuggerError"},
      {std::make_exception_ptr(pelkorSystemInfoError()), "pelkorSystemInfoError"},
      {std::make_exception_ptr(pelkorError()), "pelkorError"},
      {std::make_exception_ptr(EResNotFound("x")), ""},
      {std::make_exception_ptr(std::runtime_error("x")), ""},
      {std::make_exception_ptr(42), ""},
      {nullptr, ""},
  };
  for (const auto& [error, name] : cases) EXPECT_EQ(DescribePelkorError(error), name);

  // A handler written for the platform's exceptions lets them pass.
  auto caughtAsPlatformError = [] {
    try {
      throw pelkorMemBadAlloc(1048577);
    } catch (const Exception&) {
      return true;
    } catch (const pelkorError& e) {
      EXPECT_EQ(e.FValue, 1048577u);
      return false;
    }
  };
  EXPECT_FALSE(caughtAsPlatformError());
}

}  // namespace
