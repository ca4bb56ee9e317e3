// The serial port on POSIX: a tty in raw mode.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "hart/link.h"
#include "serial_port.h"

namespace hart::detail {

// Opens non-blocking; waiting is left to Read's deadline. handle_ takes the descriptor only after
// all settings have succeeded.
SerialPort::SerialPort(const std::string& path) : path_(path) {
    net::Fd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) throw LinkError("cannot open serial line " + path + ": " + std::strerror(errno));
    const int f = static_cast<int>(fd.get());
    termios t{};
    // tcgetattr fails on anything that is not a terminal, such as a plain file.
    if (::tcgetattr(f, &t) != 0) throw LinkError(path + " is not a terminal: " + std::strerror(errno));
    ::cfmakeraw(&t);
    // 8 data bits, odd parity, one stop bit, receiver on, no modem control.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | PARENB | PARODD | CREAD | CLOCAL;
    // With VMIN and VTIME both 0, read returns at once with whatever is buffered.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, B1200);
    ::cfsetospeed(&t, B1200);
    // If the 8-O-1 settings at 1200 baud are refused, it retries with plain raw mode and keeps the
    // device's own speed and framing.
    if (::tcsetattr(f, TCSANOW, &t) != 0) {
        // A device that refuses the line settings still gets raw mode.
        termios raw{};
        ::tcgetattr(f, &raw);
        ::cfmakeraw(&raw);
        if (::tcsetattr(f, TCSANOW, &raw) != 0) {
            throw LinkError("cannot set raw mode on " + path + ": " + std::strerror(errno));
        }
    }
    ::tcflush(f, TCIOFLUSH);
    handle_ = fd.Release();
}

SerialPort::~SerialPort() { net::CloseHandle(handle_); }

void SerialPort::Write(std::span<const std::uint8_t> bytes, net::Clock::time_point deadline) {
    if (!net::WriteAll(handle_, bytes, deadline)) {
        throw LinkError("write to " + path_ + " failed: " + std::strerror(errno));
    }
}

// Waits until readable or the deadline. EAGAIN and EINTR go back to waiting. A read of 0 or any
// other error throws as a closed line. It returns 0 only when the deadline passes.
std::size_t SerialPort::Read(std::uint8_t* buf, std::size_t size, net::Clock::time_point deadline) {
    while (net::WaitReadable(handle_, deadline)) {
        const ssize_t n = ::read(static_cast<int>(handle_), buf, size);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) throw LinkError("serial line " + path_ + " closed");
        return static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace hart::detail
