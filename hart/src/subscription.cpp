// The HART-IP subscription commands 532 and 533 (layout in hart/subscription.h).
#include "hart/subscription.h"

#include <string>

namespace hart::ip {

namespace {
// The unique ID always travels as five bytes, most significant first, in requests and replies
// alike.
constexpr std::size_t kIdBytes = 5;

void PutNumber(Bytes& out, std::uint16_t number) {
    out.push_back(static_cast<std::uint8_t>(number >> 8));
    out.push_back(static_cast<std::uint8_t>(number));
}

// Emits bits 39..0 of id as five bytes through shifts of 32, 24, 16, 8 and 0, and drops any higher
// bits, so 0x0102030405 goes out as 01 02 03 04 05.
void PutId(Bytes& out, std::uint64_t id) {
    for (int shift = 32; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(id >> shift));
}

// Does no length check of its own: b must hold at least five bytes, and both callers check the
// size before calling.
std::uint64_t GetId(std::span<const std::uint8_t> b) {
    std::uint64_t id = 0;
    for (std::size_t i = 0; i < kIdBytes; ++i) id = (id << 8) | b[i];
    return id;
}

std::uint16_t GetFlags(std::span<const std::uint8_t> b) { return static_cast<std::uint16_t>((b[0] << 8) | b[1]); }
}  // namespace

// The data is the two-byte command number, the five-byte ID and, only for kWriteSubscription, the
// two-byte flags, so a write request carries 9 data bytes and any other command 7.
Frame SubscriptionRequest(const Address& server, std::uint16_t command, const Subscription& s) {
    Frame f;
    f.type = FrameType::Stx;
    f.address = server;
    f.address.burst = false;
    f.command = kExpandedCommand;
    PutNumber(f.data, command);
    PutId(f.data, s.uniqueId);
    if (command == kWriteSubscription) PutNumber(f.data, s.flags);
    return f;
}

// A frame for any other command, or one with fewer than two data bytes, gives nullopt rather than
// a number.
std::optional<std::uint16_t> ExpandedCommand(const Frame& request) {
    if (request.command != kExpandedCommand || request.data.size() < 2) return std::nullopt;
    return static_cast<std::uint16_t>((request.data[0] << 8) | request.data[1]);
}

// The ID is read from data[0], so data must begin after the two-byte command number that
// SubscriptionRequest puts first.
std::optional<Subscription> DecodeSubscriptionRequest(std::uint16_t command, std::span<const std::uint8_t> data) {
    // Five bytes for the ID, plus two for the flags of a write; shorter data gives nullopt, and
    // bytes beyond need are ignored.
    const std::size_t need = kIdBytes + (command == kWriteSubscription ? 2 : 0);
    if (data.size() < need) return std::nullopt;
    Subscription s;
    s.uniqueId = GetId(data);
    if (command == kWriteSubscription) s.flags = GetFlags(data.subspan(kIdBytes));
    return s;
}

// The data is the code, a zero byte and the command number; the ID and flags follow only for
// kSuccess or kSetToNearest, so such a reply has 11 data bytes and any other reply 4.
Frame SubscriptionReply(const Frame& request, std::uint16_t command, std::uint8_t code, const Subscription& s) {
    Frame r;
    r.type = FrameType::Ack;
    r.address = request.address;
    r.address.burst = false;
    r.command = kExpandedCommand;
    r.data = {code, 0};
    PutNumber(r.data, command);
    if (code == subscription::kSuccess || code == subscription::kSetToNearest) {
        PutId(r.data, s.uniqueId);
        PutNumber(r.data, s.flags);
    }
    return r;
}

SubscriptionAnswer DecodeSubscriptionReply(const Frame& reply, std::uint16_t command) {
    if (reply.command != kExpandedCommand) {
        throw Error("reply to command " + std::to_string(command) + " is for command " + std::to_string(reply.command));
    }
    SubscriptionAnswer a;
    a.code = reply.responseCode();
    // A communication error, or a device that knows no expanded commands, answers with the
    // response code and device status alone.
    if (reply.data.size() < 4) return a;
    const std::uint16_t number = static_cast<std::uint16_t>((reply.data[2] << 8) | reply.data[3]);
    if (number != command) {
        throw Error("reply to command " + std::to_string(command) + " is for command " + std::to_string(number));
    }
    if (a.code == subscription::kSuccess || a.code == subscription::kSetToNearest) {
        const auto rest = std::span(reply.data).subspan(4);
        // Seven bytes are required here (five ID, two flags); any bytes after them are ignored.
        if (rest.size() < kIdBytes + 2) {
            throw Error("reply to command " + std::to_string(command) + " has " + std::to_string(rest.size()) +
                        " data bytes after the command number, not 7");
        }
        a.subscription = Subscription{GetId(rest), GetFlags(rest.subspan(kIdBytes))};
    }
    return a;
}

}  // namespace hart::ip
