// The component library as a host sees it: its four entry points, the registry, its
// resources and its KernelInformation class; and ddhost's register, identity and icons.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "host/hostcomponents.h"
#include "platform/activation.h"
#include "platform/bstr.h"
#include "platform/comptr.h"
#include "platform/errorinfo.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "shell/kernel_information.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The built component library: every ShellTest loads it, and resource lookups and registered paths
// are checked against this same file.
const std::string kLibrary = DD_BIN_DIR "/DDCVSK_H60650303.so";
const std::string kDdhost = DD_BIN_DIR "/ddhost";

// The same type-library identifier twice, once as a GUID and once as the text the registry holds;
// ResourcesAreCarriedByteForByte checks that FormatGuid of the one gives the other.
constexpr GUID kLibraryId = plat::GuidLiteral("{4A6A5534-1001-4DAC-8C73-2EEBEBFE23D4}");
const std::string kLibId = "{4A6A5534-1001-4DAC-8C73-2EEBEBFE23D4}";
// Class identifiers as they appear under the CLSID key after registration, used to build the
// expected key paths.
const std::string kKernelInfoClsid = "{7A289165-A925-41B7-8909-A573D10A3267}";
const std::string kDataModelClsid = "{790E5C91-EC81-4DBB-9653-400CAFD9CA25}";

// Little-endian readers for icon and zlib fields, so U16 of the bytes {0x18, 0x00} gives 24;
// BigU32 reads PNG's big-endian chunk lengths, CRCs and the Adler-32 trailer.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24; }
std::uint32_t BigU32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]; }

// fs::canonical resolves relative parts and symlinks and throws when the path does not exist;
// registered paths and ServerPath are compared in this form.
std::string Canonical(const std::string& path) { return fs::canonical(path).string(); }

// The whole file as raw bytes; when the file can't be opened the stream fails and the result is an
// empty string. Used to compare the registry file byte for byte before and after.
std::string ReadFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The library loaded the way a host loads it, with its four entry points.
class Library {
public:
    // RTLD_NOW resolves every symbol at load, so a library with an unresolved symbol fails here
    // with dlerror's text instead of at its first call; RTLD_LOCAL keeps its symbols out of the
    // global namespace.
    explicit Library(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) {
            error_ = dlerror();
            return;
        }
        // All four entry points are looked up; any one missing leaves its pointer null and sets
        // error_, so ok() turns false and ShellTest::SetUp stops before a call through a null
        // pointer.
        canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle_, "DllCanUnloadNow"));
        getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle_, "DllGetClassObject"));
        registerServer = reinterpret_cast<DllRegisterServerFn>(dlsym(handle_, "DllRegisterServer"));
        unregisterServer = reinterpret_cast<DllRegisterServerFn>(dlsym(handle_, "DllUnregisterServer"));
        if (!canUnload || !getClassObject || !registerServer || !unregisterServer) error_ = "an entry point is missing";
    }
    // Not copyable because the destructor dlcloses the handle; a copy would close it a second
    // time.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        if (handle_) dlclose(handle_);
    }
    // True only when dlopen and all four lookups succeeded.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // The class factory from DllGetClassObject; a failing call is recorded as a test failure and
    // yields an empty pointer rather than stopping the test.
    plat::ComPtr<IClassFactory> Factory(const CLSID& clsid) const {
        plat::ComPtr<IClassFactory> f;
        EXPECT_EQ(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(f.Put())), S_OK);
        return f;
    }
    template <class T>
    plat::ComPtr<T> Create(const CLSID& clsid) const {
        plat::ComPtr<T> object;
        if (auto f = Factory(clsid)) {
            EXPECT_EQ(f->CreateInstance(nullptr, plat::IidOf<T>(), reinterpret_cast<void**>(object.Put())), S_OK);
        }
        return object;
    }

    // Public so the tests call the entry points directly and check their raw HRESULTs;
    // unregisterServer shares the DllRegisterServer signature.
    DllCanUnloadNowFn canUnload = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllRegisterServerFn registerServer = nullptr;
    DllRegisterServerFn unregisterServer = nullptr;

private:
    void* handle_ = nullptr;
    std::string error_;
};

// The value under key and name, the empty name meaning the key's default value; nullopt when the
// read fails, which is how an unregistered key shows.
std::optional<std::string> Value(const std::string& key, const std::string& name = "") {
    std::string v;
    if (plat::RegGetValue(key, name, v) != S_OK) return std::nullopt;
    return v;
}

// Names of the direct subkeys, "" listing the root keys; the return code is ignored, so a missing
// key gives an empty list.
std::vector<std::string> SubKeys(const std::string& key) {
    std::vector<std::string> names;
    plat::RegSubKeys(key, names);
    return names;
}

// ASSERT in a void helper returns only from this helper, so a failed write is reported but the
// calling test goes on.
void SetValue(const std::string& key, const std::string& name, const std::string& value) {
    ASSERT_EQ(PlatRegSetValue(key.c_str(), name.c_str(), value.c_str()), S_OK) << key;
}

// Looks the resource up in the library file by type and id; a failed lookup is recorded and gives
// empty bytes, and found data is copied into the returned vector.
Bytes Resource(const char* type, std::uint32_t id) {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(PlatFindResourceInFile(kLibrary.c_str(), type, id, &data, &size), S_OK) << type << " " << id;
    return data ? Bytes(data, data + size) : Bytes();
}

// A decoded image in one common form so icon resources, PNGs and pictures compare directly: rgb
// holds width * height * 3 bytes, R, G, B per pixel.
struct Image {
    std::uint32_t width = 0, height = 0, bpp = 0;
    Bytes rgb;  // rows top to bottom
};

