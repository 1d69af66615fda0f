// The driver's report: UTF-8 lines on stdout, flushed at once, because the test
// script reads them while the driver runs (it takes screenshots on request).
#pragma once

#include <string>

namespace driver {

void WriteLine(const std::string& utf8);
// Waits for one line on stdin: the go-ahead after a screenshot. Returns at once when
// stdin is closed or not readable.
void ReadLine();

}  // namespace driver
