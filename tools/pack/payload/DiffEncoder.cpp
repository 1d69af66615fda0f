#include "tools/pack/payload/DiffEncoder.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <divsufsort.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "package/PackageFormat.h"

namespace pack {
namespace {

using Bytes = const unsigned char*;

struct Step {
  size_t add = 0;    // old bytes with differences
  size_t copy = 0;   // new bytes
  int64_t seek = 0;  // the old position's move after them
};

// The old file's suffixes in order, and the longest match of any of them.
class TSuffixIndex {
public:
  explicit TSuffixIndex(const std::string& old)
      : FOld(reinterpret_cast<Bytes>(old.data())), FSize(old.size()), FOrder(old.size()) {
    if (FSize != 0 && divsufsort(FOld, FOrder.data(), static_cast<saidx_t>(FSize)) != 0)
      throw std::bad_alloc();
  }

  // The length of the longest prefix of target that the old file holds, and
  // where (pos); 0 when the old file is empty.
  size_t Longest(Bytes target, size_t n, size_t& pos) const {
    if (FSize == 0) return pos = 0;
    size_t lo = 0, hi = FSize - 1;
    while (hi - lo > 1) {
      const size_t mid = lo + (hi - lo) / 2;
      const size_t at = static_cast<size_t>(FOrder[mid]);
      const size_t k = std::min(FSize - at, n);
      if (std::memcmp(FOld + at, target, k) < 0) lo = mid; else hi = mid;
    }
    const size_t a = Common(static_cast<size_t>(FOrder[lo]), target, n);
    const size_t b = Common(static_cast<size_t>(FOrder[hi]), target, n);
    pos = static_cast<size_t>(a >= b ? FOrder[lo] : FOrder[hi]);
    return std::max(a, b);
  }

private:
  size_t Common(size_t at, Bytes target, size_t n) const {
    const size_t limit = std::min(FSize - at, n);
    size_t k = 0;
    while (k < limit && FOld[at + k] == target[k]) ++k;
    return k;
  }

  Bytes FOld;
  size_t FSize;
  std::vector<saidx_t> FOrder;
};

// Matching in the manner of the classic suffix-sorting diff: a match is
// taken where it beats, by more than a few bytes, simply going on with the
// old file at the current offset; each match is then stretched forwards and
// backwards while at least half of the stretched bytes still agree, because
// a byte that differs costs a difference byte, not a new one.
class TMatcher {
public:
  TMatcher(const std::string& old, const std::string& now)
      : FOld(reinterpret_cast<Bytes>(old.data())), FOldSize(old.size()),
        FNew(reinterpret_cast<Bytes>(now.data())), FNewSize(now.size()), FIndex(old) {}

  void Run(std::vector<Step>& steps, std::string& diff, std::string& fresh) {
    size_t scan = 0, len = 0, pos = 0, lastScan = 0, lastPos = 0;
    int64_t lastOffset = 0;
    while (scan < FNewSize) {
      size_t oldScore = 0;
      size_t scored = scan += len;
      for (; scan < FNewSize; ++scan) {
        len = FIndex.Longest(FNew + scan, FNewSize - scan, pos);
        for (; scored < scan + len; ++scored)
          if (AgreesAt(scored, lastOffset)) ++oldScore;
        if ((len == oldScore && len != 0) || len > oldScore + 8) break;
        if (AgreesAt(scan, lastOffset)) --oldScore;
      }
      if (len == oldScore && scan != FNewSize) continue;
      size_t forward = Forward(lastScan, lastPos, scan);
      size_t backward = scan < FNewSize ? Backward(lastScan, scan, pos) : 0;
      if (lastScan + forward > scan - backward) Split(lastScan, lastPos, scan, pos, forward, backward);
      Emit(lastScan, lastPos, forward, scan - backward, steps, diff, fresh);
      if (scan < FNewSize)
        steps.back().seek = static_cast<int64_t>(pos - backward) - static_cast<int64_t>(lastPos + forward);
      lastScan = scan - backward;
      lastPos = pos - backward;
      lastOffset = static_cast<int64_t>(pos) - static_cast<int64_t>(scan);
    }
  }

private:
  bool AgreesAt(size_t at, int64_t offset) const {
    const int64_t o = static_cast<int64_t>(at) + offset;
    return o >= 0 && static_cast<size_t>(o) < FOldSize && FOld[o] == FNew[at];
  }

  // How far the match at (scan, pos) is worth stretching forwards.
  size_t Forward(size_t scan, size_t pos, size_t limit) const {
    int64_t agree = 0, best = 0;
    size_t length = 0;
    for (size_t i = 0; scan + i < limit && pos + i < FOldSize;) {
      if (FOld[pos + i] == FNew[scan + i]) ++agree;
      ++i;
      if (agree * 2 - static_cast<int64_t>(i) > best * 2 - static_cast<int64_t>(length)) {
        best = agree;
        length = i;
      }
    }
    return length;
  }

  // How far the next match at (scan, pos) is worth stretching backwards,
  // not past floor.
  size_t Backward(size_t floor, size_t scan, size_t pos) const {
    int64_t agree = 0, best = 0;
    size_t length = 0;
    for (size_t i = 1; scan >= floor + i && pos >= i; ++i) {
      if (FOld[pos - i] == FNew[scan - i]) ++agree;
      if (agree * 2 - static_cast<int64_t>(i) > best * 2 - static_cast<int64_t>(length)) {
        best = agree;
        length = i;
      }
    }
    return length;
  }

