#include "platform/Crc32.h"

#include <array>
#include <atomic>

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

// ByTable and ByFolding work on the register: the checksum without its
// inversions. A byte at a time: the table costs 1 KiB of the installer where faster ones
// (eight tables, 8 KiB) would serve only processors that cannot fold.
uint32_t ByTable(uint32_t c, const unsigned char* p, size_t size) {
  for (; size > 0; ++p, --size) c = kTable[(c ^ *p) & 0xFFu] ^ (c >> 8);
  return c;
}

}  // namespace

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

// Only these functions use the instructions, after the processor said it has
// them: the rest of the program stays runnable on any x86.
#define PELKOR_CARRYLESS __attribute__((target("pclmul,sse2")))

namespace {

bool CanFold() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (d & bit_SSE2);
}

PELKOR_CARRYLESS inline __m128i Load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Moves 128 bits of the register on by the distance k stands for (both
// halves, each by its own power of x) and adds the bytes found there.
PELKOR_CARRYLESS inline __m128i FoldOnto(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Size is a multiple of 16, at least 64. Four lanes of 16 bytes are folded 64
// bytes on at a time, so the multiplications overlap; then the lanes are
// folded into one and its 128 bits reduced to 32 (Gopal et al., "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ Instruction", Intel
// 2009; the constants are powers of x modulo the polynomial, bit-reflected).
PELKOR_CARRYLESS uint32_t ByFolding(uint32_t c, const unsigned char* p, size_t size) {
  const __m128i by64 = _mm_set_epi64x(0x1C6E41596, 0x154442BD4);
  const __m128i by16 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);
  const __m128i by4 = _mm_set_epi64x(0, 0x163CD6124);
  const __m128i barrett = _mm_set_epi64x(0x1F7011641, 0x1DB710641);  // the quotient, the polynomial
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x1 = Load(p + 16), x2 = Load(p + 32), x3 = Load(p + 48);
  for (p += 64, size -= 64; size >= 64; p += 64, size -= 64) {
    x0 = FoldOnto(x0, by64, Load(p));
    x1 = FoldOnto(x1, by64, Load(p + 16));
    x2 = FoldOnto(x2, by64, Load(p + 32));
    x3 = FoldOnto(x3, by64, Load(p + 48));
  }
  x0 = FoldOnto(FoldOnto(FoldOnto(x0, by16, x1), by16, x2), by16, x3);
  for (; size >= 16; p += 16, size -= 16) x0 = FoldOnto(x0, by16, Load(p));
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, by16, 0x10));
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 4), _mm_clmulepi64_si128(_mm_and_si128(x0, low32), by4, 0x00));
  const __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), barrett, 0x10);
  x0 = _mm_xor_si128(x0, _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), barrett, 0x00));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x0, 4)));
}

}  // namespace

#undef PELKOR_CARRYLESS
#else
namespace {
bool CanFold() { return false; }
uint32_t ByFolding(uint32_t c, const unsigned char*, size_t) { return c; }
}  // namespace
#endif

namespace {

// Asked once, on first use, from whichever thread sums first: a second
// thread asking meanwhile gets the same answer. (A variable set by a static
// constructor instead makes MinGW-w64's GCC 12 fail on the i686 installer.)
bool FoldingAvailable() {
  static std::atomic<int> known{-1};
  int answer = known.load(std::memory_order_relaxed);
  if (answer < 0) known.store(answer = CanFold() ? 1 : 0, std::memory_order_relaxed);
  return answer != 0;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t c = ~crc;
  if (size >= 64 && FoldingAvailable()) {
    const size_t folded = size & ~size_t{15};
    c = ByFolding(c, p, folded);
    p += folded;
    size -= folded;
  }
  return ~ByTable(c, p, size);
}

uint32_t Crc32ByTable(uint32_t crc, const void* data, size_t size) {
  return ~ByTable(~crc, static_cast<const unsigned char*>(data), size);
}
