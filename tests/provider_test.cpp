// DDDataModel as the host sees it: registration passes, exact-name dispatch, the
// validity operations, the pass-through operations and failure handling.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "hostkit/host.h"
#include "platform/errorinfo.h"
#include "core/condition.h"
#include "provider/data_model.h"
#include "commands/commands.h"
#include "methods/methods.h"
#include "ui/menus.h"
#include "tests/support/variable_fixture.h"
#include "variables/catalogue.h"
#include "variables/variables.h"

namespace {

using ddtest::NewModel;
using plat::Bstr;
using plat::ComPtr;

// Reads the expected variable registration order, one name per line, skipping blank lines. If the
// file cannot be opened, the loop reads nothing and the result is empty, so the comparison in the
// first registration test fails instead of crashing.
std::vector<std::string> GoldenVariableOrder() {
    std::ifstream in(DD_SOURCE_DIR "/tests/data/variable_order.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) names.push_back(line);
    }
    return names;
}

// Pairs a pass name with a pointer to the IDDDataModel member that runs it, so every registration
// pass can be called through one signature.
struct Pass {
    const char* name;
    HRESULT (STDMETHODCALLTYPE IDDDataModel::*init)(IDDComponentModel*, IDDActionList*, IDDActionList*);
};
// The order here must match the expectations table in EveryPassRegistersItsKindInTableOrder, which
// is indexed by the same position. The name strings are what OneItemIsRegisteredWithTheseHostCalls
// searches for.
const Pass kPasses[] = {
    {"InitVariables", &IDDDataModel::InitVariables},   {"InitCommands", &IDDDataModel::InitCommands},
    {"InitMenus", &IDDDataModel::InitMenus},           {"InitEditDisplays", &IDDDataModel::InitEditDisplays},
    {"InitMethods", &IDDDataModel::InitMethods},       {"InitRelations", &IDDDataModel::InitRelations},
    {"InitArrays", &IDDDataModel::InitArrays},         {"InitCollections", &IDDDataModel::InitCollections},
};

// Calls the pass through its member pointer, always handing it this host's component model,
// command list and relation list.
HRESULT RunPass(IDDDataModel* m, hostkit::Host& host, const Pass& p) {
    return (m->*p.init)(host.componentModel(), host.commandList(), host.relationList());
}

// Keeps the catalogue order, so two results compare equal only if names and order both match.
std::vector<std::string> Names(const std::vector<hostkit::CatalogEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

// All passes run in order on one host and one model, so every count and list size below is
// cumulative, not per pass.
TEST(Registration, EveryPassRegistersItsKindInTableOrder) {
    hostkit::Host host;
    auto model = NewModel();
    struct Expect {
        const char* pass;
        int32 kind;
        std::size_t count;
        const char* first;
        const char* last;
        std::size_t commands, relations;  // list sizes after the pass
    };
    const Expect expectations[] = {
        {"InitVariables", 0, 239, "unique_device_type_code", "__DDC__InterfaceVersion", 0, 0},
        {"InitCommands", 1, 25, "read_unique_identifier", "write_member_of_variable_array", 25, 0},
        {"InitMenus", 2, 37, "flow_root_hart", "menu_Simulation_Output_CH_Puls_Frequency", 25, 0},
        {"InitEditDisplays", 3, 0, nullptr, nullptr, 25, 0},
        {"InitMethods", 4, 24, "loop_test", "header_status_update", 25, 0},
        {"InitRelations", 5, 24, "assign_totalizer_1_refresh", "DAT_content_refresh", 25, 48},
        {"InitArrays", 8, 19, "range_1_selection", "dynamic_variables", 25, 48},
        {"InitCollections", 9, 10, "mass_flow_stream", "DTMData", 25, 48},
    };
    // Running count of every catalogue entry. The relations pass also adds 24 entries of kind 6,
    // so the totals go 239, 264, 301, 301, 325, 373 (325 + 24 + 24), 392, 402.
    std::size_t total = 0;
    for (std::size_t i = 0; i < std::size(kPasses); ++i) {
        const auto& e = expectations[i];
        ASSERT_EQ(RunPass(model.Get(), host, kPasses[i]), S_OK) << e.pass;
        auto entries = host.catalogEntries(e.kind);
        EXPECT_EQ(entries.size(), e.count) << e.pass;
        if (e.count > 0) {
            EXPECT_EQ(entries.front().name, e.first) << e.pass;
            EXPECT_EQ(entries.back().name, e.last) << e.pass;
        }
        // The relations pass registers a second kind, 6, beside kind 5. This kind never appears in
        // kPasses.
        if (e.kind == 5) {
            EXPECT_EQ(host.catalogEntries(6).size(), 24u);
        }
        total += e.count + (e.kind == 5 ? 24 : 0);
        EXPECT_EQ(host.catalogEntries().size(), total) << e.pass << ": nothing of another kind was added";
        // Only InitCommands grows the command list, to 25, and only InitRelations grows the
        // relation list, to 48. Every other pass leaves both unchanged.
        EXPECT_EQ(host.commandListImpl().names().size(), e.commands) << e.pass;
        EXPECT_EQ(host.relationListImpl().names().size(), e.relations) << e.pass;
    }
    // Checks the full variable order, not just the first and last names checked above.
    EXPECT_EQ(Names(host.catalogEntries(0)), GoldenVariableOrder());
    // The command list holds the commands in catalogue order; the relation list the 24
    // refresh relations, then the 24 unit relations.
    EXPECT_EQ(host.commandListImpl().names(), Names(host.catalogEntries(1)));
    auto relations = Names(host.catalogEntries(5));
    for (auto& n : Names(host.catalogEntries(6))) relations.push_back(n);
    EXPECT_EQ(host.relationListImpl().names(), relations);
    EXPECT_EQ(host.catalogEntries(6).front().name, "units_pulse_value_releation");
    EXPECT_EQ(host.catalogEntries(6).back().name, "units_time_relation");
}

TEST(Registration, OneItemIsRegisteredWithTheseHostCalls) {
    struct Case {
        const char* pass;
        std::size_t first_calls;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"InitVariables", 7,
         {"new Variable", "new ItemRef", "ItemRef.Init(\"unique_device_type_code\", 0)",
          "Variable.Reference = unique_device_type_code", "Variable.Item", "ComponentModel.Items",
          "Catalog.Add(unique_device_type_code)"}},
        {"InitCommands", 8,
         {"new Command", "new ItemRef", "ItemRef.Init(\"read_unique_identifier\", 1)",
          "ActionList.Add(read_unique_identifier, 0, 0)", "Command.Reference = read_unique_identifier", "Command.Item",
          "ComponentModel.Items", "Catalog.Add(read_unique_identifier)"}},
        {"InitRelations", 8,
         {"new RefreshRelation", "new ItemRef", "ItemRef.Init(\"assign_totalizer_1_refresh\", 5)",
          "ActionList.Add(assign_totalizer_1_refresh, 0, 0)",
          "RefreshRelation.Reference = assign_totalizer_1_refresh", "RefreshRelation.Item", "ComponentModel.Items",
          "Catalog.Add(assign_totalizer_1_refresh)"}},
    };
    for (const auto& c : cases) {
        hostkit::Host host;
        auto model = NewModel();
        const Pass* pass = nullptr;
        // Finds the kPasses entry whose name equals the case's pass name.
        for (const auto& p : kPasses) {
            if (std::string_view(p.name) == c.pass) pass = &p;
        }
        ASSERT_EQ(RunPass(model.Get(), host, *pass), S_OK);
        const auto& lines = host.log().lines();
        // Guards the iterator arithmetic on the next line. Without it, a short log would make
        // begin() + first_calls run past the end.
        ASSERT_GE(lines.size(), c.first_calls);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.first_calls), c.lines) << c.pass;
    }
}

