// The x86 branch converter of whole-file payloads that are machine code
// (Method::ZstdX86): the 32-bit targets of relative calls and jumps become
// absolute addresses before compression, so that the many calls to one
// function look alike and compress as repeats. Converting is done in pieces,
// the state carried from one to the next, and gives the same bytes however
// the file is cut: the packer converts as it reads, the installer as it
// decodes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace package {

class TBranchFilter {
public:
  enum Direction { Encode, Decode };
  explicit TBranchFilter(Direction direction) : FDirection(direction) {}

  // Converts the bytes at data, which continue those given before, and says
  // how many of them are final: the rest (at most four, which may begin an
  // instruction that goes on in the next piece) must come again at the start
  // of the next call. At the end of the file they stay as they are.
  size_t Convert(unsigned char* data, size_t size);

private:
  Direction FDirection;
  uint32_t FState = 0;
  uint32_t FPosition = 0;  // the file's offset of the next byte, modulo 2^32
};

}  // namespace package
