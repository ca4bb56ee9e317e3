#pragma once
// HART-IP: the 8-byte message header and a client session over TCP or UDP.
//
// Header: version (1), message type, message id, status, sequence number (2 bytes) and
// byte count (2 bytes, the whole message including the header), big-endian. A session
// begins with a session-initiate request carrying the master type (1 primary, 0 secondary)
// and the inactivity close timer in milliseconds (4 bytes); the server closes a session
// that stays silent longer than the timer. Keep-alive messages hold a session open;
// token-passing PDUs carry one HART frame (from the delimiter, no preambles).
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "hart/frame.h"
#include "hart/link.h"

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

enum class Transport { Tcp, Udp };

struct ClientSettings : LinkSettings {
    Transport transport = Transport::Tcp;
    SessionParams session;
};

// A session with a HART-IP server; a Link whose Transact sends a token-passing PDU.
class Client final : public Link {
public:
    // Connects and initiates the session; LinkError when refused or unanswered.
    Client(const std::string& host, std::uint16_t port, ClientSettings settings = {});
    ~Client() override;  // closes the session
    Frame Transact(const Frame& request) override;
    std::string Describe() const override;
    void KeepAlive();
    void Close();  // session close; the client is unusable afterwards
    // The inactivity timer the server granted.
    std::uint32_t grantedInactivityMs() const { return granted_.inactivityMs; }

    // The next burst message the server published to this session (publish messages
    // carrying a frame), the oldest first; nullopt when none comes within `wait`. Publish
    // messages that arrive while waiting for an answer are kept for it (the latest 64).
    std::optional<Frame> Published(std::chrono::milliseconds wait);
    std::optional<Frame> Burst(std::chrono::milliseconds wait) override { return Published(wait); }

    // One request message and its response (same sequence number); public for tests.
    std::pair<Header, Bytes> Request(MessageId id, std::span<const std::uint8_t> body);

private:
    // As Request, but an Error or NAK is returned rather than thrown.
    std::pair<Header, Bytes> Exchange(MessageId id, std::span<const std::uint8_t> body);
    void Send(const Bytes& message);
    std::optional<std::pair<Header, Bytes>> Receive(MessageId id, std::uint16_t sequence,
                                                    std::chrono::steady_clock::time_point deadline);
    std::string where_;
    ClientSettings settings_;
    int fd_ = -1;
    std::uint16_t sequence_ = 0;
    SessionParams granted_;
    Bytes pending_;  // TCP bytes not yet a whole message
    std::deque<Frame> published_;
    bool waitingForPublished_ = false;  // Receive returns at the first publish message
    bool open_ = false;
};

}  // namespace hart::ip
