// Machine code as a rebuild changes it, for the tests of diffs: calls whose
// 32-bit targets all move by the same amount when shift bytes are inserted
// at the front, between runs of instruction bytes that stay the same.
#pragma once
#include <cstdint>
#include <random>
#include <string>

namespace testcode {

inline std::string ShiftedCode(size_t calls, uint32_t shift, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::string s(shift, '\x90');
  for (size_t i = 0; i < calls; ++i) {
    for (int k = 0; k < 16; ++k) s.push_back(static_cast<char>(random()));
    const uint32_t target = static_cast<uint32_t>(random() % (calls * 8)) + shift;
    s.push_back('\xe8');
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>(target >> (8 * k)));
  }
  return s;
}

}  // namespace testcode

namespace testcode {

// A program's code as a compiler lays it out: many calls to a few functions,
// each call's 32-bit displacement relative to where it stands, so that the
// same target looks different at every call until the branches are converted.
inline std::string CallingCode(size_t calls, unsigned seed = 3) {
  std::mt19937 random(seed);
  std::string s = "MZ";
  for (size_t i = 0; i < calls; ++i) {
    for (int k = 0; k < 5; ++k) s.push_back(static_cast<char>("\x48\x89\xc7\x31\xc0"[k]));
    const uint32_t function = static_cast<uint32_t>(random() % 8) * 0x1000;
    const uint32_t displacement = function - static_cast<uint32_t>(s.size() + 5);
    s.push_back('\xe8');
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>(displacement >> (8 * k)));
  }
  return s;
}

}  // namespace testcode
