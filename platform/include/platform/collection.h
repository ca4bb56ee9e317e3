#pragma once
#include <cstdint>

#include "platform/bstr.h"
#include "platform/export.h"
#include "platform/unknown.h"
#include "platform/variant.h"

// General-purpose collection: ordered entries, each a Variant, optionally keyed by a
// name (keys compare exactly; a duplicate key is refused with E_INVALIDARG).
DECLARE_IID(ICollection, "{9B2C6F1E-3D4A-4E5B-8C7D-1A2B3C4D5E60}")
struct ICollection : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Add(const VARIANT* item, BSTR key) = 0;          // key may be null
    virtual HRESULT STDMETHODCALLTYPE Count(std::int32_t* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Item(const VARIANT* indexOrKey, VARIANT* item) = 0;  // 1-based index, or key
    virtual HRESULT STDMETHODCALLTYPE Remove(const VARIANT* indexOrKey) = 0;
};

// Picture: width, height and 24-bit RGB pixels, rows top to bottom.
DECLARE_IID(IPicture, "{9B2C6F1E-3D4A-4E5B-8C7D-1A2B3C4D5E61}")
struct IPicture : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Width(std::int32_t* w) = 0;
    virtual HRESULT STDMETHODCALLTYPE Height(std::int32_t* h) = 0;
    virtual HRESULT STDMETHODCALLTYPE BitsPerPixel(std::int32_t* bpp) = 0;
    // Copies the pixels (width * height * 3 bytes, R G B) into buffer of the given size.
    virtual HRESULT STDMETHODCALLTYPE Pixels(std::uint8_t* buffer, std::uint32_t size) = 0;
};

extern "C" {
PLAT_API HRESULT PlatCreateCollection(ICollection** out);
// Builds a picture from an icon resource (the ICO group format: header, one directory
// entry, then a BITMAPINFOHEADER with bottom-up BGR rows and an AND mask).
PLAT_API HRESULT PlatCreatePictureFromIcon(const std::uint8_t* data, std::uint32_t size, IPicture** out);
}
