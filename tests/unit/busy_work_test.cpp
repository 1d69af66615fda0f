// A request to stop reaches the work it was made for, at its next report of
// progress, and no work after it: work outside RunBusy (the tests of the
// file operations, a later patch) never sees an old request.
#include <gtest/gtest.h>

#include "platform/BusyWork.h"
#include "platform/Forms.h"

namespace {

TEST(BusyWork, AStopRequestEndsThisWorkAtItsNextReportAndNoOther) {
  TForm form("busy", 10, 10, TFont{});
  int reportsAfterTheRequest = 0;
  EXPECT_THROW(RunBusy(form,
                       [&] {
                         SetProgressTotal(10);
                         AddProgress(1);
                         backend::RequestStop();
                         AddProgress(1);
                         ++reportsAfterTheRequest;
                       }),
               EAbort);
  EXPECT_EQ(reportsAfterTheRequest, 0);
  EXPECT_NO_THROW(AddProgress(1));
  EXPECT_NO_THROW(RunBusy(form, [] {
    SetProgressTotal(1);
    AddProgress(1);
  }));
  EXPECT_THROW(RunBusy(form,
                       [] {
                         backend::RequestStop();
                         SetProgressTotal(1);
                       }),
               EAbort);
}

}  // namespace
