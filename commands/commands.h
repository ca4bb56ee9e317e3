#pragma once
// The HART commands of the description: one declarative entry per command (number,
// operation, request and reply fields in wire order, the response codes it carries) and
// one generic builder that turns an entry into a filled host command object.
//
// A command object gets, in this order: Number, Operation, one transaction (number 0)
// whose request and reply lists are built last field first with Add(item, 1, 0), the
// transaction added to Transactions, then a new response-code list filled in ascending
// value. Fields reached through item arrays and collections are resolved anew on every
// call; one that does not resolve is reported at its source position and still added,
// with an empty reference.
#include <cstdint>
#include <span>
#include <string_view>

#include "core/item_call.h"
#include "core/resolve.h"

namespace dd {

// CommandOperation codes.
enum class Operation : std::int8_t {
    Read = 0,
    Write = 1,
    Command = 2,
};

// One field of a transaction, as the description names it.
struct FieldDef {
    enum class Form : std::int8_t {
        Constant,       // the constant 254, one byte
        Variable,       // a variable by name
        DynamicMember,  // member `name` of the collection that is element 1 of dynamic_variables
        ArrayElement,   // the element of array `name` selected by variable_array_index
    };
    Form form = Form::Variable;
    std::string_view name = {};
    SourcePos at = {};       // where the messages of a resolved field point
    std::int32_t mask = 0;   // bits of a byte the field shares; 0: the whole variable
    bool info = false;       // INFO qualifier
    bool index = false;      // INDEX qualifier (written after INFO)
};

// A response code: value, ResponseCodeType and multilingual description.
struct ResponseCodeDef {
    std::int32_t value;
    std::int32_t type;
    std::string_view description;
};

struct CommandDef {
    std::string_view name;
    std::int32_t number;
    Operation operation;
    std::span<const FieldDef> request;                // wire order
    std::span<const FieldDef> reply;                  // wire order, after response_code and device_status
    std::span<const ResponseCodeDef* const> codes;    // ascending value
};

struct CommandKind {
    using Obj = IDDCommand;
    using Def = CommandDef;
    // Registration order, which is also the dispatch order.
    static std::span<const Def> Table();
    // Exact, case-sensitive, first match; nullptr when no command has the name.
    static const Def* Find(std::string_view name);
    static void Fill(const ItemCall& call, const Def& def, Obj* obj);
};

}  // namespace dd
