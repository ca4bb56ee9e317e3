// The component's operations, driven through the host kit by fuzzed item names and
// current values. The input is lines:
//   NAME=VALUE   a current value (an integer, else a real, else text, as `--set` reads it)
//   K NAME       operation K on NAME; "#N" names the N-th registered item of the kind
//   ?C,C,...     the choices a user makes in the method bodies that follow
//   :VALUE       a value the user enters at a prompt
// Operations: v/V variable attributes/validity, c command, m menu, t/T method
// attributes/validity, x method body, a item array, l collection, r refresh relation,
// u unit relation. Whatever the names and values, every operation answers an HRESULT,
// and a failure comes with its error description; the sanitizers watch the rest.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/common.h"
#include "hostkit/host.h"
#include "platform/bstr.h"
#include "platform/errorinfo.h"
#include "provider/data_model.h"

namespace {

using plat::Bstr;
using plat::ComPtr;
using plat::Variant;

// Integers must fill the whole text and fit 32 bits: "42" gives Int 42, "5000000000" gives R8 5e9,
// "1.5" gives R8 1.5, while "12abc" and the empty text fall through to Str.
Variant ValueOf(std::string_view text) {
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // An integer beyond 32 bits has no integer variant: it is carried as a real.
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty() && n >= INT32_MIN && n <= INT32_MAX) {
        return Variant::Int(n);
    }
    double d = 0;
    auto [dend, dec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (dec == std::errc() && dend == text.data() + text.size() && !text.empty()) return Variant::R8(d);
    return Variant::Str(text);
}

// "#7" with three catalog entries picks entries[7 % 3], the second. If the number does not parse
// or overflows, index stays 0 and the first entry is taken; with an empty catalog the text, '#'
// included, is the name.
std::string NameOf(hostkit::Host& host, int32 kind, std::string_view text) {
    if (text.size() > 1 && text[0] == '#') {
        unsigned index = 0;
        std::from_chars(text.data() + 1, text.data() + text.size(), index);
        const auto entries = host.catalogEntries(kind);
        if (!entries.empty()) return entries[index % entries.size()].name;
    }
    return std::string(text);
}

// The fresh object goes in through the in/out parameter. The result object and its attributes are
// dropped: only the HRESULT matters to the caller.
template <class Obj, class Fresh>
HRESULT Compute(hostkit::Host& host, IDDDataModel* model,
                HRESULT (STDMETHODCALLTYPE IDDDataModel::*op)(IDDKernel*, IDDComponentModel*, BSTR, Obj**, Obj**),
                const std::string& name, Fresh fresh) {
    ComPtr<Obj> object = hostkit::Upcast<Obj>(fresh());
    ComPtr<Obj> result;
    return (model->*op)(host.kernel(), host.componentModel(), Bstr(name).get(), object.InOut(), result.Put());
}

// Same shape as Compute, for operations that answer a VARIANT_BOOL; the flag itself is discarded
// and only the HRESULT is returned.
template <class Obj, class Fresh>
HRESULT Flag(hostkit::Host& host, IDDDataModel* model,
             HRESULT (STDMETHODCALLTYPE IDDDataModel::*op)(IDDKernel*, IDDComponentModel*, BSTR, Obj**, VARIANT_BOOL*),
             const std::string& name, Fresh fresh) {
    ComPtr<Obj> object = hostkit::Upcast<Obj>(fresh());
    VARIANT_BOOL flag = VARIANT_FALSE;
    return (model->*op)(host.kernel(), host.componentModel(), Bstr(name).get(), object.InOut(), &flag);
}

}  // namespace

// A new host and data model for each input, so values and published items from one input never
// reach the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    hostkit::Host host;
    host.log().Disable();
    ComPtr<IDDDataModel> model;
    // Not the input's fault: the run ends, since nothing below can proceed without a model.
    if (FAILED(dd::CreateDataModel(IID_IDDDataModel, reinterpret_cast<void**>(model.Put())))) {
        fuzz::Fail("fuzz_component", "no data model");
    }
    using M = IDDDataModel;
    // The initialisation passes, in the interface's order.
