// The boxes of the simulated runtime services: the Retry/Cancel prompt takes
// the tests' scripted answers, and the abnormal end becomes an exception the
// test catches.
#include "platform/RuntimeServices.h"
#include "platform/sim/SimRuntimeWorld.h"

namespace {

std::string FileNamePart(const std::string& path) {
  const auto slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool rts::AskRetryCancel(const char* text, const char* caption) {
  sim::RuntimeWorld& w = sim::TheRuntimeWorld();
  w.prompts.push_back({text, caption});
  if (w.answers.empty()) return false;
  const bool retry = w.answers.front();
  w.answers.pop_front();
  return retry;
}

void rts::TerminateAbnormally(const char* text, int status) {
  throw sim::AbnormalEnd{text, FileNamePart(sim::TheRuntimeWorld().modulePath), status};
}
