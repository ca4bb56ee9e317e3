#pragma once
// The device description as a HART host needs it on the wire: the component, activated
// in a host kit host and initialised, answers which command carries which fields (the
// layout of `ComputeCmdAttrs` with the computed type and size of every referenced
// variable), the response codes with their texts, the bits of the status bytes, the
// variables' limits and handling, and the relations. It is a view over a host session
// (tools/session): everything is computed under the current values held by the host and
// remembered until a value the computation read changes, so conditional attributes and
// the index-selected fields of commands 144 and 145 follow the values while unchanged
// values cost no computation.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hart/layout.h"
#include "host/hostcomponents.h"
#include "hostkit/host.h"
#include "platform/comptr.h"
#include "platform/variant.h"
#include "tools/session/language.h"
#include "tools/session/session.h"

namespace ddonline {

// The variable the service access code is entered into.
inline constexpr const char* kAccessCodeVariable = "code_entry";

// A failure of the component or of the description's content, for the user.
struct DescriptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct EnumText {
    std::int64_t value = 0;  // the code, or the bit mask of a bit-enumerated variable
    std::string text;        // in the description's language (English unless chosen)
    std::string help;        // likewise; "" when none
    std::vector<int> statusClasses;  // a status bit's classes, in the description's order
};

struct VariableInfo {
    std::string name;
    std::string label;  // in the description's language (English unless chosen)
    std::string help;
    std::vector<int> classes;  // the variable's class codes, ascending (9: dynamic)
    int typeCode = -1;
    int size = 0;
    hart::FieldType type = hart::FieldType::Unresolved;
    bool readable = true;
    bool writable = true;
    bool valid = true;
    std::vector<EnumText> enums;  // enumerated: values; bit-enumerated: bits
    std::optional<double> min, max;
    std::string constantUnit;
    std::string displayFormat;
    // The text of an enumeration value, "" when none.
    std::string EnumName(std::int64_t value) const;
    bool HasEnum(std::int64_t value) const;
    std::optional<std::int64_t> EnumValue(const std::string& text) const;  // by text, case-insensitive
};

struct ResponseCodeInfo {
    int value = 0;
    int type = 0;      // 0 success, 1 and 2 warnings, 3 to 6 errors
    std::string text;  // in the description's language
    bool IsError() const { return type >= 3; }
};

struct CommandInfo {
    std::string name;
    int number = -1;
    int operation = 0;  // 0 read, 1 write, 2 command
    hart::Layout request, reply;
    std::vector<ResponseCodeInfo> codes;
    const ResponseCodeInfo* Code(int value) const;
    std::vector<std::string> diagnostics;  // reported while computing
};

class Description {
public:
    // Loads the component library (default: DDCVSK_H60650303.so next to this program),
    // activates DDDataModel in a session of its own, runs the initialisation passes and
    // publishes item arrays and collections (variables on demand). DescriptionError on
    // failure.
    explicit Description(const std::string& library = "");
    // The view over a session whose passes ran (for example a ddhost session); it must
    // outlive this object. Publishes the lookups unless the session has them.
    explicit Description(ddsession::HostSession& session);
    ~Description();
    Description(const Description&) = delete;
    Description& operator=(const Description&) = delete;

    hostkit::Host& host() { return *host_; }
    ddsession::HostSession& session() { return *session_; }
    // The language of the texts computed from now on (labels, help, enumeration and
    // response-code texts); English by default.
    void SetLanguage(ddsession::Language language);
    static std::string DefaultLibrary();
    // The activation of DDDataModel from a component library loaded directly.
    static ddsession::Activation LibraryActivation(const std::string& library);

    const std::vector<std::string>& variableNames() const { return variables_; }
    const std::vector<std::string>& commandNames() const { return commands_; }
    bool IsVariable(const std::string& name) const;

    // Current values (the host's): hart values in, hart values out.
    void SetValue(const std::string& name, const hart::Value& value);
    std::optional<hart::Value> Value(const std::string& name) const;
    // The same through a place found once, for values used over and over (no search per use).
    using ValuePlace = hostkit::Host::ValuePlace;
    void SetValue(ValuePlace& place, const hart::Value& value);
    std::optional<hart::Value> Value(ValuePlace& place) const;

    VariableInfo Variable(const std::string& name);
    CommandInfo Command(const std::string& name);
    // As Command, without a copy: the remembered result, valid until the next call of
    // Command or CommandRef.
    const CommandInfo& CommandRef(const std::string& name);
    // The command's name by number; nullopt when the description has none.
    std::optional<std::string> CommandName(int number) const;
    // The field of one variable as it travels alone (type and size from its attributes).
    hart::Field FieldOf(const std::string& variable);