  // Where the two stretches overlap, the point that keeps most agreeing bytes.
  void Split(size_t lastScan, size_t lastPos, size_t scan, size_t pos, size_t& forward, size_t& backward) const {
    const size_t overlap = lastScan + forward - (scan - backward);
    int64_t score = 0, best = 0;
    size_t cut = 0;
    for (size_t i = 0; i < overlap; ++i) {
      if (FNew[lastScan + forward - overlap + i] == FOld[lastPos + forward - overlap + i]) ++score;
      if (FNew[scan - backward + i] == FOld[pos - backward + i]) --score;
      if (score > best) {
        best = score;
        cut = i + 1;
      }
    }
    forward += cut;
    forward -= overlap;
    backward -= cut;
  }

  void Emit(size_t scan, size_t pos, size_t forward, size_t freshEnd, std::vector<Step>& steps, std::string& diff,
            std::string& fresh) const {
    for (size_t i = 0; i < forward; ++i) diff.push_back(static_cast<char>(FNew[scan + i] - FOld[pos + i]));
    fresh.append(reinterpret_cast<const char*>(FNew) + scan + forward, freshEnd - (scan + forward));
    steps.push_back({forward, freshEnd - (scan + forward), 0});
  }

  Bytes FOld;
  size_t FOldSize;
  Bytes FNew;
  size_t FNewSize;
  TSuffixIndex FIndex;
};

struct FreeCCtx {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// One stream as a frame that names its size; nothing at all when empty.
std::string Frame(const char* data, size_t size, int level) {
  if (size == 0) return {};
  const std::unique_ptr<ZSTD_CCtx, FreeCCtx> c(ZSTD_createCCtx());
  if (!c) throw std::bad_alloc();
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_contentSizeFlag, 1);
  // The decoder holds the whole stream: the frame's window need be no larger.
  int log = ZSTD_WINDOWLOG_MIN;
  while ((size_t{1} << log) < size) ++log;
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_windowLog, log);
  std::string out(ZSTD_compressBound(size), '\0');
  const size_t n = ZSTD_compress2(c.get(), out.data(), out.size(), data, size);
  if (ZSTD_isError(n)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

void PutNumber(std::string& out, uint64_t v) {
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<char>(v | 0x80));
  out.push_back(static_cast<char>(v));
}

void PutLe32(std::string& out, size_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

uint64_t Zigzag(int64_t v) { return v >= 0 ? static_cast<uint64_t>(v) << 1 : (static_cast<uint64_t>(-(v + 1)) << 1) | 1; }

// Cuts the steps into chunks the installer decodes one at a time, and
// writes each chunk's three streams.
class TChunkWriter {
public:
  TChunkWriter(const std::string& diff, const std::string& fresh, int level, std::string& out)
      : FDiff(diff), FFresh(fresh), FLevel(level), FOut(out) {}

  void Add(Step s) {
    // A step larger than what is left of the chunk goes in parts: the old
    // position moves on by the bytes added, so a part that ends before the
    // step's seek seeks nowhere.
    while (s.add + s.copy > Room()) {
      const size_t add = std::min(s.add, Room());
      const size_t copy = std::min(s.copy, Room() - add);
      Put({add, copy, 0});
      s.add -= add;
      s.copy -= copy;
      Flush();
    }
    Put(s);
    if (FControl.size() + kMaxStep > package::kDiffControlBytes) Flush();
  }

  void Flush() {
    if (FControl.empty()) return;
    const std::string frames[] = {Frame(FControl.data(), FControl.size(), FLevel),
                                  Frame(FDiff.data() + FDiffFrom, FDiffAt - FDiffFrom, FLevel),
                                  Frame(FFresh.data() + FFreshFrom, FFreshAt - FFreshFrom, FLevel)};
    for (const std::string& f : frames) PutLe32(FOut, f.size());
    for (const std::string& f : frames) FOut += f;
    FControl.clear();
    FDiffFrom = FDiffAt;
    FFreshFrom = FFreshAt;
  }

private:
  static constexpr size_t kMaxStep = 30;  // three numbers of ten bytes

  size_t Room() const { return package::kDiffChunkBytes - (FDiffAt - FDiffFrom) - (FFreshAt - FFreshFrom); }

  void Put(const Step& s) {
    if (s.add == 0 && s.copy == 0 && s.seek == 0) return;
    PutNumber(FControl, s.add);
    PutNumber(FControl, s.copy);
    PutNumber(FControl, Zigzag(s.seek));
    FDiffAt += s.add;
    FFreshAt += s.copy;
  }

  const std::string& FDiff;
  const std::string& FFresh;
  int FLevel;
  std::string& FOut;
  std::string FControl;
  size_t FDiffFrom = 0, FDiffAt = 0, FFreshFrom = 0, FFreshAt = 0;
};

}  // namespace

std::string MakeDiff(const std::string& old, const std::string& now, int level) {
  std::vector<Step> steps;
  std::string diff, fresh;
  TMatcher(old, now).Run(steps, diff, fresh);
  // A step that only moves the old position moves it for the step before.
  std::vector<Step> merged;
  for (const Step& s : steps) {
    if (s.add == 0 && s.copy == 0 && !merged.empty()) merged.back().seek += s.seek;
    else merged.push_back(s);
  }
  steps.swap(merged);
  std::string out;
  TChunkWriter writer(diff, fresh, level, out);
  for (const Step& s : steps) writer.Add(s);
  writer.Flush();
  return out;
}

}  // namespace pack
