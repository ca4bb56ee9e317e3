// HART frames and the incremental decoder.
#include "hart/frame.h"

#include <cstdio>

namespace hart {

// Returns "?" for any value outside the three enumerators.
const char* FrameTypeName(FrameType t) {
    switch (t) {
        case FrameType::Back: return "BACK";
        case FrameType::Stx: return "STX";
        case FrameType::Ack: return "ACK";
    }
    return "?";
}

Address Address::Short(std::uint8_t polling, bool primary) {
    Address a;
    a.pollingAddress = polling;
    a.primaryMaster = primary;
    return a;
}

Address Address::Long(std::uint64_t id, bool primary) {
    Address a;
    a.isLong = true;
    // Bits above the 38 of a unique identifier are dropped without an error.
    a.uniqueId = id & 0x3FFFFFFFFFull;
    a.primaryMaster = primary;
    return a;
}

// The manufacturer bits go to bits 32..37, the device type to 24..31 and the device id to 0..23:
// 0x26, 0x02 and 0x000123 give 0x2602000123. Masking with 0x3F also drops the master and burst
// bits, which AddressFrom relies on when it passes the first address byte unmasked.
std::uint64_t Address::UniqueId(std::uint8_t manufacturerId, std::uint8_t deviceType, std::uint32_t deviceId) {
    return (static_cast<std::uint64_t>(manufacturerId & 0x3F) << 32) | (static_cast<std::uint64_t>(deviceType) << 24) |
           (deviceId & 0xFFFFFF);
}

bool Address::SameDevice(const Address& other) const {
    // A short and a long address never name the same device; the master and burst flags are not
    // compared.
    if (isLong != other.isLong) return false;
    return isLong ? uniqueId == other.uniqueId : pollingAddress == other.pollingAddress;
}

std::string Address::ToString() const {
    char buf[64];
    if (isLong) {
        std::snprintf(buf, sizeof buf, "long %02X:%02X:%06X", manufacturerBits(), deviceType(), deviceId());
    } else {
        std::snprintf(buf, sizeof buf, "short %u", pollingAddress);
    }
    return buf;
}

std::uint8_t Frame::Delimiter() const {
    // Bit 7 marks a 5-byte long address, and the low bits carry the frame type.
    return static_cast<std::uint8_t>((address.isLong ? 0x80 : 0x00) | static_cast<std::uint8_t>(type));
}

std::uint8_t Parity(std::span<const std::uint8_t> bytes) {
    std::uint8_t p = 0;
    for (std::uint8_t b : bytes) p ^= b;
    return p;
}

namespace {
Bytes AddressBytes(const Address& a) {
    // In either form, the first address byte carries the primary-master flag in bit 7 and the
    // burst flag in bit 6, with the low six bits left for the address.
    const std::uint8_t flags = static_cast<std::uint8_t>((a.primaryMaster ? 0x80 : 0) | (a.burst ? 0x40 : 0));
    if (!a.isLong) {
        if (a.pollingAddress > 63) throw Error("polling address " + std::to_string(a.pollingAddress) + " is out of range 0..63");
        return {static_cast<std::uint8_t>(flags | a.pollingAddress)};
    }
    if (a.uniqueId > 0x3FFFFFFFFFull) throw Error("unique identifier exceeds 38 bits");
    return {static_cast<std::uint8_t>(flags | a.manufacturerBits()), a.deviceType(),
            static_cast<std::uint8_t>(a.deviceId() >> 16), static_cast<std::uint8_t>(a.deviceId() >> 8),
            static_cast<std::uint8_t>(a.deviceId())};
}

// Expects exactly 1 or 5 bytes: 1 gives a short address, any other size is read as a long one.
Address AddressFrom(const Bytes& b) {
    Address a;
    a.primaryMaster = (b[0] & 0x80) != 0;
    a.burst = (b[0] & 0x40) != 0;
    if (b.size() == 1) {
        a.pollingAddress = b[0] & 0x3F;
        return a;
    }
    a.isLong = true;
    a.uniqueId = Address::UniqueId(b[0], b[1], (static_cast<std::uint32_t>(b[2]) << 16) | (b[3] << 8) | b[4]);
    return a;
}

bool IsDelimiter(std::uint8_t d) {
    // No expansion bytes, asynchronous physical layer, frame type BACK, STX or ACK.
    const std::uint8_t type = d & 0x07;
    // Bit 7, the address length, is left free, so 0x02 and 0x82 pass, while 0x0A and 0x03 fail.
    return (d & 0x78) == 0 && (type == 1 || type == 2 || type == 6);
}
}  // namespace

Bytes Encode(const Frame& frame, int preambles) {
    // The byte count is a single byte, so longer data cannot be framed.
    if (frame.data.size() > 255) throw Error("frame data of " + std::to_string(frame.data.size()) + " bytes exceeds 255");
    // A negative preamble count means none; `start` keeps the 0xFF preambles out of the parity.
    Bytes out(static_cast<std::size_t>(preambles < 0 ? 0 : preambles), 0xFF);
    const std::size_t start = out.size();
    out.push_back(frame.Delimiter());
    const Bytes addr = AddressBytes(frame.address);
    out.insert(out.end(), addr.begin(), addr.end());
    out.push_back(frame.command);
    out.push_back(static_cast<std::uint8_t>(frame.data.size()));
    out.insert(out.end(), frame.data.begin(), frame.data.end());
    out.push_back(Parity(std::span(out).subspan(start)));
    return out;
}

Decoder::Decoder(DecoderOptions options) : options_(options) { Restart(); }

void Decoder::Reset() {
    Restart();
    noise_ = 0;
}

void Decoder::Restart() {
    // Hunt and Preamble are handled alike in Feed; Hunt marks that no preamble has been seen yet
    // while preambles are required.
    state_ = options_.afterPreambles && options_.minPreambles > 0 ? State::Hunt : State::Preamble;
    preambles_ = 0;
    address_.clear();
    data_.clear();
    parity_ = 0;
}

void Decoder::Feed(std::span<const std::uint8_t> bytes, std::vector<Decoded>& out) {
    for (std::uint8_t b : bytes) {
        switch (state_) {
            case State::Hunt:
            case State::Preamble:
                // Every 0xFF counts as a preamble only when preambles are expected; otherwise 0xFF
                // falls through and, failing IsDelimiter, is noise.
                if (b == 0xFF && options_.afterPreambles) {
                    ++preambles_;
                    state_ = State::Preamble;
                    break;
                }
                // The checksum starts with the delimiter and then takes in every header and data
                // byte up to the check byte.
                if (IsDelimiter(b) && (preambles_ >= options_.minPreambles || !options_.afterPreambles)) {
                    delimiter_ = b;
                    parity_ = b;
                    addressLength_ = (b & 0x80) ? 5 : 1;
                    address_.clear();
                    state_ = State::Address;
                    break;
                }
                // The rejected byte and the preambles before it count as noise: with minPreambles
                // 5, three 0xFF followed by 0x82 add 4.
                noise_ += static_cast<std::size_t>(preambles_) + 1;
                preambles_ = 0;
                state_ = options_.afterPreambles ? State::Hunt : State::Preamble;
                break;
            case State::Address:
                address_.push_back(b);
                parity_ ^= b;
                if (address_.size() == addressLength_) state_ = State::Command;
                break;
            case State::Command:
                command_ = b;
                parity_ ^= b;
                state_ = State::Count;
                break;
            case State::Count:
                parity_ ^= b;
                count_ = b;
                // An over-long count gives an error entry with no frame; the data bytes that
                // follow are then scanned as preambles or noise.
                if (count_ > options_.maxData) {
                    out.push_back({DecodeError::TooLong,
                                   "frame too long: byte count " + std::to_string(count_) + " exceeds the limit of " +
                                       std::to_string(options_.maxData) + " data bytes",
                                   {}});
                    Restart();
                    break;
                }
                data_.clear();
                // A zero count skips the Data state, since no data byte will arrive.
                state_ = count_ == 0 ? State::Checksum : State::Data;
                break;
            case State::Data:
                data_.push_back(b);
                parity_ ^= b;
                if (data_.size() == count_) state_ = State::Checksum;
                break;
            case State::Checksum: {
                // The frame is filled in even on a bad checksum, so the caller gets its contents
                // together with the error.
                Decoded d;
                d.frame.type = static_cast<FrameType>(delimiter_ & 0x07);
                d.frame.address = AddressFrom(address_);
                d.frame.command = command_;
                d.frame.data = std::move(data_);
                if (b != parity_) {
                    char buf[96];
                    std::snprintf(buf, sizeof buf, "bad checksum: received 0x%02X, computed 0x%02X (command %u)", b,
                                  parity_, command_);
                    d.error = DecodeError::BadChecksum;
                    d.message = buf;
                }
                out.push_back(std::move(d));
                Restart();
                break;
            }
        }
    }
}

std::optional<Decoded> Decoder::Finish() {
    // Outside a frame, the bytes simply ended between frames, which is no error.
    if (!inFrame()) {
        Restart();
        return std::nullopt;
    }
    std::string msg;
    // The message tells apart data cut short from a frame that has all its data but no check byte.
    if (state_ == State::Data || state_ == State::Checksum) {
        msg = "truncated frame: byte count " + std::to_string(count_) + " runs past the end of the data (" +
              std::to_string(data_.size()) + " data bytes" + (state_ == State::Checksum ? ", no checksum)" : ")");
    } else {
        msg = "truncated frame: the bytes end inside the frame header";
    }
    Restart();
    return Decoded{DecodeError::Truncated, msg, {}};
}

// Only the first frame or error is returned; anything after it in `bytes` is ignored.
Decoded DecodeOne(std::span<const std::uint8_t> bytes, DecoderOptions options) {
    Decoder d(options);
    std::vector<Decoded> out;
    d.Feed(bytes, out);
    if (!out.empty()) return std::move(out.front());
    if (auto f = d.Finish()) return *f;
    // Reached when the bytes hold only preambles or noise.
    return {DecodeError::Truncated, "no frame: no delimiter after the preambles", {}};
}

std::string CommunicationErrorText(std::uint8_t code) {
    // Bits 0x80, 0x04 and 0x01 are not named here.
    static const std::pair<std::uint8_t, const char*> bits[] = {
        {0x40, "vertical parity error"}, {0x20, "overrun error"},        {0x10, "framing error"},
        {0x08, "longitudinal parity error"}, {0x02, "buffer overflow"},
    };
    std::string s;
    for (const auto& [bit, text] : bits) {
        // Set bits are listed in table order: 0x48 gives "vertical parity error, longitudinal
        // parity error".
        if (code & bit) s += (s.empty() ? "" : ", ") + std::string(text);
    }
    return s.empty() ? "communication error" : s;
}

}  // namespace hart
