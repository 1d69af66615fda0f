// Errors and warnings about the package, in the form compilers use so that
// editors can jump to them:
//
//   <file>:<line>: error: <text>     a line of that file (lines count from 1)
//   <file>: error: <text>            the file as a whole
//   pelkorpack: error: <text>        no particular file
//
// and likewise with "warning:". A package with any error is refused.
#pragma once
#include <functional>
#include <ostream>
#include <string>

namespace pack {

class Diagnostics {
public:
  explicit Diagnostics(std::ostream& out) : FOut(out) {}

  void Error(const std::string& file, int line, const std::string& text) { Report(file, line, "error", text); }
  void Warning(const std::string& file, int line, const std::string& text) { Report(file, line, "warning", text); }
  void Error(const std::string& text) { Error(std::string(), 0, text); }

  int Errors() const { return FErrors; }
  int Warnings() const { return FWarnings; }

  // A file the packer made from one of the author's (the script of a
  // package made from two folders) is named in messages by the author's
  // file, at its line there: the author can open and mend that one. Given
  // a message's file and line, changes both when they are such a file's.
  using Origin = std::function<void(std::string& file, int& line)>;
  void ShowOrigin(Origin origin) { FOrigin = std::move(origin); }

private:
  void Report(const std::string& file, int line, const char* kind, const std::string& text);

  std::ostream& FOut;
  int FErrors = 0;
  int FWarnings = 0;
  Origin FOrigin;
};

}  // namespace pack
