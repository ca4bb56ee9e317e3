#pragma once
// HART frames: preambles, delimiter, address, command, byte count, data and the
// longitudinal parity, and an incremental decoder that turns a byte stream into frames.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace hart {

using Bytes = std::vector<std::uint8_t>;

// A protocol failure with a message fit for the user.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The frame type in the low three bits of the delimiter.
enum class FrameType : std::uint8_t {
    Back = 1,  // burst frame, slave to master
    Stx = 2,   // master to slave
    Ack = 6,   // slave to master
};
const char* FrameTypeName(FrameType t);

// Short address: one byte, master bit, burst bit and a polling address 0..63.
// Long address: five bytes, master bit, burst bit and the 38-bit unique identifier
// (6 low bits of the manufacturer id, device type, 24-bit device id).
struct Address {
    bool isLong = false;
    bool primaryMaster = true;
    bool burst = false;
    std::uint8_t pollingAddress = 0;  // short form, 0..63
    std::uint64_t uniqueId = 0;       // long form, 38 bits

    static Address Short(std::uint8_t polling, bool primary = true);
    static Address Long(std::uint64_t uniqueId, bool primary = true);
    // The unique identifier from manufacturer id (low 6 bits kept), device type and device id.
    static std::uint64_t UniqueId(std::uint8_t manufacturerId, std::uint8_t deviceType, std::uint32_t deviceId);
    std::uint8_t manufacturerBits() const { return static_cast<std::uint8_t>((uniqueId >> 32) & 0x3F); }
    std::uint8_t deviceType() const { return static_cast<std::uint8_t>((uniqueId >> 24) & 0xFF); }
    std::uint32_t deviceId() const { return static_cast<std::uint32_t>(uniqueId & 0xFFFFFF); }
    // The same device, ignoring master and burst bits.
    bool SameDevice(const Address& other) const;
    std::string ToString() const;
    bool operator==(const Address&) const = default;
};

struct Frame {
    FrameType type = FrameType::Stx;
    Address address;
    std::uint8_t command = 0;
    Bytes data;  // in a reply: response code and device status first

    std::uint8_t Delimiter() const;
    // Response code and device status of a reply (0 when the data is shorter).
    std::uint8_t responseCode() const { return data.size() > 0 ? data[0] : 0; }
    std::uint8_t deviceStatus() const { return data.size() > 1 ? data[1] : 0; }
    bool operator==(const Frame&) const = default;
};

// XOR of all bytes: the longitudinal parity of a frame is that of delimiter to last data byte.
std::uint8_t Parity(std::span<const std::uint8_t> bytes);

// The frame's bytes: `preambles` times 0xFF, then delimiter to checksum. Throws Error when
// the data exceeds 255 bytes or the address is out of range.
Bytes Encode(const Frame& frame, int preambles = 5);

enum class DecodeError {
    None,
    BadChecksum,  // the parity byte does not match
    TooLong,      // the byte count exceeds the longest data accepted
    Truncated,    // the bytes ended inside a frame (the byte count runs past the data)
};

// One result of the decoder: a frame or an error with its message.
struct Decoded {
    DecodeError error = DecodeError::None;
    std::string message;  // empty for a frame
    Frame frame;          // valid when error == None; as received for BadChecksum
    bool ok() const { return error == DecodeError::None; }
};

struct DecoderOptions {
    int minPreambles = 2;         // 0xFF bytes needed before a delimiter counts
    std::size_t maxData = 255;    // longest data accepted
    bool afterPreambles = true;   // false: frames start at the delimiter (HART-IP)
};

// Incremental decoder: feed bytes as they arrive, take frames and errors out.
// Bytes before the preambles, too few preambles and bytes that are no delimiter are
// skipped (counted in noise()). After an error the decoder hunts for the next preamble.
class Decoder {
public:
    explicit Decoder(DecoderOptions options = {});
    // Appends the frames and errors completed by these bytes to `out`, in order.
    void Feed(std::span<const std::uint8_t> bytes, std::vector<Decoded>& out);
    // A Truncated error when the stream stops inside a frame, then a reset.
    std::optional<Decoded> Finish();
    void Reset();
    std::size_t noise() const { return noise_; }
    bool inFrame() const { return state_ != State::Hunt && state_ != State::Preamble; }

private:
    enum class State { Hunt, Preamble, Address, Command, Count, Data, Checksum };
    void Restart();
    DecoderOptions options_;
    State state_ = State::Hunt;
    int preambles_ = 0;
    std::uint8_t delimiter_ = 0;
    Bytes address_;
    std::size_t addressLength_ = 0;
    std::uint8_t command_ = 0;
    std::size_t count_ = 0;
    Bytes data_;
    std::uint8_t parity_ = 0;
    std::size_t noise_ = 0;
};

// Decodes exactly one frame from a complete buffer (preambles optional when
// minPreambles is 0); a Truncated error when the byte count runs past the end.
Decoded DecodeOne(std::span<const std::uint8_t> bytes, DecoderOptions options = {});

// Bits of the first reply byte when it reports a communication error (bit 7 set).
std::string CommunicationErrorText(std::uint8_t code);

}  // namespace hart
