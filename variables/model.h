#pragma once
// The declarative model of a variable: one VarDef per variable, in registration order,
// written with designated initialisers so that each entry reads like the catalogue.
// A small generic writer (variables/writer.cpp) turns an entry into host calls.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "core/item_call.h"

namespace dd::vars {

enum class Type : std::int8_t {
    Float = 0,
    Integer = 2,
    Unsigned = 3,
    Enum = 4,
    BitEnum = 5,
    Index = 6,
    Ascii = 7,
    PackedAscii = 8,
    Date = 11,
};

// A short list of class codes, in the order they are set.
struct Codes {
    std::int8_t v[4] = {};
    std::int8_t n = 0;
    constexpr Codes() = default;
    constexpr Codes(std::initializer_list<int> codes) {
        for (int c : codes) v[n++] = static_cast<std::int8_t>(c);
    }
    constexpr std::span<const std::int8_t> list() const { return {v, static_cast<std::size_t>(n)}; }
};

// Classes: the codes; with whenValid, the codes while the variable's own validity
// condition holds and code 12 alone otherwise.
struct Classes {
    Codes codes;
    bool whenValid = false;
};

enum class Handling : std::int8_t {
    NotSet,        // the host's handling stays untouched
    Read,          // {1}
    Write,         // {0}
    ReadWrite,     // {1, 0}
    ServiceLock,   // read and write while code_entry holds the access code, else read only
    WriteProtect,  // read only while write_protect is not 0, else read and write
    HeaderStatus,  // the rule of header_status
};

enum class ValidityForm : std::int8_t {
    None,       // no condition: Validity stays as the host object holds it
    ValidIf,    // Validity = condition
    ValidUnless,  // Validity = not condition
    InvalidIf,  // Validity = false when the condition holds, else stays true
};

struct Validity {
    ValidityForm form = ValidityForm::None;
    const char* condition = nullptr;
};
constexpr Validity ValidIf(const char* c) { return {ValidityForm::ValidIf, c}; }
constexpr Validity ValidUnless(const char* c) { return {ValidityForm::ValidUnless, c}; }
constexpr Validity InvalidIf(const char* c) { return {ValidityForm::InvalidIf, c}; }

// A number written as a Variant: small integers as 16-bit, large ones as 32-bit,
// fractions as double.
struct Number {
    enum class Kind : std::int8_t { None, Int, Real } kind = Kind::None;
    std::int64_t i = 0;
    double d = 0;
    constexpr Number() = default;
    constexpr Number(int x) : kind(Kind::Int), i(x) {}
    constexpr Number(long x) : kind(Kind::Int), i(x) {}
    constexpr Number(long long x) : kind(Kind::Int), i(x) {}
    constexpr Number(double x) : kind(Kind::Real), d(x) {}
    constexpr bool present() const { return kind != Kind::None; }
    Variant variant() const { return kind == Kind::Real ? Variant::R8(d) : Variant::Int(i); }
};

// One enumeration value. `when`: the value is added only while the condition holds
// (evaluated for this value alone). `copyFrom`: the description is the one the named
// code-table variable carries for the same value (looked up for every value).
struct EnumDef {
    std::int32_t value;
    const char* description = "";
    const char* help = "";
    const char* when = nullptr;
    const char* copyFrom = nullptr;
};

// One output class of a status bit.
struct OutputClassDef {
    std::int8_t kind;
    bool manual;
    bool bad;
};

// One bit of a bit-enumeration. Status bytes carry a status class set (possibly with
// no classes); bits without status (device_flags) have StatusClasses = Nothing.
struct BitDef {
    std::int32_t mask;
    const char* description = "";
    Codes status;
    std::span<const OutputClassDef> outputs = {};
    const char* action = nullptr;   // method run for the bit
    bool hasStatus = true;
    const char* copyFrom = nullptr;  // description copied from this code table
};

// A choice of formats among several by conditions tested in order; the first that
// holds wins, `otherwise` when none does. A null edit format leaves the edit format.
struct FormatChoice {
    const char* when;
    const char* display;
    const char* edit;
};

class Writer;
// A procedure for what the table cannot say (codes that move with another variable,
// the label and values chosen by a selector, the index binding).
using Custom = void (*)(Writer&);

struct VarDef {
    std::string_view name;
    Validity validity = {};
    Classes classes = {};
    Handling handling = Handling::NotSet;
    const char* label = nullptr;
    const char* help = nullptr;
    const char* constantUnit = nullptr;
    Type type = Type::Float;
    std::int16_t size = 0;  // written for every type but FLOAT
    const char* display = nullptr;
    const char* edit = nullptr;
    std::span<const FormatChoice> formats = {};  // conditional formats, the last entry with when = nullptr
    Number scaling = {};
    Number min = {};
    Number max = {};
    std::int32_t maxCode = -1;  // MaxEnumValue or MaxBitMask; -1: not written
    std::span<const EnumDef> values = {};
    std::span<const BitDef> bits = {};
    const char* preEdit[2] = {};   // methods, in the order of the Add calls
    const char* postEdit[2] = {};
    const char* postRead[2] = {};
    const char* postWrite[2] = {};
    Custom label_custom = nullptr;   // writes the label instead of `label`
    Custom values_custom = nullptr;  // writes the values instead of `values`
    Custom type_custom = nullptr;    // runs after TypeCode and Size (index binding)
};

}  // namespace dd::vars
