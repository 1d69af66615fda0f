// What a patch needs to know of an open file, asked for in the cheapest way
// the system has.
//
// GetFileInformationByHandle answers all of it at once, but it also asks for
// the volume's serial number, and under Wine that question travels to another
// process and back: 0.6 ms a file, against a few microseconds for the rest.
// The files of a patch all lie on its folder's volume (no link or junction
// leads out of the folder), so their numbers on that volume tell them apart.
#pragma once
#include <windows.h>

#include <cstdint>

struct HandleInfo {
  DWORD attributes = 0;
  uint64_t size = 0;
  uint64_t number = 0;  // the file's number on its volume
};

// false, with GetLastError() set, when the system could not tell.
bool ReadHandleInfo(HANDLE file, HandleInfo& info);
// The file's number alone, as ReadHandleInfo gives it.
bool ReadFileNumber(HANDLE file, uint64_t& number);
