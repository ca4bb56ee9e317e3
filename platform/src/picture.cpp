// Pictures built from icon resources.
//
// Accepted layout (all numbers little-endian):
//   icon directory   reserved u16 = 0, type u16 = 1, count u16 = 1
//   directory entry  width u8, height u8 (0 means 256), colours u8, reserved u8,
//                    planes u16, bit count u16, bytes in resource u32, image offset u32
//   at the offset    BITMAPINFOHEADER: size u32 = 40, width i32, height i32 (twice the
//                    icon height: image and mask), planes u16 = 1, bit count u16 = 24,
//                    compression u32 = 0, then five u32 fields that are not used
//                    colour bitmap: bottom-up rows of B G R, each row padded to 4 bytes
//                    AND mask: bottom-up rows of 1 bit per pixel, padded to 4 bytes
// Every size and offset is checked against the blob before it is used.
#include <cstring>
#include <string>
#include <vector>

#include "platform/check.h"
#include "platform/collection.h"
#include "platform/object.h"

namespace {

constexpr const char* kSource = "Picture";

class Picture final : public plat::Object<IPicture> {
public:
    Picture(std::int32_t w, std::int32_t h, std::vector<std::uint8_t> rgb) : w_(w), h_(h), rgb_(std::move(rgb)) {}

    HRESULT STDMETHODCALLTYPE Width(std::int32_t* w) override {
        if (!w) return E_POINTER;
        *w = w_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Height(std::int32_t* h) override {
        if (!h) return E_POINTER;
        *h = h_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BitsPerPixel(std::int32_t* bpp) override {
        if (!bpp) return E_POINTER;
        *bpp = 24;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Pixels(std::uint8_t* buffer, std::uint32_t size) override {
        return plat::Boundary(kSource, [&] {
            if (!buffer) throw plat::HrError(E_POINTER, "Picture.Pixels: the buffer is null");
            if (size < rgb_.size()) {
                throw plat::HrError(E_INVALIDARG, "Picture.Pixels: the buffer holds " + std::to_string(size) +
                                                      " bytes, the picture needs " + std::to_string(rgb_.size()));
            }
            std::memcpy(buffer, rgb_.data(), rgb_.size());
        });
    }

private:
    std::int32_t w_;
    std::int32_t h_;
    std::vector<std::uint8_t> rgb_;
};

[[noreturn]] void Damaged(const std::string& why) { throw plat::HrError(E_INVALIDARG, "The icon is damaged: " + why); }

// Bounds-checked little-endian reader over a span of the blob.
class Reader {
public:
    Reader(const std::uint8_t* data, std::uint64_t size) : data_(data), size_(size) {}
    std::uint64_t U8(std::uint64_t at) const { return Byte(at); }
    std::uint64_t U16(std::uint64_t at) const { return Byte(at) | Byte(at + 1) << 8; }
    std::uint64_t U32(std::uint64_t at) const { return U16(at) | U16(at + 2) << 16; }
    std::int64_t I32(std::uint64_t at) const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(U32(at))); }

private:
    std::uint64_t Byte(std::uint64_t at) const {
        if (at >= size_) Damaged("it ends early");
        return data_[at];
    }
    const std::uint8_t* data_;
    std::uint64_t size_;
};

constexpr std::uint64_t kDirSize = 6;
constexpr std::uint64_t kEntrySize = 16;
constexpr std::uint64_t kInfoSize = 40;

// Returns a picture with one reference, owned by the caller.
IPicture* Parse(const std::uint8_t* data, std::uint32_t size) {
    const Reader r(data, size);
    if (size < kDirSize + kEntrySize) Damaged("it is shorter than its header");
    if (r.U16(0) != 0 || r.U16(2) != 1) Damaged("it does not start with an icon header");
    if (r.U16(4) != 1) Damaged("it holds " + std::to_string(r.U16(4)) + " images instead of one");

    const std::uint64_t entry = kDirSize;
    const std::uint64_t width = r.U8(entry) == 0 ? 256 : r.U8(entry);
    const std::uint64_t height = r.U8(entry + 1) == 0 ? 256 : r.U8(entry + 1);
    const std::uint64_t bitCount = r.U16(entry + 6);
    const std::uint64_t bytes = r.U32(entry + 8);
    const std::uint64_t offset = r.U32(entry + 12);
    if (bitCount != 0 && bitCount != 24) Damaged("the directory names " + std::to_string(bitCount) + " bits per pixel");
    if (offset < kDirSize + kEntrySize) Damaged("the image offset points into the header");
    if (offset > size || bytes > size - offset) Damaged("the image lies outside the data");
    if (bytes < kInfoSize) Damaged("the image is shorter than its bitmap header");

    // From here on every read stays inside the image.
    const Reader img(data + offset, bytes);
    if (img.U32(0) != kInfoSize) Damaged("the bitmap header has an unexpected size");
    const std::int64_t bmWidth = img.I32(4);
    const std::int64_t bmHeight = img.I32(8);
    if (bmWidth != static_cast<std::int64_t>(width) || bmHeight != static_cast<std::int64_t>(2 * height)) {
        Damaged("the bitmap is " + std::to_string(bmWidth) + "x" + std::to_string(bmHeight) +
                        ", the directory names " + std::to_string(width) + "x" + std::to_string(height) +
                        " (the bitmap height counts image and mask)");
    }
    if (img.U16(12) != 1) Damaged("the bitmap has more than one plane");
    if (img.U16(14) != 24) Damaged("the bitmap has " + std::to_string(img.U16(14)) + " bits per pixel, not 24");
    if (img.U32(16) != 0) Damaged("the bitmap is compressed");

    const std::uint64_t stride = (width * 24 + 31) / 32 * 4;
    const std::uint64_t maskStride = (width + 31) / 32 * 4;
    if (kInfoSize + stride * height + maskStride * height > bytes) Damaged("the pixels or the mask are cut off");

    std::vector<std::uint8_t> rgb(width * height * 3);
    const std::uint8_t* bits = data + offset + kInfoSize;
    for (std::uint64_t y = 0; y < height; ++y) {
        const std::uint8_t* row = bits + (height - 1 - y) * stride;  // bottom-up
        std::uint8_t* out = rgb.data() + y * width * 3;
        for (std::uint64_t x = 0; x < width; ++x) {
            out[3 * x + 0] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x + 0];
        }
    }
    return new Picture(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), std::move(rgb));
}

}  // namespace

extern "C" PLAT_API HRESULT PlatCreatePictureFromIcon(const std::uint8_t* data, std::uint32_t size, IPicture** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return plat::Boundary(kSource, [&] {
        if (!data && size) throw plat::HrError(E_POINTER, "PlatCreatePictureFromIcon: the data is null");
        *out = Parse(data, size);
    });
}
