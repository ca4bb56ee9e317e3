// The HART-IP server and the pseudo-terminal of the device side.
#include "hart/server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "hart/hartip.h"
#include "hart/net.h"

namespace hart {

using net::Clock;
using namespace std::chrono;

struct Server::Impl {
    std::atomic<std::size_t>* published = nullptr;  // the count sessions() reads
    ServerOptions options;
    FrameHandler handler;
    net::Fd listener, udp, ptyMaster, ptySlave;
    Decoder ptyDecoder{DecoderOptions{}};

    struct Session {
        bool initiated = false;
        std::uint32_t inactivityMs = 0;
        Clock::time_point last;
    };
    struct TcpSession : Session {
        net::Fd fd;
        Bytes pending;
    };
    std::vector<std::unique_ptr<TcpSession>> tcp;
    std::map<std::pair<std::uint32_t, std::uint16_t>, Session> udpSessions;

    std::size_t SessionCount() const {
        std::size_t n = udpSessions.size();
        for (const auto& s : tcp) n += s->initiated ? 1 : 0;
        return n;
    }

    // Answers one message; nullopt when nothing is to be sent. `close` asks to end the session.
    std::optional<Bytes> Answer(Session& s, const ip::Header& h, std::span<const std::uint8_t> body, bool& close) {
        ip::Header r = h;
        r.type = ip::MessageType::Response;
        r.status = ip::status::kSuccess;
        if (h.type != ip::MessageType::Request) return std::nullopt;
        switch (h.id) {
            case ip::MessageId::SessionInitiate: {
                if (s.initiated) {
                    r.status = ip::status::kSessionAlreadyOpen;
                    return ip::EncodeMessage(r, ip::EncodeSessionParams({1, s.inactivityMs}));
                }
                if (body.size() < 5) {
                    r.status = ip::status::kTooFewDataBytes;
                    close = true;
                    return ip::EncodeMessage(r);
                }
                ip::SessionParams p = ip::DecodeSessionParams(body);
                if (SessionCount() >= options.maxSessions) {
                    r.status = ip::status::kAllSessionsInUse;
                    close = true;
                    return ip::EncodeMessage(r);
                }
                if (p.inactivityMs == 0 || p.inactivityMs > options.maxInactivityMs) {
                    p.inactivityMs = options.maxInactivityMs;
                    r.status = ip::status::kSetToNearest;
                }
                s.initiated = true;
                s.inactivityMs = p.inactivityMs;
                return ip::EncodeMessage(r, ip::EncodeSessionParams(p));
            }
            case ip::MessageId::SessionClose:
                close = true;
                return ip::EncodeMessage(r);
            case ip::MessageId::KeepAlive: return ip::EncodeMessage(r);
            case ip::MessageId::TokenPassingPdu: {
                if (!s.initiated) {
                    r.type = ip::MessageType::Error;
                    r.status = ip::status::kInvalidSelection;
                    close = true;
                    return ip::EncodeMessage(r);
                }
                const Decoded d = DecodeOne(body, DecoderOptions{0, 255, true});
                if (!d.ok() || d.frame.type != FrameType::Stx) {
                    r.status = ip::status::kTooFewDataBytes;
                    return ip::EncodeMessage(r);
                }
                std::optional<Frame> reply = handler(d.frame);
                if (!reply) return std::nullopt;
                return ip::EncodeMessage(r, Encode(*reply, 0));
            }
        }
        r.type = ip::MessageType::Nak;
        r.status = ip::status::kInvalidSelection;
        return ip::EncodeMessage(r);
    }

    bool Expired(const Session& s, Clock::time_point now) const {
        const auto limit = milliseconds(s.initiated ? s.inactivityMs : options.handshakeMs);
        return now - s.last > limit;
    }

    Clock::time_point NextExpiry() const {
        auto next = Clock::now() + seconds(1);
        auto consider = [&](const Session& s) {
            const auto at = s.last + milliseconds(s.initiated ? s.inactivityMs : options.handshakeMs) + milliseconds(1);
            if (at < next) next = at;
        };
        for (const auto& t : tcp) consider(*t);
        for (const auto& [k, s] : udpSessions) consider(s);
        return next;
    }

    void ServeTcp(TcpSession& s, bool& drop) {
        std::uint8_t buf[4096];
        const ssize_t n = ::recv(s.fd.get(), buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) {
            drop = true;  // the client went away
            return;
        }
        s.last = Clock::now();
        s.pending.insert(s.pending.end(), buf, buf + n);
        while (s.pending.size() >= ip::kHeaderSize && !drop) {
            ip::Header h;
            try {
                h = ip::DecodeHeader(s.pending);
            } catch (const Error&) {
                drop = true;  // not HART-IP: no way to find the next message
                return;
            }
            if (s.pending.size() < h.byteCount) return;
            const Bytes body(s.pending.begin() + ip::kHeaderSize, s.pending.begin() + h.byteCount);
            s.pending.erase(s.pending.begin(), s.pending.begin() + h.byteCount);
            bool close = false;
            auto out = Answer(s, h, body, close);
            // The count is current before the client hears the answer.
            *published = SessionCount() - (close && s.initiated ? 1 : 0);
            if (out) {
                if (!net::WriteAll(s.fd.get(), *out)) close = true;
            }
            if (close) drop = true;
        }
    }

