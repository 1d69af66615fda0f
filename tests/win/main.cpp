// The entry of win_tests. GoogleTest ends a run in which a test skipped itself
// (no display, a code page Wine cannot serve) with 0, and ctest would report
// the whole program as passed; this one ends it with kSkippedStatus instead,
// which tests/CMakeLists.txt declares as the skip status, so ctest lists it as
// skipped. A failure still ends it with 1.
#include <gtest/gtest.h>

namespace {
constexpr int kSkippedStatus = 77;
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (RUN_ALL_TESTS() != 0) return 1;
  return testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? kSkippedStatus : 0;
}
