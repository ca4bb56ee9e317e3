// The serial port on Windows: a COM port (COM3, \\.\COM12) at 1200 baud, 8 data bits, odd
// parity, one stop bit. RTS is raised while sending, for modems that key their carrier
// with RTS; DTR stays on, as modems powered from the line need.
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "hart/link.h"
#include "serial_port.h"

namespace hart::detail {
namespace {
HANDLE ToHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::wstring Widen(const std::string& s) {
    std::wstring out;
    for (unsigned char c : s) out.push_back(static_cast<wchar_t>(c));
    return out;
}

// COM1..COM9 open by name; higher numbers only through the device namespace, which serves
// every number: a bare COMn is given the \\.\ prefix.
std::string DevicePath(const std::string& path) {
    std::string upper = path;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper.rfind("COM", 0) == 0 && upper.size() > 3 &&
        std::all_of(upper.begin() + 3, upper.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return "\\\\.\\" + path;
    }
    return path;
}

DWORD Millis(net::Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - net::Clock::now()).count();
    return static_cast<DWORD>(std::clamp<long long>(left, 0, 0x7FFFFFFE));
}

std::string SystemText(DWORD error) { return net::ErrorText(static_cast<int>(error)); }
}  // namespace

SerialPort::SerialPort(const std::string& path) : path_(path) {
    const std::string device = DevicePath(path);
    const HANDLE h = ::CreateFileW(Widen(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            throw LinkError("cannot open serial line " + path + ": no such COM port on this computer "
                            "(the Device Manager lists the ports under \"Ports (COM & LPT)\")");
        }
        if (error == ERROR_ACCESS_DENIED) {
            throw LinkError("cannot open serial line " + path + ": the port is in use by another program");
        }
        throw LinkError("cannot open serial line " + path + ": " + SystemText(error));
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(h);
        handle_ = -1;
        throw LinkError(path + " is not a serial port: " + SystemText(error));
    }
    dcb.BaudRate = CBR_1200;
    dcb.ByteSize = 8;
    dcb.Parity = ODDPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_TOGGLE;
    if (!::SetCommState(h, &dcb)) {
        // A driver without RTS toggling keeps RTS on all the time.
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        if (!::SetCommState(h, &dcb)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(h);
            handle_ = -1;
            throw LinkError("cannot set 1200 baud 8-O-1 on " + path + ": " + SystemText(error));
        }
    }
    ::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

SerialPort::~SerialPort() {
    if (handle_ != -1) ::CloseHandle(ToHandle(handle_));
}

void SerialPort::Write(std::span<const std::uint8_t> bytes, net::Clock::time_point deadline) {
    COMMTIMEOUTS t{};
    t.WriteTotalTimeoutConstant = std::max<DWORD>(Millis(deadline), 1);
    ::SetCommTimeouts(ToHandle(handle_), &t);
    DWORD written = 0;
    if (!::WriteFile(ToHandle(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        throw LinkError("write to " + path_ + " failed: " + SystemText(::GetLastError()));
    }
    if (written != bytes.size()) throw LinkError("write to " + path_ + " failed: timed out");
}

std::size_t SerialPort::Read(std::uint8_t* buf, std::size_t size, net::Clock::time_point deadline) {
    const DWORD wait = Millis(deadline);
    if (wait == 0) return 0;
    // Back as soon as a byte arrives, or after the wait.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = wait;
    ::SetCommTimeouts(ToHandle(handle_), &t);
    DWORD got = 0;
    if (!::ReadFile(ToHandle(handle_), buf, static_cast<DWORD>(size), &got, nullptr)) {
        throw LinkError("serial line " + path_ + " failed: " + SystemText(::GetLastError()));
    }
    return got;
}

}  // namespace hart::detail
