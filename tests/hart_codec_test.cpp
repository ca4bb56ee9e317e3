// The HART codec: frames with hand-computed checksums, the incremental decoder's errors,
// value encodings and command layouts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "hart/frame.h"
#include "hart/layout.h"
#include "hart/values.h"

using hart::Address;
using hart::Bytes;
using hart::Decoded;
using hart::DecodeError;
using hart::Field;
using hart::FieldType;
using hart::Frame;
using hart::FrameType;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

std::vector<Decoded> FeedAll(hart::Decoder& d, const Bytes& bytes) {
    std::vector<Decoded> out;
    d.Feed(bytes, out);
    return out;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Known frames with their bytes; the checksums are worked out by hand (XOR of delimiter
// through the last data byte).
struct KnownFrame {
    const char* what;
    Frame frame;
    Bytes wire;  // after five preambles
};

std::vector<KnownFrame> KnownFrames() {
    Frame cmd0;  // short STX, polling address 0, primary master: 02^80^00^00 = 82
    cmd0.address = Address::Short(0);
    Frame cmd13;  // long STX to 26:5A:123456: 82^A6^5A^12^34^56^0D^00 = 03
    cmd13.address = Address::Long(Address::UniqueId(0x26, 0x5A, 0x123456));
    cmd13.command = 13;
    Frame reply1;  // short ACK of command 1, unit 0x0C, 25.0 = 41 C8 00 00: checksum 05
    reply1.type = FrameType::Ack;
    reply1.address = Address::Short(0);
    reply1.command = 1;
    reply1.data = {0x00, 0x00, 0x0C, 0x41, 0xC8, 0x00, 0x00};
    Frame burst;  // long BACK from secondary master bit clear, burst bit set: 81^66^5A^00^00^01^30^02^00^40 = CE
    burst.type = FrameType::Back;
    burst.address = Address::Long(Address::UniqueId(0x26, 0x5A, 0x000001), false);
    burst.address.burst = true;
    burst.command = 48;
    burst.data = {0x00, 0x40};
    return {
        {"short STX command 0", cmd0, {0x02, 0x80, 0x00, 0x00, 0x82}},
        {"long STX command 13", cmd13, {0x82, 0xA6, 0x5A, 0x12, 0x34, 0x56, 0x0D, 0x00, 0x03}},
        {"short ACK with data", reply1, {0x06, 0x80, 0x01, 0x07, 0x00, 0x00, 0x0C, 0x41, 0xC8, 0x00, 0x00, 0x05}},
        {"long BACK burst", burst, {0x81, 0x66, 0x5A, 0x00, 0x00, 0x01, 0x30, 0x02, 0x00, 0x40, 0xCE}},
    };
}

// Encode with no preamble argument is expected to lead with the five 0xFF preambles. Decoding
// those same bytes must yield exactly one good frame equal to the source. noise() stays 0, so
// preambles before a delimiter are not counted as noise.
TEST(HartFrame, KnownFramesEncodeAndDecodeByteForByte) {
    const Bytes preambles(5, 0xFF);
    for (const auto& k : KnownFrames()) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(hart::Encode(k.frame), Cat(preambles, k.wire));
        hart::Decoder d;
        auto out = FeedAll(d, Cat(preambles, k.wire));
        ASSERT_EQ(out.size(), 1u);
        ASSERT_TRUE(out[0].ok()) << out[0].message;
        EXPECT_EQ(out[0].frame, k.frame);
        EXPECT_EQ(d.noise(), 0u);
    }
}

// Each frame is encoded with 3 as Encode's second argument, and the streams are concatenated. The
// whole stream is fed through a one-byte span per call, so the decoder must keep a partial frame
// between Feed calls. Finish returns nothing because the last frame ended cleanly.
TEST(HartFrame, DecoderTakesBytesOneAtATimeAndFramesBackToBack) {
    Bytes stream;
    for (const auto& k : KnownFrames()) stream = Cat(stream, hart::Encode(k.frame, 3));
    hart::Decoder d;
    std::vector<Decoded> out;
    for (std::uint8_t b : stream) d.Feed(std::span(&b, 1), out);
    ASSERT_EQ(out.size(), KnownFrames().size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].frame, KnownFrames()[i].frame);
    EXPECT_FALSE(d.Finish().has_value());
}

