#pragma once
// JSON from outside (files a user gives, request bodies of the web host), read with the
// limits every tool applies to it:
//
//   nesting   arrays and objects at most kJsonMaxDepth levels deep; a deeper document is
//             refused while it is read and never built (copying a JSON value or writing
//             it out recurses once a level: 300,000 levels overflow the stack)
//   keys      an object names each key once; a key given twice is refused (otherwise the
//             last one would silently win, a second "values" replacing the first)
//
// One reader for every tool, so that the limits and their wording are the same in each.
#include <istream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ddsession {

inline constexpr int kJsonMaxDepth = 64;

// Refused JSON: what() is the whole message, beginning with the subject given to ReadJson.
struct JsonInputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// `text` as JSON (Json: nlohmann::json or nlohmann::ordered_json). `subject` names the
// input in the messages ("the values file a.json", "the request body"):
//   "<subject> is not valid JSON: [json.exception.parse_error.101] ..."
//   "<subject> nests arrays and objects deeper than 64 levels (at values.x)"
//   "<subject> has the key \"tag\" twice (in values)"
template <class Json>
Json ReadJson(std::string_view text, const std::string& subject) {
    // The containers open where the reader is, outermost first.
    struct Open {
        bool object = false;
        std::string name;            // its place in its parent: the key, or [index]
        std::set<std::string> keys;  // an object's keys so far
        std::size_t count = 0;       // an array's elements so far
        std::string key;             // an object's key whose value comes next
    };
    std::vector<Open> open;
    // A place or key as a message shows it: its first 100 bytes.
    auto cut = [](std::string text) {
        if (text.size() > 100) text = text.substr(0, 100) + "...";
        return text;
    };
    auto where = [&open, &cut]() {
        std::string at;
        for (std::size_t i = 1; i < open.size() && at.size() <= 100; ++i) {
            if (!at.empty() && open[i].name.rfind('[', 0) != 0) at += '.';
            at += open[i].name;
        }
        return cut(at);
    };
    // The place of the element that begins now in the innermost open container.
    auto next = [&open]() -> std::string {
        if (open.empty()) return "";
        Open& parent = open.back();
        if (parent.object) return parent.key;
        return "[" + std::to_string(parent.count++) + "]";
    };
    using Event = typename Json::parse_event_t;
    typename Json::parser_callback_t callback = [&](int depth, Event event, Json& parsed) -> bool {
        switch (event) {
            case Event::object_start:
            case Event::array_start: {
                std::string name = next();
                if (depth >= kJsonMaxDepth) {
                    const std::string at = where();
                    throw JsonInputError(subject + " nests arrays and objects deeper than " +
                                         std::to_string(kJsonMaxDepth) + " levels" + (at.empty() ? "" : " (at " + at + ")"));
                }
                Open o;
                o.object = event == Event::object_start;
                o.name = std::move(name);
                open.push_back(std::move(o));
                break;
            }
            case Event::key: {
                std::string key = parsed.template get<std::string>();
                if (!open.back().keys.insert(key).second) {
                    const std::string at = where();
                    throw JsonInputError(subject + " has the key " + cut(Json(key).dump(-1, ' ', false, Json::error_handler_t::replace)) + " twice" +
                                         (at.empty() ? "" : " (in " + at + ")"));
                }
                open.back().key = std::move(key);
                break;
            }
            case Event::object_end:
            case Event::array_end: open.pop_back(); break;
            case Event::value: next(); break;
        }
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), callback);
    } catch (const nlohmann::json::exception& e) {
        throw JsonInputError(subject + " is not valid JSON: " + e.what());
    }
}

// The whole of `in` read as by ReadJson.
template <class Json>
Json ReadJson(std::istream& in, const std::string& subject) {
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ReadJson<Json>(text, subject);
}

}  // namespace ddsession
