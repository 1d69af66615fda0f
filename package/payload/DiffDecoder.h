// Decoding a diff (Method::Diff of package/PackageFormat.h): the new file as
// pieces of the old one, each with the differences to add to it, and the
// bytes between them that the old file has nowhere.
//
// The stored bytes are chunks, each of at most kDiffChunkBytes of the new
// file, until the file is whole:
//
//   +0  4  c: the stored size of the chunk's control stream (0: empty)
//   +4  4  d: the stored size of its difference stream (0: empty)
//   +8  4  e: the stored size of its new-byte stream (0: empty)
//   +12 c+d+e  the three streams, in that order, each one zstd frame that
//              names its size, no dictionary
//
// The control stream is a list of steps, three unsigned LEB128 numbers each:
// add, copy and seek. A step writes add bytes of the old file from the old
// position on, each plus the next difference byte (modulo 256), moves the old
// position past them, writes the next copy bytes of the new-byte stream,
// then moves the old position by seek (zigzag-coded: even n is n/2, odd n is
// -(n+1)/2). The old position starts at 0 and carries across chunks; it
// never leaves the old file. A chunk's differences and new bytes are used up
// by its steps exactly.
#pragma once
#include <cstddef>
#include <cstdint>

#include "package/payload/PayloadDecoder.h"

namespace package {

// Decodes a diff made against reference (the old file, whole) into out,
// which holds exactly finalSize bytes. Holds one chunk's streams at a time;
// progress (when given) is called after each chunk. Throws EPayloadDamaged
// on damaged or truncated input, a step that reads outside the old file, a
// file of another size, or bytes after the last chunk. A reference other
// than the one the diff was made against makes a wrong file, so the caller
// checks the old file's digest first and the new file's after.
void DecodeDiff(const void* stored, size_t storedSize, const void* reference, size_t referenceSize,
                unsigned char* out, uint64_t finalSize, const DeltaProgress& progress = {});

// What can be checked of a diff without its old file: the chunks fill the
// stored bytes exactly, every frame's header names a size within its
// bounds, and the chunks' sizes add up to finalSize. Throws EPayloadDamaged
// when they do not.
void CheckDiff(const void* stored, size_t storedSize, uint64_t finalSize);

}  // namespace package
