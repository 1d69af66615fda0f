// How a patch tells its files apart: the file the plan found at a target, the
// new one written for it, the old one kept.
//
// Where the volume keeps a file's number for good (NTFS), by that number. FAT
// and exFAT number a file by its folder entry: the new file renamed over a
// target takes another number, and may take the very number that the old
// file had, so a number there says nothing of which file it is; nor does one
// from a server that numbers every file 0. There a file is known by what it
// holds: its identity is the first half of the SHA-256 of its bytes, which
// nobody can match with other bytes. That costs a read of the file for each
// look, on those volumes alone.
#pragma once
#include <string>
#include <vector>

#include "platform/FileOps.h"

class TFileRecognition {
public:
  explicit TFileRecognition(bool byContent) : FByContent(byContent) {}

  // Whether the files of a patch in this folder, whose plan found these
  // files, must be known by what they hold.
  static bool NeededFor(const TFolder& folder, const std::vector<FileFacts>& found);
  // The identity of bytes known by what they hold.
  static FileId OfContent(const Sha256Digest& sum);

  bool ByContent() const { return FByContent; }
  // What the handle shows of its file, with the identity told this way; a
  // file whose bytes cannot be read has none (the zero identity).
  FileFacts Facts(const TFile& file) const;
  // What is at a name in a folder that may not be there (null), the same way.
  FileFacts Look(const TFolder* folder, const std::string& name) const;

private:
  bool FByContent;
};
