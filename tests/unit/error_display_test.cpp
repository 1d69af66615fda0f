// What the standard error display shows for each kind of error leaving a handler.
#include <gtest/gtest.h>

#include "platform/Forms.h"
#include "platform/sim/SimForms.h"
#include "runtime/PelkorErrors.h"

namespace {

TEST(ErrorDisplay, ShowsTheMessageOrTheTypeName) {
  Application->SetTitle("pelkorPatch");
  // The hook lets the display describe the runtime's own exception types, which are shown by type
  // name rather than by a message; it is cleared at the end so later tests get the plain display.
  Application->DescribeForeignError = DescribePelkorError;
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[] { throw EResNotFound("RESOURCE_X リソースが見つかりません"); }, "RESOURCE_X リソースが見つかりません"},
      {[] { throw pelkorMemBadAlloc(1048577); }, "pelkorMemBadAlloc"},
      {[] { throw pelkorMemBadFree(9); }, "pelkorMemBadFree"},
  };
  for (const auto& [raise, shown] : cases) {
    // Boxes pile up across dispatches, so clearing them first makes the count of exactly one per
    // case meaningful.
    sim::ClearBoxes();
    DispatchEvent(raise);
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, shown);
    EXPECT_EQ(sim::Boxes()[0].caption, "pelkorPatch");
    EXPECT_TRUE(sim::Boxes()[0].error);
  }
  Application->DescribeForeignError = nullptr;
}

}  // namespace
