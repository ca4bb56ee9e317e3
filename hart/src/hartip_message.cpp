// HART-IP header and session parameters.
#include "hart/hartip_message.h"

#include <algorithm>
#include <string>

namespace hart::ip {

Bytes EncodeMessage(Header h, std::span<const std::uint8_t> body) {
    const std::size_t total = kHeaderSize + body.size();
    if (total > 0xFFFF) throw Error("HART-IP message of " + std::to_string(total) + " bytes is too long");
    // The message is made at its full size and filled in place: growing a vector of the
    // eight header bytes by the body is what GCC 12 at -O2/-O3 takes for an access out of
    // the bounds of those eight bytes (a false -Warray-bounds in the inlined copy).
    Bytes out(total);
    out[0] = h.version;
    out[1] = static_cast<std::uint8_t>(h.type);
    out[2] = static_cast<std::uint8_t>(h.id);
    out[3] = h.status;
    out[4] = static_cast<std::uint8_t>(h.sequence >> 8);
    out[5] = static_cast<std::uint8_t>(h.sequence);
    out[6] = static_cast<std::uint8_t>(total >> 8);
    out[7] = static_cast<std::uint8_t>(total);
    std::copy(body.begin(), body.end(), out.begin() + kHeaderSize);
    return out;
}

Header DecodeHeader(std::span<const std::uint8_t> b) {
    if (b.size() < kHeaderSize) throw Error("HART-IP header needs 8 bytes, got " + std::to_string(b.size()));
    Header h;
    h.version = b[0];
    h.type = static_cast<MessageType>(b[1]);
    h.id = static_cast<MessageId>(b[2]);
    h.status = b[3];
    h.sequence = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
    h.byteCount = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
    if (h.version != kVersion) throw Error("HART-IP version " + std::to_string(h.version) + " is not supported");
    if (h.byteCount < kHeaderSize) throw Error("HART-IP byte count " + std::to_string(h.byteCount) + " is below 8");
    return h;
}

Bytes EncodeSessionParams(const SessionParams& p) {
    return {p.masterType, static_cast<std::uint8_t>(p.inactivityMs >> 24), static_cast<std::uint8_t>(p.inactivityMs >> 16),
            static_cast<std::uint8_t>(p.inactivityMs >> 8), static_cast<std::uint8_t>(p.inactivityMs)};
}

SessionParams DecodeSessionParams(std::span<const std::uint8_t> b) {
    if (b.size() < 5) throw Error("session parameters need 5 bytes, got " + std::to_string(b.size()));
    return {b[0], (static_cast<std::uint32_t>(b[1]) << 24) | (static_cast<std::uint32_t>(b[2]) << 16) |
                      (static_cast<std::uint32_t>(b[3]) << 8) | b[4]};
}

}  // namespace hart::ip
