// Encodes a diff (package/payload/DiffDecoder.h): the new file matched
// against a suffix array of the old one, so that a piece of code that moved
// is found wherever it went, and the addresses inside it that all changed
// by the same amount become runs of equal small differences that compress
// to almost nothing.
#pragma once
#include <string>

namespace pack {

// A diff that makes now from old, its streams compressed at level; both
// files at most kMaxDeltaFileBytes. Memory: about five times the old file
// for the suffix array and its search, plus the new file's size.
std::string MakeDiff(const std::string& old, const std::string& now, int level);

}  // namespace pack
