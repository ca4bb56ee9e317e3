// Current values from the command line, applied to the session of a sub-command
// (session_values.h).
#include "tools/ddhost/session_values.h"

#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "tools/ddhost/common.h"
#include "tools/session/json_input.h"

namespace ddhost {

namespace {
// A name from the user in double quotes, control bytes (NUL included) as \xHH, so that
// a message shows all of it.
std::string Shown(std::string_view name) {
    std::string out = "\"";
    for (unsigned char c : name) {
        // Bytes below 0x20 and DEL become \xHH with two uppercase hex digits, so a tab shows as
        // \x09; bytes from 0x80 up pass through as they are, so UTF-8 names stay readable.
        if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02X}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}
}  // namespace

// Each --set takes exactly one argument (type_size(1), no extra args), so every NAME=VALUE needs
// its own --set, and values are kept in the order given.
void AddValueOptions(CLI::App& command, ValueOptions& options) {
    command
        .add_option("--set", options.sets,
                    "Current value of a variable, NAME=VALUE (repeatable). VALUE is taken as a decimal integer, "
                    "else as a decimal real number, else as text (0x1CDF is text). Applied after --values.")
        ->type_name("NAME=VALUE")
        ->type_size(1)
        ->allow_extra_args(false);
    command
        .add_option("--values", options.valuesFile,
                    "JSON file with current values: an object mapping variable names to a number, "
                    "string, Boolean or null (no value)")
        ->type_name("FILE");
}

// The values file is applied first and each --set after it, so a --set for a name the file also
// gives wins. Each name is checked before its value is set, and the first error throws, leaving
// the values set before it in place.
void ApplyValues(HostSession& session, const ValueOptions& options) {
    hostkit::Host& host_ = session.host();
    auto check = [&](const std::string& name, const std::string& where) {
        if (!host_.IsRegistered(name, kKindVariable)) {
            throw UserError("unknown variable " + Shown(name) + " in " + where + ": the component registers no variable of that name" +
                            session.Hint(name, kKindVariable));
        }
    };
    if (!options.valuesFile.empty()) {
        std::error_code ec;
        // A folder is refused with its own message before the stream is opened, since opening a
        // folder as a stream need not fail by itself.
        if (std::filesystem::is_directory(options.valuesFile, ec)) {
            throw UserError("the values file " + options.valuesFile + " is a folder");
        }
        std::ifstream in(options.valuesFile);
        if (!in) throw UserError("cannot read the values file " + options.valuesFile);
        nlohmann::ordered_json doc;
        try {
            // The reader's JsonInputError becomes a UserError with the same message, which already
            // names the file.
            doc = ddsession::ReadJson<nlohmann::ordered_json>(in, "the values file " + options.valuesFile);
        } catch (const ddsession::JsonInputError& e) {
            throw UserError(e.what());
        }
        if (!doc.is_object()) {
            throw UserError("the values file " + options.valuesFile + " must hold a JSON object of name: value pairs");
        }
        for (const auto& [name, value] : doc.items()) {
            check(name, options.valuesFile);
            // An empty result means a JSON type the conversion does not take; the message names
            // that type, e.g. "array".
            auto v = ValueFromJson(value);
            if (!v) {
                throw UserError("malformed value for " + Shown(name) + " in " + options.valuesFile +
                                ": expected a number, string, Boolean or null, not " + value.type_name());
            }
            host_.SetValue(name, std::move(*v));
        }
    }
    for (const auto& set : options.sets) {
        const auto eq = set.find('=');
        // eq == 0 refuses an empty name such as "=5"; an empty value ("x=") still goes to
        // ParseSetValue. Only the first '=' splits, so "a=b=c" gives a the value text "b=c".
        if (eq == std::string::npos || eq == 0) {
            throw UserError("malformed --set " + Shown(set) + ": expected NAME=VALUE");
        }
        const std::string name = set.substr(0, eq);
        check(name, "--set");
        host_.SetValue(name, ParseSetValue(std::string_view(set).substr(eq + 1)));
    }
}

}  // namespace ddhost
