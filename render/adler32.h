#pragma once
// The Adler-32 of zlib's streams (RFC 1950), the same value zlib's adler32
// gives, eight bytes at a time in plain integer arithmetic: zlib's own loop
// takes one byte at a time, and was a tenth of writing a PNG.

#include <cstddef>
#include <cstdint>

// The checksum of `size` bytes following those whose checksum is `adler` (1
// for none).
std::uint32_t adler32Of(std::uint32_t adler, const unsigned char* bytes, std::size_t size);