    void ServeUdp() {
        std::uint8_t buf[4096];
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const ssize_t n = ::recvfrom(udp.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &len);
        if (n < static_cast<ssize_t>(ip::kHeaderSize)) return;
        ip::Header h;
        try {
            h = ip::DecodeHeader(std::span(buf, static_cast<std::size_t>(n)));
        } catch (const Error&) {
            return;
        }
        if (h.byteCount > n) return;
        const auto key = std::pair{peer.sin_addr.s_addr, peer.sin_port};
        auto it = udpSessions.find(key);
        Session fresh;
        Session& s = it != udpSessions.end() ? it->second : fresh;
        s.last = Clock::now();
        bool close = false;
        auto out = Answer(s, h, std::span(buf + ip::kHeaderSize, h.byteCount - ip::kHeaderSize), close);
        if (it == udpSessions.end() && s.initiated && !close) udpSessions.emplace(key, s);
        if (close && it != udpSessions.end()) udpSessions.erase(it);
        *published = SessionCount();
        if (out) {
            ::sendto(udp.get(), out->data(), out->size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
        }
    }

    void ServePty() {
        std::uint8_t buf[512];
        const ssize_t n = ::read(ptyMaster.get(), buf, sizeof buf);
        if (n <= 0) return;
        std::vector<Decoded> got;
        ptyDecoder.Feed(std::span(buf, static_cast<std::size_t>(n)), got);
        for (const auto& d : got) {
            if (!d.ok() || d.frame.type != FrameType::Stx) continue;  // a master ignores bad frames
            if (auto reply = handler(d.frame)) net::WriteAll(ptyMaster.get(), Encode(*reply, options.responsePreambles));
        }
    }
};

namespace {
void NonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }
}  // namespace

Server::Server(ServerOptions options, FrameHandler handler) : impl_(new Impl{}) {
    impl_->options = options;
    impl_->published = &sessions_;
    impl_->handler = std::move(handler);
    try {
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw Error(Errno("pipe"));
        const sockaddr_in addr = net::Resolve(options.bindAddress, options.port);
        impl_->listener = net::Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        int one = 1;
        ::setsockopt(impl_->listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(impl_->listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            throw Error(Errno("cannot bind TCP " + net::ToString(addr)));
        }
        if (::listen(impl_->listener.get(), 16) != 0) throw Error(Errno("listen"));
        sockaddr_in bound{};
        socklen_t len = sizeof bound;
        ::getsockname(impl_->listener.get(), reinterpret_cast<sockaddr*>(&bound), &len);
        port_ = ntohs(bound.sin_port);
        // UDP on the same port number.
        impl_->udp = net::Fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        bound.sin_addr = addr.sin_addr;
        if (::bind(impl_->udp.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
            throw Error(Errno("cannot bind UDP " + net::ToString(bound)));
        }
        if (options.serial) {
            impl_->ptyMaster = net::Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
            if (!impl_->ptyMaster || ::grantpt(impl_->ptyMaster.get()) != 0 || ::unlockpt(impl_->ptyMaster.get()) != 0) {
                throw Error(Errno("cannot open a pseudo-terminal"));
            }
            char name[256] = {};
            if (::ptsname_r(impl_->ptyMaster.get(), name, sizeof name) != 0) throw Error(Errno("ptsname"));
            serialPath_ = name;
            // Holding the other end open keeps the terminal alive between hosts; raw mode
            // from the start so that nothing is echoed or edited.
            impl_->ptySlave = net::Fd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
            if (!impl_->ptySlave) throw Error(Errno(std::string("cannot open ") + name));
            termios t{};
            ::tcgetattr(impl_->ptySlave.get(), &t);
            ::cfmakeraw(&t);
            ::tcsetattr(impl_->ptySlave.get(), TCSANOW, &t);
            NonBlocking(impl_->ptyMaster.get());
        }
    } catch (...) {
        for (int fd : wake_) if (fd >= 0) ::close(fd);
        delete impl_;
        throw;
    }
}

Server::~Server() {
    delete impl_;
    for (int fd : wake_) if (fd >= 0) ::close(fd);
}

void Server::Stop() {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
}

void Server::Run() {
    Impl& im = *impl_;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({wake_[0], POLLIN, 0});
        fds.push_back({im.listener.get(), POLLIN, 0});
        fds.push_back({im.udp.get(), POLLIN, 0});
        fds.push_back({im.ptyMaster ? im.ptyMaster.get() : -1, POLLIN, 0});
        const std::size_t first = fds.size();
        for (const auto& s : im.tcp) fds.push_back({s->fd.get(), POLLIN, 0});
        const auto wait = duration_cast<milliseconds>(im.NextExpiry() - Clock::now()).count();
        const int rc = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0)));
        if (rc < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int c = ::accept4(im.listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c >= 0) {
                int one = 1;
                ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                auto s = std::make_unique<Impl::TcpSession>();
                s->fd = net::Fd(c);
                s->last = Clock::now();
                im.tcp.push_back(std::move(s));
            }
        }
        if (fds[2].revents & POLLIN) im.ServeUdp();
        if (fds[3].revents & POLLIN) im.ServePty();
        std::vector<bool> drop(im.tcp.size(), false);
        for (std::size_t i = first; i < fds.size(); ++i) {
            if (fds[i].revents) {
                bool d = false;
                im.ServeTcp(*im.tcp[i - first], d);
                drop[i - first] = d;
            }
        }
        const auto now = Clock::now();
        for (std::size_t i = im.tcp.size(); i-- > 0;) {
            if (drop[i] || im.Expired(*im.tcp[i], now)) im.tcp.erase(im.tcp.begin() + static_cast<std::ptrdiff_t>(i));
        }
        for (auto it = im.udpSessions.begin(); it != im.udpSessions.end();) {
            it = im.Expired(it->second, now) ? im.udpSessions.erase(it) : std::next(it);
        }
        sessions_ = im.SessionCount();
    }
    im.tcp.clear();
    im.udpSessions.clear();
    sessions_ = 0;
    char buf[16];
    while (::read(wake_[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace hart
