#pragma once
// The call log of the host kit: one readable line per host call that the code under test
// makes through the host interfaces, in call order.
//
// Line format
// -----------
//   Who.Member(args)         a method call                       ClassSet.SetClass(3, true)
//   Who.Member = value       a property write (put_ / putref_)   Variable.Label = "Mass Flow|049Fluss"
//   Who.Member               a property read giving an object    Variable.Classes
//   Who.Member -> value      a property read giving a value      Variable.Value -> 7391
//   new Who                  an object created by a factory      new VarType
//
// Who is the interface name without its "IDD" prefix (ItemRef, Item, Catalog, Kernel,
// ComponentModel, Diagnostics, Variable, VarType, ClassSet, EnumValue, BitEnumValue,
// StatusClassSet, OutputClassList, OutputClass, ActionList, IndexList, Command,
// TransactionList, Transaction, DataItemList, DataItem, ResponseCodeList, ResponseCode,
// Menu, MenuItemList, MenuItem, RefreshRelation, UnitRelation, RefList, ItemArray,
// ElementList, Element, Collection, MemberList, Member, Method, MethodClassSet,
// MethodContext, CharArray); for a creation it is the class name without the "DD" prefix
// of its class identifier, which is the same word.
//
// Results. A read or call that delivers an object appends " -> Nothing" only when it
// delivers Nothing (Kernel.Variable(hardware_revision) -> Nothing); otherwise nothing is
// appended. A read or call that delivers a plain value appends " -> value"
// (ItemRef.Kind -> 0, ElementList.Count -> 4, MethodContext.IntValue("code_entry") -> 7391).
// A call that fails appends " -> failed 0x80070057" (the HRESULT in eight upper-case hex
// digits) in place of any result; that includes injected failures.
//
// Indexed property writes read like calls with the index first and the value last:
// Variable.Handling(0, false), VarType.MinValue(0, 1), CharArray.Element(0, 5); indexed
// reads give the index in parentheses: ElementList.Element(0), CharArray.Element(0) -> 5.
//
// Arguments and values:
//   integers                 plain: 144, -1
//   Booleans                 true / false
//   strings                  in double quotes; ", \, CR, LF and TAB escaped as \" \\ \r \n \t;
//                            every other byte (UTF-8 included) as is
//   VARIANTs                 as plat::Variant::Repr gives them: 7391, 0.01, "text", Empty
//   an IDDItemRef            its name without quotes (code_entry), ? when never initialised
//   another host kit object  the name of its reference when it has one (item objects, and
//                            elements, members, menu items and data items, which name the
//                            item they stand for), else its Who name (VarType, ActionList)
//   nullptr                  Nothing
//   any other object         Object
//   identifier arrays        0 for (nullptr, 0), else [1, 2]
//
// Examples: new ItemRef / ItemRef.Init("mass_flow", 0) / Kernel.Variable(code_entry) /
// Variable.Value -> 7391 / Variable.Validity = true / Variable.Classes /
// Variable.TypeInfo = VarType / VarType.AddEnumValue(0, EnumValue) /
// ActionList.Add(set_local_code, 1, 0) / Variable.PostEditActions = ActionList /
// Catalog.Add(mass_flow) / Diagnostics.Report("...").
//
// Only calls through the COM interfaces are logged. AddRef, Release and QueryInterface
// are not host calls and are never logged; neither are the C++ helpers of hostkit::Host
// nor the accessors that tests and the dump use.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hresult.h"

namespace hostkit {

class CallLog {
public:
    // Recording is on from the start. While it is off, calls still count (for FailAt) but
    // no line is kept.
    void Enable(bool on = true) { enabled_ = on; }
    void Disable() { enabled_ = false; }
    bool enabled() const { return enabled_; }
    void Clear() { lines_.clear(); }
    const std::vector<std::string>& lines() const { return lines_; }
    // Number of host calls made so far (recorded or not).
    std::uint64_t calls() const { return calls_; }

    // Fault injection: the n-th host call counted from now (n >= 1; the next call is 1)
    // fails with hr. The failing call writes nothing and delivers nothing; it sets the
    // thread's error info (code hr, source "hostkit", description "injected failure of
    // <call line>"). Creations through the factories count as calls. n = 0 cancels.
    void FailAt(std::uint64_t n, HRESULT hr);
    void CancelFailure() { failAt_ = 0; }
    bool failurePending() const { return failAt_ != 0; }

    // Used by the host objects. Counts one call; returns S_OK, or the injected HRESULT
    // when this call is the one to fail (the line then ends in " -> failed 0x........").
    // `result` is appended as " -> result" when not empty.
    HRESULT Record(std::string call, std::string_view result = {});
    // As Record, with the line made only when it is needed: the log keeps lines, or this
    // call is the one to fail (its line describes the failure). Otherwise the call is only
    // counted, and nobody formats arguments that nobody reads. `line()` gives the call and
    // the result text.
    template <class Line>
    HRESULT RecordLazily(const Line& line) {
        if (!enabled_ && (failAt_ == 0 || calls_ + 1 != failAt_)) {
            ++calls_;
            return S_OK;
        }
        auto [call, result] = line();
        return Record(std::move(call), result);
    }
    // Marks the line of the call that began when calls() was `callsBefore` as failed,
    // unless it already is.
    void MarkFailed(std::uint64_t callsBefore, HRESULT hr);

private:
    bool enabled_ = true;
    std::vector<std::string> lines_;
    std::uint64_t calls_ = 0;
    std::uint64_t failAt_ = 0;  // absolute call number to fail; 0: none
    HRESULT failHr_ = 0;
    std::uint64_t lastLineCall_ = 0;  // call number of the last kept line
    bool lastLineMarked_ = false;
};

// Formatting of arguments, as described above.
std::string Quote(std::string_view text);
std::string FormatHr(HRESULT hr);  // "0x80070057"

}  // namespace hostkit
