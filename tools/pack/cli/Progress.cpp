/*
 * Redraws one progress line, at most every 200 ms except for the final count, and blanks the line
 * on destruction.
 */
#include "tools/pack/cli/Progress.h"

#include <cstdio>
#include <string>

namespace pack {
namespace {

constexpr auto kInterval = std::chrono::milliseconds(200);

}  // namespace

Progress::~Progress() {
  // Sixty spaces cover the longest line drawn, so nothing is left behind.
  if (FShown) FOut << '\r' << std::string(60, ' ') << '\r' << std::flush;
}

void Progress::Update(uint64_t done) {
  if (!FEnabled || FTotal == 0) return;
  const auto now = std::chrono::steady_clock::now();
  // At 32 of 128 MiB, the line reads "packing: 32 of 128 MiB (25%)".
  if (FShown && now - FLast < kInterval && done < FTotal) return;
  FLast = now;
  FShown = true;
  char line[80];
  std::snprintf(line, sizeof line, "\rpacking: %llu of %llu MiB (%u%%)", static_cast<unsigned long long>(done >> 20),
                static_cast<unsigned long long>(FTotal >> 20), static_cast<unsigned>(done * 100 / FTotal));
  FOut << line << std::flush;
}

}  // namespace pack
