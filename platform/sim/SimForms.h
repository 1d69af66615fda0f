// What the headless window showed: the boxes, in order.
#pragma once
#include <string>
#include <vector>

namespace sim {

struct ShownBox {
  std::string text;
  std::string caption;
  bool error;  // the error display rather than a plain message
  bool windowExisted;  // whether the main window had been created when it showed
  bool windowBusy;     // shown while the window was taking no input
};

void ClearBoxes();
const std::vector<ShownBox>& Boxes();

}  // namespace sim
