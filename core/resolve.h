#pragma once
// Resolving references through item arrays and collections at the moment a menu, a
// command or a method body needs them. Nothing is remembered: every call fetches the
// array or collection anew through the kernel.
//
// Four ways, by site:
//   PlainMember           DTMData.TAG                          nothing checked, nothing reported
//   CheckedElement        second_output[hardware_revision]     missing element reported
//   CheckedElementMember  dynamic_variables[1].ANALOG_VALUE    missing element/member and kind reported
//   GuardedMemberName     dynamic_variables[1].ANALOG_VALUE    method bodies: a name, "!Nothing!" on failure
//
// Outside the guarded way the fetch of the array or collection and the lookup of an
// index variable are taken as they come: when one delivers Nothing, its next use fails
// with "object not set".
#include <cstdint>
#include <string>
#include <string_view>

#include "core/item_call.h"

namespace dd {

// Source files of the description, as the messages name them: every path separator
// is written as two backslash characters.
inline constexpr std::string_view kUniversalSource = R"(00\\02\\0501\\UNIV5.DDL)";
inline constexpr std::string_view kCommonSource = R"(00\\03\\0701\\COMMON7.DDL)";
inline constexpr std::string_view kCommon2Source = R"(00\\03\\0702\\CMN7_2.DDL)";
inline constexpr std::string_view kDeviceSource = R"(60\\65\\0303\\47_3_3.DDL)";

inline constexpr std::string_view kEvaluatesToNothing = "reference evaluates to Nothing";
inline constexpr std::string_view kMustBeVariable = "reference must evaluate to variable";
inline constexpr std::string_view kMustBeMenuEntry = "reference must evaluate to variables, menus, edit displays, or methods ";
inline constexpr std::string_view kMustBeCollection = "reference must evaluate to collections";
inline constexpr std::string_view kMustBeVariableInBody = "reference must evaluate to Variable";

// The name a method body works with when its reference did not resolve.
inline constexpr std::string_view kNothingName = "!Nothing!";

// Where a reference stands in the description's sources.
struct SourcePos {
    std::string_view file;
    int line = 0;
    int column = 0;
};

// "<file>:<line, 4 wide>,<column, 3 wide>: <text>".
std::string PositionedMessage(const SourcePos& at, std::string_view text);

// Sends the positioned message to the component model's diagnostics.
void ReportAt(const ItemCall& ctx, const SourcePos& at, std::string_view text);

// The index of an element step: a 16-bit constant, or the current value of a variable.
class ArrayIndex {
public:
    static constexpr ArrayIndex Constant(std::int16_t value) { return ArrayIndex(value, {}); }
    static constexpr ArrayIndex ValueOf(std::string_view variable) { return ArrayIndex(0, variable); }

    bool is_variable() const { return !variable_.empty(); }
    std::int16_t constant() const { return constant_; }
    std::string_view variable() const { return variable_; }

private:
    constexpr ArrayIndex(std::int16_t constant, std::string_view variable) : constant_(constant), variable_(variable) {}
    std::int16_t constant_;
    std::string_view variable_;
};

// Who uses a checked member reference decides which kinds it accepts.
enum class RefUse {
    CommandItem,  // variables only
    MenuEntry,    // variables, menus, edit displays or methods
};

// collection.member: collection fetch, member step, the member's reference.
ComPtr<IDDItemRef> PlainMember(const ItemCall& ctx, std::string_view collection, std::string_view member);

// array[index]: the element's reference, any kind. A missing element is reported at
// `at` and yields an empty reference.
ComPtr<IDDItemRef> CheckedElement(const ItemCall& ctx, std::string_view array, const ArrayIndex& index, const SourcePos& at);

// array[index].member: a missing element is reported, then a missing member (so a
// missing element reports twice); a member of a kind the use does not accept is
// reported too. Every failure yields an empty reference.
ComPtr<IDDItemRef> CheckedElementMember(const ItemCall& ctx, std::string_view array, const ArrayIndex& index,
                                        std::string_view member, RefUse use, const SourcePos& at);

// A site in a method body: one line, and two columns, the first for the element that
// must be a collection, the second for the member.
struct BodySite {
    std::string_view file;
    int line = 0;
    int collection_column = 0;
    int member_column = 0;
};

// array[index].member as method bodies resolve it: the member's variable name, or
// "!Nothing!". A missing array or element is silent; an element that is no collection,
// a missing member and a member that is no variable are reported.
std::string GuardedMemberName(const ItemCall& ctx, std::string_view array, const ArrayIndex& index,
                              std::string_view member, const BodySite& at);

}  // namespace dd
