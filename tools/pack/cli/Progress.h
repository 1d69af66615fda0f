// One line on stderr that counts the bytes written, redrawn in place, for
// packages large enough to take a while. Silent when stderr is not a terminal.
#pragma once
#include <chrono>
#include <cstdint>
#include <ostream>

namespace pack {

class Progress {
public:
  Progress(std::ostream& out, uint64_t total, bool enabled) : FOut(out), FTotal(total), FEnabled(enabled) {}
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(uint64_t done);

private:
  std::ostream& FOut;
  uint64_t FTotal;
  bool FEnabled;
  bool FShown = false;
  std::chrono::steady_clock::time_point FLast{};
};

}  // namespace pack