// An icon group resource: ICONDIR, one entry, BITMAPINFOHEADER, BGR rows bottom-up, AND mask.
void DecodeIcon(const Bytes& ico, Image& out) {
    // Smallest possible icon: a 6-byte ICONDIR, one 16-byte entry and a 40-byte BITMAPINFOHEADER.
    // A fatal ASSERT here only leaves DecodeIcon, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_GE(ico.size(), 6u + 16u + 40u);
    const std::uint8_t* p = ico.data();
    EXPECT_EQ(U16(p), 0);      // reserved
    EXPECT_EQ(U16(p + 2), 1);  // icon
    ASSERT_EQ(U16(p + 4), 1);  // one image
    const std::uint8_t* e = p + 6;
    // Width and height are single bytes in the directory entry, so this decoder reads sides of 1
    // to 255 pixels.
    const std::uint32_t width = e[0], height = e[1];
    EXPECT_EQ(e[2], 0);        // no palette
    EXPECT_EQ(U16(e + 4), 1);  // planes
    EXPECT_EQ(U16(e + 6), 24);
    // bytes is the size of the image data and offset where it starts; 22 is 6 + 16, the image
    // right after its one entry, and it must end exactly at the end of the resource.
    const std::uint32_t bytes = U32(e + 8), offset = U32(e + 12);
    ASSERT_EQ(offset, 22u);
    ASSERT_EQ(std::size_t(offset) + bytes, ico.size());
    const std::uint8_t* h = p + offset;
    EXPECT_EQ(U32(h), 40u);
    EXPECT_EQ(U32(h + 4), width);
    // The header's height counts the colour rows and the AND mask rows together, hence twice the
    // icon's height.
    EXPECT_EQ(U32(h + 8), 2 * height);
    EXPECT_EQ(U16(h + 12), 1);
    out.bpp = U16(h + 14);
    EXPECT_EQ(U32(h + 16), 0u);  // uncompressed
    // Both row kinds are padded to 4 bytes. For 32 pixels: xorStride = 99 / 4 * 4 = 96, andStride
    // = 63 / 32 * 4 = 4, so bytes = 40 + 100 * 32 = 3240; for 48 pixels 144 and 8, giving 40 + 152
    // * 48 = 7336.
    const std::uint32_t xorStride = (width * 3 + 3) / 4 * 4, andStride = (width + 31) / 32 * 4;
    ASSERT_EQ(bytes, 40 + (xorStride + andStride) * height);
    out.width = width;
    out.height = height;
    out.rgb.clear();
    for (std::uint32_t y = 0; y < height; ++y) {
        // Bitmap rows are stored bottom-up, so output row y reads stored row height - 1 - y; the
        // AND mask after the colour rows is not read.
        const std::uint8_t* row = h + 40 + (height - 1 - y) * xorStride;
        // Each stored pixel is B, G, R; it is appended as R, G, B.
        for (std::uint32_t x = 0; x < width; ++x) out.rgb.insert(out.rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
}

// The bitwise CRC-32 PNG uses, with the reflected polynomial; 0u - (c & 1) is all ones when the
// low bit is set and zero otherwise, choosing without a branch whether the polynomial is XORed in.
std::uint32_t TestCrc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// A PNG as ddhost writes it: RGB 8-bit, filter 0, zlib stored blocks. Checks every CRC
// and the Adler-32 trailer.
void DecodePng(const Bytes& png, Image& out) {
    // PNG's fixed 8-byte file signature; anything else stops the decode.
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GE(png.size(), 8u);
    ASSERT_EQ(std::memcmp(png.data(), kSignature, 8), 0);
    Bytes zlib;
    bool ended = false;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, 12 bytes beyond its
    // data; both ASSERT_LE checks keep every read inside the buffer even when a length is corrupt.
    for (std::size_t at = 8; at < png.size();) {
        ASSERT_LE(at + 12, png.size());
        const std::uint32_t n = BigU32(&png[at]);
        ASSERT_LE(at + 12 + n, png.size());
        const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        const std::uint8_t* data = &png[at + 8];
        // The CRC covers type and data but not the length, hence n + 4 bytes starting at the type.
        EXPECT_EQ(BigU32(data + n), TestCrc32(&png[at + 4], n + 4)) << type;
        if (type == "IHDR") {
            ASSERT_EQ(n, 13u);
            out.width = BigU32(data);
            out.height = BigU32(data + 4);
            // After width and height come bit depth 8, colour type 2 (RGB) and compression, filter
            // and interlace methods 0; only this form is decoded, so bpp is fixed at 24.
            EXPECT_EQ(Bytes(data + 8, data + 13), (Bytes{8, 2, 0, 0, 0}));
            out.bpp = 24;
        } else if (type == "IDAT") {
            // IDAT payloads are joined because the zlib stream may span several chunks; any other
            // chunk is skipped once its CRC is checked.
            zlib.insert(zlib.end(), data, data + n);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + n;
    }
    ASSERT_TRUE(ended);
    ASSERT_GE(zlib.size(), 2u + 4u);
    // The zlib header: 0x78 is deflate with a 32K window, and the two header bytes read as a
    // big-endian number must be a multiple of 31.
    EXPECT_EQ(zlib[0], 0x78);
    EXPECT_EQ((zlib[0] * 256 + zlib[1]) % 31, 0);
    Bytes raw;
    std::size_t at = 2;
    // Only stored blocks are accepted, each a header byte with the last-block flag in bit 0 and
    // type 0 in bits 1 and 2, then LEN and its ones' complement NLEN, then LEN raw bytes; since
    // stored blocks end on byte boundaries, every header starts a fresh byte.
    for (bool last = false; !last;) {
        ASSERT_LE(at + 5, zlib.size());
        last = zlib[at] & 1;
        ASSERT_EQ((zlib[at] >> 1) & 3, 0) << "not a stored block";
        const std::uint16_t len = U16(&zlib[at + 1]), nlen = U16(&zlib[at + 3]);
        // The cast is needed because ~len is computed as int; without it the upper bits would make
        // the comparison fail every time.
        ASSERT_EQ(static_cast<std::uint16_t>(~len), nlen);
        ASSERT_LE(at + 5 + len, zlib.size());
        raw.insert(raw.end(), zlib.begin() + static_cast<std::ptrdiff_t>(at + 5),
                   zlib.begin() + static_cast<std::ptrdiff_t>(at + 5 + len));
        at += 5 + len;
    }
    // After the last block exactly 4 bytes must remain: the big-endian Adler-32 of the
    // uncompressed data.
    ASSERT_EQ(at + 4, zlib.size());
    // Adler-32 with both sums modulo 65521, a from 1 and b from 0, packed as b << 16 | a; for the
    // single byte 0x01, a = 2 and b = 2, giving 0x00020002.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t x : raw) {
        a = (a + x) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(BigU32(&zlib[at]), (b << 16) | a);
    const std::size_t stride = std::size_t(out.width) * 3;
    // Each scanline is one filter-type byte then width * 3 pixel bytes, 97 bytes per row for a
    // 32-pixel image.
    ASSERT_EQ(raw.size(), (stride + 1) * out.height);
    out.rgb.clear();
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::uint8_t* row = &raw[y * (stride + 1)];
        // Filter 0 means none, so the row's bytes are the pixels as they stand.
        EXPECT_EQ(row[0], 0) << "filter of row " << y;
        out.rgb.insert(out.rgb.end(), row + 1, row + 1 + stride);
    }
}

// The picture's size and depth from its getters, then its pixels into a buffer of width * height *
// 3 bytes, the same RGB layout as Image; the buffer's size is passed so Pixels knows how much it
// may write.
void ReadPicture(IPicture* picture, Image& out) {
    std::int32_t w = 0, h = 0, bpp = 0;
    ASSERT_EQ(picture->Width(&w), S_OK);
    ASSERT_EQ(picture->Height(&h), S_OK);
    ASSERT_EQ(picture->BitsPerPixel(&bpp), S_OK);
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    out.bpp = static_cast<std::uint32_t>(bpp);
    out.rgb.assign(out.width * out.height * 3, 0);
    ASSERT_EQ(picture->Pixels(out.rgb.data(), static_cast<std::uint32_t>(out.rgb.size())), S_OK);
}

// Each test gets its own temporary directory and registry file and its own loaded library; lib_ is
// declared last, so it is destroyed first and dlclose runs before the directory goes.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The platform registry points at a file in this test's directory before anything
        // registers, so no test sees another's keys.
        UseRegistry(dir_ / "registry");
        ASSERT_TRUE(lib_.ok()) << lib_.error();
        // DllCanUnloadNow must be S_OK at the start: an object or lock left alive by an earlier
        // test would make this test's unload checks meaningless.
        ASSERT_EQ(lib_.canUnload(), S_OK) << "an earlier test left objects alive";
    }
    void TearDown() override {
        PlatFreeUnusedLibraries();
    }
    // The file is kept too, so tests can compare its raw bytes.
    void UseRegistry(const fs::path& file) {
        registry_ = file;
        ASSERT_EQ(PlatSetRegistryFile(file.c_str()), S_OK);
    }

    testsupport::TempDir tmp_{"shell_test."};
    fs::path dir_ = tmp_.path();
    fs::path registry_;
    Library lib_{kLibrary};
};

