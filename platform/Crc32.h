// CRC-32 as zip and PNG use it (reflected polynomial 0xEDB88320): it catches
// every burst of damage up to 32 bits and all but one in four billion others.
#pragma once
#include <cstddef>
#include <cstdint>

// Continues a checksum over more bytes; start with 0.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);