#define DD_OPERATION(Name, Shape, Object) FUZZ_PASS_##Shape(Name)
// operations.def expands DD_OPERATION once per operation; only the Init shape turns into a call,
// each one made in the listed order and required to succeed, while the other shapes expand to
// nothing.
#define FUZZ_PASS_Init(Name)                                                                           \
    if (FAILED(model->Name(host.componentModel(), host.commandList(), host.relationList()))) {         \
        fuzz::Fail("fuzz_component", "the initialisation pass " #Name " failed");                       \
    }
#define FUZZ_PASS_Compiler(Name)
#define FUZZ_PASS_Compute(Name)
#define FUZZ_PASS_Validity(Name)
#define FUZZ_PASS_Execute(Name)
#include "host/operations.def"
#undef FUZZ_PASS_Init
#undef FUZZ_PASS_Compiler
#undef FUZZ_PASS_Compute
#undef FUZZ_PASS_Validity
#undef FUZZ_PASS_Execute

    // Choices and entries accumulate over the whole input; each 'x' hands the host the script
    // built so far. maxServiceCalls bounds how much one method body can ask of the host.
    hostkit::MethodScript script;
    script.maxServiceCalls = 200;
    std::size_t operations = 0;
    // At most 64 operations per input; value, choice and entry lines do not count towards that
    // limit.
    for (std::size_t at = 0; at < input.size() && operations < 64;) {
        std::size_t end = input.find('\n', at);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(at, end - at);
        // After the last line at passes input.size(), which ends the loop.
        at = end + 1;
        if (line.empty()) continue;
        if (line[0] == '?') {
            // "?1,x,-3" gives choices 1 and -3: a failed parse leaves next at the bad character,
            // and skipping one past it moves on.
            for (std::size_t i = 1; i < line.size();) {
                int choice = 0;
                auto [next, ec] = std::from_chars(line.data() + i, line.data() + line.size(), choice);
                if (ec == std::errc()) script.choices.push_back(choice);
                i = static_cast<std::size_t>(next - line.data()) + 1;
            }
            continue;
        }
        if (line[0] == ':') {
            script.entries.push_back(ValueOf(line.substr(1)));
            continue;
        }
        // A space in the second position makes the line an operation, so "v a=b" runs v on "a=b";
        // eq > 0 rejects "=x" and guarantees line[1] exists.
        if (const auto eq = line.find('='); eq != std::string_view::npos && eq > 0 && line[1] != ' ') {
            host.SetValue(std::string(line.substr(0, eq)), ValueOf(line.substr(eq + 1)));
            continue;
        }
        // Lines of any other form are skipped without counting as an operation.
        if (line.size() < 2 || line[1] != ' ') continue;
        const std::string_view text = line.substr(2);
        ++operations;
        // Cleared so the description checked below belongs to this operation alone.
        plat::ClearErrorInfo();
        HRESULT hr = S_OK;
        IDDDataModel* m = model.Get();
        // Each letter resolves its name in the matching catalog kind and passes a fresh object of
        // that kind.
        switch (line[0]) {
            case 'v': {
                const std::string name = NameOf(host, kKindVariable, text);
                hr = Compute(host, m, &M::ComputeVarAttrs, name, [&] { return host.NewVariable(); });
                break;
            }
            case 'V': {
                const std::string name = NameOf(host, kKindVariable, text);
                hr = Flag(host, m, &M::ComputeVarValidity, name, [&] { return host.NewVariable(); });
                break;
            }
            case 'c': {
                const std::string name = NameOf(host, kKindCommand, text);
                hr = Compute(host, m, &M::ComputeCmdAttrs, name, [&] { return host.NewCommand(); });
                break;
            }
            case 'm': {
                const std::string name = NameOf(host, kKindMenu, text);
                hr = Compute(host, m, &M::ComputeMenuAttrs, name, [&] { return host.NewMenu(); });
                break;
            }
            case 't': {
                const std::string name = NameOf(host, kKindMethod, text);
                hr = Compute(host, m, &M::ComputeMethodAttrs, name, [&] { return host.NewMethod(); });
                break;
            }
            case 'T': {
                const std::string name = NameOf(host, kKindMethod, text);
                hr = Flag(host, m, &M::ComputeMethodValidity, name, [&] { return host.NewMethod(); });
                break;
            }
            case 'x': {
                const std::string name = NameOf(host, kKindMethod, text);
                // The method body runs with every choice and entry read so far in the input, not
                // only those after the previous 'x'.
                host.SetScript(script);
                hr = Flag(host, m, &M::ExecuteMethodBody, name, [&] { return host.NewMethod(); });
                break;
            }
            case 'a': {
                const std::string name = NameOf(host, kKindItemArray, text);
                auto array = host.NewItemArray();
                IDDItemArray* obj = array.Get();
                ComPtr<IDDItemArray> result;
                // The extra reference is the one the in/out argument carries: the call may release
                // it and leave another object in obj. Adopt then owns whatever obj holds
                // afterwards, while array keeps its own reference.
                obj->AddRef();
                hr = m->ComputeArrayAttrs(host.kernel(), host.componentModel(), Bstr(name).get(), &obj, result.Put());
                ComPtr<IDDItemArray> held = ComPtr<IDDItemArray>::Adopt(obj);
                // On success the result is published if the call produced one, else the in/out
                // object.
                if (SUCCEEDED(hr)) host.Publish(name, kKindItemArray, result ? result.Get() : held.Get());
                break;
            }
            case 'l': {
                const std::string name = NameOf(host, kKindCollection, text);
                auto collection = host.NewCollection();
                IDDCollection* obj = collection.Get();
                ComPtr<IDDCollection> result;
                // Same reference handling as for the item array above.
                obj->AddRef();
                hr = m->ComputeCollectionAttrs(host.kernel(), host.componentModel(), Bstr(name).get(), &obj,
                                               result.Put());
                ComPtr<IDDCollection> held = ComPtr<IDDCollection>::Adopt(obj);
                if (SUCCEEDED(hr)) host.Publish(name, kKindCollection, result ? result.Get() : held.Get());
                break;
            }
            case 'r': {
                const std::string name = NameOf(host, kKindRefreshRelation, text);
                hr = Compute(host, m, &M::ComputeRefreshSpecifier, name, [&] { return host.NewRefreshRelation(); });
                break;
            }
            case 'u': {
                const std::string name = NameOf(host, kKindUnitRelation, text);
                hr = Compute(host, m, &M::ComputeUnitSpecifier, name, [&] { return host.NewUnitRelation(); });
                break;
            }
            // Unknown letters give back their count and skip the description check.
            default: --operations; continue;
        }
        // Every failing operation must leave an error description; a bare failure HRESULT ends the
        // run as a finding.
        if (FAILED(hr) && plat::GetErrorInfo().description.empty()) {
            fuzz::Fail("fuzz_component", "a failure without a description: " + std::string(line));
        }
    }
    return 0;
}
