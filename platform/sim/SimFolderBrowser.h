// The simulated folder browser: tests say what the user will choose and read
// what the browser was asked.
#pragma once
#include <string>

namespace sim {

struct BrowseRequest {
  void* owner;
  bool hasRoot;
  std::string title;
  std::string initialFolder;
};

// The answer of the next browser: a folder path, or empty for cancel or a
// choice without a file-system path.
void SetBrowseAnswer(const std::string& folder);
int BrowseCount();
const BrowseRequest& LastBrowseRequest();
void ClearBrowser();

}  // namespace sim