// ---- registration ----

TEST_F(ShellTest, RegisterWritesClassesProgIdsAndTypeLibrary) {
    // Registration first, then every expected value is matched exactly.
    ASSERT_EQ(lib_.registerServer(), S_OK);
    const std::string path = Canonical(kLibrary);
    const std::string folder = Canonical(DD_BIN_DIR);
    struct Expected {
        std::string key, name, value;
    };
    std::vector<Expected> expected;
    // Both classes get the same set of keys; the name also forms the ProgID, e.g.
    // "DDCVSK_H60650303.KernelInformation".
    for (const auto& [clsid, name, iid, iface] :
         {std::tuple{kKernelInfoClsid, "KernelInformation", "{614AC7BB-438A-486B-8018-B71DC122C274}", "_KernelInformation"},
          std::tuple{kDataModelClsid, "DDDataModel", "{AA118F91-A521-41D4-B85C-626A3C889DE6}", "_DDDataModel"}}) {
        const std::string key = "CLSID\\" + clsid, progId = std::string("DDCVSK_H60650303.") + name;
        // Per class: the CLSID key with its in-process server path and Apartment threading,
        // ProgID, type library and version, the ProgID pointing back at the CLSID, and the default
        // dispinterface's Interface key tied to the type library at version 1.0.
        expected.insert(expected.end(), {{key, "", name},
                                         {key + "\\InprocServer32", "", path},
                                         {key + "\\InprocServer32", "ThreadingModel", "Apartment"},
                                         {key + "\\ProgID", "", progId},
                                         {key + "\\TypeLib", "", kLibId},
                                         {key + "\\VERSION", "", "1.0"},
                                         {progId, "", name},
                                         {progId + "\\CLSID", "", clsid},
                                         {std::string("Interface\\") + iid, "", iface},
                                         {std::string("Interface\\") + iid + "\\TypeLib", "", kLibId},
                                         {std::string("Interface\\") + iid + "\\TypeLib", "Version", "1.0"}});
    }
    // The type library's version key: its file under locale 0 and platform linux, flags 0 and the
    // library's folder as help directory.
    const std::string lib = "TypeLib\\" + kLibId + "\\1.0";
    expected.insert(expected.end(), {{lib, "", "DDCVSK_H60650303"},
                                     {lib + "\\0\\linux", "", path},
                                     {lib + "\\FLAGS", "", "0"},
                                     {lib + "\\HELPDIR", "", folder}});
    // Value returns an optional, so a key that is missing fails the comparison instead of matching
    // an empty string.
    for (const Expected& e : expected) EXPECT_EQ(Value(e.key, e.name), e.value) << e.key << " [" << e.name << "]";

    // Nothing beyond that.
    EXPECT_EQ(SubKeys(""), (std::vector<std::string>{"CLSID", "DDCVSK_H60650303.DDDataModel",
                                                     "DDCVSK_H60650303.KernelInformation", "Interface", "TypeLib"}));
    EXPECT_EQ(SubKeys("CLSID").size(), 2u);
    EXPECT_EQ(SubKeys("Interface").size(), 2u);
    EXPECT_EQ(SubKeys("TypeLib"), std::vector<std::string>{kLibId});
    // Under the version key only these three subkeys, with no second locale or platform.
    EXPECT_EQ(SubKeys(lib), (std::vector<std::string>{"0", "FLAGS", "HELPDIR"}));
}