// InitEditDisplays makes no host call at all. Running InitCommands twice doubles both the
// catalogue and the command list (2 × 25 = 50), so registration does no duplicate check.
TEST(Registration, EditDisplaysRegisterNothingAndPassesRunTwiceRegisterTwice) {
    hostkit::Host host;
    auto model = NewModel();
    ASSERT_EQ(model->InitEditDisplays(host.componentModel(), host.commandList(), host.relationList()), S_OK);
    EXPECT_TRUE(host.log().lines().empty());
    ASSERT_EQ(model->InitCommands(host.componentModel(), host.commandList(), host.relationList()), S_OK);
    ASSERT_EQ(model->InitCommands(host.componentModel(), host.commandList(), host.relationList()), S_OK);
    EXPECT_EQ(host.catalogEntries(1).size(), 50u);
    EXPECT_EQ(host.commandListImpl().names().size(), 50u);
}

// Registration alone sets neither label nor help on any variable. The static_cast relies on the
// host creating its variables as hostkit::Variable.
TEST(Registration, ARegisteredVariableHasNoAttributesYet) {
    hostkit::Host host;
    auto model = NewModel();
    ASSERT_EQ(model->InitVariables(host.componentModel(), host.commandList(), host.relationList()), S_OK);
    for (const auto& e : host.catalogEntries(0)) {
        ComPtr<IDDVariable> var;
        ASSERT_EQ(e.item->get_AsVariable(var.Put()), S_OK);
        auto* impl = static_cast<hostkit::Variable*>(var.Get());
        EXPECT_FALSE(impl->label()) << e.name;
        EXPECT_FALSE(impl->help()) << e.name;
    }
}

