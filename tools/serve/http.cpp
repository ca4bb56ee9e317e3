// ddhost serve: the description as a web application for one device, online (HART-IP or
// a serial line) or offline (a configuration file). The HTTP set-up (http.h): options,
// security (address, token, sessions, CSRF and Origin checks), the page's static files
// and listening until SIGINT or SIGTERM; the JSON routes over DeviceHost and the event
// stream are routes.cpp's.
#include "tools/serve/http.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include <fmt/core.h>

#include "tools/serve/device_host.h"
#include "tools/serve/http_error.h"
#include "tools/serve/routes.h"
#include "tools/serve/shared.h"

namespace ddhost::serve {
namespace {

namespace fs = std::filesystem;

// tcp, set by --tcp, is not read by Serve; an empty token means no token check, and listen
// defaults to loopback port 8094.
struct ServeOptions {
    DeviceOptions device;
    bool tcp = false;
    std::string listen = "127.0.0.1:8094";
    std::string token;
    std::string web;
    std::string chartJs = "/usr/share/javascript/chart.js/chart.min.js";
};

// The largest request body the server accepts, for every route: 1 MiB.
constexpr std::size_t kMaxBody = 1024 * 1024;   // a configuration file: some 50 KB
constexpr std::size_t kMaxSessions = 256;       // pages' sessions held at once
// A session unused for longer than this is treated as absent and replaced by a new one.
constexpr auto kSessionIdle = std::chrono::hours(12);

// Each byte is drawn from random_device on its own and written as two hex digits, so 16 bytes give
// 32 characters.
std::string RandomHex(std::size_t bytes) {
    std::random_device random;  // the kernel's random source
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) out += fmt::format("{:02x}", random() & 0xFF);
    return out;
}

// Compares secrets in a time that does not depend on where they differ.
bool SameSecret(const std::string& a, const std::string& b) {
    // Strings of different length return at once, so timing can reveal only the length; for equal
    // lengths every byte difference is ORed in, without an early exit.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Splits the header at ';', drops leading spaces and returns the value of the first pair whose
// name matches; for "a=1; ddsession=ff" and "ddsession" it returns "ff". Returns empty when the
// cookie is absent.
std::string Cookie(const httplib::Request& req, const std::string& name) {
    const std::string header = req.get_header_value("Cookie");
    std::size_t at = 0;
    while (at < header.size()) {
        const auto end = header.find(';', at);
        std::string part = header.substr(at, end == std::string::npos ? std::string::npos : end - at);
        part.erase(0, part.find_first_not_of(' '));
        // A prefix test that includes the '=', so a cookie named "ddsessionX" does not match
        // "ddsession".
        if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return {};
}

}  // namespace

// ---- the pages' sessions ----

std::pair<std::string, WebSession> Sessions::Get(const httplib::Request& req, bool create) {
    std::lock_guard lock(mutex_);
    const std::string id = Cookie(req, "ddsession");
    const auto now = Clock::now();
    // A known session still within the idle limit gets its last use updated and is returned as a
    // copy; an expired one stays in the map until it is evicted as the oldest.
    if (auto it = sessions_.find(id); !id.empty() && it != sessions_.end() && now - it->second.seen < kSessionIdle) {
        it->second.seen = now;
        return {id, it->second};
    }
    // Without create the caller gets an empty id, which CheckedPost refuses as no session.
    if (!create) return {};
    // When full, the least recently seen session is dropped by a linear scan over at most 256
    // entries.
    if (sessions_.size() >= kMaxSessions) {
        auto oldest = sessions_.begin();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            if (it->second.seen < oldest->second.seen) oldest = it;
        }
        sessions_.erase(oldest);
    }
    // The new id and the session's CSRF token are drawn separately, so the cookie's value does not
    // reveal the token; a stale id from the cookie is never reused.
    const std::string fresh = RandomHex(16);
    WebSession s{RandomHex(16), {}, now};
    sessions_[fresh] = s;
    return {fresh, s};
}

void Sessions::SetAccessCode(const std::string& id, std::string code) {
    std::lock_guard lock(mutex_);
    // An id that is no longer held is ignored.
    if (auto it = sessions_.find(id); it != sessions_.end()) it->second.accessCode = std::move(code);
}

std::pair<std::string, WebSession> CheckedPost(const httplib::Request& req, Sessions& sessions) {
    const std::string hostHeader = req.get_header_value("Host");
    const std::string origin = req.get_header_value("Origin");
    if (origin.empty() || origin != "http://" + hostHeader) {
        throw HttpError(403, "refused: the request does not come from this server's page (Origin)");
    }
    // A POST never creates a session; it needs one the page got earlier.
    auto [id, session] = sessions.Get(req, false);
    if (id.empty()) throw HttpError(403, "refused: no session; reload the page");
    // A missing header reads as an empty string, and its length differs from the 32-character
    // token, so it fails.
    if (!SameSecret(req.get_header_value("X-CSRF-Token"), session.csrf)) {
        throw HttpError(403, "refused: the request carries no valid CSRF token; reload the page");
    }
    return std::make_pair(id, session);
}

namespace {

// ---- the page's files ----

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Empty stands for unreadable; callers treat an empty file the same way.
    if (!in) return {};
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The page's files, read once at start.
struct Assets {
    std::map<std::string, std::pair<std::string, std::string>> files;  // path -> (content type, body)
};

Assets LoadAssets(const ServeOptions& o) {
    std::vector<fs::path> candidates;
    // With --web only that directory is tried; otherwise the one next to the executable comes
    // first, then the installed one. The first that holds index.html wins.
    if (!o.web.empty()) {
        candidates.push_back(o.web);
    } else {
        candidates.push_back(fs::path(ExecutableDir()) / "ddhost-web");
        candidates.push_back(fs::path(ExecutableDir()) / DDHOST_WEB_FROM_EXE);  // installed
    }
    fs::path dir;
    for (const auto& c : candidates) {
        if (fs::exists(c / "index.html")) {
            dir = c;
            break;
        }
    }
    if (dir.empty()) throw UserError("the page's files (index.html) are not in " + candidates.front().string() + "; give --web DIR");
    Assets a;
    const std::pair<const char*, const char*> files[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"app.js", "text/javascript; charset=utf-8"},
        {"app.css", "text/css; charset=utf-8"},
        {"texts.js", "text/javascript; charset=utf-8"},
    };
    for (const auto& [name, type] : files) {
        std::string body = ReadWhole(dir / name);
        if (body.empty()) throw UserError("cannot read the page's file " + (dir / name).string());
        // index.html is served at "/", and the others at their own names, such as "/app.js".
        a.files[std::string("/") + (std::string(name) == "index.html" ? "" : name)] = {type, std::move(body)};
    }
    std::string chart = ReadWhole(o.chartJs);
    // A missing chart file is not fatal: a script that leaves window.Chart undefined is served at
    // the same path instead.
    if (chart.empty()) {
        std::fprintf(stderr, "ddhost serve: %s is missing (Debian package libjs-chart.js): the trend has no chart\n",
                     o.chartJs.c_str());
        chart = "window.Chart = undefined;\n";
    }
    a.files["/lib/chart.min.js"] = {"text/javascript; charset=utf-8", std::move(chart)};
    return a;
}

std::pair<std::string, int> SplitListen(const std::string& listen) {
    // Splits at the last colon, so "[::1]:8094" gives host "::1" and port 8094; ":8094" (colon at
    // 0) is refused.
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0) throw UserError("--listen " + listen + ": expected HOST:PORT");
    std::string host = listen.substr(0, colon);
    // Brackets are removed only when both are present around something.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    int port = -1;
    try {
        std::size_t used = 0;
        port = std::stoi(listen.substr(colon + 1), &used);
        // The whole rest must be digits that stoi consumed: "8094x" gives -1 and is refused, and
        // "-1" is refused by the range check.
        if (used != listen.size() - colon - 1) port = -1;
    } catch (const std::exception&) {
    }
    if (port < 0 || port > 65535) throw UserError("--listen " + listen + ": the port must be 0 to 65535");
    return {host, port};
}