TEST_F(ShellTest, UnregisterRemovesExactlyWhatRegisterWrote) {
    // Keys of other servers, including another version of this very type library.
    SetValue("CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", "", "/opt/other/other.so");
    SetValue("Interface\\{11111111-2222-3333-4444-666666666666}", "", "IOther");
    // The same type library at version 2.0: unregistering must remove only 1.0 and leave this
    // sibling and their shared parent key.
    SetValue("TypeLib\\" + kLibId + "\\2.0", "", "a later version");
    SetValue("TypeLib\\" + kLibId + "\\2.0\\0\\linux", "", "/opt/later/DDCVSK_H60650303.so");
    SetValue("DDCVSK_H60650303.Other\\CLSID", "", "{11111111-2222-3333-4444-555555555555}");
    SetValue("Software\\Example", "Setting", "kept");
    // A raw snapshot of the file; comparing bytes also catches reordered or reformatted entries
    // that a value check would miss.
    const std::string before = ReadFile(registry_);

    ASSERT_EQ(lib_.registerServer(), S_OK);
    // A second registration must change nothing, since one unregister has to bring back the exact
    // bytes.
    ASSERT_EQ(lib_.registerServer(), S_OK);  // registering again changes nothing
    ASSERT_NE(ReadFile(registry_), before);
    ASSERT_EQ(lib_.unregisterServer(), S_OK);
    EXPECT_EQ(ReadFile(registry_), before);
    EXPECT_EQ(Value("TypeLib\\" + kLibId + "\\2.0"), "a later version");
    EXPECT_EQ(Value("Software\\Example", "Setting"), "kept");
    // Unregistering again succeeds and leaves the file as it was.
    EXPECT_EQ(lib_.unregisterServer(), S_OK) << "unregistering twice";
    EXPECT_EQ(ReadFile(registry_), before);

    // Alone in a fresh registry, the library leaves only the empty root keys behind.
    UseRegistry(dir_ / "fresh");
    ASSERT_EQ(lib_.registerServer(), S_OK);
    ASSERT_EQ(lib_.unregisterServer(), S_OK);
    // Root keys may stay, but only these three and each of them empty.
    for (const std::string& root : SubKeys("")) {
        EXPECT_TRUE(root == "CLSID" || root == "Interface" || root == "TypeLib") << root;
        EXPECT_TRUE(SubKeys(root).empty()) << root;
    }
}

TEST_F(ShellTest, RegistrationReportsRegistryFailures) {
    struct Case {
        const char* what;
        fs::path file;
        // An empty content leaves the file uncreated, as in the missing-folder case.
        std::string content;  // written when not empty
        bool unregisterFails;
    };
    // A garbled file makes both calls fail and is left as it was; a registry in a folder that does
    // not exist makes registration fail while unregistering still succeeds.
    const Case cases[] = {
        {"unreadable registry file", dir_ / "broken", "this is not a registry\n", true},
        {"registry in a missing folder", dir_ / "missing" / "registry", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.content.empty()) std::ofstream(c.file, std::ios::binary) << c.content;
        UseRegistry(c.file);
        // Cleared first, so the error info read afterwards can only come from this registration.
        plat::ClearErrorInfo();
        const HRESULT hr = lib_.registerServer();
        EXPECT_TRUE(FAILED(hr));
        // The failure records error info carrying the same HRESULT and a description.
        EXPECT_EQ(plat::GetErrorInfo().code, hr);
        EXPECT_FALSE(plat::GetErrorInfo().description.empty());
        EXPECT_EQ(FAILED(lib_.unregisterServer()), c.unregisterFails);
        if (!c.content.empty()) {
            EXPECT_EQ(ReadFile(c.file), c.content) << "a broken registry is never overwritten";
        }
        // A failed registration leaves no object or lock behind.
        EXPECT_EQ(lib_.canUnload(), S_OK);
    }
}

// ---- class objects and activation ----

