// Socket helpers: what every platform shares.
#include "hart/net.h"

namespace hart::net {

// Closes any handle this object holds before taking over the other's, and leaves the source empty.
// Self-assignment does nothing.
Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        Close();
        fd_ = o.Release();
    }
    return *this;
}

Handle Fd::Release() {
    const Handle fd = fd_;
    fd_ = kNoHandle;
    return fd;
}

void Fd::Close() {
    if (fd_ != kNoHandle) CloseHandle(fd_);
    fd_ = kNoHandle;
}

std::string ToString(const Address& addr) {
    return std::to_string(addr.ip >> 24) + "." + std::to_string((addr.ip >> 16) & 0xFF) + "." +
           std::to_string((addr.ip >> 8) & 0xFF) + "." + std::to_string(addr.ip & 0xFF) + ":" + std::to_string(addr.port);
}

}  // namespace hart::net