// ---- dispatch ----

class Dispatch : public ::testing::Test {
protected:
    hostkit::Host host;
    ComPtr<IDDDataModel> model = NewModel();

    // Passes obj in and out with an extra reference of its own, and checks that obj comes back
    // unchanged and that, on success, the result is the same object. Releasing both at the end
    // balances that extra reference and the one carried by result.
    HRESULT VarAttrs(std::string_view name, hostkit::Variable* var) {
        IDDVariable* obj = var;
        obj->AddRef();
        IDDVariable* result = nullptr;
        HRESULT hr = model->ComputeVarAttrs(host.kernel(), host.componentModel(), Bstr(name).get(), &obj, &result);
        EXPECT_EQ(obj, static_cast<IDDVariable*>(var)) << "Obj is handed back as it came";
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(result, static_cast<IDDVariable*>(var));
        }
        if (result) result->Release();
        obj->Release();
        return hr;
    }
};

// Wrong case, extra spaces, a prefix, a suffix, the empty name, and names that belong to a command
// or a method all succeed without any host call and leave the label unset. Clearing the log after
// creating the variable keeps only the operation's own calls. Only the exact name "mass_flow"
// reaches the host.
TEST_F(Dispatch, NamesMatchExactlyOrNotAtAll) {
    for (const char* name : {"Mass_Flow", "mass_flow ", " mass_flow", "MASS_FLOW", "", "mass_flo", "mass_flowx",
                             "read_unique_identifier", "loop_test"}) {
        auto var = host.NewVariable();
        host.log().Clear();
        EXPECT_EQ(VarAttrs(name, var.Get()), S_OK) << name;
        EXPECT_TRUE(host.log().lines().empty()) << "no host call for '" << name << "'";
        EXPECT_FALSE(var->label()) << name;
    }
    auto var = host.NewVariable();
    EXPECT_EQ(VarAttrs("mass_flow", var.Get()), S_OK);
    EXPECT_FALSE(host.log().lines().empty());
}

// Comparing addresses shows each lookup returns that very table entry, not another entry with the
// same name. The menu lookup is case-sensitive: "root_Menu" finds nothing, while "root_menu" is
// entry 5.
TEST_F(Dispatch, EveryNameOfEveryTableIsFoundByItself) {
    for (auto block : dd::vars::VariableBlocks()) {
        for (const auto& def : block) EXPECT_EQ(dd::vars::FindVariable(def.name), &def) << def.name;
    }
    EXPECT_EQ(dd::CommandKind::Find("read_member_of_variable_array"), &dd::CommandKind::Table()[23]);
    EXPECT_EQ(dd::FindByName(dd::MethodTable(), "header_status_update"), &dd::MethodTable().back());
    EXPECT_EQ(dd::MenuKind::Find("root_Menu"), nullptr);
    EXPECT_EQ(dd::MenuKind::Find("root_menu"), &dd::MenuKind::Table()[5]);
}

