#pragma once
// The HART-IP subscription: which published messages a session hears. Portable (no I/O):
// the client that sends these frames is in hart/hartip.h, the server that answers them in
// hart/server.h. This is the one place their bytes are laid out.
//
// A HART-IP server publishes a device's burst messages only to the sessions that
// subscribed to them. The client asks with two commands of the HART-IP server, sent like
// any other frame in a token-passing PDU of a Request message, addressed to the server
// itself (its long address; hart/server.h says where this server answers). Their numbers do not fit a command byte, so
// they travel as expanded commands: command byte 31, and the 16-bit command number
// (big-endian) first in the request's data and after the response code and device status
// in the reply's.
//
// Command 533, write subscription:
//   request  [0x02 0x15] [unique id: 5 bytes] [flags: 2 bytes, big-endian]
//   reply    [code] [status] [0x02 0x15] [unique id: 5 bytes] [flags granted: 2 bytes]
// Command 532, read subscription:
//   request  [0x02 0x14] [unique id: 5 bytes]
//   reply    [code] [status] [0x02 0x14] [unique id: 5 bytes] [flags: 2 bytes]
//
// The unique id is the device's 38-bit unique identifier in 5 bytes, big-endian, the two
// high bits clear (the long address without its master and burst bits); all zeros stand
// for every device behind the server. Flag bit 0 (0x0001) is the device's process data:
// its burst messages. A subscription with no flags ends it. Response codes: 0 success,
// 5 too few data bytes, 8 set to nearest possible value (flags the server does not publish
// were cleared: the reply says which it granted), 65 unknown unique id (no such device
// behind the server).
#include <cstdint>
#include <optional>
#include <span>

#include "hart/frame.h"

namespace hart::ip {

// The command byte of an expanded command; its 16-bit number leads the data.
constexpr std::uint8_t kExpandedCommand = 31;
constexpr std::uint16_t kReadSubscription = 532;
constexpr std::uint16_t kWriteSubscription = 533;

namespace subscription {
constexpr std::uint16_t kProcessData = 0x0001;  // the device's burst messages
constexpr std::uint64_t kEveryDevice = 0;       // the unique id that stands for all devices
// Response codes of 532 and 533.
constexpr std::uint8_t kSuccess = 0;
constexpr std::uint8_t kTooFewDataBytes = 5;
constexpr std::uint8_t kSetToNearest = 8;
constexpr std::uint8_t kUnknownUniqueId = 65;
}  // namespace subscription

struct Subscription {
    std::uint64_t uniqueId = subscription::kEveryDevice;
    std::uint16_t flags = 0;
    bool operator==(const Subscription&) const = default;
};

// The request frame of 533 (write) or 532 (read: the flags are not sent) to `server`.
Frame SubscriptionRequest(const Address& server, std::uint16_t command, const Subscription& s);

// The expanded command number of a request frame (command byte 31 with at least two data
// bytes); nullopt for any other frame.
std::optional<std::uint16_t> ExpandedCommand(const Frame& request);

// The request data of 532 or 533 after the command number: the unique id, and for 533
// the flags; nullopt when too short.
std::optional<Subscription> DecodeSubscriptionRequest(std::uint16_t command, std::span<const std::uint8_t> data);

// The reply frame of 532 or 533 to `request`: response code, device status 0, the command
// number, and on success (0 or 8) the unique id and flags.
Frame SubscriptionReply(const Frame& request, std::uint16_t command, std::uint8_t code, const Subscription& s);

// What a reply of 532 or 533 says: its response code and, when it carries them, the unique
// id and flags. Error when the frame is no reply to that command.
struct SubscriptionAnswer {
    std::uint8_t code = 0;
    std::optional<Subscription> subscription;  // with code 0 or 8
};
SubscriptionAnswer DecodeSubscriptionReply(const Frame& reply, std::uint16_t command);

}  // namespace hart::ip
