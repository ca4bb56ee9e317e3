#pragma once
// The web host's HTTP set-up (Debian's cpp-httplib), around the routes (routes.h): the
// options of `ddhost serve`, the address it listens on and the Host it answers for, the
// token every request must carry when one is set, the pages' sessions with their CSRF
// tokens and the checks a request that changes something passes, and the page's files.
#include <CLI/CLI.hpp>
#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace ddhost::serve {

using Clock = std::chrono::steady_clock;

inline constexpr int kMaxEventStreams = 32;  // pages receiving live values at once

// A page's session: its CSRF token and the service access code, if the user gave one.
// Held in memory only, for as long as the server runs (or the session is idle).
struct WebSession {
    std::string csrf;
    std::string accessCode;
    Clock::time_point seen;
};

// The pages' sessions: a bounded table (the oldest goes when it is full), a session
// idle for 12 hours is forgotten.
class Sessions {
public:
    // The session of the request's cookie (its id and state), or with `create` a new one
    // when it has none; an empty id without `create`.
    std::pair<std::string, WebSession> Get(const httplib::Request& req, bool create);
    void SetAccessCode(const std::string& id, std::string code);

private:
    std::mutex mutex_;
    std::map<std::string, WebSession> sessions_;
};

// A request that changes something: a POST from this server's own page, in a session
// the page opened, carrying the session's CSRF token. Its session (id and state);
// HttpError 403 otherwise.
std::pair<std::string, WebSession> CheckedPost(const httplib::Request& req, Sessions& sessions);

// The Host headers a server listening on `host`:`port` answers: for a loopback address,
// 127.0.0.1, localhost and [::1] with the port (and without it on port 80, the port of
// http, which a browser leaves out); empty (any Host) for other addresses, which need the
// token instead.
std::set<std::string> AllowedHosts(const std::string& host, int port);

}  // namespace ddhost::serve

namespace ddhost {
// The serve sub-command (options, checks, the server run until SIGINT or SIGTERM).
void AddServeCommand(CLI::App& app);
}  // namespace ddhost
