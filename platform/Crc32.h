// CRC-32 as zip and PNG use it (reflected polynomial 0xEDB88320): it catches
// every burst of damage up to 32 bits and all but one in four billion others.
//
// The installer checks every payload with it while writing, so it must cost
// little beside the write: on x86 processors with carry-less multiplication
// (every one since about 2010) it folds 64 bytes at a time, about 10 GB/s
// here; elsewhere it takes a byte at a time from a table, about 0.25 GB/s.
#pragma once
#include <cstddef>
#include <cstdint>

// Continues a checksum over more bytes; start with 0.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

// The same by the table alone, whatever the processor: the tests hold the
// fast path against it.
uint32_t Crc32ByTable(uint32_t crc, const void* data, size_t size);
