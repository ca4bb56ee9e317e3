// The web host's routes (routes.h): the table, one line per route, the handlers, and the
// answers for failures. A handler reads the request, asks DeviceHost (or the dialog, or
// the sessions) and answers JSON; it refuses by throwing HttpError, which the server's
// exception handler, set here, turns into the answer.
#include "tools/serve/routes.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <set>

#include "tools/serve/broadcast.h"
#include "tools/serve/shared.h"
#include "tools/session/json_input.h"

namespace ddhost::serve {

void SendJson(httplib::Response& res, const json& body, int status) {
    res.status = status;
    // Every JSON answer is marked no-store, so a page never reuses a stale state or value.
    res.set_header("Cache-Control", "no-store");
    // Invalid UTF-8 in the body is replaced rather than raising an exception while answering.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

void SendError(httplib::Response& res, int status, const std::string& message) {
    SendJson(res, json{{"error", message}}, status);
}

namespace {

// ---- reading the request ----

Language LanguageOf(const httplib::Request& req) {
    // With no `lang` parameter, English is used; an unknown code is refused with 400 instead of
    // falling back.
    const std::string code = req.has_param("lang") ? req.get_param_value("lang") : "en";
    auto language = ParseLanguage(code);
    if (!language) throw HttpError(400, "unknown language \"" + code + "\": use en, fr, de or ja");
    return *language;
}

std::string Param(const httplib::Request& req, const char* name) {
    if (!req.has_param(name)) throw HttpError(400, std::string("the parameter \"") + name + "\" is missing");
    return req.get_param_value(name);
}

json Body(const httplib::Request& req) {
    json body;
    try {
        // A parse failure of the body becomes a 400 carrying the reader's message.
        body = ddsession::ReadJson<json>(req.body, "the request body");
    } catch (const ddsession::JsonInputError& e) {
        throw HttpError(400, e.what());
    }
    // Arrays and scalars are refused, so the handlers can look members up by name.
    if (!body.is_object()) throw HttpError(400, "the request body must be a JSON object");
    return body;
}

std::string StringMember(const json& body, const char* name) {
    if (!body.contains(name)) throw HttpError(400, std::string("\"") + name + "\" is missing");
    const json& v = body[name];
    if (v.is_string()) return v.get<std::string>();
    // A number is taken as its JSON text, e.g. 12.5 becomes "12.5", so text and number reach the
    // device alike. Booleans, null, arrays and objects are refused.
    if (v.is_number()) return v.dump();
    throw HttpError(400, std::string("\"") + name + "\" must be a text or a number");
}

// ---- the handlers ----

// The page's session of a POST, checked (CheckedPost); empty for a GET.
struct Caller {
    std::string id;
    WebSession session;
};

using Handler = void (*)(const httplib::Request& req, httplib::Response& res, RouteContext& c, const Caller& caller);

// A new page: its session (a cookie) and the session's CSRF token.
void GetSession(const httplib::Request& req, httplib::Response& res, RouteContext& c, const Caller&) {
    // `create` is true, so a page without a cookie (or with an unknown one) gets a new session
    // here.
    auto [id, session] = c.sessions.Get(req, true);
    // HttpOnly keeps the id from the page's scripts, and SameSite=Strict keeps the browser from
    // sending it on requests started by other sites.
    res.set_header("Set-Cookie", "ddsession=" + id + "; Path=/; HttpOnly; SameSite=Strict");
    // Only whether an access code is held goes back to the page, never the code itself.
    SendJson(res, json{{"csrf", session.csrf}, {"accessCodeHeld", !session.accessCode.empty()}});
}

void GetInfo(const httplib::Request& req, httplib::Response& res, RouteContext& c, const Caller&) {
    SendJson(res, c.device.Info(LanguageOf(req)));
}

void GetDevice(const httplib::Request& req, httplib::Response& res, RouteContext& c, const Caller&) {
    SendJson(res, c.device.Device(LanguageOf(req)));
}

void GetMenu(const httplib::Request& req, httplib::Response& res, RouteContext& c, const Caller&) {
    const Language language = LanguageOf(req);
    SendJson(res, c.device.Menu(Param(req, "name"), language));
}

void GetTrend(const httplib::Request& req, httplib::Response& res, RouteContext& c, const Caller&) {
    SendJson(res, c.device.Trend(LanguageOf(req)));
}

void GetMethod(const httplib::Request&, httplib::Response& res, RouteContext& c, const Caller&) {
    SendJson(res, c.device.dialog().State());
}

void GetStats(const httplib::Request&, httplib::Response& res, RouteContext& c, const Caller&) {
    // `pages` is the number of event streams open now.
    SendJson(res, json{{"rounds", c.device.rounds()}, {"exchanges", c.device.exchanges()}, {"pages", c.streams.load()}});
}

// The service access code, held in the page's session for its writes and downloads.
void PostAccess(const httplib::Request& req, httplib::Response& res, RouteContext& c, const Caller& caller) {
    const json body = Body(req);
    const std::string code = StringMember(body, "code");
    // An empty code is accepted and clears the held one. "1234" passes; "123456789" (nine digits)
    // and "12a" get 400.
    if (!code.empty() && (code.size() > 8 || code.find_first_not_of("0123456789") != std::string::npos)) {
        throw HttpError(400, "the service access code is a number of up to 8 digits");
    }
    // `caller.id` comes from `CheckedPost`, so the code lands in the session that passed the CSRF
    // check.
    c.sessions.SetAccessCode(caller.id, code);
    SendJson(res, json{{"accessCodeHeld", !code.empty()}});
}

void PostWrite(const httplib::Request& req, httplib::Response& res, RouteContext& c, const Caller& caller) {
    const json body = Body(req);
    const std::string name = StringMember(body, "name");
    const std::string value = StringMember(body, "value");
    // The access code is taken from the caller's session, not from the body.
    SendJson(res, c.device.Write(name, value, caller.session.accessCode));
}

void PostUpload(const httplib::Request&, httplib::Response& res, RouteContext& c, const Caller&) {
    SendJson(res, c.device.Upload());
}

void PostCompare(const httplib::Request& req, httplib::Response& res, RouteContext& c, const Caller&) {
    const json body = Body(req);
    SendJson(res, c.device.Compare(StringMember(body, "file")));
}

void PostDownload(const httplib::Request& req, httplib::Response& res, RouteContext& c, const Caller& caller) {
    const json body = Body(req);
    // Without `dryRun` the download is a dry run; only an explicit false asks for the real one.
    const bool dryRun = body.value("dryRun", true);
    SendJson(res, c.device.Download(StringMember(body, "file"), dryRun, caller.session.accessCode));
}

void GetHistory(const httplib::Request& req, httplib::Response& res, RouteContext& c, const Caller&) {
    const std::string kind = req.has_param("kind") ? req.get_param_value("kind") : "";
    // An absent `kind` is the empty text, which the set admits.
    static const std::set<std::string> kinds = {"", "upload", "write", "download", "method", "sample"};
    if (!kinds.count(kind)) throw HttpError(400, "unknown kind \"" + kind + "\": upload, write, download, method or sample");
    // `since` is passed on as text, empty when absent.
    SendJson(res, c.device.History(kind, req.has_param("since") ? req.get_param_value("since") : ""));
}

void PostMethodStart(const httplib::Request& req, httplib::Response& res, RouteContext& c, const Caller&) {
    const json body = Body(req);
    // A POST carries its language in the body rather than as a parameter; absent means English.
    const std::string lang = body.contains("lang") ? StringMember(body, "lang") : "en";
    auto language = ParseLanguage(lang);
    if (!language) throw HttpError(400, "unknown language \"" + lang + "\": use en, fr, de or ja");
    c.device.StartMethod(StringMember(body, "name"), *language);
    // The answer is the dialog's state just after the start.
    SendJson(res, c.device.dialog().State());
}

void PostMethodAnswer(const httplib::Request& req, httplib::Response& res, RouteContext& c, const Caller&) {
    const json body = Body(req);
    // `seq` must be a non-negative JSON integer: -1, 2.5 or "3" get 400.
    if (!body.contains("seq") || !body["seq"].is_number_unsigned()) throw HttpError(400, "\"seq\" (the prompt's number) is missing");
    // The whole body, `seq` included, becomes the answer the worker's `Ask` returns.
    c.device.dialog().Answer(body["seq"].get<std::uint64_t>(), body);
    SendJson(res, json{{"taken", true}});
}

void PostMethodAbort(const httplib::Request&, httplib::Response& res, RouteContext& c, const Caller&) {
    c.device.dialog().Abort();
    SendJson(res, json{{"aborting", true}});
}

// Live values: Server-Sent Events. Each page holds one stream; the poller's newest
// round and the method dialog's newest state are sent as they come, a comment every
// 15 s keeps the connection alive.
void GetEvents(const httplib::Request& req, httplib::Response& res, RouteContext& c, const Caller&) {
    // The counter is raised before the check, so two requests racing for the last slot cannot both
    // pass. The 33rd stream is undone and gets 503.
    if (++c.streams > kMaxEventStreams) {
        --c.streams;
        throw HttpError(503, "too many pages receive live values; close some");
    }
    std::string menu = req.has_param("menu") ? req.get_param_value("menu") : "";
    // An overlong menu name is dropped rather than refused: the stream still runs, watching no
    // menu.
    if (menu.size() > 100) menu.clear();
    // Each `Watch` here is matched by the `Unwatch` in the done callback below.
    if (!menu.empty()) c.device.Watch(menu);
    struct Stream {
        // One counter per broadcast kind, starting at zero, passed to `Next` on each call of the
        // provider.
        std::uint64_t seen[Broadcast::kKinds] = {};
    };
    // Held by a shared pointer so every copy of the provider shares one set of counters across
    // calls, after this handler has returned.
    auto stream = std::make_shared<Stream>();
    res.set_header("Cache-Control", "no-store");
    // Asks a proxy in front of the server not to buffer the stream.
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [&device = c.device, stream](std::size_t, httplib::DataSink& sink) {
            // Returning false ends the stream once the broadcast is closed, e.g. on shutdown.
            if (device.broadcast().closed()) return false;
            // Waits up to 15 s for something newer than `seen`.
            auto events = device.broadcast().Next(stream->seen, std::chrono::seconds(15));
            std::string chunk;
            for (const auto& [kind, data] : events) {
                // Kinds other than values are sent as method events.
                chunk += kind == Broadcast::kValues ? "event: values\ndata: " : "event: method\ndata: ";
                chunk += *data;
                chunk += "\n\n";
            }
            // A comment line when nothing came in 15 s, so the connection stays open.
            if (chunk.empty()) chunk = ": alive\n\n";
            // A failed write (the page went away) returns false and ends the stream.
            return sink.write(chunk.data(), chunk.size());
        },
        [&device = c.device, &streams = c.streams, menu](bool) {
            if (!menu.empty()) device.Unwatch(menu);
            --streams;
        });
}

// ---- the table ----

enum Method { kGet, kPost };

struct Route {
    Method method;
    const char* path;
    Handler handler;
};

// Every route, in the order the server tries them.
constexpr Route kRoutes[] = {
    {kGet,  "/api/session",         GetSession},
    {kGet,  "/api/info",            GetInfo},
    {kGet,  "/api/device",          GetDevice},
    {kGet,  "/api/menu",            GetMenu},
    {kGet,  "/api/trend",           GetTrend},
    {kGet,  "/api/method",          GetMethod},
    {kGet,  "/api/stats",           GetStats},
    {kPost, "/api/access",          PostAccess},
    {kPost, "/api/write",           PostWrite},
    {kPost, "/api/config/upload",   PostUpload},
    {kPost, "/api/config/compare",  PostCompare},
    {kPost, "/api/config/download", PostDownload},
    {kGet,  "/api/history",         GetHistory},
    {kPost, "/api/method/start",    PostMethodStart},
    {kPost, "/api/method/answer",   PostMethodAnswer},
    {kPost, "/api/method/abort",    PostMethodAbort},
    {kGet,  "/api/events",          GetEvents},
};

// ---- failures ----

// The one place where a failure becomes the page's answer: a handler's HttpError (or
// CheckedPost's) its status and message, anything else 500.
void AnswerFailure(httplib::Response& res, std::exception_ptr failure) {
    try {
        // Rethrown so the catch clauses can sort the failure by type.
        std::rethrow_exception(failure);
    } catch (const HttpError& e) {
        SendError(res, e.status, e.what());
    } catch (const std::exception& e) {
        SendError(res, 500, e.what());
    } catch (...) {
        SendError(res, 500, "an unknown failure");
    }
}

}  // namespace

void AddRoutes(httplib::Server& server, RouteContext& context) {
    // The server's own errors, which no handler answered.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // A body already set means a handler's answer (its `SendError` included) stands.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        // Statuses other than 404, 413 and 400 get the general message.
        SendError(res, res.status,
                  res.status == 404   ? "no such page"
                  : res.status == 413 ? "the request is too large"
                  : res.status == 400 ? "a malformed request"
                                      : "the request failed");
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        AnswerFailure(res, ep);
    });
    for (const Route& route : kRoutes) {
        // The handler pointer is copied into the lambda, which outlives the loop.
        const Handler handler = route.handler;
        if (route.method == kGet) {
            server.Get(route.path, [&context, handler](const httplib::Request& req, httplib::Response& res) {
                // A GET runs without `CheckedPost`; its `Caller` is empty.
                handler(req, res, context, Caller{});
            });
        } else {
            server.Post(route.path, [&context, handler](const httplib::Request& req, httplib::Response& res) {
                // `CheckedPost` throws 403 before the handler runs, and the exception handler
                // above answers it.
                auto [id, session] = CheckedPost(req, context.sessions);
                handler(req, res, context, Caller{std::move(id), std::move(session)});
            });
        }
    }
}

}  // namespace ddhost::serve
