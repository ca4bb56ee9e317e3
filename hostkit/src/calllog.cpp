// The call log, fault injection and the formatting of call arguments.
#include "hostkit/calllog.h"

#include <cstdio>

#include "internal.h"
#include "platform/check.h"

namespace hostkit {

// Arms a one-shot failure n calls from now, counting from the calls already recorded: with 5 calls
// recorded, FailAt(2, hr) makes call 7 throw while call 6 succeeds. Zero disarms it and leaves the
// stored HRESULT as it was.
void CallLog::FailAt(std::uint64_t n, HRESULT hr) {
    if (n == 0) {
        failAt_ = 0;
        return;
    }
    failAt_ = calls_ + n;
    failHr_ = hr;
}

// Numbers the call, then either throws the armed failure or logs the line. While logging is
// disabled, numbering and injection still happen and only the line is skipped.
HRESULT CallLog::Record(std::string call, std::string_view result) {
    const std::uint64_t number = ++calls_;
    const bool fail = failAt_ != 0 && number == failAt_;
    if (fail) {
        // Disarmed before throwing, so an armed failure fires once.
        failAt_ = 0;
        std::string description = "injected failure of " + call;
        if (enabled_) {
            lines_.push_back(call + " -> failed " + FormatHr(failHr_));
            // The failing line is logged already marked, so a later MarkFailed does not append a
            // second failure to it.
            lastLineCall_ = number;
            lastLineMarked_ = true;
        }
        throw plat::HrError(failHr_, description, "hostkit");
    }
    if (enabled_) {
        // An empty result logs the call alone, without an arrow.
        if (!result.empty()) {
            call += " -> ";
            call += result;
        }
        lines_.push_back(std::move(call));
        lastLineCall_ = number;
        lastLineMarked_ = false;
    }
    return S_OK;
}

void CallLog::MarkFailed(std::uint64_t callsBefore, HRESULT hr) {
    // Appends only to a line whose call is numbered after callsBefore and not yet marked: with
    // callsBefore 3, a last line from call 3 is left alone, while one from call 4 gets the suffix.
    if (!enabled_ || lines_.empty() || lastLineMarked_ || lastLineCall_ <= callsBefore) return;
    std::string& line = lines_.back();
    line += " -> failed " + FormatHr(hr);
    lastLineMarked_ = true;
}

// Wraps the text in double quotes and backslash-escapes quotes, backslashes, CR, LF and tab; all
// other bytes pass unchanged.
std::string Quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    out += '"';
    return out;
}

std::string FormatHr(HRESULT hr) {
    char buf[16];
    // Eight uppercase hex digits, so E_FAIL prints as 0x80004005; the ten characters and the
    // terminator fit the buffer.
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

std::string ArgOf(IUnknown* object) {
    if (!object) return "Nothing";
    // Host kit objects describe themselves; any other non-null object prints as Object.
    if (auto* base = dynamic_cast<ObjectBase*>(object)) return base->ArgText();
    return "Object";
}

std::string LogText(std::int32_t value) { return std::to_string(value); }
std::string LogText(bool value) { return BoolText(value); }
std::string LogText(const std::string& text) { return Quote(text); }
std::string LogText(const plat::Variant& value) { return value.repr(); }
std::string LogText(IUnknown* object) { return ArgOf(object); }

std::string Repr(const VARIANT* v) {
    if (!v) return "Empty";
    return plat::Variant::Repr(*v);
}

std::string Ids(const int32* ids, int32 count) {
    // A null array or a count of zero or less prints as 0; otherwise the ids are listed, as [3, 7]
    // for two ids.
    if (!ids || count <= 0) return "0";
    std::string out = "[";
    for (int32 i = 0; i < count; ++i) {
        if (i) out += ", ";
        out += std::to_string(ids[i]);
    }
    return out + "]";
}

}  // namespace hostkit
