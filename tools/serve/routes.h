#pragma once
// The web host's routes: one table of method, path and handler (routes.cpp), the
// handlers as named functions over DeviceHost, and the one place where a failure becomes
// the page's answer.
#include <httplib.h>

#include <atomic>
#include <string>

#include "tools/serve/device_host.h"
#include "tools/serve/http.h"
#include "tools/serve/http_error.h"

namespace ddhost::serve {

// What the handlers work with; it outlives the server.
struct RouteContext {
    DeviceHost& device;
    Sessions& sessions;
    std::atomic<int>& streams;  // pages receiving live values now (/api/events)
};

// Adds the routes of the table to `server`: a POST passes CheckedPost (http.h) before
// its handler. Also the answers for failures: a handler's HttpError becomes its status
// with {"error": message}, any other exception 500, and the server's own errors (no such
// page, too large, malformed) a message of their kind.
void AddRoutes(httplib::Server& server, RouteContext& context);

// A JSON answer, not to be cached; an error's answer is {"error": message}.
void SendJson(httplib::Response& res, const json& body, int status = 200);
void SendError(httplib::Response& res, int status, const std::string& message);

}  // namespace ddhost::serve
