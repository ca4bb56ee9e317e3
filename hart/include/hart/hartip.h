#pragma once
// HART-IP: a client session over TCP or UDP (the messages it exchanges are in
// hart/hartip_message.h).
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "hart/frame.h"
#include "hart/hartip_message.h"
#include "hart/link.h"
#include "hart/subscription.h"

namespace hart::ip {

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

    // The subscription commands of the HART-IP server (hart/subscription.h) to `server`:
    // 533 writes this session's subscription for a device (or every device) and returns
    // what the server granted, 532 reads it back. LinkError when the server refuses (a
    // response code other than 0 or 8) or answers something else.
    Subscription WriteSubscription(const Address& server, const Subscription& s);
    Subscription ReadSubscription(const Address& server, std::uint64_t uniqueId);
    // 533 to the device's address for its process data (on) or none (off); LinkError
    // when the server does not grant them.
    void Subscribe(const Address& device, bool on) override;

    // One request message and its response (same sequence number); public for tests.
    std::pair<Header, Bytes> Request(MessageId id, std::span<const std::uint8_t> body);

private:
    // As Request, but an Error or NAK is returned rather than thrown.
    std::pair<Header, Bytes> Exchange(MessageId id, std::span<const std::uint8_t> body);
    Subscription AskSubscription(const Address& server, std::uint16_t command, const Subscription& s);
    void Send(const Bytes& message);
    std::optional<std::pair<Header, Bytes>> Receive(MessageId id, std::uint16_t sequence,
                                                    std::chrono::steady_clock::time_point deadline);
    std::string where_;
    ClientSettings settings_;
    std::intptr_t fd_ = -1;  // a net::Handle
    std::uint16_t sequence_ = 0;
    SessionParams granted_;
    Bytes pending_;  // TCP bytes not yet a whole message
    std::deque<Frame> published_;
    bool waitingForPublished_ = false;  // Receive returns at the first publish message
    bool open_ = false;
};

}  // namespace hart::ip
