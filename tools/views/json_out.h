#pragma once
// Where a view writes its JSON, value by value: either straight into a stream of text,
// formatted exactly as nlohmann::json's dump(2) prints a document (`ddhost dump --json`
// writes while it walks and keeps no document), or into a document (the text form of the
// dump reads one, VariantJson returns one).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/variant.h"

namespace ddviews {

class JsonOut {
public:
    virtual ~JsonOut() = default;

    // A container value; members or elements follow, End closes the innermost one.
    virtual void BeginObject() = 0;
    virtual void BeginArray() = 0;
    virtual void End() = 0;
    // The next member's name, inside an object; its value follows.
    virtual void Key(std::string_view key) = 0;

    virtual void Null() = 0;
    virtual void Bool(bool value) = 0;
    virtual void Int(std::int64_t value) = 0;
    virtual void UInt(std::uint64_t value) = 0;
    virtual void Double(double value) = 0;
    virtual void String(std::string_view value) = 0;
    // A whole value that was built as a document.
    virtual void Document(const nlohmann::ordered_json& value) = 0;

    // Somewhere to write a value now that is placed later (Place) as the value of a
    // member of the object open here; of the same sort as this one.
    virtual std::unique_ptr<JsonOut> Aside() const = 0;
    virtual void Place(const JsonOut& aside) = 0;

    // A variant as plain JSON: numbers, strings, Booleans; null for Empty.
    void Variant(const plat::Variant& value);

    template <class T>
    void Value(const T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            Bool(value);
        } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
            Null();
        } else if constexpr (std::is_floating_point_v<T>) {
            Double(static_cast<double>(value));
        } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
            Int(value);
        } else if constexpr (std::is_integral_v<T>) {
            UInt(value);
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            String(value);
        } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
            Document(value);
        } else {
            BeginArray();
            for (const auto& element : value) Value(element);
            End();
        }
    }
    // A member: its name, then its value.
    template <class T>
    void Member(std::string_view key, const T& value) {
        Key(key);
        Value(value);
    }
    // A member only when the value is there.
    template <class T>
    void Optional(std::string_view key, const std::optional<T>& value) {
        if (value) Member(key, *value);
    }
};

// Text as nlohmann::json's dump(2, ' ', false, error_handler_t::replace) prints the same
// values (numbers, escapes, empty containers, indentation), written to `out` in pieces
// of about 64 KiB, or kept in text() when `out` is null. A write that fails throws
// std::system_error with its errno (from Flush, and from any value that fills a piece).
class JsonStream final : public JsonOut {
public:
    // `depth`: the nesting the first value starts at (its indentation).
    explicit JsonStream(std::FILE* out, int depth = 0);
    ~JsonStream() override;
    JsonStream(const JsonStream&) = delete;
    JsonStream& operator=(const JsonStream&) = delete;

    void BeginObject() override { Open('{'); }
    void BeginArray() override { Open('['); }
    void End() override;
    void Key(std::string_view key) override;
    void Null() override;
    void Bool(bool value) override;
    void Int(std::int64_t value) override;
    void UInt(std::uint64_t value) override;
    void Double(double value) override;
    void String(std::string_view value) override;
    void Document(const nlohmann::ordered_json& value) override;
    std::unique_ptr<JsonOut> Aside() const override;
    void Place(const JsonOut& aside) override;

    // Appends text as it is (already formatted at this stream's depth).
    void Raw(std::string_view text);
    // Writes what is buffered to the stream; std::system_error (with errno) when the stream
    // takes less than all of it.
    void Flush();
    // What was written, when there is no stream.
    const std::string& text() const { return buffer_; }

private:
    struct Level {
        char close;
        bool empty;
    };
    void Open(char bracket);
    // Before a value: the separator and indentation of an array's element (a member's
    // were written by Key).
    void BeforeValue();
    void Indent(std::size_t depth);
    // The text in quotes, escaped as the library escapes it.
    void Quoted(std::string_view value);
    void Spill() {
        if (out_ && buffer_.size() >= kChunk) Flush();
    }

    static constexpr std::size_t kChunk = 64 * 1024;
    std::FILE* out_;
    std::size_t base_;
    std::string buffer_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};

// Builds the document the values describe.
class JsonDocument final : public JsonOut {
public:
    void BeginObject() override { Open(nlohmann::ordered_json::object()); }
    void BeginArray() override { Open(nlohmann::ordered_json::array()); }
    void End() override { open_.pop_back(); }
    void Key(std::string_view key) override { key_ = key; }
    void Null() override { Put(nullptr); }
    void Bool(bool value) override { Put(value); }
    void Int(std::int64_t value) override { Put(value); }
    void UInt(std::uint64_t value) override { Put(value); }
    void Double(double value) override { Put(value); }
    void String(std::string_view value) override { Put(std::string(value)); }
    void Document(const nlohmann::ordered_json& value) override { Put(value); }
    std::unique_ptr<JsonOut> Aside() const override { return std::make_unique<JsonDocument>(); }
    void Place(const JsonOut& aside) override { Put(static_cast<const JsonDocument&>(aside).root_); }

    nlohmann::ordered_json& document() { return root_; }

private:
    nlohmann::ordered_json& Put(nlohmann::ordered_json value);
    void Open(nlohmann::ordered_json container) { open_.push_back(&Put(std::move(container))); }

    nlohmann::ordered_json root_;
    std::vector<nlohmann::ordered_json*> open_;
    std::string key_;
};

}  // namespace ddviews
