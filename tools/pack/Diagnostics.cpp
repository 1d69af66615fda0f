/*
 * Prints each diagnostic as one flushed line and counts it as an error or a warning; without a
 * file name, the line starts with the tool's name.
 */
#include "tools/pack/Diagnostics.h"

namespace pack {

void Diagnostics::Report(const std::string& file, int line, const char* kind, const std::string& text) {
  (kind[0] == 'e' ? FErrors : FWarnings)++;
  FOut << (file.empty() ? std::string("pelkorpack") : file);
  if (!file.empty() && line > 0) FOut << ':' << line;
  FOut << ": " << kind << ": " << text << '\n';
  FOut.flush();
}

}  // namespace pack
