#pragma once
// The side of a method body that every body shares: the locals, the method context, the
// prompt step, the status-handling settings and the abort check. A body is one function
// over a Body and reads like its step list; every member is one step, with one host
// service per statement.
//
// When an abort check fires (Aborted is true and the body does not run as an abort
// method), the Body runs the abort methods and ends the body: the member does not return
// but unwinds to RunBody, which ends the run normally. That is the only way a body ends
// early.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/item_call.h"
#include "core/resolve.h"
#include "methods/methods.h"
#include "methods/runner.h"

namespace dd::methods {

// The status-handling settings: SetStatusActionA(0), SetStatusMaskA(255, 0),
// SetStatusActionB(0), SetStatusMaskB(255, 0). Bodies apply them in different orders.
enum class Setting { AA, AM, BA, BM };
inline constexpr Setting AA = Setting::AA;
inline constexpr Setting AM = Setting::AM;
inline constexpr Setting BA = Setting::BA;
inline constexpr Setting BM = Setting::BM;

// An identifier array handed to a prompt; empty stands for the integer 0.
using Ids = std::span<const int32>;

class Body {
public:
    // Body entry: creates the locals in table order, then asks the component model for
    // the method context and both of its interfaces.
    Body(const ItemCall& call, BSTR name, IDDMethod** obj, VARIANT_BOOL* in_abort, std::span<const LocalDef> locals);
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;

    // The method's name, as the body was called with it: a view of the string on Linux, a
    // UTF-8 copy on Windows (where a view of plat::View's result would outlive it).
    auto name() const { return plat::View(name_); }

    // Locals.
    int32& Int(std::string_view name);
    std::span<int32> IdArray(std::string_view name);

    // Prompts: the prompt step, then the abort check.
    void Acknowledge(std::string_view text, Ids ids = {});
    void Delay(int32 seconds, std::string_view text, Ids ids = {});
    int32 SelectFromList(std::string_view text, std::string_view options, Ids ids = {});
    // The text goes into the prompt buffer, then the variable is resolved at `site`.
    void GetDevVarValue(std::string_view text, const BodySite& site, Ids ids = {});

    // Send, then the abort check; the response code (byte 0 of the "status" buffer).
    int32 Send(int32 command);
    void DisplayResponseStatus(int32 command, int32 code);  // then the abort check
    // DisplayResponseStatus, delay 2 with the error text, ProcessAbort; each with its check.
    void ErrorExit(int32 command, int32 code);
    void ProcessAbort();  // then the abort check
    // The analog value resolved at `site`, VarId, then the abort check.
    int32 VarId(const BodySite& site);

    void AddAbortMethod(std::string_view name);
    void RemoveAbortMethod(std::string_view name);
    void Status(std::initializer_list<Setting> settings);  // in the order given

    void AssignFloat(const BodySite& site, double value);  // the analog value at `site`
    void AssignInt(std::string_view name, int32 value);
    void AssignIntVar(std::string_view name, int32 value);
    void AssignVar(std::string_view destination, std::string_view source);
    int32 IntValue(std::string_view name);
    int32 VarValue(std::string_view name);
    Variant ActionValue();
    void SetActionValue(const Variant& value);
    void SaveValues();

    // The variable name of dynamic_variables[1].ANALOG_VALUE, resolved anew: its
    // messages carry the site's position; "!Nothing!" when it does not resolve.
    std::string AnalogValue(const BodySite& site);

private:
    friend void dd::RunBody(const ItemCall&, const MethodDef&, BSTR, IDDMethod**, VARIANT_BOOL*);
    struct Ended {};  // thrown by a firing abort check, caught by RunBody only

    struct Local {
        const LocalDef* def;
        ComPtr<IDDCharArray> buffer;
        int32 integer = 0;
        std::vector<int32> ids;
    };
    Local& Named(std::string_view name, LocalDef::Kind kind);
    IDDCharArray* BufferNamed(std::string_view name);
    void Write(std::string_view buffer, std::string_view text);  // DictionaryString into the buffer
    Bstr ReadBack(std::string_view buffer);
    void HandOverLocals();
    void AbortCheck();
    void RunAbortMethods();

    ItemCall call_;
    BSTR name_;
    IDDMethod** obj_;
    VARIANT_BOOL* in_abort_;
    std::vector<Local> locals_;
    ComPtr<IDDMethodContext> context_;
    ComPtr<IDDMethodContext2> context2_;
};

}  // namespace dd::methods