// Each variable is computed twice, once by each operation, each time on a fresh host with the same
// preset code_entry value. Both runs must return the same code and make the same sequence of host
// calls.
TEST_F(Dispatch, ComputeVarTypeComputesTheWholeAttributeSetLikeComputeVarAttrs) {
    for (auto block : dd::vars::VariableBlocks()) {
        for (const auto& def : block) {
            std::vector<std::string> logs[2];
            HRESULT results[2];
            for (int op = 0; op < 2; ++op) {
                hostkit::Host h;
                h.SetValue("code_entry", plat::Variant::I2(dd::kServiceAccessCode));
                auto var = h.NewVariable();
                IDDVariable* obj = var.Get();
                obj->AddRef();
                IDDVariable* result = nullptr;
                Bstr name(def.name);
                results[op] = op == 0 ? model->ComputeVarAttrs(h.kernel(), h.componentModel(), name.get(), &obj, &result)
                                      : model->ComputeVarType(h.kernel(), h.componentModel(), name.get(), &obj, &result);
                if (result) result->Release();
                obj->Release();
                logs[op] = h.log().lines();
            }
            EXPECT_EQ(results[0], results[1]) << def.name;
            EXPECT_EQ(logs[0], logs[1]) << def.name;
        }
    }
}

TEST_F(Dispatch, ValidityOperationsAnswerWhatTheObjectHoldsAfterwards) {
    // An unknown name, a wrongly cased name and an unconditional variable leave the
    // validity as it was, true or false; the only host call reads it back.
    for (const char* name : {"no_such_variable", "Mass_flow", "", "mass_flow"}) {
        for (bool held : {true, false}) {
            auto var = host.NewVariable();
            var->SetValidity(held);
            host.log().Clear();
            IDDVariable* obj = var.Get();
            // valid starts as the opposite of what the object holds, so passing the check proves
            // the operation wrote it.
            VARIANT_BOOL valid = held ? VARIANT_FALSE : VARIANT_TRUE;
            ASSERT_EQ(model->ComputeVarValidity(host.kernel(), host.componentModel(), Bstr(name).get(), &obj, &valid), S_OK);
            EXPECT_EQ(valid != VARIANT_FALSE, held) << name;
            EXPECT_EQ(host.log().lines(), std::vector<std::string>{held ? "Variable.Validity -> true" : "Variable.Validity -> false"})
                << name;
        }
    }
    // For every method name, the reported validity also mirrors the value the method object holds.
    for (const auto& def : dd::MethodTable()) {
        for (bool held : {true, false}) {
            auto method = host.NewMethod();
            method->SetValidity(held);
            IDDMethod* obj = method.Get();
            VARIANT_BOOL valid = held ? VARIANT_FALSE : VARIANT_TRUE;
            ASSERT_EQ(model->ComputeMethodValidity(host.kernel(), host.componentModel(), Bstr(def.name).get(), &obj, &valid), S_OK);
            EXPECT_EQ(valid != VARIANT_FALSE, held) << def.name;
        }
    }
}

// For any name, including the empty one and one that names a menu, both operations hand back obj
// itself and make no host call.
TEST_F(Dispatch, EditDisplaysAndWriteAsOneHandTheObjectBackUntouched) {
    for (const char* name : {"mass_flow", "root_menu", "anything", ""}) {
        auto var = host.NewVariable();
        IUnknown* obj = static_cast<IDDVariable*>(var.Get());
        IUnknown* result = nullptr;
        host.log().Clear();
        ASSERT_EQ(model->ComputeEditDisplayAttrs(host.kernel(), host.componentModel(), Bstr(name).get(), &obj, &result), S_OK);
        EXPECT_EQ(result, obj);
        if (result) result->Release();
        result = nullptr;
        ASSERT_EQ(model->ComputeWriteAsOneSpecifier(host.kernel(), host.componentModel(), Bstr(name).get(), &obj, &result), S_OK);
        EXPECT_EQ(result, obj);
        if (result) result->Release();
        EXPECT_TRUE(host.log().lines().empty()) << name;
        EXPECT_FALSE(var->label());
    }
}

// A name absent from the method table still returns S_OK, and no host call is made.
TEST_F(Dispatch, AMethodBodyOfAnUnknownNameReturnsAtOnce) {
    auto method = host.NewMethod();
    IDDMethod* obj = method.Get();
    VARIANT_BOOL in_abort = VARIANT_FALSE;
    host.log().Clear();
    EXPECT_EQ(model->ExecuteMethodBody(host.kernel(), host.componentModel(), Bstr("no_method").get(), &obj, &in_abort), S_OK);
    EXPECT_TRUE(host.log().lines().empty());
}

