// The program's own file, read for the bytes of the loaded program that a
// patch writes out.
//
// Those bytes are mapped from the file, and writing them straight from the
// mapping first makes the system fault in every page of it: under Wine,
// writing 256 MiB so took 190-200 ms, and reading the same bytes from the
// file into a buffer and writing that 55-80 ms (Wine's own CopyFile: 110-140).
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

// Where bytes of the loaded program lie in its file: true, with an open
// handle to the file (the program's for as long as it runs) and the offset,
// when all of them come from one section's data there.
bool LocateInImageFile(const void* data, size_t size, HANDLE& file, uint64_t& offset);
