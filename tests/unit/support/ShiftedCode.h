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
