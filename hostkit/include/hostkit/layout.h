#pragma once
// The wire layout of a computed command, for hosts that build and parse frames: for each
// data item of the command's transaction, its byte offset and width in the frame's data
// field. Widths come from the computed type of the variable an item references (TypeCode
// and Size of its VarType, as ComputeVarAttrs wrote them), by the HART codec's one rule
// (hart::WireWidth in hart/layout.h: FLOAT 4, DATE 3, PACKED_ASCII three bytes per started
// group of four characters, the other types Size); a constant item takes 1.
//
// Consecutive items with non-zero, disjoint masks share the byte(s) of the first of them
// (the 0xF8 / 0x07 pair of commands 0 and 11 is one byte). An item with an empty
// reference, or whose variable has no computed type, has no width; the offsets after it
// and the list's length are then unknown.
//
// A reply's data field begins with the response code and device status bytes, which are
// its first two items.
//
// A host that encodes and decodes frames takes type code, size, mask and constant of each
// field from here; `ddhost dump` shows offsets and widths.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/hostcomponents.h"
#include "host/hosttypes.h"

namespace hostkit {

class Host;

// A variable's computed type: TypeCode and, where written, Size.
struct VarTypeInfo {
    int32 typeCode = 0;
    std::optional<int> size;
};

// The computed type of a variable by name; nullopt when there is none.
using TypeLookup = std::function<std::optional<VarTypeInfo>(const std::string& name)>;

// Bytes a variable of this type takes on the wire (hart::WireWidth of its type code and
// size); nullopt for a type without a rule.
std::optional<std::size_t> WireWidth(const VarTypeInfo& type);

struct FieldLayout {
    enum class Kind { Constant, Variable, Empty };
    Kind kind = Kind::Empty;
    std::string name;                   // the referenced item's name (Variable)
    std::optional<int> constant;        // the value of a constant item
    std::optional<VarTypeInfo> type;    // the referenced variable's computed type
    int32 mask = 0;
    bool info = false;                  // IsInfo written true
    bool index = false;                 // IsIndex written true
    bool sharesByte = false;            // in the byte of the masked field before it
    std::optional<std::size_t> offset;  // from the start of the data field
    std::optional<std::size_t> width;   // nullopt: no width
};

struct ListLayout {
    std::vector<FieldLayout> fields;
    std::optional<std::size_t> length;  // bytes of the data field; nullopt when a width is unknown
};

struct CommandLayout {
    ListLayout request;
    ListLayout reply;
};

// The layout of one data-item list (a host kit DataItemList).
ListLayout LayoutOfList(IDDDataItemList* list, const TypeLookup& types);

// The layout of the first transaction of a computed host kit command; nullopt when the
// command has no transaction.
std::optional<CommandLayout> LayoutOfCommand(IDDCommand* command, const TypeLookup& types);

// Types of the variables published in `host` (as computed objects, for example by a dump).
TypeLookup PublishedTypes(const Host& host);

// Types computed on demand: ComputeVarAttrs for the name into a fresh variable of `host`.
// The calls go through `model` with the host's kernel and component model (and are
// logged like any other). A variable whose computation fails has no type here: an
// enumeration that copies its texts from a code table needs that table computed and
// published first, as a dump does.
TypeLookup ComputedTypes(Host& host, IDDDataModel* model);

}  // namespace hostkit