// The options are {2, 64, true}: the cases show that two preambles are required and that a byte
// count above 64 is refused. Rejected frames do not add to noise(), but stray bytes, including
// preambles not followed by a delimiter, do.
TEST(HartFrame, DecoderSkipsNoiseAndShortPreamblesAndRejectsBadFrames) {
    const Bytes good = {0xFF, 0xFF, 0x02, 0x80, 0x00, 0x00, 0x82};
    struct Case {
        const char* what;
        Bytes stream;
        std::vector<DecodeError> results;  // in order; None stands for the good frame
        std::size_t noise;
        const char* message;  // part of the first error's message
    };
    // In the first case, 0x02 and 0x86 are delimiter values. They count among the five noise bytes
    // because no two preambles precede them.
    const Case cases[] = {
        {"noise before the preambles", Cat({0x00, 0x13, 0x02, 0x86, 0x7E}, good), {DecodeError::None}, 5, ""},
        {"a single preamble is not enough", Cat({0xFF, 0x02, 0x80}, good), {DecodeError::None}, 3, ""},
        {"a byte that is no delimiter", Cat({0xFF, 0xFF, 0x0A}, good), {DecodeError::None}, 3, ""},
        {"bad checksum, then a good frame",
         Cat({0xFF, 0xFF, 0x02, 0x80, 0x00, 0x00, 0x83}, good),
         {DecodeError::BadChecksum, DecodeError::None},
         0,
         "bad checksum: received 0x83, computed 0x82"},
        {"byte count beyond the limit",
         Cat({0xFF, 0xFF, 0x06, 0x80, 0x00, 0xFA}, good),
         {DecodeError::TooLong, DecodeError::None},
         0,
         "byte count 250 exceeds the limit of 64"},
    };
    // Each case uses a fresh decoder, so noise counts and partial state never carry from one case
    // to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hart::Decoder d(hart::DecoderOptions{2, 64, true});
        auto out = FeedAll(d, c.stream);
        ASSERT_EQ(out.size(), c.results.size());
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].error, c.results[i]) << out[i].message;
        // Every case ends with the good frame, a command 0. So the last result must be a decoded
        // frame even after an error.
        EXPECT_EQ(out.back().frame.command, 0);
        EXPECT_EQ(d.noise(), c.noise);
        // An empty message means the case has no error whose text needs checking.
        if (*c.message) {
            EXPECT_THAT(out[0].message, HasSubstr(c.message));
        }
    }
}

TEST(HartFrame, TruncatedFramesReportWhereTheyEnd) {
    // Byte count 7 with only 3 data bytes; and a frame cut inside its address.
    const Bytes shortData = {0xFF, 0xFF, 0x06, 0x80, 0x01, 0x07, 0x00, 0x00, 0x0C};
    // The delimiter 0x06 with byte count 7 is followed by only 3 data bytes. DecodeOne reports the
    // count against what is actually present.
    const Decoded a = hart::DecodeOne(shortData);
    EXPECT_EQ(a.error, DecodeError::Truncated);
    EXPECT_THAT(a.message, HasSubstr("byte count 7 runs past the end of the data (3 data bytes)"));
    // The long delimiter 0x82 needs five address bytes but gets two, so the frame ends inside the
    // header.
    const Decoded b = hart::DecodeOne(Bytes{0xFF, 0xFF, 0x82, 0xA6, 0x5A});
    EXPECT_EQ(b.error, DecodeError::Truncated);
    EXPECT_THAT(b.message, HasSubstr("header"));
    // Incrementally the decoder waits; Finish reports the truncation.
    hart::Decoder d;
    // Fed incrementally, the same bytes produce nothing yet; the decoder stays inside the frame
    // waiting for more. Finish then reports the truncation and leaves the frame.
    EXPECT_TRUE(FeedAll(d, shortData).empty());
    EXPECT_TRUE(d.inFrame());
    ASSERT_TRUE(d.Finish().has_value());
    EXPECT_FALSE(d.inFrame());
}

TEST(HartFrame, AddressesAreRangeChecked) {
    Frame f;
    // Short address 0 encodes (see command 0 above), but 64 throws.
    f.address = Address::Short(64);
    EXPECT_THROW(hart::Encode(f), hart::Error);
    f.address = Address::Short(0);
    // 256 data bytes are refused; the byte count is a single byte on the wire.
    f.data.assign(256, 0);
    EXPECT_THROW(hart::Encode(f), hart::Error);
    // The manufacturer id keeps its low six bits in the unique identifier.
    const Address a = Address::Long(Address::UniqueId(0xE6, 0x5A, 0xABCDEF));
    EXPECT_EQ(a.manufacturerBits(), 0x26);
    EXPECT_EQ(a.deviceType(), 0x5A);
    EXPECT_EQ(a.deviceId(), 0xABCDEFu);
}