// Each call creates a distinct empty collection. Adding an item to one leaves the other's count at
// 0.
TEST_F(Dispatch, CompilerAttributesAreANewEmptyCollectionEachTime) {
    ComPtr<ICollection> a, b;
    ASSERT_EQ(model->GetCompilerAttrs(a.Put()), S_OK);
    ASSERT_EQ(model->GetCompilerAttrs(b.Put()), S_OK);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.Get(), b.Get());
    std::int32_t n = -1;
    ASSERT_EQ(a->Count(&n), S_OK);
    EXPECT_EQ(n, 0);
    plat::Variant item = plat::Variant::I2(1);
    ASSERT_EQ(a->Add(&item.raw(), nullptr), S_OK);
    ASSERT_EQ(b->Count(&n), S_OK);
    EXPECT_EQ(n, 0) << "the two collections share nothing";
}

// The model answers these four interfaces and refuses IID_IKernelInformation with E_NOINTERFACE.
TEST_F(Dispatch, TheDataModelAnswersItsInterfaces) {
    for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IDDDataModel, &IID__DDDataModel}) {
        ComPtr<IUnknown> p;
        EXPECT_EQ(model->QueryInterface(*iid, reinterpret_cast<void**>(p.Put())), S_OK) << plat::FormatGuid(*iid);
    }
    ComPtr<IUnknown> p;
    EXPECT_EQ(model->QueryInterface(IID_IKernelInformation, reinterpret_cast<void**>(p.Put())), E_NOINTERFACE);
}

// ---- failures ----

TEST_F(Dispatch, ALookupThatDeliversNothingFailsTheCallAndKeepsEarlierWrites) {
    // totalizer_1 reads assign_totalizer_1 first of all for its validity.
    host.HideFromKernel("assign_totalizer_1");
    auto var = host.NewVariable();
    // The failed lookup becomes E_OBJECT_NOT_SET, and the error info carries that same code with a
    // description containing "not set".
    EXPECT_EQ(VarAttrs("totalizer_1", var.Get()), E_OBJECT_NOT_SET);
    auto info = plat::GetErrorInfo();
    EXPECT_EQ(info.code, E_OBJECT_NOT_SET);
    EXPECT_NE(info.description.find("not set"), std::string::npos) << info.description;
    // The write of Validity that happened before the lookup is not undone when the call fails.
    EXPECT_EQ(var->validityWritten(), true) << "Validity = true was written before the lookup";
    EXPECT_TRUE(host.diagnostics().empty()) << "variable procedures report no diagnostics";
}

// A counting run first measures how many host calls the operation makes. Then, for each n from 1
// to that count, a fresh host fails call n. The operation must return the injected code, set
// matching error info, and make no further host call.
TEST_F(Dispatch, AHostCallFailingAtAnyPositionFailsTheOperationWithItsCode) {
    // Chosen so that any returned failure can be traced to the injection rather than to another
    // source.
    constexpr HRESULT kInjected = static_cast<HRESULT>(0x80041234u);
    struct Op {
        const char* what;
        std::function<HRESULT(hostkit::Host&)> run;
    };
    // Every run of a variable operation presets the same three values. This way the counting run
    // and each failing run start from identical host state, which the call-count comparison
    // depends on.
    auto var_attrs = [this](const char* name) {
        return [this, name](hostkit::Host& h) {
            for (const char* controlling : {"write_protect", "_option_nodenscon", "_option_nosolid"}) {
                h.SetValue(controlling, plat::Variant::I2(0));
            }
            auto var = h.NewVariable();
            IDDVariable* obj = var.Get();
            obj->AddRef();
            IDDVariable* result = nullptr;
            HRESULT hr = model->ComputeVarAttrs(h.kernel(), h.componentModel(), Bstr(name).get(), &obj, &result);
            if (result) result->Release();
            obj->Release();
            return hr;
        };
    };
    const Op ops[] = {
        {"ComputeVarAttrs(time_constant_1)", var_attrs("time_constant_1")},
        {"ComputeVarAttrs(xmtr_specific_status_2)", var_attrs("xmtr_specific_status_2")},
        {"ComputeVarAttrs(density_calculation)", var_attrs("density_calculation")},
        {"InitCommands", [this](hostkit::Host& h) {
             return model->InitCommands(h.componentModel(), h.commandList(), h.relationList());
         }},
        {"InitRelations", [this](hostkit::Host& h) {
             return model->InitRelations(h.componentModel(), h.commandList(), h.relationList());
         }},
    };
    for (const auto& op : ops) {
        // The counting host lives in its own scope, so it is destroyed before the string baseline
        // is taken. The later comparison then covers only the failing runs.
        std::uint64_t calls = 0;
        {
            hostkit::Host h;
            ASSERT_EQ(op.run(h), S_OK) << op.what;
            calls = h.log().calls();
        }
        ASSERT_GT(calls, 0u);
        const auto strings_before = SysStringCount();
        for (std::uint64_t n = 1; n <= calls; ++n) {
            hostkit::Host h;
            // Line recording is switched off, but calls() must still reach exactly n for the check
            // below.
            h.log().Disable();
            h.FailAt(n, kInjected);
            EXPECT_EQ(op.run(h), kInjected) << op.what << " failing at call " << n;
            auto info = plat::GetErrorInfo();
            EXPECT_EQ(info.code, kInjected) << op.what << " at " << n;
            EXPECT_NE(info.description.find("injected failure"), std::string::npos) << info.description;
            EXPECT_EQ(h.log().calls(), n) << op.what << ": nothing runs after the failing call " << n;
        }
        // Every string allocated during the failing runs must be freed, whichever call failed.
        EXPECT_EQ(SysStringCount(), strings_before) << op.what << ": every string released";
    }
}

}  // namespace

