/*
 * Turns stored zstd payloads back into the exact bytes the payload record describes, checking each
 * frame against the recorded size before and during decoding. TPayloadStream decodes a whole-file
 * frame piece by piece into a fixed 256 KiB buffer. For machine code it passes each piece through
 * the branch converter and holds back the bytes the converter cannot finish yet. DecodeDelta
 * decodes a delta frame straight into the caller's buffer, with the old file as the frame's
 * prefix, and CheckDelta runs the checks that need no old file. The Method overloads send diffs to
 * the diff decoder and refuse anything that is no delta; faults in the stored bytes are thrown as
 * EPayloadDamaged with fixed texts.
 */
#include "package/payload/PayloadDecoder.h"

#define ZSTD_STATIC_LINKING_ONLY  // the frame header and the stable output buffer
#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>

#include "package/PackageFormat.h"
#include "package/payload/BranchFilter.h"
#include "package/payload/DiffDecoder.h"

namespace package {
namespace {

// Size of each decoded piece, and of the stream's buffers beyond the decoder's own: 256 << 10 =
// 262144 bytes.
constexpr size_t kPiece = 256u << 10;
// Ties the literal "256 MiB" in the messages to the constant: changing kMaxDeltaFileBytes stops
// the build until the texts agree.
static_assert(kMaxDeltaFileBytes == 256ull << 20, "the messages below name the limit");
// A delta's input is fed in 1 MiB slices so that progress can be reported between them.
constexpr size_t kDeltaSlice = 1u << 20;

// Lets unique_ptr free a decoder context with the library's own function, so an exception thrown
// after creation still releases it.
struct FreeDCtx {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
using DCtx = std::unique_ptr<ZSTD_DCtx, FreeDCtx>;

// Fixed texts: the installer carries this code, and every byte of it is
// downloaded by every user.
[[noreturn]] void Damaged(const char* why) { throw EPayloadDamaged(why); }

// The library is built without its error texts in the installer: ours say
// what the usual faults mean for a payload.
const char* Describe(size_t code) {
  // An allocation failure says nothing about the bytes, so it leaves as std::bad_alloc rather than
  // as a damaged payload.
  switch (ZSTD_getErrorCode(code)) {
    case ZSTD_error_checksum_wrong:
      return "the frame's checksum does not match its content";
    case ZSTD_error_frameParameter_windowTooLarge:
      return "the frame asks for a larger window than a payload may have";
    case ZSTD_error_srcSize_wrong:
      return "the frame is truncated";
    case ZSTD_error_dstSize_tooSmall:
      return "the frame holds more bytes than recorded";
    case ZSTD_error_memory_allocation:
      throw std::bad_alloc();
    default:
      return "the frame is malformed";
  }
}

// Passes a library result through unchanged unless it encodes an error, which becomes
// EPayloadDamaged.
size_t Checked(size_t result) {
  if (ZSTD_isError(result)) Damaged(Describe(result));
  return result;
}

// The decoder refuses any frame whose window exceeds 2^windowLogMax bytes, so a damaged header
// cannot make it allocate more.
DCtx NewDecoder(int windowLogMax) {
  DCtx d(ZSTD_createDCtx());
  if (!d) throw std::bad_alloc();
  Checked(ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, windowLogMax));
  return d;
}

// The header, read before any byte is decoded: one plain frame, without a
// dictionary, no larger window than allowed, and of the recorded size when it
// names one (mustName: a delta always does).
void CheckHeader(const void* stored, size_t storedSize, uint64_t finalSize, int windowLogMax, bool mustName) {
  ZSTD_frameHeader h;
  // ZSTD_getFrameHeader returns 0 when it read the whole header, and a positive count of bytes
  // still needed when storedSize is too short for it.
  const size_t r = ZSTD_getFrameHeader(&h, stored, storedSize);
  if (ZSTD_isError(r)) Damaged("no zstd frame");
  if (r != 0) Damaged("the frame is truncated in its header");
  if (h.frameType != ZSTD_frame) Damaged("a skippable frame instead of the payload's");
  if (h.dictID != 0) Damaged("the frame names a dictionary");
  // With windowLogMax 23, for instance, a window of up to 8388608 bytes passes.
  if (h.windowSize > (1ull << windowLogMax)) Damaged("the frame asks for a larger window than a payload may have");
  // An unnamed size is accepted for a whole-file frame, whose output is then counted as it
  // decodes; a named size must equal the record's.
  if (h.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN) {
    if (mustName) Damaged("the frame does not name its size");
  } else if (h.frameContentSize != finalSize) {
    Damaged("the frame names another size than recorded");
  }
}

}  // namespace

// The decoding position: in tracks how much of the stored bytes the decoder has consumed, produced
// counts the final bytes handed out, and ended is set once the decoder reports the frame complete.
struct TPayloadStream::State {
  DCtx decoder;
  ZSTD_inBuffer in;
  uint64_t finalSize;
  uint64_t produced = 0;
  bool ended = false;
  std::unique_ptr<unsigned char[]> piece{new unsigned char[kPiece]};
  // Machine code only: the converter, and the bytes it has seen, the
  // converted ones before pending and the tail it left after them.
  std::unique_ptr<TBranchFilter> filter{};
  // joined holds the converter's leftover tail followed by the next decoded piece, hence its
  // kPiece + kMaxTail bytes.
  std::unique_ptr<unsigned char[]> joined{};
  size_t pending = 0, tail = 0;
};

// The converter leaves at most four bytes for the next piece.
constexpr size_t kMaxTail = 16;

TPayloadStream::TPayloadStream(const void* stored, size_t storedSize, uint64_t finalSize, bool machineCode) {
  // The header is checked before anything is allocated, so a bad frame throws without building a
  // decoder.
  CheckHeader(stored, storedSize, finalSize, kMaxFrameWindowLog, false);
  // in starts at position 0 of the caller's stored bytes, which are read in place for the stream's
  // whole life.
  F.reset(new State{NewDecoder(kMaxFrameWindowLog), {stored, storedSize, 0}, finalSize});
  if (machineCode) {
    F->filter.reset(new TBranchFilter(TBranchFilter::Decode));
    F->joined.reset(new unsigned char[kPiece + kMaxTail]);
  }
}

TPayloadStream::~TPayloadStream() = default;

uint64_t TPayloadStream::Produced() const { return F->produced; }

size_t TPayloadStream::MemoryUse() const {
  return ZSTD_sizeof_DCtx(F->decoder.get()) + kPiece + (F->joined ? kPiece + kMaxTail : 0);
}

bool TPayloadStream::Next(const unsigned char*& data, size_t& size) {
  return F->filter ? NextConverted(data, size) : NextDecoded(data, size);
}

// Moves the tail left by the previous call to the front of joined, over the piece handed out then.
// That is why data stays valid only until the next call. With pending 1000 and tail 3, bytes
// 1000..1002 move to 0..2.
bool TPayloadStream::NextConverted(const unsigned char*& data, size_t& size) {
  State& s = *F;
  std::memmove(s.joined.get(), s.joined.get() + s.pending, s.tail);
  s.pending = 0;
  for (;;) {
    const unsigned char* piece;
    size_t n;
    if (!NextDecoded(piece, n)) {
      // The file's last bytes, which begin no whole instruction, are as stored.
      if (s.tail == 0) return false;
      data = s.joined.get();
      size = s.pending = s.tail;
      s.tail = 0;
      return true;
    }
    std::memcpy(s.joined.get() + s.tail, piece, n);
    const size_t total = s.tail + n;
    // Convert returns how many leading bytes it finished; the rest, an instruction cut by the
    // piece's end, waits for the next piece.
    const size_t done = s.filter->Convert(s.joined.get(), total);
    s.tail = total - done;
    if (s.tail > kMaxTail) Damaged("the branch converter left more than an instruction");
    // Nothing is finished yet, so the loop decodes more rather than handing out an empty piece.
    if (done == 0) continue;
    data = s.joined.get();
    // pending remembers the size handed out, so the next call knows where the tail begins.
    size = s.pending = done;
    return true;
  }
}

bool TPayloadStream::NextDecoded(const unsigned char*& data, size_t& size) {
  State& s = *F;
  // Each call decodes into the start of piece, overwriting the piece handed out before.
  ZSTD_outBuffer out{s.piece.get(), kPiece, 0};
  // The loop is needed because the decoder can consume input without producing output; it stops at
  // the first output or at the frame's end.
  while (!s.ended && out.pos == 0) {
    const size_t before = s.in.pos;
    const size_t left = Checked(ZSTD_decompressStream(s.decoder.get(), &out, &s.in));
    // The check runs on every step, so a frame that holds more than recorded is stopped at once:
    // with 1000 of 1200 produced, at most 200 more bytes may come.
    if (out.pos > s.finalSize - s.produced) Damaged("the frame holds more bytes than recorded");
    if (left == 0) {
      s.ended = true;
    } else if (out.pos == 0 && s.in.pos == before) {
      Damaged("the frame is truncated");
    }
  }
  // At the frame's end the total must equal finalSize, and every stored byte must have been
  // consumed.
  if (s.ended && (s.produced + out.pos != s.finalSize || s.in.pos != s.in.size)) {
    if (s.in.pos != s.in.size) Damaged("bytes follow the frame");
    Damaged("the frame holds fewer bytes than recorded");
  }
  // Reached only after the frame ended with the right total; later calls keep returning false.
  if (out.pos == 0) return false;
  s.produced += out.pos;
  data = s.piece.get();
  size = out.pos;
  return true;
}

void DecodeDelta(const void* stored, size_t storedSize, const void* reference, size_t referenceSize,
                 unsigned char* out, uint64_t finalSize, const DeltaProgress& progress) {
  // The reference becomes the decoder's prefix, so it is held to the same limit as the new file.
  if (referenceSize > kMaxDeltaFileBytes)
    Damaged("a delta covers files of at most 256 MiB");
  // CheckDelta guarantees that the frame names finalSize, so out, at finalSize bytes, fits the
  // content exactly.
  CheckDelta(stored, storedSize, finalSize);
  const DCtx decoder = NewDecoder(kMaxDeltaWindowLog);
  // The new file is the window: the decoder allocates none of its own.
  Checked(ZSTD_DCtx_setParameter(decoder.get(), ZSTD_d_stableOutBuffer, 1));
  Checked(ZSTD_DCtx_refPrefix(decoder.get(), reference, referenceSize));
  ZSTD_outBuffer o{out, static_cast<size_t>(finalSize), 0};
  ZSTD_inBuffer in{stored, 0, 0};
  for (;;) {
    // Exposes at most 1 MiB more input per call: with 2.5 MiB stored, the limits are 1 MiB, 2 MiB,
    // then 2.5 MiB.
    in.size = storedSize - in.pos < kDeltaSlice ? storedSize : in.pos + kDeltaSlice;
    const size_t inBefore = in.pos, outBefore = o.pos;
    const size_t left = Checked(ZSTD_decompressStream(decoder.get(), &o, &in));
    if (progress) progress(o.pos);
    if (left == 0) break;
    // The decoder is stuck only when all input is exposed and a call neither consumed nor produced
    // anything. A full output then means the frame wants more than finalSize bytes.
    if (in.pos == storedSize && in.pos == inBefore && o.pos == outBefore) {
      if (o.pos == o.size) Damaged("the frame holds more bytes than recorded");
      Damaged("the frame is truncated");
    }
  }
  if (in.pos != storedSize) Damaged("bytes follow the frame");
  if (o.pos != finalSize) Damaged("the frame holds fewer bytes than recorded");
}

void CheckDelta(const void* stored, size_t storedSize, uint64_t finalSize) {
  if (finalSize > kMaxDeltaFileBytes)
    Damaged("a delta covers files of at most 256 MiB");
  CheckHeader(stored, storedSize, finalSize, kMaxDeltaWindowLog, true);
  // Walks the block headers to find where the frame ends, without decoding its content.
  const size_t frame = Checked(ZSTD_findFrameCompressedSize(stored, storedSize));
  if (frame != storedSize) Damaged("bytes follow the frame");
}

void DecodeDelta(Method method, const void* stored, size_t storedSize, const void* reference, size_t referenceSize,
                 unsigned char* out, uint64_t finalSize, const DeltaProgress& progress) {
  // Diffs go to the diff decoder, and of the rest only ZstdDelta is accepted.
  if (method == Method::Diff) return DecodeDiff(stored, storedSize, reference, referenceSize, out, finalSize, progress);
  if (method != Method::ZstdDelta) Damaged("the payload is no delta");
  DecodeDelta(stored, storedSize, reference, referenceSize, out, finalSize, progress);
}

void CheckDelta(Method method, const void* stored, size_t storedSize, uint64_t finalSize) {
  if (method == Method::Diff) return CheckDiff(stored, storedSize, finalSize);
  if (method != Method::ZstdDelta) Damaged("the payload is no delta");
  CheckDelta(stored, storedSize, finalSize);
}

}  // namespace package
