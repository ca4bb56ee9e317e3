/*
 * Parses condition text by recursive descent and hands each leaf to a callback that decides its
 * value. Evaluate's callback looks up and compares the named variable's current value; Inspect's
 * callback only records the name and answers false, so it never touches the kernel. Compare holds
 * the numeric rule for every leaf.
 */
#include "core/condition.h"

#include <cctype>
#include <functional>

namespace dd {
namespace {

constexpr HRESULT kTypeMismatch = static_cast<HRESULT>(0x800A000Du);

struct SyntaxError {
    std::string message;
};

// Recursive descent over the text. Each leaf is handed to `leaf` the moment it is
// parsed, so the reads happen in textual order; the operators combine results only
// after both operands were evaluated.
class Parser {
public:
    using Leaf = std::function<bool(std::string_view name, char op, std::int64_t constant)>;
    Parser(std::string_view text, Leaf leaf) : s_(text), leaf_(std::move(leaf)) {}

    // Parses the whole text: after the top-level "or" chain only spaces may remain, so "a = 1 b"
    // fails at the column of b.
    bool Run() {
        bool r = Or();
        Skip();
        if (pos_ != s_.size()) Fail("unexpected text");
        return r;
    }

private:
    bool Or() {
        bool r = And();
        while (Keyword("or")) {
            bool rhs = And();
            r = r || rhs;  // both sides already evaluated
        }
        return r;
    }
    bool And() {
        bool r = Factor();
        while (Keyword("and")) {
            bool rhs = Factor();
            r = r && rhs;
        }
        return r;
    }
    bool Factor() {
        Skip();
        if (Peek('(')) {
            ++pos_;
            bool r = Or();
            Expect(')');
            return r;
        }
        std::string_view name = Name();
        Skip();
        if (Keyword("in")) {
            Expect('{');
            bool r = false;
            bool first = true;
            do {
                std::int64_t k = Constant();
                bool hit = leaf_(name, '=', k);
                // Each constant is its own leaf call, made before the result is combined:
                // "volume_measurement in {1, 3}" performs two lookups, and Inspect lists the name
                // twice.
                r = first ? hit : (r || hit);
                first = false;
                Skip();
            } while (Accept(','));
            Expect('}');
            return r;
        }
        if (Accept('=')) return leaf_(name, '=', Constant());
        if (Accept('!')) { Expect('='); return leaf_(name, '!', Constant()); }
        if (Accept('<')) return leaf_(name, '<', Constant());
        if (Accept('>')) return leaf_(name, '>', Constant());
        // No operator follows the name: a truth test, passed as op 't' with constant 0.
        return leaf_(name, 't', 0);
    }

    std::string_view Name() {
        Skip();
        std::size_t b = pos_;
        while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
        if (b == pos_) Fail("variable name expected");
        std::string_view n = s_.substr(b, pos_ - b);
        // Reserved words are not names: in "a and or" the word after "and" fails here.
        if (n == "and" || n == "or" || n == "in") Fail("variable name expected");
        return n;
    }
    std::int64_t Constant() {
        Skip();
        // ACCESS_CODE is tried before the sign, so "-ACCESS_CODE" fails with "number expected".
        if (s_.substr(pos_, 11) == "ACCESS_CODE") { pos_ += 11; return kServiceAccessCode; }
        bool neg = Accept('-');
        std::size_t b = pos_;
        std::int64_t v = 0;
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) v = v * 10 + (s_[pos_++] - '0');
        if (b == pos_) Fail("number expected");
        return neg ? -v : v;
    }
    bool Keyword(std::string_view kw) {
        Skip();
        if (s_.substr(pos_, kw.size()) != kw) return false;
        std::size_t end = pos_ + kw.size();
        // A keyword must end at a non-name character, so "order" and "origin" stay names rather
        // than "or" followed by text.
        if (end < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[end])) || s_[end] == '_')) return false;
        pos_ = end;
        return true;
    }
    void Skip() { while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_; }
    bool Peek(char c) { Skip(); return pos_ < s_.size() && s_[pos_] == c; }
    bool Accept(char c) { if (Peek(c)) { ++pos_; return true; } return false; }
    void Expect(char c) { if (!Accept(c)) Fail(std::string("'") + c + "' expected"); }
    [[noreturn]] void Fail(const std::string& what) {
        throw SyntaxError{what + " at column " + std::to_string(pos_ + 1) + " of \"" + std::string(s_) + "\""};
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    Leaf leaf_;
};

}  // namespace

bool Compare(const Variant& value, char op, std::int64_t constant) {
    // A truth test compares with 0 whatever constant it carries. c orders the value against the
    // constant: for value 5, '<' and 8 it is negative, so the leaf is true.
    auto c = plat::CompareWithInt(value.raw(), op == 't' ? 0 : constant);
    if (!c) throw plat::HrError(kTypeMismatch, "Type mismatch: " + value.repr() + " is no number");
    switch (op) {
        case '=': return *c == 0;
        case '!': return *c != 0;
        case '<': return *c < 0;
        case '>': return *c > 0;
        default: return *c != 0;  // truth
    }
}

bool Evaluate(const ItemCall& ctx, std::string_view condition) {
    try {
        return Parser(condition, [&](std::string_view name, char op, std::int64_t k) {
                   return Compare(CurrentValue(ctx, name), op, k);
               }).Run();
    } catch (const SyntaxError& e) {
        // Only syntax errors are rewrapped; lookup and type-mismatch errors from a leaf pass
        // through unchanged, and a syntax error can follow leaves that already read the kernel.
        throw plat::HrError(E_UNEXPECTED, "malformed condition: " + e.message);
    }
}

ConditionInfo Inspect(std::string_view condition) {
    ConditionInfo info;
    try {
        Parser(condition, [&](std::string_view name, char, std::int64_t) {
            info.lookups.emplace_back(name);
            return false;
        }).Run();
        // Reached only when the whole text parsed; on a syntax error, lookups keeps the names seen
        // before it.
        info.ok = true;
    } catch (const SyntaxError& e) {
        info.error = e.message;
    }
    return info;
}

}  // namespace dd
