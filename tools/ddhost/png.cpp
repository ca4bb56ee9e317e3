/*
 * Writes PNG files with no compression library: EncodePng prefixes each pixel row with a filter
 * byte, ZlibStored wraps those bytes in a zlib stream of stored deflate blocks ending in their
 * Adler-32, and PutChunk frames the IHDR, IDAT and IEND chunks, each with a length and a CRC-32.
 * The CRC table is built at compile time by MakeCrcTable.
 */
#include "tools/ddhost/png.h"

#include <array>
#include <stdexcept>
#include <string_view>

namespace ddhost {
namespace {

// Entry n is the reflected CRC-32 of the single byte n, built by eight shift-and-xor steps.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// Largest payload of one stored deflate block.
constexpr std::size_t kMaxStoredBlock = 65535;

void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void PutChunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    PutBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    // The chunk CRC covers the type and the data but not the length, so the CRC is taken from the
    // offset of the type.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian32(out, Crc32(std::span(out).subspan(typeAt)));
}

std::vector<std::uint8_t> ZlibStored(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> z;
    // Each stored block adds 5 header bytes, and the stream adds a 2-byte header and a 4-byte
    // trailer; the extra 16 bytes cover the last partial block and the header and trailer.
    z.reserve(data.size() + data.size() / kMaxStoredBlock * 5 + 16);
    z.push_back(0x78);  // deflate, 32 KiB window
    z.push_back(0x01);  // no dictionary, fastest; (0x78 << 8 | 0x01) % 31 == 0
    std::size_t at = 0;
    // do-while, so even empty data gets one final block of length 0.
    do {
        const std::size_t n = std::min(kMaxStoredBlock, data.size() - at);
        const bool last = at + n == data.size();
        // With 70000 bytes, a block of 65535 with flag 0x00 comes first, then one of 4465 with
        // flag 0x01.
        z.push_back(last ? 0x01 : 0x00);  // BFINAL, BTYPE 00 (stored), padding to the byte
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        // LEN, then its ones' complement NLEN, both little-endian: for n = 300 (0x012C) the bytes
        // are 2C 01 D3 FE.
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < data.size());
    PutBigEndian32(z, Adler32(data));
    return z;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    // The inversions before and after let a previous result be passed as crc to continue the same
    // checksum over a following span.
    crc = ~crc;
    for (std::uint8_t b : bytes) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t Adler32(std::span<const std::uint8_t> bytes) {
    constexpr std::uint32_t kMod = 65521;
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t x : bytes) {
        // Reducing after every byte keeps a and b below 65521, so neither can overflow.
        a = (a + x) % kMod;
        b = (b + a) % kMod;
    }
    return (b << 16) | a;
}

std::vector<std::uint8_t> EncodePng(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb) {
    if (width == 0 || height == 0) throw std::invalid_argument("PNG: empty image");
    // The stride is computed in size_t, so width * 3 cannot wrap in 32 bits.
    const std::size_t stride = std::size_t(width) * 3;
    if (rgb.size() != stride * height) throw std::invalid_argument("PNG: pixel buffer does not match the size");

    std::vector<std::uint8_t> raw;
    raw.reserve((stride + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each row begins with a filter byte of 0; a 2x1 image becomes 7 raw bytes: 0, then the
        // two pixels.
        raw.push_back(0);  // filter: none
        auto row = rgb.subspan(y * stride, stride);
        raw.insert(raw.end(), row.begin(), row.end());
    }

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBigEndian32(header, width);
    PutBigEndian32(header, height);
    // With width and height, this makes the 13-byte IHDR body.
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, filter 0, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", ZlibStored(raw));
    PutChunk(png, "IEND", {});
    return png;
}

}  // namespace ddhost
