/*
 * Stands in for the folder browser with one shared state: tests set the answer, and each
 * BrowseForFolder call counts itself, records its arguments and returns that answer unchanged.
 */
#include "platform/sim/SimFolderBrowser.h"

#include "platform/FolderBrowser.h"

namespace {
struct State {
  std::string answer;
  int count = 0;
  sim::BrowseRequest last{};
};
State& TheState() {
  static State s;
  return s;
}
}  // namespace

namespace sim {
void SetBrowseAnswer(const std::string& folder) { TheState().answer = folder; }
int BrowseCount() { return TheState().count; }
const BrowseRequest& LastBrowseRequest() { return TheState().last; }
void ClearBrowser() { TheState() = State(); }
}  // namespace sim

std::string BrowseForFolder(void* owner, const std::string* root, const std::string& title,
                            const std::string& initialFolder) {
  State& s = TheState();
  ++s.count;
  // Only whether a root was given is kept, not the root itself.
  s.last = {owner, root != nullptr, title, initialFolder};
  return s.answer;
}