// A plain text comparison: only these three spellings count as loopback.
bool IsLoopback(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "::1"; }

}  // namespace

std::set<std::string> AllowedHosts(const std::string& host, int port) {
    std::set<std::string> allowed;
    // For a listener beyond loopback the set stays empty, and the pre-routing handler then skips
    // the Host check.
    if (!IsLoopback(host)) return allowed;
    for (const char* h : {"127.0.0.1", "localhost", "[::1]"}) {
        allowed.insert(fmt::format("{}:{}", h, port));
        // A browser leaves out the port that http takes when none is given.
        if (port == 80) allowed.insert(h);
    }
    return allowed;
}

namespace {

// ---- serving ----

void Serve(ServeOptions o) {
    // Each non-empty source counts as 1, so exactly one of the three must be given; CLI11's
    // excludes alone would also let none through.
    const int links = !o.device.link.hartIp.empty() + !o.device.link.serial.empty() + !o.device.offlineFile.empty();
    if (links != 1) {
        throw UserError("give the device: --hart-ip HOST[:PORT], --serial PATH, or --offline FILE (a configuration file)");
    }
    // Written as !(x > 0) so a NaN interval is refused too.
    if (!(o.device.interval > 0)) throw UserError("--interval must be above 0");
    auto [host, port] = SplitListen(o.listen);
    // A listener beyond loopback must have a token.
    if (!IsLoopback(host) && o.token.empty()) {
        throw UserError("--listen " + o.listen +
                        " reaches beyond this computer: give --token TOKEN (or --token auto) so that only those "
                        "who have it can use the page");
    }
    // "auto" becomes 32 hex characters, so it passes the length check below.
    if (o.token == "auto") o.token = RandomHex(16);
    if (!o.token.empty() && o.token.size() < 8) throw UserError("--token: use at least 8 characters (or auto)");
    // The page's files are loaded before the device is started, so missing files fail before any
    // link is opened.
    const Assets assets = LoadAssets(o);

    // SIGINT and SIGTERM end the server through the thread that waits for them; every
    // other thread (started below) inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before any thread starts (the worker, the server's pool, the stopper), so every
    // thread inherits the mask and the two signals arrive only through sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);  // a page that goes away mid-answer is not a reason to die

    // Blocks until the worker has started; a session that cannot be activated ends Serve with its
    // UserError here.
    DeviceHost device(o.device);
    Sessions sessions;
    std::atomic<int> streams{0};

    httplib::Server server;
    // The pool is sized for the most event streams plus 16, so long-lived streams do not hold
    // every thread.
    server.new_task_queue = [] { return new httplib::ThreadPool(kMaxEventStreams + 16); };
    server.set_payload_max_length(kMaxBody);
    server.set_keep_alive_timeout(2);
    server.set_read_timeout(10);
    server.set_write_timeout(10);

    int actualPort = port;
    // Port 0 lets bind_to_any_port choose a port and return it; any failure leaves actualPort at
    // or below 0.
    if (port == 0) {
        actualPort = server.bind_to_any_port(host);
    } else if (!server.bind_to_port(host, port)) {
        actualPort = -1;
    }
    if (actualPort <= 0) throw UserError("cannot listen on " + o.listen + " (in use, or not an address of this computer)");

    // An IPv6 host goes in brackets in the printed URL.
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    // Uses the bound port, so with port 0 the allowed Host values carry the port that was really
    // chosen.
    const std::set<std::string> allowedHosts = AllowedHosts(host, actualPort);

    server.set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy",
         "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
         "frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
    });

    // Every request: the Host it names (against pages of other sites that rename
    // themselves to this address), then the token.
    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        // Only loopback listeners check Host, and they answer 421 for any name outside the set.
        if (!allowedHosts.empty() && !allowedHosts.count(req.get_header_value("Host"))) {
            SendError(res, 421, "this server answers requests for 127.0.0.1 and localhost only");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!o.token.empty()) {
            // The token is looked for in the query parameter first, then the ddtoken cookie, then
            // an "Authorization: Bearer" header.
            std::string given = req.has_param("token") ? req.get_param_value("token") : Cookie(req, "ddtoken");
            const std::string auth = req.get_header_value("Authorization");
            if (given.empty() && auth.rfind("Bearer ", 0) == 0) given = auth.substr(7);
            if (!SameSecret(given, o.token)) {
                SendError(res, 401, "this server needs its token: open the URL it printed (with ?token=...)");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (req.has_param("token")) {
                // After a correct query token the browser keeps it as an HttpOnly cookie, so the
                // page's later requests carry it without the URL.
                res.set_header("Set-Cookie", "ddtoken=" + o.token + "; Path=/; HttpOnly; SameSite=Strict");
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // The page's files.
    for (const auto& [path, file] : assets.files) {
        // The path is captured by value because the loop's binding changes; assets outlives the
        // server, which stops before Serve returns.
        server.Get(path, [&assets, path = path](const httplib::Request&, httplib::Response& res) {
            const auto& [type, body] = assets.files.at(path);
            res.set_header("Cache-Control", "no-cache");
            res.set_content(body, type);
        });
    }

    // The routes over the device (routes.cpp), and the answers for every failure.
    RouteContext context{device, sessions, streams};
    AddRoutes(server, context);

    std::string url = fmt::format("http://{}:{}/", shownHost, actualPort);
    // The printed URL carries the token, and stdout is flushed so a reader on a pipe sees it at
    // once.
    if (!o.token.empty()) url += "?token=" + o.token;
    std::printf("serving: %s\n", url.c_str());
    std::fflush(stdout);

    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        // The event streams end first: their threads are then free for the server to join.
        device.broadcast().Close();
        // Closing the broadcast first lets every stream waiting in Next return, so stop can join
        // the pool's threads.
        server.stop();
    });
    server.listen_after_bind();
    // Ends the waiting thread when the server stopped by itself.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    // Closes the streams when the server ended by itself; a second Close only sets the flag again.
    device.broadcast().Close();
}

}  // namespace
}  // namespace ddhost::serve

