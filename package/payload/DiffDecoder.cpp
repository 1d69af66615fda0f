/*
 * Checks and applies a chunked diff. CheckDiff walks only the chunk headers, reading each frame's
 * header through zstd for its size, and needs the sizes to add up to the final size. DecodeDiff
 * runs that check first. It then decodes each chunk's three frames with one zstd context into two
 * fixed buffers and hands them to a TDiffApplier, whose old position and output count carry from
 * chunk to chunk. Every fault throws EPayloadDamaged through Damaged, which can leave out partly
 * written.
 */
#include "package/payload/DiffDecoder.h"

#define ZSTD_STATIC_LINKING_ONLY  // the frame header
#include <zstd.h>

#include <cstring>
#include <memory>

#include "package/PackageFormat.h"

namespace package {
namespace {

[[noreturn]] void Damaged(const char* why) { throw EPayloadDamaged(why); }

struct FreeDCtx {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// Little-endian whatever the machine's order: the bytes 01 00 00 00 give 1.
uint32_t Le32(const unsigned char* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Three 4-byte stored sizes: control, differences and new bytes.
constexpr size_t kChunkHeader = 12;

// One stream of a chunk: where its frame is, and the size the frame names.
struct Stream {
  const unsigned char* frame = nullptr;
  size_t stored = 0;
  size_t size = 0;
};

struct Chunk {
  Stream control, differences, fresh;
  size_t storedEnd = 0;  // the offset just past the chunk
  size_t Output() const { return differences.size + fresh.size; }
};

size_t NamedSize(const unsigned char* frame, size_t stored, size_t limit) {
  // An empty stream stores nothing and names size 0. A non-empty frame must name a size from 1 to
  // limit.
  if (stored == 0) return 0;
  ZSTD_frameHeader h;
  if (ZSTD_getFrameHeader(&h, frame, stored) != 0 || h.frameType != ZSTD_frame)
    Damaged("a diff's stream is no zstd frame");
  if (h.dictID != 0) Damaged("a diff's stream names a dictionary");
  if (h.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN || h.frameContentSize == 0 || h.frameContentSize > limit)
    Damaged("a diff's stream names no size or one beyond its chunk");
  return static_cast<size_t>(h.frameContentSize);
}

// The chunk at offset: its header and its streams' headers, all within the
// stored bytes.
Chunk ReadChunk(const unsigned char* stored, size_t storedSize, size_t offset) {
  // Callers pass offset below storedSize, so this subtraction cannot wrap.
  if (storedSize - offset < kChunkHeader) Damaged("a diff's chunk is truncated");
  const unsigned char* h = stored + offset;
  Chunk c;
  size_t at = offset + kChunkHeader;
  Stream* streams[] = {&c.control, &c.differences, &c.fresh};
  const size_t limits[] = {kDiffControlBytes, kDiffChunkBytes, kDiffChunkBytes};
  for (int i = 0; i < 3; ++i) {
    const uint32_t size = Le32(h + 4 * i);
    // Compared with the bytes that remain rather than with at + size, so a huge size cannot wrap
    // the sum.
    if (size > storedSize - at) Damaged("a diff's chunk is truncated");
    streams[i]->frame = stored + at;
    streams[i]->stored = size;
    streams[i]->size = NamedSize(stored + at, size, limits[i]);
    at += size;
  }
  // The control stream must not be empty. A chunk's output must be 1 to kDiffChunkBytes, which
  // keeps the shared stream buffer large enough.
  if (c.Output() == 0 || c.Output() > kDiffChunkBytes) Damaged("a diff's chunk is empty or too large");
  if (c.control.size == 0) Damaged("a diff's chunk has no steps");
  c.storedEnd = at;
  return c;
}

void Decompress(ZSTD_DCtx* d, const Stream& s, unsigned char* into) {
  if (s.size == 0) return;
  // The buffer was sized for the limit that NamedSize enforced, and exactly s.size bytes must come
  // out.
  const size_t r = ZSTD_decompressDCtx(d, into, s.size, s.frame, s.stored);
  if (ZSTD_isError(r) || r != s.size) Damaged("a diff's stream does not decode to the size it names");
}

// An unsigned LEB128 number of at most 64 bits.
uint64_t ReadNumber(const unsigned char*& p, const unsigned char* end) {
  uint64_t value = 0;
  // The shift runs 0, 7, …, 63, so up to ten bytes are read. In the tenth byte, bits past bit 63
  // fall off the shift, and an eleventh byte is refused.
  for (int shift = 0; shift < 64; shift += 7) {
    if (p == end) Damaged("a diff's step is truncated");
    const unsigned char b = *p++;
    value |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) return value;
  }
  Damaged("a diff's step holds an overlong number");
}

// Plain loops the compiler vectorises: this is where the new file is made.
void AddDifferences(unsigned char* out, const unsigned char* old, const unsigned char* diff, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(old[i] + diff[i]);
}

class TDiffApplier {
public:
  TDiffApplier(const unsigned char* old, size_t oldSize, unsigned char* out)
      : FOld(old), FOldSize(oldSize), FOut(out) {}