TEST_F(ShellTest, ClassesActivateThroughTheRegistry) {
    // defaultIid is the class's dispinterface and hostIid the interface a host calls; each must be
    // reachable with IDispatch from the same object.
    struct Class {
        CLSID clsid;
        IID defaultIid, hostIid;
    };
    const Class classes[] = {{CLSID_KernelInformation, IID__KernelInformation, IID_IKernelInformation},
                             {CLSID_DDDataModel, IID__DDDataModel, IID_IDDDataModel}};
    // Before registration, activation through the registry finds no class.
    plat::ComPtr<IUnknown> probe;
    EXPECT_EQ(PlatCreateInstance(CLSID_KernelInformation, nullptr, IID_IUnknown, reinterpret_cast<void**>(probe.Put())),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(lib_.registerServer(), S_OK);
    for (const Class& c : classes) {
        SCOPED_TRACE(plat::FormatGuid(c.clsid));
        plat::ComPtr<IUnknown> identity, again;
        ASSERT_EQ(PlatCreateInstance(c.clsid, nullptr, IID_IUnknown, reinterpret_cast<void**>(identity.Put())), S_OK);
        ASSERT_EQ(PlatCreateInstance(c.clsid, nullptr, IID_IUnknown, reinterpret_cast<void**>(again.Put())), S_OK);
        // Two activations give two different IUnknown pointers.
        EXPECT_FALSE(identity == again) << "every creation makes a new object";
        // COM identity: any interface asked for IUnknown must give back the very pointer the
        // object first answered with.
        for (const IID& iid : {c.defaultIid, c.hostIid, IID_IDispatch}) {
            plat::ComPtr<IUnknown> asked, back;
            ASSERT_EQ(identity->QueryInterface(iid, reinterpret_cast<void**>(asked.Put())), S_OK) << plat::FormatGuid(iid);
            ASSERT_EQ(asked->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(back.Put())), S_OK);
            EXPECT_TRUE(back == identity);
        }
        // identity and again are still alive here, so the library cannot unload; they are released
        // at the end of each pass, which makes the final check S_OK.
        EXPECT_EQ(lib_.canUnload(), S_FALSE);
    }
    EXPECT_EQ(lib_.canUnload(), S_OK);
}

