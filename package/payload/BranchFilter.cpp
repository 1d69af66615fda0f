/*
 * Runs the library's x86 branch converter over each piece. It advances the file offset by the
 * count the converter calls final, so that the next piece, which starts with the held-back bytes,
 * continues at their offset.
 */
#include "package/payload/BranchFilter.h"

#include "Bra.h"

namespace package {

static_assert(Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL == 0, "the state starts as the class sets it");

size_t TBranchFilter::Convert(unsigned char* data, size_t size) {
  Byte* end = FDirection == Encode ? z7_BranchConvSt_X86_Enc(data, size, FPosition, &FState)
                                   : z7_BranchConvSt_X86_Dec(data, size, FPosition, &FState);
  const size_t done = static_cast<size_t>(end - data);
  FPosition += static_cast<uint32_t>(done);
  return done;
}

}  // namespace package
