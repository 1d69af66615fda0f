/*
 * Compresses payloads into zstd frames that carry their content size and a checksum: whole sources
 * are streamed in blocks, and deltas are made in one call with the old file as the frame's prefix.
 * NewEncoder fixes level, window and pledged size, and Pump feeds one input buffer through the
 * context, passing every produced chunk to the sink. CompressWhole optionally runs each block
 * through the branch converter first, carrying the bytes it could not finish into the next block.
 * ShrinksAtAll reuses CompressWhole at the fastest level and only counts the output.
 */
#include "tools/pack/payload/PayloadEncoder.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "package/PackageFormat.h"
#include "package/payload/BranchFilter.h"

namespace pack {
namespace {

// Bytes read per pass; a smaller source gets a buffer of only its own size plus the tail room.
constexpr size_t kBlock = 1u << 20;

struct FreeCCtx {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
using CCtx = std::unique_ptr<ZSTD_CCtx, FreeCCtx>;

size_t Checked(size_t result) {
  if (ZSTD_isError(result)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(result));
  return result;
}

CCtx NewEncoder(int level, int windowLog, uint64_t size) {
  CCtx c(ZSTD_createCCtx());
  if (!c) throw std::bad_alloc();
  Checked(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, level));
  Checked(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_windowLog, windowLog));
  Checked(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_checksumFlag, 1));
  Checked(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_contentSizeFlag, 1));
  // The pledged size must equal the bytes later fed in, or zstd reports an error when the frame
  // ends.
  Checked(ZSTD_CCtx_setPledgedSrcSize(c.get(), size));
  return c;
}

// The smallest window that holds size bytes, within zstd's bounds and limit.
int WindowLogFor(uint64_t size, int limit) {
  // Example: 3 MiB with a limit of 23 climbs to 22, since 2^22 is the first power not below 3 MiB;
  // a size of 0 stays at the minimum.
  int log = ZSTD_WINDOWLOG_MIN;
  while (log < limit && (1ull << log) < size) ++log;
  return log;
}

void Pump(ZSTD_CCtx* c, ZSTD_inBuffer& in, ZSTD_EndDirective mode, std::vector<char>& out, const ByteSink& sink) {
  for (;;) {
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    const size_t left = Checked(ZSTD_compressStream2(c, &o, &in, mode));
    if (o.pos != 0) sink(out.data(), o.pos);
    // With continue it returns once the input is consumed; with end it keeps flushing until zstd
    // reports nothing left, so the frame and its checksum are complete.
    if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) return;
  }
}

}  // namespace

void CompressWhole(const ByteSource& source, int level, const ByteSink& sink, const ReadProgress& progress,
                   bool machineCode) {
  const uint64_t size = source.Size();
  const CCtx c = NewEncoder(level, WindowLogFor(size, package::kMaxFrameWindowLog), size);
  // Room for the converter's tail before each block.
  constexpr size_t kTail = 16;
  std::vector<char> block(static_cast<size_t>(std::min<uint64_t>(size, kBlock)) + kTail);
  std::vector<char> out(ZSTD_CStreamOutSize());
  package::TBranchFilter filter(package::TBranchFilter::Encode);
  size_t tail = 0;
  for (uint64_t at = 0; at < size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size - at, block.size() - kTail));
    source.ReadAt(at, block.data() + tail, n);
    at += n;
    size_t ready = tail + n;
    if (machineCode && at < size) {
      // Convert returns how many bytes it finished; the remainder is an instruction cut off by the
      // block end and is moved to the front for the next read.
      ready = filter.Convert(reinterpret_cast<unsigned char*>(block.data()), tail + n);
    } else if (machineCode) {
      // The last bytes, which begin no whole instruction, stay as they are.
      filter.Convert(reinterpret_cast<unsigned char*>(block.data()), tail + n);
    }
    ZSTD_inBuffer in{block.data(), ready, 0};
    Pump(c.get(), in, ZSTD_e_continue, out, sink);
    // Example: tail 0, n 1 MiB, ready 1 MiB - 5 leaves a tail of 5. On the last block ready is
    // tail + n, so the tail becomes 0.
    tail = tail + n - ready;
    if (tail > kTail) throw std::logic_error("the branch converter left more than an instruction");
    std::memmove(block.data(), block.data() + ready, tail);
    if (progress) progress(at);
  }
  // An empty input with ZSTD_e_end only flushes what is buffered and writes the frame's epilogue.
  ZSTD_inBuffer none{nullptr, 0, 0};
  Pump(c.get(), none, ZSTD_e_end, out, sink);
}

bool LooksLikeMachineCode(const ByteSource& source) {
  char magic[4] = {};
  if (source.Size() < sizeof magic) return false;
  source.ReadAt(0, magic, sizeof magic);
  // Only two bytes are compared for "MZ", all four for ELF; a source shorter than four bytes is
  // never taken as machine code.
  return std::memcmp(magic, "MZ", 2) == 0 || std::memcmp(magic, "\x7f" "ELF", 4) == 0;
}

bool ShrinksAtAll(const ByteSource& source) {
  uint64_t stored = 0;
  CompressWhole(source, kMinLevel, [&stored](const void*, size_t n) { stored += n; });
  return stored < source.Size();
}

std::string MakeDelta(const std::string& old, const std::string& now, int level) {
  // The window spans old and now so the whole prefix stays reachable, while the pledged size
  // covers only now.
  const CCtx c = NewEncoder(level, WindowLogFor(old.size() + now.size(), package::kMaxDeltaWindowLog), now.size());
  // Long-distance matching finds the old file's pieces wherever they moved.
  Checked(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_enableLongDistanceMatching, 1));
  // The prefix applies to this one frame only, and old must stay alive until the compression call
  // below returns.
  Checked(ZSTD_CCtx_refPrefix(c.get(), old.data(), old.size()));
  std::string out(ZSTD_compressBound(now.size()), '\0');
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  ZSTD_inBuffer in{now.data(), now.size(), 0};
  // The output is compressBound in size, so a single end call should finish; a nonzero result
  // means output was still pending.
  if (Checked(ZSTD_compressStream2(c.get(), &o, &in, ZSTD_e_end)) != 0)
    throw std::runtime_error("zstd: the delta did not fit its bound");
  out.resize(o.pos);
  out.shrink_to_fit();  // the bound was as large as the file; the proof needs the memory
  return out;
}

}  // namespace pack
