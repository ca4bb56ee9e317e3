#pragma once
// The data fields of a command: a layout (the fields in wire order with their variable,
// type, size and mask) and the encoding of values into it and out of it. The layouts
// themselves come from the device description; this file only knows how to lay bytes.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "hart/frame.h"
#include "hart/values.h"

namespace hart {

enum class FieldType {
    Constant,       // a one-byte constant
    Float,          // IEEE 754 single
    Integer,        // signed, size bytes
    Unsigned,       // size bytes
    Enumerated,     // unsigned code, size bytes
    BitEnumerated,  // unsigned bits, size bytes
    Index,          // unsigned index, size bytes
    Ascii,          // size characters, one byte each
    PackedAscii,    // size characters, 3 bytes per 4
    Date,           // 3 bytes
    Unresolved,     // a reference that did not resolve: no width known
};
const char* FieldTypeName(FieldType t);
// The device description's type code (0 float, 2 integer, 3 unsigned, 4 enumerated,
// 5 bit-enumerated, 6 index, 7 ASCII, 8 packed ASCII, 11 date); Unresolved otherwise.
// The one table of type codes: the host kit's layouts, ddhost and ddsim take it from here.
FieldType FieldTypeFromCode(int code);
// The description's name of a type code ("FLOAT", "UNSIGNED_INTEGER", "PACKED_ASCII"),
// by the same table; nullptr for a code that names no type of a field.
const char* TypeCodeName(int code);

// The one rule for the bytes a value takes on the wire, from its type and size (bytes for
// numbers, characters for text):
//
//   Constant                                          1
//   Float                                             4
//   Integer, Unsigned, Enumerated, BitEnumerated,
//   Index, Ascii                                      size
//   PackedAscii                                       PackedAsciiWidth(size) (values.h)
//   Date                                              3
//
// nullopt for Unresolved, and for a type that needs a size when there is none (or a
// negative one).
std::optional<int> WireWidth(FieldType type, std::optional<int> size);

struct Field {
    std::string variable;  // empty for a constant or an unresolved reference
    FieldType type = FieldType::Unresolved;
    int size = 0;             // bytes for numbers, characters for text; 4 for float, 3 for date
    std::uint32_t mask = 0;   // non-zero: shares a byte with the neighbouring masked fields
    int constant = 0;         // value of a Constant
    bool info = false;
    bool index = false;
    int width = 0;  // bytes on the wire as the description's layout gives them; 0: from type and size
    // Bytes on the wire when the field has a byte of its own (masked fields share one):
    // `width`, else WireWidth(type, size); -1 when there is none.
    int Width() const;
    bool operator==(const Field&) const = default;
};

struct Layout {
    std::vector<Field> fields;
    // Total bytes; -1 when a field is unresolved.
    int Width() const;
    bool operator==(const Layout&) const = default;
};

using Value = std::variant<std::monostate, std::int64_t, double, std::string, Date>;
std::string FormatValue(const Value& v);

struct FieldValue {
    std::size_t field = 0;  // position in the layout
    std::string variable;
    Value value;
};

// Values for the fields: called once per non-constant field; nullopt or monostate is an
// Error naming the variable. Throws Error for an unresolved field, a value that does not
// fit its type, size or mask.
using ValueSource = std::function<std::optional<Value>(const Field& field)>;
Bytes EncodeFields(const Layout& layout, const ValueSource& values);

struct DecodedFields {
    std::vector<FieldValue> values;  // the fields that the bytes hold completely
    std::string error;               // why decoding stopped early; empty when complete
};
// Decodes fields in order; bytes beyond the layout are ignored. Constants are checked
// but not returned.
DecodedFields DecodeFields(const Layout& layout, std::span<const std::uint8_t> bytes);

}  // namespace hart
