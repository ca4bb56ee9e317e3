#pragma once
// HART-IP messages: the 8-byte header and the session parameters. Portable (no I/O):
// hart/hartip.h has the client that sends them over TCP or UDP.
//
// Header: version (1), message type, message id, status, sequence number (2 bytes) and
// byte count (2 bytes, the whole message including the header), big-endian. A session
// begins with a session-initiate request carrying the master type (1 primary, 0 secondary)
// and the inactivity close timer in milliseconds (4 bytes); the server closes a session
// that stays silent longer than the timer. Keep-alive messages hold a session open;
// token-passing PDUs carry one HART frame (from the delimiter, no preambles).
#include <cstddef>
#include <cstdint>
#include <span>

#include "hart/frame.h"

namespace hart::ip {

constexpr std::uint16_t kDefaultPort = 5094;
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderSize = 8;

enum class MessageType : std::uint8_t { Request = 0, Response = 1, Publish = 2, Error = 3, Nak = 15 };
enum class MessageId : std::uint8_t { SessionInitiate = 0, SessionClose = 1, KeepAlive = 2, TokenPassingPdu = 3 };

// Status of a response (the HART-IP status byte).
namespace status {
constexpr std::uint8_t kSuccess = 0;
constexpr std::uint8_t kInvalidSelection = 2;   // unknown message id
constexpr std::uint8_t kTooFewDataBytes = 5;
constexpr std::uint8_t kSetToNearest = 8;       // inactivity timer adjusted
constexpr std::uint8_t kVersionNotSupported = 14;
constexpr std::uint8_t kAllSessionsInUse = 15;
constexpr std::uint8_t kSessionAlreadyOpen = 16;
}  // namespace status

struct Header {
    std::uint8_t version = kVersion;
    MessageType type = MessageType::Request;
    MessageId id = MessageId::KeepAlive;
    std::uint8_t status = 0;
    std::uint16_t sequence = 0;
    std::uint16_t byteCount = kHeaderSize;
};

// Header and body as one message; the byte count is computed.
Bytes EncodeMessage(Header header, std::span<const std::uint8_t> body = {});
// The header of the first 8 bytes; Error when fewer bytes, a byte count below 8 or
// another version.
Header DecodeHeader(std::span<const std::uint8_t> bytes);

// The body of a session initiate (request and response).
struct SessionParams {
    std::uint8_t masterType = 1;              // 1 primary, 0 secondary
    std::uint32_t inactivityMs = 60000;
};
Bytes EncodeSessionParams(const SessionParams& p);
SessionParams DecodeSessionParams(std::span<const std::uint8_t> body);  // Error when short

}  // namespace hart::ip
