#pragma once
// The serial port under the serial link: one back end per platform (serial_posix.cpp,
// serial_win.cpp).
#include <cstdint>
#include <span>
#include <string>

#include "hart/net.h"

namespace hart::detail {

class SerialPort {
public:
    // Opens the port in raw mode, 1200 baud, 8 data bits, odd parity, one stop bit (where
    // the device accepts these settings); LinkError when it cannot.
    explicit SerialPort(const std::string& path);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    // Writes everything before the deadline; LinkError on failure.
    void Write(std::span<const std::uint8_t> bytes, net::Clock::time_point deadline);
    // Bytes read before the deadline: the count, 0 when none came; LinkError when the line
    // closed.
    std::size_t Read(std::uint8_t* buf, std::size_t size, net::Clock::time_point deadline);

private:
    std::string path_;
    std::intptr_t handle_ = -1;
};

}  // namespace hart::detail
