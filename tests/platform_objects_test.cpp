/*
 * Tests the collection and picture objects through their COM-style interfaces. Small helpers
 * create a collection and add items, and they turn an Item lookup into the item's repr or the
 * failure's name, so each case fits in one line. The collection tests cover 1-based indexes, exact
 * keys, duplicate-key refusal, index shifts after Remove, and ownership of item copies, checked by
 * the live string count. MakeIcon builds a single-image 24-bit ICO in memory with known pixels.
 * The picture tests decode such icons and compare the top-down RGB output, then check that every
 * truncation and every damaged header field is refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <functional>
#include <string>
#include <vector>

#include "platform/collection.h"
#include "platform/comptr.h"
#include "platform/errorinfo.h"
#include "platform/variant.h"

namespace {

// ---- collection ----

plat::ComPtr<ICollection> NewCollection() {
    plat::ComPtr<ICollection> c;
    EXPECT_EQ(PlatCreateCollection(c.Put()), S_OK);
    return c;
}

HRESULT Add(ICollection* c, const plat::Variant& item, const char* key = nullptr) {
    // A null key becomes an empty Bstr, which the collection treats as having no key.
    plat::Bstr k = key ? plat::Bstr(key) : plat::Bstr();
    return c->Add(&item.raw(), k.get());
}

// The item's readable form, or the failure's name.
std::string ItemAt(ICollection* c, const plat::Variant& indexOrKey) {
    plat::Variant item;
    const HRESULT hr = c->Item(&indexOrKey.raw(), item.put());
    // HResultName may return null for a code it does not know, so there is a fallback name.
    if (FAILED(hr)) return HResultName(hr) ? HResultName(hr) : "failure";
    return item.repr();
}

std::int32_t CountOf(ICollection* c) {
    // Starting at -1 makes a Count that succeeds without writing its output show up as a wrong
    // count.
    std::int32_t n = -1;
    EXPECT_EQ(c->Count(&n), S_OK);
    return n;
}

TEST(Collection, KeepsOrderAndFindsByIndexOrExactKey) {
    auto c = NewCollection();
    EXPECT_EQ(CountOf(c.Get()), 0);
    ASSERT_EQ(Add(c.Get(), plat::Variant::I4(1)), S_OK);
    ASSERT_EQ(Add(c.Get(), plat::Variant::Str("two"), "b"), S_OK);
    ASSERT_EQ(Add(c.Get(), plat::Variant::R8(2.5), "°C"), S_OK);
    // An empty key means no key, so Str("") below cannot find this item.
    ASSERT_EQ(Add(c.Get(), plat::Variant::Bool(true), ""), S_OK);  // empty key: no key
    ASSERT_EQ(Add(c.Get(), plat::Variant(), nullptr), S_OK);
    EXPECT_EQ(CountOf(c.Get()), 5);

    struct Case {
        plat::Variant index;
        std::string expected;
    };
    // Indexes are 1-based and may be any numeric kind that holds a whole number, so R8 4.0 gets
    // the fourth item; text is always a key, so Str("1") is an unknown key, not index 1.
    const std::vector<Case> cases = {
        {plat::Variant::I4(1), "1"},
        {plat::Variant::I2(2), "\"two\""},
        {plat::Variant::UI1(3), "2.5"},
        {plat::Variant::R8(4.0), "true"},
        {plat::Variant::I4(5), "Empty"},
        {plat::Variant::Str("b"), "\"two\""},
        {plat::Variant::Str("°C"), "2.5"},
        // Refused: out of range, fractional, unknown or differently spelled keys,
        // the empty key, and indexes that are neither number nor text.
        {plat::Variant::I4(0), "E_INVALIDARG"},
        {plat::Variant::I4(6), "E_INVALIDARG"},
        {plat::Variant::I4(-1), "E_INVALIDARG"},
        {plat::Variant::R8(1.5), "E_INVALIDARG"},
        {plat::Variant::R8(std::numeric_limits<double>::quiet_NaN()), "E_INVALIDARG"},
        {plat::Variant::R8(1e300), "E_INVALIDARG"},
        {plat::Variant::Str("B"), "E_INVALIDARG"},
        {plat::Variant::Str("1"), "E_INVALIDARG"},
        {plat::Variant::Str(""), "E_INVALIDARG"},
        {plat::Variant(), "E_INVALIDARG"},
        {plat::Variant::Bool(true), "E_INVALIDARG"},
    };
    for (const auto& cs : cases) EXPECT_EQ(ItemAt(c.Get(), cs.index), cs.expected) << cs.index.repr();

    // Each null pointer argument gives E_POINTER instead of a crash.
    EXPECT_EQ(c->Item(nullptr, plat::Variant().put()), E_POINTER);
    const plat::Variant one = plat::Variant::I4(1);
    EXPECT_EQ(c->Item(&one.raw(), nullptr), E_POINTER);
    EXPECT_EQ(c->Count(nullptr), E_POINTER);
    EXPECT_EQ(c->Add(nullptr, nullptr), E_POINTER);
}

TEST(Collection, DuplicateKeyIsRefusedAndChangesNothing) {
    auto c = NewCollection();
    ASSERT_EQ(Add(c.Get(), plat::Variant::I2(1), "k"), S_OK);
    EXPECT_EQ(Add(c.Get(), plat::Variant::I2(2), "k"), E_INVALIDARG);
    EXPECT_EQ(plat::GetErrorInfo().code, E_INVALIDARG);
    // The error description names the clashing key in quotes.
    EXPECT_NE(plat::GetErrorInfo().description.find("\"k\""), std::string::npos);
    EXPECT_EQ(CountOf(c.Get()), 1);
    // The refused Add left the first item under "k" unchanged.
    EXPECT_EQ(ItemAt(c.Get(), plat::Variant::Str("k")), "1");
    // Keyless items may repeat; keys differing in case are different keys.
    EXPECT_EQ(Add(c.Get(), plat::Variant::I2(3)), S_OK);
    EXPECT_EQ(Add(c.Get(), plat::Variant::I2(4)), S_OK);
    EXPECT_EQ(Add(c.Get(), plat::Variant::I2(5), "K"), S_OK);
    EXPECT_EQ(CountOf(c.Get()), 4);
}

TEST(Collection, RemoveShiftsIndexesAndKeepsKeysPointingAtTheirItems) {
    auto c = NewCollection();
    // Each item's key equals its text, so the results show which item a key or index reaches.
    for (const char* k : {"a", "b", "c", "d"}) ASSERT_EQ(Add(c.Get(), plat::Variant::Str(k), k), S_OK);
    const plat::Variant second = plat::Variant::I4(2);
    ASSERT_EQ(c->Remove(&second.raw()), S_OK);
    // Removing index 2 ("b") moves "c" down to index 2, while the key "d" still finds its item.
    EXPECT_EQ(ItemAt(c.Get(), plat::Variant::I4(2)), "\"c\"");
    EXPECT_EQ(ItemAt(c.Get(), plat::Variant::Str("d")), "\"d\"");
    EXPECT_EQ(ItemAt(c.Get(), plat::Variant::Str("b")), "E_INVALIDARG");
    const plat::Variant keyC = plat::Variant::Str("c");
    ASSERT_EQ(c->Remove(&keyC.raw()), S_OK);
    EXPECT_EQ(ItemAt(c.Get(), plat::Variant::Str("d")), "\"d\"");
    // Removing by key "c" leaves "a" and "d", so "d" is now at index 2.
    EXPECT_EQ(ItemAt(c.Get(), plat::Variant::I4(2)), "\"d\"");
    EXPECT_EQ(CountOf(c.Get()), 2);
    // A removed key is free again; bad indexes are refused.
    EXPECT_EQ(Add(c.Get(), plat::Variant::I2(9), "b"), S_OK);
    // The re-added "b" is appended, so it takes the last index, 3.
    EXPECT_EQ(ItemAt(c.Get(), plat::Variant::I4(3)), "9");
    const plat::Variant zero = plat::Variant::I4(0);
    EXPECT_EQ(c->Remove(&zero.raw()), E_INVALIDARG);
    // Removing a key that is already gone is refused and changes nothing, as the count shows.
    EXPECT_EQ(c->Remove(&keyC.raw()), E_INVALIDARG);
    EXPECT_EQ(CountOf(c.Get()), 3);
}

TEST(Collection, OwnsCopiesOfItsItems) {
    // Comparing the live string count after the scope shows that the collections freed their
    // copied strings when released.
    const auto strings = SysStringCount();
    {
        auto outer = NewCollection();
        auto inner = NewCollection();
        ASSERT_EQ(Add(inner.Get(), plat::Variant::Str("deep"), "x"), S_OK);
        {
            plat::Variant text = plat::Variant::Str("°C");
            ASSERT_EQ(Add(outer.Get(), text, "unit"), S_OK);
        }  // the caller's string is gone; the collection kept its own
        ASSERT_EQ(Add(outer.Get(), plat::Variant::Object(inner.Get()), "inner"), S_OK);
        // Dropping the test's own reference leaves the outer collection as the only holder of
        // inner.
        inner = nullptr;  // the collection holds a reference
        EXPECT_EQ(ItemAt(outer.Get(), plat::Variant::Str("unit")), "\"°C\"");

        plat::Variant item;
        const plat::Variant key = plat::Variant::Str("inner");
        ASSERT_EQ(outer->Item(&key.raw(), item.put()), S_OK);
        ASSERT_EQ(item.type(), VT_UNKNOWN);
        plat::ComPtr<ICollection> back;
        // The stored item comes back as VT_UNKNOWN, and QueryInterface recovers the ICollection
        // with its contents intact.
        ASSERT_EQ(item.raw().punkVal->QueryInterface(IID_ICollection, reinterpret_cast<void**>(back.Put())), S_OK);
        EXPECT_EQ(ItemAt(back.Get(), plat::Variant::Str("x")), "\"deep\"");

        plat::ComPtr<IDispatch> dispatch = outer.As<IDispatch>();
        ASSERT_TRUE(dispatch);
        std::uint32_t n = 9;
        EXPECT_EQ(dispatch->GetTypeInfoCount(&n), E_NOTIMPL);
        // GetTypeInfoCount is unsupported, but it still sets the count to 0.
        EXPECT_EQ(n, 0u);
    }
    EXPECT_EQ(SysStringCount(), strings);
    EXPECT_EQ(PlatCreateCollection(nullptr), E_POINTER);
}

// ---- pictures from icons ----

using PixelFn = std::function<std::array<std::uint8_t, 3>(int x, int y)>;  // R G B, y from the top

// Writes little-endian: the low byte first.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    // The low 16 bits go first, giving a little-endian 32-bit value.
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// Offsets of the fields in a generated icon.
constexpr std::size_t kEntryWidth = 6, kEntryHeight = 7, kEntryBits = 12, kEntryBytes = 14, kEntryOffset = 18;
constexpr std::size_t kImage = 22;
// The image is a 40-byte BITMAPINFOHEADER: size, width, height, planes, bit count, compression.
constexpr std::size_t kBmSize = kImage, kBmWidth = kImage + 4, kBmHeight = kImage + 8, kBmPlanes = kImage + 12,
                      kBmBits = kImage + 14, kBmCompression = kImage + 16;

std::vector<std::uint8_t> MakeIcon(int w, int h, const PixelFn& pixel) {
    // Pixel rows are padded to 4 bytes: for w = 5 that is 15 bytes, rounded up to 16.
    const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
    // The mask uses one bit per pixel, with rows padded to 32 bits: for w = 5 that is 4 bytes a
    // row.
    const std::size_t maskStride = (static_cast<std::size_t>(w) + 31) / 32 * 4;
    const std::size_t imageBytes = 40 + stride * h + maskStride * h;
    std::vector<std::uint8_t> b(kImage + imageBytes, 0);
    // Type 1 marks an icon, and the count says one image.
    Put16(b, 2, 1);
    Put16(b, 4, 1);
    // Only the low byte is stored, so a width or height of 256 becomes 0 in the directory.
    b[kEntryWidth] = static_cast<std::uint8_t>(w & 0xFF);
    b[kEntryHeight] = static_cast<std::uint8_t>(h & 0xFF);
    // Planes, at offset 10 of the entry, are 1.
    Put16(b, 10, 1);
    Put16(b, kEntryBits, 24);
    Put32(b, kEntryBytes, static_cast<std::uint32_t>(imageBytes));
    Put32(b, kEntryOffset, kImage);
    Put32(b, kBmSize, 40);
    Put32(b, kBmWidth, static_cast<std::uint32_t>(w));
    // The bitmap height counts the pixel rows and the mask rows together, so it is twice the image
    // height.
    Put32(b, kBmHeight, static_cast<std::uint32_t>(2 * h));
    Put16(b, kBmPlanes, 1);
    Put16(b, kBmBits, 24);
    for (int y = 0; y < h; ++y) {
        // Rows are stored bottom-up: y = 0 lands in the last stored row.
        std::uint8_t* row = b.data() + kImage + 40 + static_cast<std::size_t>(h - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            const auto rgb = pixel(x, y);
            // Each pixel is stored as blue, green, red.
            row[3 * x] = rgb[2];
            row[3 * x + 1] = rgb[1];
            row[3 * x + 2] = rgb[0];
        }
        // Padding bytes and the mask get a pattern that must not leak into the pixels.
        for (std::size_t p = static_cast<std::size_t>(w) * 3; p < stride; ++p) row[p] = 0xEE;
    }
    // Everything from the end of the pixel rows to the end of the buffer is mask, filled with the
    // 0xA5 pattern.
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(kImage + 40 + stride * h), b.end(), 0xA5);
    return b;
}

std::array<std::uint8_t, 3> Gradient(int x, int y) {
    // The products wrap modulo 256 in the cast, so large x or y still give valid bytes that differ
    // from pixel to pixel.
    return {static_cast<std::uint8_t>(x * 17), static_cast<std::uint8_t>(y * 29), static_cast<std::uint8_t>(x ^ y)};
}

TEST(Picture, IconsOfAnySizeGiveTopDownRgbPixels) {
    // The sizes mix widths that need row padding (1, 3, 5, 33) with widths that do not (4, 32),
    // and 256 is stored as 0 in the directory.
    for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {4, 4}, {5, 7}, {32, 32}, {33, 1}, {256, 256}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto icon = MakeIcon(w, h, Gradient);
        plat::ComPtr<IPicture> pic;
        ASSERT_EQ(PlatCreatePictureFromIcon(icon.data(), static_cast<std::uint32_t>(icon.size()), pic.Put()), S_OK)
            << plat::GetErrorInfo().description;
        std::int32_t pw = 0, ph = 0, bpp = 0;
        EXPECT_EQ(pic->Width(&pw), S_OK);
        EXPECT_EQ(pic->Height(&ph), S_OK);
        EXPECT_EQ(pic->BitsPerPixel(&bpp), S_OK);
        EXPECT_EQ(pw, w);
        EXPECT_EQ(ph, h);
        EXPECT_EQ(bpp, 24);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 3);
        ASSERT_EQ(pic->Pixels(pixels.data(), static_cast<std::uint32_t>(pixels.size())), S_OK);
        std::vector<std::uint8_t> expected;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (auto v : Gradient(x, y)) expected.push_back(v);
        EXPECT_EQ(pixels, expected);
        // A buffer one byte short of width × height × 3 is refused.
        EXPECT_EQ(pic->Pixels(pixels.data(), static_cast<std::uint32_t>(pixels.size() - 1)), E_INVALIDARG);
        EXPECT_EQ(pic->Pixels(nullptr, 1000000), E_POINTER);
    }
}

TEST(Picture, EveryTruncationIsRefused) {
    const auto icon = MakeIcon(5, 3, Gradient);
    for (std::size_t n = 0; n < icon.size(); ++n) {
        // An exact-size copy, so that a read past the end is caught by the sanitizer.
        std::vector<std::uint8_t> cut(icon.begin(), icon.begin() + static_cast<std::ptrdiff_t>(n));
        // The output starts non-null, pointing at itself, so the check below proves that a failed
        // call sets it to null.
        IPicture* pic = reinterpret_cast<IPicture*>(&pic);
        EXPECT_EQ(PlatCreatePictureFromIcon(cut.data(), static_cast<std::uint32_t>(n), &pic), E_INVALIDARG) << n;
        EXPECT_EQ(pic, nullptr);
    }
}

TEST(Picture, DamagedHeadersAreRefused) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    // For 5x3: a 40-byte header, 3 pixel rows of 16 bytes and 3 mask rows of 4 bytes, 100 bytes in
    // all.
    const std::size_t imageBytes = 40 + 16 * 3 + 4 * 3;  // 5x3 icon
    // Each case damages one field of an otherwise good 5x3 icon; the lambdas taking [&] use
    // imageBytes to sit one byte past or short of the true image size.
    const std::vector<Case> cases = {
        {"reserved set", [](auto& b) { Put16(b, 0, 1); }},
        {"cursor type", [](auto& b) { Put16(b, 2, 2); }},
        {"two images", [](auto& b) { Put16(b, 4, 2); }},
        {"no images", [](auto& b) { Put16(b, 4, 0); }},
        {"offset past the end", [](auto& b) { Put32(b, kEntryOffset, 0xFFFFFFF0u); }},
        {"offset into the header", [](auto& b) { Put32(b, kEntryOffset, 4); }},
        {"offset plus size past the end", [](auto& b) { Put32(b, kEntryOffset, kImage + 1); }},
        {"size past the end", [&](auto& b) { Put32(b, kEntryBytes, static_cast<std::uint32_t>(imageBytes + 1)); }},
        {"size overflowing", [](auto& b) { Put32(b, kEntryBytes, 0xFFFFFFFFu); }},
        {"size below the bitmap header", [](auto& b) { Put32(b, kEntryBytes, 39); }},
        {"mask cut off", [&](auto& b) { Put32(b, kEntryBytes, static_cast<std::uint32_t>(imageBytes - 1)); }},
        {"directory bit count", [](auto& b) { Put16(b, kEntryBits, 8); }},
        {"bitmap header size", [](auto& b) { Put32(b, kBmSize, 12); }},
        {"bitmap width differs", [](auto& b) { Put32(b, kBmWidth, 6); }},
        {"bitmap height without mask", [](auto& b) { Put32(b, kBmHeight, 3); }},
        {"negative bitmap height", [](auto& b) { Put32(b, kBmHeight, static_cast<std::uint32_t>(-6)); }},
        {"directory width larger", [](auto& b) { b[kEntryWidth] = 200; }},
        {"directory height 256", [](auto& b) { b[kEntryHeight] = 0; }},
        {"two planes", [](auto& b) { Put16(b, kBmPlanes, 2); }},
        {"32 bits per pixel", [](auto& b) { Put16(b, kBmBits, 32); }},
        {"compressed", [](auto& b) { Put32(b, kBmCompression, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto icon = MakeIcon(5, 3, Gradient);
        ASSERT_EQ(icon.size(), kImage + imageBytes);
        c.damage(icon);
        IPicture* pic = nullptr;
        EXPECT_EQ(PlatCreatePictureFromIcon(icon.data(), static_cast<std::uint32_t>(icon.size()), &pic), E_INVALIDARG);
        EXPECT_EQ(pic, nullptr);
        EXPECT_EQ(plat::GetErrorInfo().code, E_INVALIDARG);
        // Every refusal must carry a description that says the data is damaged.
        EXPECT_NE(plat::GetErrorInfo().description.find("damaged"), std::string::npos);
    }
    // Trailing bytes after the image, and the image placed later, are fine.
    auto icon = MakeIcon(5, 3, Gradient);
    // Eight filler bytes are inserted before the image and the offset moved past them; the
    // trailing byte pushed below must also be ignored.
    icon.insert(icon.begin() + kImage, 8, 0x55);
    Put32(icon, kEntryOffset, kImage + 8);
    icon.push_back(0);
    plat::ComPtr<IPicture> pic;
    EXPECT_EQ(PlatCreatePictureFromIcon(icon.data(), static_cast<std::uint32_t>(icon.size()), pic.Put()), S_OK);
    EXPECT_EQ(PlatCreatePictureFromIcon(nullptr, 100, pic.Put()), E_POINTER);
    EXPECT_EQ(PlatCreatePictureFromIcon(icon.data(), static_cast<std::uint32_t>(icon.size()), nullptr), E_POINTER);
}

}  // namespace