TEST(HartValues, PackedAsciiHoldsEveryLegalCharacterAndRefusesTheRest) {
    std::string all;
    // The legal range 0x20..0x5F holds exactly 64 characters. At six bits each they pack into 64 *
    // 6 / 8 = 48 bytes.
    for (char c = 0x20; c <= 0x5F; ++c) all.push_back(c);
    ASSERT_EQ(all.size(), 64u);
    const Bytes packed = hart::PackAscii(all, 64);
    EXPECT_EQ(packed.size(), 48u);
    EXPECT_EQ(hart::UnpackAscii(packed), all);
    // "ABCD": 000001 000010 000011 000100.
    EXPECT_THAT(hart::PackAscii("ABCD", 4), ElementsAre(0x04, 0x20, 0xC4));
    // Short texts are padded with blanks (0x20 -> 100000).
    EXPECT_EQ(hart::UnpackAscii(hart::PackAscii("FT-101", 8)), "FT-101  ");
    // Each bad text holds a character outside 0x20..0x5F, such as lowercase, 0x60, 0x7E, 0x7F, a
    // tab or 0xC4. They are refused rather than folded.
    for (const char* bad : {"ft-101", "A`B", "A~", "A\x7F", "TAB\t", "\xC4"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(hart::PackAscii(bad, 8), hart::Error);
    }
    try {
        // The position in the message is one-based: 'b' is the second character.
        hart::PackAscii("Ab", 8);
        FAIL();
    } catch (const hart::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("'b' (0x62) at position 2"));
    }
    // Nine characters do not fit a field of 8 and throw rather than being cut.
    EXPECT_THROW(hart::PackAscii("123456789", 8), hart::Error);
}

