// Code page 932 through glibc's iconv, whose "CP932" is the Windows table.
#include <iconv.h>

#include <cerrno>

#include "tools/pack/os/Platform.h"

namespace pack {
namespace {

class Converter {
public:
  Converter(const char* to, const char* from) : FHandle(iconv_open(to, from)) {}
  ~Converter() {
    if (Usable()) iconv_close(FHandle);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // The whole of in converted, or false at an invalid or unmappable sequence.
  bool Convert(const std::string& in, std::string& out) {
    if (!Usable()) return false;
    iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    out.clear();
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[256];
    while (srcLeft > 0) {
      char* dst = buffer;
      size_t dstLeft = sizeof buffer;
      const size_t r = iconv(FHandle, &src, &srcLeft, &dst, &dstLeft);
      out.append(buffer, static_cast<size_t>(dst - buffer));
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
      // iconv counts characters it replaced by an approximation in r: refuse them.
      if (r != static_cast<size_t>(-1) && r != 0) return false;
    }
    return true;
  }

private:
  bool Usable() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
  iconv_t FHandle;
};

std::string Utf32Le(char32_t c) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((c >> (8 * i)) & 0xFF);
  return s;
}

}  // namespace

bool EncodeCp932(char32_t codePoint, std::string& out) {
  static Converter toCp932("CP932", "UTF-32LE");
  static Converter fromCp932("UTF-32LE", "CP932");
  std::string bytes, back;
  if (!toCp932.Convert(Utf32Le(codePoint), bytes) || bytes.empty()) return false;
  // The table maps some characters one way only (the JIS wave dash to the
  // full-width tilde, say): only a character that reads back as itself is kept.
  if (!fromCp932.Convert(bytes, back) || back != Utf32Le(codePoint)) return false;
  out += bytes;
  return true;
}

bool Cp932ToUtf8(const std::string& cp932, std::string& utf8) {
  static Converter fromCp932("UTF-8", "CP932");
  return fromCp932.Convert(cp932, utf8);
}

}  // namespace pack
