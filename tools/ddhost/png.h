#pragma once
// A minimal PNG writer: 8-bit RGB, no interlacing, every row with filter 0, the image
// data in zlib "stored" (uncompressed) deflate blocks. Enough for the component's
// small icons without any compression library.
#include <cstdint>
#include <span>
#include <vector>

namespace ddhost {

// CRC-32 as PNG chunks use it (polynomial 0xEDB88320, reflected, init and final xor ~0).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
// Adler-32 as the zlib stream trailer uses it.
std::uint32_t Adler32(std::span<const std::uint8_t> bytes);

// rgb: width * height * 3 bytes, rows top to bottom. Throws std::invalid_argument when
// the size does not match or a dimension is 0.
std::vector<std::uint8_t> EncodePng(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb);

}  // namespace ddhost