TEST(HartValues, FloatsAreBigEndianIeeeSingles) {
    struct Case {
        float value;
        Bytes wire;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The cases include both zeros and both infinities, so the sign bit must survive in each
    // direction.
    const Case cases[] = {
        {1.0f, {0x3F, 0x80, 0x00, 0x00}},  {-2.5f, {0xC0, 0x20, 0x00, 0x00}}, {0.0f, {0x00, 0x00, 0x00, 0x00}},
        {-0.0f, {0x80, 0x00, 0x00, 0x00}}, {inf, {0x7F, 0x80, 0x00, 0x00}},   {-inf, {0xFF, 0x80, 0x00, 0x00}},
        {std::numeric_limits<float>::quiet_NaN(), {0x7F, 0xC0, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Bytes out;
        hart::PutFloat(out, c.value);
        EXPECT_EQ(out, c.wire);
        const float back = hart::GetFloat(c.wire);
        // NaN never compares equal to itself, so only its NaN-ness is checked after decoding.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(back));
        } else {
            EXPECT_EQ(back, c.value);
            // -0.0f == 0.0f holds, so signbit is what tells the two zeros apart.
            EXPECT_EQ(std::signbit(back), std::signbit(c.value));
        }
    }
}

TEST(HartValues, IntegersOfOneToFourBytes) {
    struct Case {
        std::int64_t value;
        int width;
        bool isSigned;
        Bytes wire;  // empty: refused
    };
    // A signed width of 1 covers -128..127, so 128 and -129 are refused. An unsigned width of 1
    // tops out at 255, so 256 is refused.
    const Case cases[] = {
        {0x12, 1, false, {0x12}},  {0xFFFF, 2, false, {0xFF, 0xFF}},  {0x123456, 3, false, {0x12, 0x34, 0x56}},
        {0xFFFFFFFF, 4, false, {0xFF, 0xFF, 0xFF, 0xFF}},
        {256, 1, false, {}},      {-1, 1, true, {0xFF}},             {-32768, 2, true, {0x80, 0x00}},
        {32767, 2, true, {0x7F, 0xFF}}, {-8388608, 3, true, {0x80, 0x00, 0x00}}, {128, 1, true, {}},
        {-129, 1, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Bytes out;
        // An empty wire marks a value that must throw; nothing is read back for it.
        if (c.wire.empty()) {
            if (c.isSigned) EXPECT_THROW(hart::PutSigned(out, c.value, c.width), hart::Error);
            else EXPECT_THROW(hart::PutUnsigned(out, static_cast<std::uint64_t>(c.value), c.width), hart::Error);
            continue;
        }
        if (c.isSigned) {
            hart::PutSigned(out, c.value, c.width);
            EXPECT_EQ(hart::GetSigned(out), c.value);
        } else {
            hart::PutUnsigned(out, static_cast<std::uint64_t>(c.value), c.width);
            // GetUnsigned is compared as a uint32, so 0xFFFFFFFF reads back whole rather than as
            // -1.
            EXPECT_EQ(hart::GetUnsigned(out), static_cast<std::uint32_t>(c.value));
        }
        EXPECT_EQ(out, c.wire);
    }
}

TEST(HartValues, DatesAndMaskedFields) {
    Bytes out;
    hart::PutDate(out, hart::ParseDate("2024-02-29"));
    // Dates go out as day, month, and year minus 1900: 2024 becomes 124.
    EXPECT_THAT(out, ElementsAre(29, 2, 124));
    EXPECT_EQ(hart::GetDate(out), (hart::Date{29, 2, 2024}));
    EXPECT_EQ(hart::ParseDate("01.12.1999"), (hart::Date{1, 12, 1999}));
    // 1899 and 2156 fall outside what a year byte holds above 1900 (1900..2155). The other strings
    // are malformed: overflowing numbers, mixed separators, leading signs or blanks, trailing
    // text, or an empty string.
    for (const char* bad : {"2024-13-01", "1899-01-01", "2156-01-01", "yesterday", "2024-01-01x",
                            "99999999999-01-01", "2024-01-99999999999", "2024-01.01", " 2024-01-01",
                            "+2024-01-01", "2024--1-01", "2024-01-", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(hart::ParseDate(bad), hart::Error);
    }
    // Mask 0xF8 puts 5 at bit 3, giving 0x28. Mask 0x07 then adds 2, giving 0x2A. Each field is
    // read back from its own bits.
    std::uint8_t b = hart::InsertMasked(0, 0xF8, 5);
    b = hart::InsertMasked(b, 0x07, 2);
    EXPECT_EQ(b, 0x2A);
    EXPECT_EQ(hart::ExtractMasked(b, 0xF8), 5u);
    EXPECT_EQ(hart::ExtractMasked(b, 0x07), 2u);
    // 8 needs four bits, but mask 0x07 has three, so the insert throws.
    EXPECT_THROW(hart::InsertMasked(0, 0x07, 8), hart::Error);
}

// The reply of command 0 as a layout: status bytes, constant 254, and a byte shared by
// two masked fields.
hart::Layout Command0Reply() {
    // Builds a field by name; a mask of 0 means the field owns its whole byte span.
    auto f = [](const char* name, FieldType t, int size, std::uint32_t mask = 0) {
        Field x;
        x.variable = name;
        x.type = t;
        x.size = size;
        x.mask = mask;
        return x;
    };
    Field constant;
    constant.type = FieldType::Constant;
    constant.constant = 254;
    return {{f("response_code", FieldType::Enumerated, 1), f("device_status", FieldType::BitEnumerated, 1), constant,
             f("manufacturer_id", FieldType::Enumerated, 1), f("device_type", FieldType::Enumerated, 1),
             f("request_preambles", FieldType::Unsigned, 1), f("universal_revision", FieldType::Unsigned, 1),
             f("transmitter_revision", FieldType::Unsigned, 1), f("software_revision", FieldType::Unsigned, 1),
             f("hardware_revision", FieldType::Unsigned, 1, 0xF8),
             f("physical_signaling_code", FieldType::Enumerated, 1, 0x07), f("device_flags", FieldType::BitEnumerated, 1),
             f("device_id", FieldType::Unsigned, 3)}};
}

TEST(HartLayout, Command0SharesTheMaskedByte) {
    const hart::Layout layout = Command0Reply();
    // The width is 14 bytes: nine single bytes (including the constant), one byte shared by the
    // two masked fields, the flags byte, and three bytes of device_id.
    EXPECT_EQ(layout.Width(), 14);
    const std::map<std::string, hart::Value> values = {
        {"response_code", std::int64_t{0}},     {"device_status", std::int64_t{0x40}},
        {"manufacturer_id", std::int64_t{0x26}}, {"device_type", std::int64_t{0x5A}},
        {"request_preambles", std::int64_t{5}},  {"universal_revision", std::int64_t{5}},
        {"transmitter_revision", std::int64_t{3}}, {"software_revision", std::int64_t{3}},
        {"hardware_revision", std::int64_t{5}},  {"physical_signaling_code", std::int64_t{2}},
        {"device_flags", std::int64_t{0}},       {"device_id", std::int64_t{0x123456}},
    };
    // values.at throws for a name missing from the map. Encoding succeeds, so the constant field
    // is filled without asking the source.
    auto source = [&](const Field& f) -> std::optional<hart::Value> { return values.at(f.variable); };
    const Bytes wire = hart::EncodeFields(layout, source);
    // The tenth byte is 0x2A: hardware_revision 5 under 0xF8 and physical_signaling_code 2 under
    // 0x07, as in the InsertMasked test.
    EXPECT_THAT(wire, ElementsAre(0x00, 0x40, 254, 0x26, 0x5A, 5, 5, 3, 3, 0x2A, 0x00, 0x12, 0x34, 0x56));
    const auto decoded = hart::DecodeFields(layout, wire);
    EXPECT_EQ(decoded.error, "");
    ASSERT_EQ(decoded.values.size(), 12u);  // the constant is checked, not returned
    for (const auto& v : decoded.values) EXPECT_EQ(v.value, values.at(v.variable)) << v.variable;
    // A value wider than its mask is refused.
    auto tooWide = [&](const Field& f) -> std::optional<hart::Value> {
        // 32 needs six bits, but mask 0xF8 leaves five (at most 31).
        return f.variable == "hardware_revision" ? hart::Value{std::int64_t{32}} : values.at(f.variable);
    };
    EXPECT_THROW(hart::EncodeFields(layout, tooWide), hart::Error);
}

TEST(HartLayout, MaskedFieldsOfEveryIntegerTypeRoundTrip) {
    // Each integer type, first of its byte and sharing it, under a mask that leaves the
    // other field's bits set: decoding takes only the field's own bits.
    for (FieldType t : {FieldType::Integer, FieldType::Unsigned, FieldType::Enumerated, FieldType::BitEnumerated,
                        FieldType::Index}) {
        SCOPED_TRACE(hart::FieldTypeName(t));
        Field high, low;
        high.variable = "high";
        high.type = t;
        high.size = 1;
        high.mask = 0x20;
        low.variable = "low";
        low.type = FieldType::Unsigned;
        low.size = 1;
        low.mask = 0x01;
        // Both field orders are tried, so a masked field must decode the same whether it starts
        // the shared byte or follows another field in it.
        for (const hart::Layout& layout : {hart::Layout{{high, low}}, hart::Layout{{low, high}}}) {
            // In 0x01 the low bit is set and bit 0x20 is clear, so high must read 0 and low must
            // read 1.
            const auto decoded = hart::DecodeFields(layout, Bytes{0x01});
            ASSERT_EQ(decoded.error, "");
            std::map<std::string, hart::Value> got;
            for (const auto& v : decoded.values) got[v.variable] = v.value;
            EXPECT_EQ(got["high"], hart::Value{std::int64_t{0}});
            EXPECT_EQ(got["low"], hart::Value{std::int64_t{1}});
            // Re-encoding the decoded values must rebuild the single byte 0x01.
            const Bytes again = hart::EncodeFields(layout, [&](const Field& f) { return got.at(f.variable); });
            EXPECT_THAT(again, ElementsAre(0x01));
        }
    }
}

TEST(HartLayout, ShortRepliesWrongConstantsAndUnresolvedFields) {
    const hart::Layout layout = Command0Reply();
    // An error reply holds only the status bytes.
    const auto shortReply = hart::DecodeFields(layout, Bytes{0x07, 0x00});
    EXPECT_EQ(shortReply.values.size(), 2u);
    EXPECT_THAT(shortReply.error, HasSubstr("the data end after 2 bytes"));
    // Fourteen zero bytes have the right length, but the third byte is 0 instead of 254.
    const auto wrongConstant = hart::DecodeFields(layout, Bytes(14, 0));
    EXPECT_THAT(wrongConstant.error, HasSubstr("expected the constant 254"));
    // A default Field reports a width of -1, and encoding it throws instead of producing bytes.
    hart::Layout unresolved{{Field{}}};
    EXPECT_EQ(unresolved.Width(), -1);
    EXPECT_THROW(hart::EncodeFields(unresolved, [](const Field&) { return hart::Value{std::int64_t{1}}; }),
                 hart::Error);
    // A text field refuses what packed ASCII cannot hold, naming the variable.
    Field tag;
    tag.variable = "tag";
    tag.type = FieldType::PackedAscii;
    tag.size = 8;
    try {
        // "ft-101" fails at its first character. The error names the variable tag as well as the
        // character.
        hart::EncodeFields({{tag}}, [](const Field&) { return hart::Value{std::string("ft-101")}; });
        FAIL();
    } catch (const hart::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("tag: character 'f'"));
    }
}

}  // namespace
