/*
 * Writes one diagnostic line after the origin mapping has renamed any made file, counting kinds
 * starting with 'e' as errors and all others as warnings.
 */
#include "tools/pack/package/Diagnostics.h"

namespace pack {

void Diagnostics::Report(const std::string& madeFile, int madeLine, const char* kind, const std::string& text) {
  std::string file = madeFile;
  int line = madeLine;
  if (FOrigin && !file.empty()) FOrigin(file, line);
  (kind[0] == 'e' ? FErrors : FWarnings)++;
  FOut << (file.empty() ? std::string("pelkorpack") : file);
  if (!file.empty() && line > 0) FOut << ':' << line;
  FOut << ": " << kind << ": " << text << '\n';
  FOut.flush();
}

}  // namespace pack