namespace ddhost {

using serve::ServeOptions;

void AddServeCommand(CLI::App& app) {
    // The options live behind a shared_ptr because the callback runs after parsing, long after
    // this function has returned.
    auto o = std::make_shared<ServeOptions>();
    CLI::App* serve = app.add_subcommand("serve", kServeSummary);
    serve->description(kServeDescription);
    auto* ip = serve->add_option("--hart-ip", o->device.link.hartIp, "HART-IP server HOST[:PORT] (port 5094 by default)")
                   ->type_name("HOST[:PORT]");
    auto* serial = serve->add_option("--serial", o->device.link.serial, "Serial line (tty path), 1200 baud 8O1, raw")
                       ->type_name("PATH");
    auto* offline = serve->add_option("--offline", o->device.offlineFile,
                                      "No device: the values of this configuration file (a JSON object of values, or a "
                                      "file with a \"values\" object); writes change only the page's values")
                        ->type_name("FILE");
    // --hart-ip, --serial and --offline exclude one another; Serve checks that exactly one is
    // given.
    ip->excludes(serial);
    offline->excludes(ip);
    offline->excludes(serial);
    serve->add_option("--address", o->device.address, "Polling address of the device for command 0 (0..63)")
        ->capture_default_str()
        ->check(CLI::Range(0, 63));
    auto* udp = serve->add_flag("--udp", o->device.link.udp, "HART-IP over UDP");
    auto* tcp = serve->add_flag("--tcp", o->tcp, "HART-IP over TCP (the default)");
    udp->excludes(tcp);
    serve->add_option("--timeout", o->device.link.timeoutMs, "Milliseconds to wait for each reply")
        ->capture_default_str()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(CLI::Range(1, 600000));
    serve->add_option("--retries", o->device.link.retries, "Further attempts after a reply timed out")
        ->capture_default_str()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(CLI::Range(0, 10));
    serve->add_option("--listen", o->listen, "HOST:PORT to serve on (port 0: a free one)")->capture_default_str();
    serve->add_option("--token", o->token,
                      "Every request must carry this token (the printed URL does); \"auto\" makes one. Needed for "
                      "an address other than 127.0.0.1")
        ->type_name("TOKEN|auto");
    serve->add_option("--interval", o->device.interval,
                      "Seconds between the starts of two poll rounds (a slower link polls as fast as it can)")
        ->capture_default_str();
    serve->add_flag("--force", o->device.force, "Go on with a device the description is not made for");
    auto* history = serve->add_option("--history", o->device.history,
                                      "The history store for the page's writes, uploads, downloads and method runs "
                                      "(default: $XDG_DATA_HOME/ddhost/history.sqlite)")
                        ->type_name("PATH");
    // --no-history cannot be combined with --history.
    serve->add_flag("--no-history", o->device.noHistory, "Keep no history")->excludes(history);
    serve->add_option("--web", o->web, "The page's files (default: ddhost-web next to ddhost, or the installed ones)")->type_name("DIR");
    serve->add_option("--chart-js", o->chartJs, "Chart.js, served to the page for the trend")->capture_default_str();
    // The command's work runs in Serve, which returns only once the server has stopped.
    serve->callback([o] { serve::Serve(*o); });
}

}  // namespace ddhost
