#pragma once
// What every part of the web host shares: its JSON (members in the order they were set)
// and the refusal of a request, which the routes turn into the page's answer
// (routes.h).
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace ddhost::serve {

using json = nlohmann::ordered_json;

// A request the server refuses: the HTTP status and a message for the page.
struct HttpError : std::runtime_error {
    HttpError(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

}  // namespace ddhost::serve