  uint64_t Written() const { return FWritten; }

  // Writes the chunk's part of the new file; its streams are decoded already.
  void Apply(const unsigned char* control, size_t controlSize, const unsigned char* diff, size_t diffSize,
             const unsigned char* fresh, size_t freshSize) {
    const unsigned char* p = control;
    const unsigned char* end = control + controlSize;
    size_t usedDiff = 0, usedFresh = 0;
    while (p != end) {
      const uint64_t add = ReadNumber(p, end), copy = ReadNumber(p, end), seek = ReadNumber(p, end);
      // Checked against the counts that remain, so add cannot overflow them. The output needs no
      // check here: the adds and copies of a chunk use up exactly its Output, and CheckDiff made
      // those sum to finalSize.
      if (add > diffSize - usedDiff || add > FOldSize - FOldAt) Damaged("a diff's step adds beyond its streams");
      AddDifferences(FOut + FWritten, FOld + FOldAt, diff + usedDiff, static_cast<size_t>(add));
      FOldAt += static_cast<size_t>(add);
      usedDiff += static_cast<size_t>(add);
      FWritten += add;
      if (copy > freshSize - usedFresh) Damaged("a diff's step copies beyond its streams");
      std::memcpy(FOut + FWritten, fresh + usedFresh, static_cast<size_t>(copy));
      usedFresh += static_cast<size_t>(copy);
      FWritten += copy;
      Seek(seek);
    }
    // Leftover bytes would mean the steps did not write the chunk's whole Output.
    if (usedDiff != diffSize || usedFresh != freshSize) Damaged("a diff's chunk leaves bytes of its streams unused");
  }

private:
  // Zigzag 6 moves forward 3. Zigzag 5 moves back (5 >> 1) + 1 = 3, which needs FOldAt of at least
  // 3. Forward moves may land exactly at FOldSize, where only a later backward seek or an add of
  // zero is allowed.
  void Seek(uint64_t zigzag) {
    const uint64_t distance = zigzag >> 1;
    if (zigzag & 1) {
      if (distance >= FOldAt) Damaged("a diff's step seeks before the old file");
      FOldAt -= static_cast<size_t>(distance + 1);
    } else {
      if (distance > FOldSize - FOldAt) Damaged("a diff's step seeks past the old file");
      FOldAt += static_cast<size_t>(distance);
    }
  }

  const unsigned char* FOld;
  size_t FOldSize;
  // The old position, carried across chunks and never reset.
  size_t FOldAt = 0;
  unsigned char* FOut;
  uint64_t FWritten = 0;
};

}  // namespace

void CheckDiff(const void* stored, size_t storedSize, uint64_t finalSize) {
  if (finalSize > kMaxDeltaFileBytes) Damaged("a delta covers files of at most 256 MiB");
  const auto* bytes = static_cast<const unsigned char*>(stored);
  uint64_t total = 0;
  // storedEnd is at least 12 past at, so the loop advances. A chunk that overruns storedSize
  // throws in ReadChunk.
  for (size_t at = 0; at < storedSize;) {
    const Chunk c = ReadChunk(bytes, storedSize, at);
    total += c.Output();
    if (total > finalSize) Damaged("the diff holds more bytes than recorded");
    at = c.storedEnd;
  }
  if (total != finalSize) Damaged("the diff holds fewer bytes than recorded");
}

void DecodeDiff(const void* stored, size_t storedSize, const void* reference, size_t referenceSize,
                unsigned char* out, uint64_t finalSize, const DeltaProgress& progress) {
  if (referenceSize > kMaxDeltaFileBytes) Damaged("a delta covers files of at most 256 MiB");
  CheckDiff(stored, storedSize, finalSize);
  // One context is reused for every frame of every chunk.
  const std::unique_ptr<ZSTD_DCtx, FreeDCtx> decoder(ZSTD_createDCtx());
  if (!decoder) throw std::bad_alloc();
  // One chunk's streams at a time, whatever the file's size.
  const std::unique_ptr<unsigned char[]> control(new unsigned char[kDiffControlBytes]);
  // The differences and the new bytes share this buffer, the new bytes placed right after the
  // differences. Together they fit, since a chunk's Output is at most kDiffChunkBytes.
  const std::unique_ptr<unsigned char[]> streams(new unsigned char[kDiffChunkBytes]);
  const auto* bytes = static_cast<const unsigned char*>(stored);
  TDiffApplier applier(static_cast<const unsigned char*>(reference), referenceSize, out);
  for (size_t at = 0; at < storedSize;) {
    const Chunk c = ReadChunk(bytes, storedSize, at);
    Decompress(decoder.get(), c.control, control.get());
    Decompress(decoder.get(), c.differences, streams.get());
    Decompress(decoder.get(), c.fresh, streams.get() + c.differences.size);
    applier.Apply(control.get(), c.control.size, streams.get(), c.differences.size,
                  streams.get() + c.differences.size, c.fresh.size);
    // Called with the total bytes written so far, once per chunk.
    if (progress) progress(applier.Written());
    at = c.storedEnd;
  }
}

}  // namespace package