TEST_F(ShellTest, ClassObjectsRefuseUnknownClassesAndAggregation) {
    // out starts at a non-null address so the test can see that each failing call sets it to null
    // itself.
    static std::uint8_t dummy;
    void* out = &dummy;
    EXPECT_EQ(lib_.getClassObject(plat::GuidLiteral("{11111111-2222-3333-4444-555555555555}"), IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    for (const CLSID& clsid : {CLSID_KernelInformation, CLSID_DDDataModel}) {
        SCOPED_TRACE(plat::FormatGuid(clsid));
        out = &dummy;
        // Asking the class object for IDispatch fails with E_NOINTERFACE and clears the output.
        EXPECT_EQ(lib_.getClassObject(clsid, IID_IDispatch, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        plat::ComPtr<IClassFactory> factory = lib_.Factory(clsid);
        ASSERT_TRUE(factory);
        // Any live object will do as an outer; a non-null outer is refused whatever its class.
        plat::ComPtr<IUnknown> outer = lib_.Create<IUnknown>(CLSID_KernelInformation);
        out = &dummy;
        EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(out, nullptr);
        out = &dummy;
        // Asking the new object for IClassFactory fails, and the object built for the answer is
        // not left alive, as the final canUnload shows.
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(lib_.canUnload(), S_OK);
}

TEST_F(ShellTest, CanUnloadOnlyWithoutObjectsFactoriesAndLocks) {
    for (const CLSID& clsid : {CLSID_KernelInformation, CLSID_DDDataModel}) {
        SCOPED_TRACE(plat::FormatGuid(clsid));
        plat::ComPtr<IUnknown> object = lib_.Create<IUnknown>(clsid);
        ASSERT_TRUE(object);
        // A live object alone keeps the library loaded; dropping the only reference lets it
        // unload.
        EXPECT_EQ(lib_.canUnload(), S_FALSE) << "object alive";
        object = nullptr;
        EXPECT_EQ(lib_.canUnload(), S_OK);

        plat::ComPtr<IClassFactory> factory = lib_.Factory(clsid);
        EXPECT_EQ(lib_.canUnload(), S_FALSE) << "factory held";
        // LockServer(1) keeps the server loaded after the factory is released; LockServer(0) on a
        // fresh factory drops that lock.
        ASSERT_EQ(factory->LockServer(1), S_OK);
        factory = nullptr;
        EXPECT_EQ(lib_.canUnload(), S_FALSE) << "server locked";
        factory = lib_.Factory(clsid);
        ASSERT_EQ(factory->LockServer(0), S_OK);
        // A second unlock with no lock held is refused, so the lock count never goes below zero.
        EXPECT_NE(factory->LockServer(0), S_OK) << "unlock without a lock";
        factory = nullptr;
        EXPECT_EQ(lib_.canUnload(), S_OK);
    }
}

// ---- KernelInformation ----

TEST_F(ShellTest, IdentityTexts) {
    plat::ComPtr<IKernelInformation> info = lib_.Create<IKernelInformation>(CLSID_KernelInformation);
    ASSERT_TRUE(info);
    using Member = HRESULT (STDMETHODCALLTYPE IKernelInformation::*)(BSTR*);
    struct Case {
        const char* member;
        Member get;
        std::string expected;
    };
    const Case cases[] = {
        {"DeviceName", &IKernelInformation::get_DeviceName, "Kalvion / 47 / V3.02.00"},
        {"ManufacturerName", &IKernelInformation::get_ManufacturerName, "Veskolar"},
        {"DeviceDescription", &IKernelInformation::get_DeviceDescription, "Flow (Coriolis - Mass)"},
        {"ServerName", &IKernelInformation::get_ServerName, "DDCVSK_H60650303.dll"},
        {"GetLocalVersion", &IKernelInformation::GetLocalVersion, " 1.4.188.39"},
        {"ServerPath", &IKernelInformation::get_ServerPath, Canonical(DD_BIN_DIR)},
        {"ExternalHelpFile", &IKernelInformation::get_ExternalHelpFile, ""},
    };
    // SysStringCount counts live strings; the same count after the loop means each returned string
    // was freed by its Bstr at the end of its pass and none leaked.
    const std::int64_t strings = SysStringCount();
    for (const Case& c : cases) {
        plat::Bstr s;
        ASSERT_EQ((info.Get()->*c.get)(s.put()), S_OK) << c.member;
        EXPECT_EQ(s.view(), c.expected) << c.member;
    }
    EXPECT_EQ(SysStringCount(), strings);

    plat::Bstr version;
    ASSERT_EQ(info->GetLocalVersion(version.put()), S_OK);
    EXPECT_EQ(SysStringLen(version.get()), 11u) << "the leading blank is kept";
    // A null output pointer is refused with E_POINTER.
    EXPECT_EQ(info->get_DeviceName(nullptr), E_POINTER);
}

TEST_F(ShellTest, StdMenuEntryNamesTheStandardMenus) {
    plat::ComPtr<IKernelInformation> info = lib_.Create<IKernelInformation>(CLSID_KernelInformation);
    ASSERT_TRUE(info);
    struct Case {
        std::int32_t id;
        const char* name;  // nullptr: empty answer with no string allocated
    };
    // Ids 1 to 12 answer with a name, 7 to 10 with an allocated empty string; any other id,
    // including 0 and both extremes, answers S_OK with a null string and nothing allocated.
    const Case cases[] = {
        {1, "UPLOAD_MENU_DTM"},     {2, "UPLOAD_MENU_DTM"},         {3, "menu_Print_Online"},
        {4, "menuObserveTrend"},    {5, "menuObserveTrend"},        {6, "__DDC__status_display"},
        {7, ""},                    {8, ""},                        {9, ""},
        {10, ""},                   {11, "menu_Simulation"},        {12, "__DDC__connection_menu"},
        {0, nullptr},               {13, nullptr},                  {-1, nullptr},
        {INT32_MIN, nullptr},       {INT32_MAX, nullptr},
    };
    // sentinel points into static storage and is no real BSTR; ASSERT_NE below proves the callee
    // replaced it, and a null case proves it was overwritten with null.
    static char storage[16];
    BSTR const sentinel = storage + 4;  // never freed by a correct callee
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::int64_t strings = SysStringCount();
        BSTR name = sentinel;
        ASSERT_EQ(info->get_StdMenuEntry(c.id, &name), S_OK);
        if (!c.name) {
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(SysStringCount(), strings);
            continue;
        }
        ASSERT_NE(name, nullptr);
        ASSERT_NE(name, sentinel);
        EXPECT_EQ(plat::View(name), c.name);
        // The caller owns a returned string and frees it.
        SysFreeString(name);
    }
}

TEST_F(ShellTest, NoExtensionMenuEntries) {
    plat::ComPtr<IKernelInformation> info = lib_.Create<IKernelInformation>(CLSID_KernelInformation);
    ASSERT_TRUE(info);
    for (std::int32_t index : {INT32_MIN, -1, 0, 1, 7, INT32_MAX}) {
        SCOPED_TRACE(index);
        // 77 is a non-zero start, so an answer of 0 proves the callee wrote the output.
        std::int32_t entry = 77;
        ASSERT_EQ(info->get_ExtMenuEntry(index, &entry), S_OK);
        EXPECT_EQ(entry, 0);

        // The description leaves every output as the caller passed it.
        std::int32_t application = 4242;
        // A real string of the caller's: GetExtMenuDescription must neither free nor replace it,
        // so pointer and text stay the same and the live-string count doesn't change.
        BSTR const callerName = SysAllocString("caller's name");
        BSTR name = callerName;
        BSTR description = nullptr;
        const std::int64_t strings = SysStringCount();
        EXPECT_EQ(info->GetExtMenuDescription(index, &application, &name, &description), S_OK);
        EXPECT_EQ(application, 4242);
        EXPECT_EQ(name, callerName);
        EXPECT_EQ(plat::View(name), "caller's name");
        EXPECT_EQ(description, nullptr);
        EXPECT_EQ(SysStringCount(), strings);
        SysFreeString(callerName);
    }
}

TEST_F(ShellTest, IconsAreNewPicturesOfTheIconResources) {
    plat::ComPtr<IKernelInformation> info = lib_.Create<IKernelInformation>(CLSID_KernelInformation);
    ASSERT_TRUE(info);
    using Member = HRESULT (STDMETHODCALLTYPE IKernelInformation::*)(IPicture**);
    struct Case {
        const char* member;
        Member get;
        // resource is the ICON_GROUP id, size the icon's side in pixels.
        std::uint32_t resource, size;
    };
    const Case cases[] = {{"ManufacturerIcon", &IKernelInformation::get_ManufacturerIcon, 100, 32},
                          {"DeviceIcon", &IKernelInformation::get_DeviceIcon, 101, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        plat::ComPtr<IPicture> first, second;
        ASSERT_EQ((info.Get()->*c.get)(first.Put()), S_OK);
        ASSERT_EQ((info.Get()->*c.get)(second.Put()), S_OK);
        ASSERT_TRUE(first && second);
        // Each call makes a new picture object, yet both show the same pixels, those of the
        // decoded icon resource.
        EXPECT_FALSE(first == second) << "a new picture on every call";
        Image a, b, icon;
        ASSERT_NO_FATAL_FAILURE(ReadPicture(first.Get(), a));
        ASSERT_NO_FATAL_FAILURE(ReadPicture(second.Get(), b));
        ASSERT_NO_FATAL_FAILURE(DecodeIcon(Resource("ICON_GROUP", c.resource), icon));
        EXPECT_EQ(a.width, c.size);
        EXPECT_EQ(a.height, c.size);
        EXPECT_EQ(a.bpp, 24u);
        EXPECT_EQ(a.rgb, b.rgb);
        EXPECT_EQ(a.rgb, icon.rgb) << "the picture shows icon resource " << c.resource;
    }
}

// Built into a module without icon resources (this test program), the icon members fail
// with error info while the texts still answer.
TEST(KernelInformationWithoutResources, IconMembersReportTheMissingResource) {
    plat::ComPtr<IKernelInformation> info;
    // CreateKernelInformation is linked into this test program, so the icons are looked for in the
    // test executable, which carries no icon resources.
    ASSERT_EQ(dd::CreateKernelInformation(IID_IKernelInformation, reinterpret_cast<void**>(info.Put())), S_OK);
    using Member = HRESULT (STDMETHODCALLTYPE IKernelInformation::*)(IPicture**);
    for (const auto& [member, get, id] : {std::tuple{"ManufacturerIcon", Member(&IKernelInformation::get_ManufacturerIcon), "100"},
                                          std::tuple{"DeviceIcon", Member(&IKernelInformation::get_DeviceIcon), "101"}}) {
        SCOPED_TRACE(member);
        static std::uint8_t dummy;
        // A non-null start value, which the failing getter must set to null.
        IPicture* picture = reinterpret_cast<IPicture*>(&dummy);
        const HRESULT hr = (info.Get()->*get)(&picture);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(picture, nullptr);
        const plat::ErrorInfo error = plat::GetErrorInfo();
        EXPECT_EQ(error.code, hr);
        // The error text names the icon resource's id, e.g. "icon resource 100".
        EXPECT_NE(error.description.find(std::string("icon resource ") + id), std::string::npos) << error.description;
    }
    plat::Bstr name;
    EXPECT_EQ(info->get_DeviceName(name.put()), S_OK);
    EXPECT_EQ(name.view(), "Kalvion / 47 / V3.02.00");
}

TEST_F(ShellTest, ServerPathFollowsTheLoadedCopy) {
    // The copy finds the platform library already loaded in this process.
    const fs::path moved = dir_ / "moved";
    // copy_file makes a separate file in another folder, loaded as a second library beside the
    // first.
    fs::create_directories(moved);
    const fs::path copyPath = moved / "DDCVSK_H60650303.so";
    fs::copy_file(kLibrary, copyPath);
    Library copy(copyPath.string());
    ASSERT_TRUE(copy.ok()) << copy.error();
    {
        plat::ComPtr<IKernelInformation> original = lib_.Create<IKernelInformation>(CLSID_KernelInformation);
        plat::ComPtr<IKernelInformation> relocated = copy.Create<IKernelInformation>(CLSID_KernelInformation);
        ASSERT_TRUE(original && relocated);
        plat::Bstr a, b;
        ASSERT_EQ(original->get_ServerPath(a.put()), S_OK);
        ASSERT_EQ(relocated->get_ServerPath(b.put()), S_OK);
        // ServerPath is the canonical folder of the file each object came from.
        EXPECT_EQ(a.view(), Canonical(DD_BIN_DIR));
        EXPECT_EQ(b.view(), Canonical(moved.string()));
        // Each copy counts its own live objects; the braces release them before registration
        // below.
        EXPECT_EQ(copy.canUnload(), S_FALSE);
        EXPECT_EQ(lib_.canUnload(), S_FALSE);
    }
    // The copy registers itself, not the library it was copied from.
    ASSERT_EQ(copy.registerServer(), S_OK);
    EXPECT_EQ(Value("CLSID\\" + kKernelInfoClsid + "\\InprocServer32"), Canonical(copyPath.string()));
    EXPECT_EQ(Value("TypeLib\\" + kLibId + "\\1.0\\0\\linux"), Canonical(copyPath.string()));
    EXPECT_EQ(copy.canUnload(), S_OK);
}

// ---- resources ----

TEST_F(ShellTest, ResourcesAreCarriedByteForByte) {
    struct Blob {
        const char* type;
        std::uint32_t id;
        Bytes bytes;
    };
    // Resource contents expected exactly as carried in the library.
    const Blob blobs[] = {
        {"_IID_DDDATAMODEL", 1, {0x10, 0, 0, 0, 0x91, 0x8F, 0x11, 0xAA, 0x21, 0xA5, 0xD4, 0x41,
                                 0xB8, 0x5C, 0x62, 0x6A, 0x3C, 0x88, 0x9D, 0xE6}},
        {"_IID_KERNELINFORMATION", 1, {0x10, 0, 0, 0, 0xBB, 0xC7, 0x4A, 0x61, 0x8A, 0x43, 0x6B, 0x48,
                                       0x80, 0x18, 0xB7, 0x1D, 0xC1, 0x22, 0xC2, 0x74}},
        {"STRING", 1000, {'V', 'E', 'S', 'K', 'O', 'L', 'A', 'R'}},
    };
    for (const Blob& b : blobs) EXPECT_EQ(Resource(b.type, b.id), b.bytes) << b.type;

    // Both icon groups decode as 24-bit square icons, 32 and 48 pixels wide.
    for (const auto& [id, size] : {std::pair{100u, 32u}, std::pair{101u, 48u}}) {
        SCOPED_TRACE(id);
        Image icon;
        ASSERT_NO_FATAL_FAILURE(DecodeIcon(Resource("ICON_GROUP", id), icon));
        EXPECT_EQ(icon.width, size);
        EXPECT_EQ(icon.height, size);
        EXPECT_EQ(icon.bpp, 24u);
    }

    const Bytes typelib = Resource("TYPELIB", 1);
    // The TYPELIB resource is text and is compared whole.
    EXPECT_EQ(std::string(typelib.begin(), typelib.end()),
              "typelib 1\n"
              "library DDCVSK_H60650303 {4A6A5534-1001-4DAC-8C73-2EEBEBFE23D4} version=1.0 lcid=1033\n"
              "importlib stdole2 {00020430-0000-0000-C000-000000000046} version=2.0\n"
              "importlib HostComponents {5E86A626-92F9-11D4-80F3-00E0291221F9}\n"
              "dispinterface _KernelInformation {614AC7BB-438A-486B-8018-B71DC122C274}\n"
              "dispinterface _DDDataModel {AA118F91-A521-41D4-B85C-626A3C889DE6}\n"
              "interface IKernelInformation {4D50156D-83C6-443F-9E64-EA9E2CF0CB36} from=HostComponents\n"
              "interface IDDDataModel {A2BFC9E3-753C-4753-9783-141CAB744611} from=HostComponents\n"
              "coclass KernelInformation {7A289165-A925-41B7-8909-A573D10A3267} creatable "
              "default=_KernelInformation implements=IKernelInformation\n"
              "coclass DDDataModel {790E5C91-EC81-4DBB-9653-400CAFD9CA25} creatable "
              "default=_DDDataModel implements=IDDDataModel\n"
              "end\n");
    // The identifiers of the text are the ones the classes answer to.
    EXPECT_EQ(plat::FormatGuid(kLibraryId), kLibId);
    EXPECT_EQ(plat::FormatGuid(IID__KernelInformation), "{614AC7BB-438A-486B-8018-B71DC122C274}");
    EXPECT_EQ(plat::FormatGuid(IID__DDDataModel), "{AA118F91-A521-41D4-B85C-626A3C889DE6}");

    // VERSION: "versioninfo 1", the fixed fields, then the string block of 1033 / 1252.
    const Bytes version = Resource("VERSION", 1);
    std::istringstream lines(std::string(version.begin(), version.end()));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "versioninfo 1");
    // Lines before the "[040904E4]" header go to fixed, those after it to strings; emplace's
    // second is false for a key seen twice, which fails the check.
    std::map<std::string, std::string> fixed, strings;
    std::map<std::string, std::string>* section = &fixed;
    while (std::getline(lines, line)) {
        if (line == "[040904E4]") {
            section = &strings;
            continue;
        }
        const auto eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        EXPECT_TRUE(section->emplace(line.substr(0, eq), line.substr(eq + 1)).second) << "repeated: " << line;
    }
    EXPECT_EQ(fixed, (std::map<std::string, std::string>{{"FileVersion", "1.4.188.39"},
                                                         {"ProductVersion", "1.4.0.188"},
                                                         {"FileFlagsMask", "0x0000003F"},
                                                         {"FileFlags", "0x00000000"},
                                                         {"FileOS", "0x00000004"},
                                                         {"FileType", "0x00000002"},
                                                         {"FileSubtype", "0x00000000"},
                                                         {"Translation", "1033,1252"}}));
    EXPECT_EQ(strings, (std::map<std::string, std::string>{{"CompanyName", "Veskolar"},
                                                           {"ProductName", "Kalvion / 47 / V3.02.00"},
                                                           {"FileVersion", "1.04.0188"},
                                                           {"ProductVersion", "1.4.188.39"},
                                                           {"InternalName", "DDCVSK_H60650303"},
                                                           {"OriginalFilename", "DDCVSK_H60650303.dll"},
                                                           {"OLESelfRegister", ""}}));

    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    // An ICON_GROUP id the library does not carry gives E_INVALIDARG.
    EXPECT_EQ(PlatFindResourceInFile(kLibrary.c_str(), "ICON_GROUP", 102, &data, &size), E_INVALIDARG);
}

// ---- ddhost ----

struct RunResult {
    // Stays -1 when popen fails or ddhost ends other than by exiting.
    int status = -1;
    std::string output;
};

// Runs ddhost through the shell with stderr joined to stdout; arguments are pasted into the
// command line, so callers wrap paths in single quotes.
RunResult Ddhost(const std::string& arguments) {
    RunResult r;
    const std::string command = "'" + kDdhost + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    // Reads until fread returns 0, at end of output or on a read error.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.output.append(buffer, n);
    const int status = pclose(pipe);
    // WEXITSTATUS is only meaningful after a normal exit; a process ended by a signal reports -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST_F(ShellTest, DdhostRegistersShowsIdentityAndWritesIcons) {
    const std::string reg = "--registry '" + registry_.string() + "' ";
    // Asking for identity before anything is registered fails with status 1 and points to ddhost
    // register.
    RunResult r = Ddhost(reg + "identity");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("ddhost register"), std::string::npos) << r.output;

    r = Ddhost(reg + "register '" + (dir_ / "absent.so").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("no component library"), std::string::npos) << r.output;

    // With no path, ddhost registers the library that sits next to it.
    r = Ddhost(reg + "register");  // the library next to ddhost
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(Value("CLSID\\" + kKernelInfoClsid + "\\InprocServer32"), Canonical(kLibrary));

    r = Ddhost(reg + "identity --json");
    ASSERT_EQ(r.status, 0) << r.output;
    // The JSON is searched as text, so the spacing after each colon is part of what is expected.
    for (const char* expected : {"\"DeviceName\": \"Kalvion / 47 / V3.02.00\"", "\"LocalVersion\": \" 1.4.188.39\"",
                                 "\"ServerName\": \"DDCVSK_H60650303.dll\"", "\"ExternalHelpFile\": \"\"",
                                 "\"6\": \"__DDC__status_display\"", "\"7\": \"\"", "\"12\": \"__DDC__connection_menu\""}) {
        EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
    }

    const fs::path out = dir_ / "icons";
    // Icons are written as PNG files, decoded and compared pixel for pixel with their icon
    // resources.
    r = Ddhost(reg + "icons --out '" + out.string() + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const auto& [file, id] : {std::pair{"manufacturer-icon.png", 100u}, std::pair{"device-icon.png", 101u}}) {
        SCOPED_TRACE(file);
        const std::string bytes = ReadFile(out / file);
        Image png, icon;
        ASSERT_NO_FATAL_FAILURE(DecodePng(Bytes(bytes.begin(), bytes.end()), png));
        ASSERT_NO_FATAL_FAILURE(DecodeIcon(Resource("ICON_GROUP", id), icon));
        EXPECT_EQ(png.width, icon.width);
        EXPECT_EQ(png.height, icon.height);
        EXPECT_EQ(png.rgb, icon.rgb);
    }

    // Unregistering through ddhost removes the class's server key.
    r = Ddhost(reg + "unregister");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(Value("CLSID\\" + kKernelInfoClsid + "\\InprocServer32"), std::nullopt);
}

}  // namespace