    // The unit variable that a unit relation assigns to `variable`; else, for an element of
    // variable_array, the element of unit_array with the same index; "" when none.
    std::string UnitOf(const std::string& variable);
    // UnitOf of every variable that has a unit, computed in one pass.
    std::map<std::string, std::string> Units();
    // The update items of every refresh relation whose watch list holds `variable`,
    // in relation order, without repeats.
    std::vector<std::string> RefreshAfterWrite(const std::string& variable);
    // The index of `variable` in the item array variable_array (or `array`); nullopt when absent.
    std::optional<int> ArrayIndexOf(const std::string& variable, const std::string& array = "variable_array");

    // The commands that carry a variable, by number, ascending, as `ddhost online` reads
    // and writes: `readBy` the read commands (operation 0, below 128, no request data)
    // whose reply holds it, and command 144 for the elements of variable_array and
    // unit_array; `writtenBy` the write commands (operation 1, below 128) whose request
    // holds it, and command 145 for the elements of variable_array. Computed under the
    // current values.
    struct Carriage {
        std::vector<int> readBy, writtenBy;
    };
    std::map<std::string, Carriage> Carriages();

    // The variables whose current values the attributes and validity of `variable` read
    // (from the host-call log of computing them), in order, without `variable` itself.
    std::vector<std::string> DependenciesOf(const std::string& variable);
    // Whether the attributes of `variable` depend on the service access code (the value of
    // kAccessCodeVariable): the description lets a host write it only once the code is
    // entered. False for a name the description does not know.
    bool NeedsAccessCode(const std::string& variable);

    // Runs the body of a method that asks nothing and sends nothing (a prompt cancels the
    // run, a command is refused) on the current values; a DescriptionError when it fails.
    void RunMethod(const std::string& name);

    // The elements of an item array: (index, referenced name).
    std::vector<std::pair<int, std::string>> ArrayElements(const std::string& array);

    // How many computations of commands and variables ran (not answered from memory).
    std::size_t computations() const { return computations_; }

private:
    // Results remembered per name with the values their computation read: a few per name
    // (command 144 under different indexes), the oldest given up first.
    template <class T>
    class Memory {
    public:
        const T* Find(const std::string& name, const hostkit::Host& host) const;
        const T& Keep(const std::string& name, ddsession::Reads reads, T value);

    private:
        std::map<std::string, std::vector<std::pair<ddsession::Reads, T>>> entries_;
    };
    struct Computed {
        VariableInfo info;
        std::string error;  // the DescriptionError, when it failed
    };
    struct ComputedCommand {
        CommandInfo info;
        std::string error;
    };

    plat::ComPtr<IDDItemArray> ComputeArray(const std::string& name);
    // Computes the unit relations in catalogue order and hands each one's unit variable and
    // variables to `visit`, until it returns false.
    void ForEachUnitRelation(
        const std::function<bool(const std::string& unit, const std::vector<std::string>& variables)>& visit);
    hart::Layout LayoutOf(IDDDataItemList* list);
    Computed ComputeVariable(const std::string& name);
    ComputedCommand ComputeCommand(const std::string& name);
    std::vector<std::pair<int, std::string>> ComputeArrayElements(const std::string& array);
    std::string ComputeUnitOf(const std::string& variable);

    void ComputeLookups();
    std::unique_ptr<ddsession::HostSession> owned_;
    ddsession::HostSession* session_ = nullptr;
    hostkit::Host* host_ = nullptr;
    plat::ComPtr<IDDDataModel> model_;
    std::vector<std::string> variables_, commands_;
    std::map<int, std::string> byNumber_;
    Memory<Computed> variableMemory_;
    Memory<ComputedCommand> commandMemory_;
    Memory<std::vector<std::pair<int, std::string>>> arrayMemory_;
    Memory<std::string> unitMemory_;
    std::size_t computations_ = 0;
    ddsession::Language language_ = ddsession::Language::English;
    std::string Text(const std::optional<std::string>& text) const;
};

// "the description has no variable "X"; did you mean Y?": the names whose names or labels
// are nearest (ddsession::DidYouMean); then where to find the names.
std::string UnknownVariable(Description& description, const std::string& name);

// hart values and host variants.
plat::Variant ToVariant(const hart::Value& v);
hart::Value FromVariant(const plat::Variant& v);
// The number a variant holds, as FromVariant gives it; a text, or anything else, is no
// value (std::monostate). Inline: ddsim reads its numbers through it on every request.
inline hart::Value NumberFromVariant(const plat::Variant& v) {
    const VARIANT& r = v.raw();
    switch (r.vt) {
        case VT_I1: return std::int64_t{r.cVal};
        case VT_UI1: return std::int64_t{r.bVal};
        case VT_I2: return std::int64_t{r.iVal};
        case VT_I4: return std::int64_t{r.lVal};
        case VT_BOOL: return std::int64_t{r.boolVal != VARIANT_FALSE ? 1 : 0};
        case VT_R4: return static_cast<double>(r.fltVal);
        case VT_R8: return r.dblVal;
        default: return std::monostate{};
    }
}

}  // namespace ddonline