namespace {

// A host that hands Nothing where an object belongs gets a failure, never a crash.
TEST(NothingHandedIn, OperationsFailCleanly) {
    hostkit::Host host;
    auto model = NewModel();
    // A null object fails with E_OBJECT_NOT_SET for any known name. The unknown name still returns
    // S_OK from ComputeVarAttrs, since no table entry matches. Validity fails for every name,
    // because it always reads the object back.
    for (const char* name : {"mass_flow", "totalizer_1", "empty_field", "no_such_variable"}) {
        IDDVariable* obj = nullptr;
        IDDVariable* result = nullptr;
        VARIANT_BOOL valid = VARIANT_TRUE;
        HRESULT attrs = model->ComputeVarAttrs(host.kernel(), host.componentModel(), Bstr(name).get(), &obj, &result);
        HRESULT validity = model->ComputeVarValidity(host.kernel(), host.componentModel(), Bstr(name).get(), &obj, &valid);
        if (std::string_view(name) == "no_such_variable") {
            EXPECT_EQ(attrs, S_OK);
        } else {
            EXPECT_EQ(attrs, E_OBJECT_NOT_SET) << name;
        }
        EXPECT_EQ(validity, E_OBJECT_NOT_SET) << name;
        // A null pointer to the object slot is rejected with E_POINTER, for every name.
        EXPECT_EQ(model->ComputeVarAttrs(host.kernel(), host.componentModel(), Bstr(name).get(), nullptr, &result), E_POINTER);
    }
    // No kernel, no component model.
    auto var = host.NewVariable();
    IDDVariable* obj = var.Get();
    IDDVariable* result = nullptr;
    // A known name with no kernel or component model fails with E_OBJECT_NOT_SET rather than
    // dereferencing null.
    EXPECT_EQ(model->ComputeVarAttrs(nullptr, nullptr, Bstr("totalizer_1").get(), &obj, &result), E_OBJECT_NOT_SET);
    EXPECT_EQ(model->InitVariables(nullptr, nullptr, nullptr), E_OBJECT_NOT_SET);
    // Commands and relations are added to action lists, so a null list fails these passes with
    // E_OBJECT_NOT_SET even when a component model is given.
    EXPECT_EQ(model->InitCommands(host.componentModel(), nullptr, nullptr), E_OBJECT_NOT_SET);
    EXPECT_EQ(model->InitRelations(host.componentModel(), nullptr, nullptr), E_OBJECT_NOT_SET);
    EXPECT_EQ(model->ComputeVarAttrs(host.kernel(), host.componentModel(), nullptr, &obj, &result), S_OK)
        << "a null name is the empty name: no match";
    // On success the operation hands obj back in result, so that reference has to be released
    // here.
    if (result) result->Release();
}

}  // namespace
