// Menus: the entries ComputeMenuAttrs builds under the device's current values, the
// references it resolves through item arrays and collections with their diagnostics, the
// lookups its conditions make, and the host calls in their order.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/condition.h"
#include "hostkit/host.h"
#include "provider/data_model.h"
#include "tests/support/variable_fixture.h"
#include "ui/menus.h"
#include "variables/variables.h"

namespace {

using plat::Bstr;
using plat::ComPtr;
using plat::Variant;

// The result ComputeMenuAttrs is expected to return when the kernel has no variable for a
// condition it must read, as the last test checks after clearing code_entry.
constexpr HRESULT kObjectNotSet = static_cast<HRESULT>(0x800A005Bu);
// The failure FailAt makes the host return at one chosen call; the test expects ComputeMenuAttrs
// to hand it back unchanged.
constexpr HRESULT kInjected = static_cast<HRESULT>(0x80004005u);

using Settings = std::map<std::string, int>;

// One entry as a line: "name/kind [qualifiers]"; "(no reference)" when none was written,
// "(Nothing)" when Nothing was written.
std::string EntryText(IDDMenuItem* item) {
    // Reaches the host-side menu item behind the interface, so the test can read back the
    // reference and qualifiers that ComputeMenuAttrs wrote into it.
    auto* e = hostkit::Impl<hostkit::MenuItem>(item);
    std::string text;
    // A missing reference means MenuItem.Reference was never assigned. A present reference that
    // holds no object means Nothing was assigned. The two cases give different lines, so a test
    // can tell an entry left unresolved from one resolved to Nothing.
    if (!e->reference()) {
        text = "(no reference)";
    } else if (!e->reference()->Get()) {
        text = "(Nothing)";
    } else {
        // The name and kind the ItemRef was initialised with, such as "mass_flow/0" or
        // "flow_root_config/2". "?" and -1 stand in when the reference reports no name or kind.
        text = hostkit::RefName(e->reference()->Get()).value_or("?") + "/" +
               std::to_string(hostkit::RefKind(e->reference()->Get()).value_or(-1));
    }
    // Qualifiers are listed as InOrder returns them and separated by single spaces, so qualifiers
    // 0 and 1 give " [0 1]". No brackets are added when none was set.
    const auto q = e->qualifiers().InOrder();
    if (!q.empty()) {
        text += " [";
        // The conditional puts a space before every number except the first.
        for (std::size_t i = 0; i < q.size(); ++i) text += (i ? " " : "") + std::to_string(q[i]);
        text += "]";
    }
    return text;
}

// Gives the entry lines in the order the list holds them. The result is empty when Items was never
// assigned or holds no list, as for a name that matches no menu.
std::vector<std::string> EntriesOf(const ComPtr<hostkit::Menu>& menu) {
    std::vector<std::string> out;
    // Both checks are needed: items() is null when Menu.Items was never written, and Get() is null
    // when Nothing was written.
    if (!menu->items() || !menu->items()->Get()) return out;
    for (const auto& item : hostkit::Impl<hostkit::MenuItemList>(menu->items()->Get())->items()) {
        out.push_back(EntryText(item.Get()));
    }
    return out;
}

// The name part of each entry line.
std::vector<std::string> NamesOf(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    // Takes the text up to the first '/'. An entry without a slash keeps its whole text, so "(no
    // reference) [0 1]" stays as it is.
    for (const auto& e : entries) out.push_back(e.substr(0, e.find('/')));
    return out;
}

// Collects the variable names from log lines of the form "Kernel.Variable(name)…", in log order.
// "Kernel.Variable(code_entry) -> Nothing" still yields "code_entry", because the name ends at the
// first ')'. ItemArray, Collection and other kernel calls are skipped.
std::vector<std::string> Lookups(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    const std::string prefix = "Kernel.Variable(";
    for (const auto& line : lines) {
        // rfind with position 0 only matches at the start, so this tests whether the line begins
        // with the prefix.
        if (line.rfind(prefix, 0) == 0) names.push_back(line.substr(prefix.size(), line.find(')') - prefix.size()));
    }
    return names;
}

// A run of the same lookup name, used to build the expected lookup sequences.
std::vector<std::string> Repeat(const std::string& name, int times) { return std::vector<std::string>(times, name); }

// Concatenates the parts in the order given, keeping duplicates, so expected sequences can be
// built entry by entry.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The neutral setting: every variable a menu condition or reference reads.
const Settings kNeutral = {
    {"code_entry", 0},          {"hardware_revision", 1}, {"assign_iout_1", 1},      {"volume_measurement", 0},
    {"density_calculation", 0}, {"std_vol_calc_mode", 0}, {"dual_range_mode_1", 0},  {"test_point_select", 0},
};

// Each test gets a model whose item arrays and collections are initialised, with the neutral
// setting applied, an empty log and no diagnostics.
class Menus : public ddtest::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // Arrays and collections are initialised before any setting is published, so menu
        // references through them can be resolved.
        ASSERT_EQ(model_->InitArrays(host_.componentModel(), host_.commandList(), host_.relationList()), S_OK);
        ASSERT_EQ(model_->InitCollections(host_.componentModel(), host_.commandList(), host_.relationList()), S_OK);
        // Applies the neutral setting and clears the log, so the host calls made while setting up
        // are never counted by a test.
        Configure({});
    }

    // The neutral setting with the changes, and the arrays and collections computed under
    // it where the kernel finds them, as a host keeps them.
    void Configure(const Settings& changes) {
        // The neutral values are written first and the changes after them. A changed name ends
        // with its changed value, and a name outside the neutral set is simply added.
        for (const auto& [name, value] : kNeutral) Set(name, value);
        for (const auto& [name, value] : changes) Set(name, value);
        // Publishing comes after every value is set, so the arrays and collections the kernel
        // finds reflect this setting and not the one before.
        session_.PublishLookups(ddsession::OnDemand::Off);
        // Clears the diagnostics and log that the publishing produced, so they are not read as
        // coming from a menu.
        host_.ClearDiagnostics();
        host_.log().Clear();
    }

    // Values are stored as 16-bit integers. Every value these tests use fits, including 7391 and
    // -7391.
    void Set(const std::string& name, int value) { host_.SetValue(name, Variant::I2(static_cast<std::int16_t>(value))); }

    // ComputeMenuAttrs into `menu` with an emptied log and no diagnostics yet.
    HRESULT TryMenu(const std::string& name, const ComPtr<hostkit::Menu>& menu) {
        IDDMenu* obj = menu.Get();
        IDDMenu* result = nullptr;
        host_.log().Clear();
        host_.ClearDiagnostics();
        HRESULT hr = model_->ComputeMenuAttrs(host_.kernel(), host_.componentModel(), Bstr(name).get(), &obj, &result);
        // The menu passed in through obj must still be the same object afterwards. The call fills
        // the given menu rather than replacing it.
        EXPECT_EQ(obj, menu.Get()) << name;
        if (hr == S_OK) {
            // On success the result must be the same menu that was passed in.
            EXPECT_EQ(result, menu.Get()) << name;
        }
        // The out result carries its own reference, which is released here so the menu's count
        // stays balanced.
        if (result) result->Release();
        return hr;
    }
    // A fresh menu computed under the current setting, with success expected.
    ComPtr<hostkit::Menu> Menu(const std::string& name) {
        auto menu = host_.NewMenu();
        EXPECT_EQ(TryMenu(name, menu), S_OK) << name;
        return menu;
    }
    std::vector<std::string> Entries(const std::string& name) { return EntriesOf(Menu(name)); }
    // Forwards to the namespace-level Lookups. Unqualified calls inside the tests find this member
    // first.
    static std::vector<std::string> Lookups(const std::vector<std::string>& lines) { return ::Lookups(lines); }
};

// ---------------------------------------------------------------------------------------
// Conditional entries and menus chosen by a value

TEST_F(Menus, TheServiceMenuNeedsTheAccessCodeInBothConfigurationMenus) {
    struct Case {
        const char* menu;
        int code;
        std::size_t count;
        bool service;
    };
    // In the online menu, code 7391 adds the service entry, giving 13 entries instead of 12. In
    // the offline menu it gives 12 instead of 11. The neighbouring codes 7390 and 7392, the
    // negative -7391 and 0 all leave the entry out.
    const Case cases[] = {
        {"flow_root_config", 7391, 13, true},         {"flow_root_config", 7390, 12, false},
        {"flow_root_config", 0, 12, false},           {"flow_root_config_offline", 7391, 12, true},
        {"flow_root_config_offline", 7392, 11, false}, {"flow_root_config_offline", -7391, 11, false},
    };
    for (const auto& c : cases) {
        Configure({{"code_entry", c.code}});
        auto entries = Entries(c.menu);
        EXPECT_EQ(entries.size(), c.count) << c.menu << " " << c.code;
        // The emptiness check comes first, because back() on an empty vector is undefined.
        EXPECT_EQ(!entries.empty() && entries.back() == "flow_root_service_analyse/2", c.service) << c.menu << " " << c.code;
        // The first entry does not depend on the access code.
        EXPECT_EQ(entries.front(), "flow_root_process_variables/2");
    }
    // The offline menu has no entry chosen by the hardware.
    Configure({{"code_entry", 7391}, {"hardware_revision", 3}});
    auto offline = NamesOf(Entries("flow_root_config_offline"));
    EXPECT_EQ(std::count(offline.begin(), offline.end(), "flow_root_current_output_2"), 0);
    EXPECT_EQ(std::count(offline.begin(), offline.end(), "flow_root_pulse_frequency_output"), 0);
    // Only code_entry is read, so building the offline menu never consults hardware_revision.
    EXPECT_EQ(Lookups(host_.log().lines()), std::vector<std::string>{"code_entry"});
}

TEST_F(Menus, TheOutputMenuFollowsTheHardwareRevision) {
    struct Case {
        const char* menu;
        std::size_t position;
        int hardware;
        const char* entry;
    };
    // Only revision 3 selects the second current output. Revisions 0, 1, 2 and 8 all fall back to
    // the pulse/frequency output. The entry sits at index 4 in flow_root_config and at index 1 in
    // menu_Simulation.
    const Case cases[] = {
        {"flow_root_config", 4, 3, "flow_root_current_output_2/2"},
        {"flow_root_config", 4, 1, "flow_root_pulse_frequency_output/2"},
        {"flow_root_config", 4, 8, "flow_root_pulse_frequency_output/2"},
        {"flow_root_config", 4, 2, "flow_root_pulse_frequency_output/2"},
        {"menu_Simulation", 1, 3, "menu_Simulation_Output_CH_Current_2/2"},
        {"menu_Simulation", 1, 8, "menu_Simulation_Output_CH_Puls_Frequency/2"},
        {"menu_Simulation", 1, 0, "menu_Simulation_Output_CH_Puls_Frequency/2"},
    };
    for (const auto& c : cases) {
        Configure({{"hardware_revision", c.hardware}});
        auto entries = Entries(c.menu);
        // The size is asserted first, so the indexing on the next line stays in range.
        ASSERT_GT(entries.size(), c.position) << c.menu;
        EXPECT_EQ(entries[c.position], c.entry) << c.menu << " hardware " << c.hardware;
    }
}

TEST_F(Menus, AMenuChosenByAValueIsBuiltWithTheseHostCalls) {
    Configure({{"hardware_revision", 3}});
    Menu("menu_Simulation");
    // The label is written first, then a new list is created and assigned before any entry is
    // added. Menu.Items is read before each Add. For the entry chosen by a value, the MenuItem and
    // the condition's ItemRef are created and hardware_revision is read before the chosen
    // reference is initialised with kind 2.
    EXPECT_EQ(host_.log().lines(), (std::vector<std::string>{
                                       "Menu.Label = \"Simulation\"",
                                       "new MenuItemList",
                                       "Menu.Items = MenuItemList",
                                       "new MenuItem",
                                       "new ItemRef",
                                       "ItemRef.Init(\"menu_Simulation_Output_CH_Current_1\", 2)",
                                       "MenuItem.Reference = menu_Simulation_Output_CH_Current_1",
                                       "Menu.Items",
                                       "MenuItemList.Add(menu_Simulation_Output_CH_Current_1, 0, 0)",
                                       "new MenuItem",
                                       "new ItemRef",
                                       "ItemRef.Init(\"hardware_revision\", 0)",
                                       "Kernel.Variable(hardware_revision)",
                                       "Variable.Value -> 3",
                                       "new ItemRef",
                                       "ItemRef.Init(\"menu_Simulation_Output_CH_Current_2\", 2)",
                                       "MenuItem.Reference = menu_Simulation_Output_CH_Current_2",
                                       "Menu.Items",
                                       "MenuItemList.Add(menu_Simulation_Output_CH_Current_2, 0, 0)",
                                   }));
}

// ---------------------------------------------------------------------------------------
// References through item arrays and collections

TEST_F(Menus, TheSecondOutputEntryFollowsTheHardwareRevision) {
    struct Case {
        int hardware;
        const char* seventh;
    };
    // The seventh entry comes from an item array indexed by the hardware revision. Revisions 1 and
    // 8 both give actual_frequency, 0 gives empty_field and 3 gives actual_current_2. Revisions 2
    // and 4 leave the entry without a reference, but it keeps both qualifiers.
    const Case cases[] = {
        {0, "empty_field/0 [0 1]"}, {1, "actual_frequency/0 [0 1]"}, {3, "actual_current_2/0 [0 1]"},
        {8, "actual_frequency/0 [0 1]"}, {2, "(no reference) [0 1]"}, {4, "(no reference) [0 1]"},
    };
    for (const char* menu : {"root_menu", "offline_root_menu"}) {
        for (const auto& c : cases) {
            Configure({{"hardware_revision", c.hardware}});
            auto entries = Entries(menu);
            // Whatever the revision, the menu keeps eight entries and flow_root_hart stays last.
            ASSERT_EQ(entries.size(), 8u) << menu << " " << c.hardware;
            EXPECT_EQ(entries[6], c.seventh) << menu << " " << c.hardware;
            EXPECT_EQ(entries[7], "flow_root_hart/2") << menu;
        }
    }
}

TEST_F(Menus, AMissingSecondOutputIsReportedAndTheMenuKeepsItsEightEntries) {
    Configure({{"hardware_revision", 2}});
    // Revision 2 leaves the seventh entry unresolved, yet it is still added with both qualifiers,
    // so the positions after it do not shift.
    EXPECT_EQ(Entries("root_menu"), (std::vector<std::string>{
                                         "flow_root_config/2",
                                         "mass_flow/0 [0 1]",
                                         "totalizer_1/0 [0 1]",
                                         "density/0 [0 1]",
                                         "temperature/0 [0 1]",
                                         "actual_current_1/0 [0 1]",
                                         "(no reference) [0 1]",
                                         "flow_root_hart/2",
                                     }));
    // One diagnostic, naming the source position of the reference in root_menu.
    EXPECT_EQ(host_.diagnostics(),
              std::vector<std::string>{R"(60\\65\\0303\\47_3_3.DDL:6384, 18: reference evaluates to Nothing)"});
    Entries("offline_root_menu");
    // Only the offline menu's report remains, with its own source position, because TryMenu
    // cleared the earlier one.
    EXPECT_EQ(host_.diagnostics(),
              std::vector<std::string>{R"(60\\65\\0303\\47_3_3.DDL:6368, 18: reference evaluates to Nothing)"});
}

TEST_F(Menus, TheFlowEntryFollowsTheFirstCurrentOutputsAssignment) {
    struct Case {
        Settings settings;
        const char* second;
        std::vector<std::string> diagnostics;
    };
    const std::string nothing = R"(60\\65\\0303\\47_3_3.DDL:6379, 38: reference evaluates to Nothing)";
    // assign_iout_1 indexes the array behind the second entry. Value 2 reaches volume_flow only
    // with volume_measurement 1; without it, and for 0, no element is found. The reference is then
    // written as Nothing rather than left unassigned, with the same source position reported
    // twice.
    const Case cases[] = {
        {{{"assign_iout_1", 1}}, "mass_flow/0 [0 1]", {}},
        {{{"assign_iout_1", 6}}, "density/0 [0 1]", {}},
        {{{"assign_iout_1", 8}}, "temperature/0 [0 1]", {}},
        {{{"assign_iout_1", 2}, {"volume_measurement", 1}}, "volume_flow/0 [0 1]", {}},
        // No such element: reported for the element and again for the member.
        {{{"assign_iout_1", 2}}, "(Nothing) [0 1]", {nothing, nothing}},
        {{{"assign_iout_1", 0}}, "(Nothing) [0 1]", {nothing, nothing}},
    };
    for (const auto& c : cases) {
        Configure(c.settings);
        auto entries = Entries("root_menu");
        ASSERT_EQ(entries.size(), 8u);
        EXPECT_EQ(entries[1], c.second) << c.second;
        // The expected diagnostics are compared in order, including the duplicate.
        EXPECT_EQ(host_.diagnostics(), c.diagnostics) << c.second;
    }
}

TEST_F(Menus, TheFlowEntryResolvesInThisOrder) {
    Configure({{"assign_iout_1", 1}});
    Menu("menuObserveTrend");
    const auto& lines = host_.log().lines();
    // The first entry, from its creation to its addition.
    const std::vector<std::string> first(lines.begin() + 3, lines.begin() + 3 + 24);
    // The array reference (kind 8) is fetched before its index variable is read. The element is
    // then taken as a collection, and its DIGITAL_VALUE member gives mass_flow. The member's kind
    // is checked before MenuItem.Reference is written, and both qualifiers are set before the
    // entry is added.
    EXPECT_EQ(first, (std::vector<std::string>{
                         "new MenuItem",
                         "new ItemRef",
                         "ItemRef.Init(\"dynamic_variables\", 8)",
                         "Kernel.ItemArray(dynamic_variables)",
                         "ItemArray.Item",
                         "new ItemRef",
                         "ItemRef.Init(\"assign_iout_1\", 0)",
                         "Kernel.Variable(assign_iout_1)",
                         "Variable.Value -> 1",
                         "Item.AsItemArray",
                         "Kernel.ArrayElement(dynamic_variables, 1)",
                         "Item.AsCollection",
                         "Kernel.CollectionMember(mass_flow_stream, \"DIGITAL_VALUE\")",
                         "Item.Reference",
                         "ItemRef.Kind -> 0",
                         "MenuItem.Reference = mass_flow",
                         "MenuItem.SetQualifier(0, true)",
                         "MenuItem.SetQualifier(1, true)",
                         "Menu.Items",
                         "MenuItemList.Add(mass_flow, 0, 0)",
                         "new MenuItem",
                         "new ItemRef",
                         "ItemRef.Init(\"totalizer_1\", 0)",
                         "MenuItem.Reference = totalizer_1",
                     }));
}

TEST_F(Menus, TheConnectionMenuNamesTheDtmMembersWithoutChecks) {
    // Every entry names a member of DTMData. Only polling_address carries a qualifier, and it
    // carries only qualifier 1.
    EXPECT_EQ(Entries("__DDC__connection_menu"), (std::vector<std::string>{
                                                      "tag/0",
                                                      "polling_address/0 [1]",
                                                      "__DDC__DynAvailTime/0",
                                                      "__DDC__StaticAvailTime/0",
                                                      "__DDC__RefreshOnConnect/0",
                                                  }));
    const auto& lines = host_.log().lines();
    // The ten lines from the first entry's ItemRef to its addition.
    const std::vector<std::string> first(lines.begin() + 4, lines.begin() + 14);
    // A collection reference (kind 9) resolves member TAG to tag. Unlike the array path, no
    // ItemRef.Kind is read before the reference is written.
    EXPECT_EQ(first, (std::vector<std::string>{
                         "new ItemRef",
                         "ItemRef.Init(\"DTMData\", 9)",
                         "Kernel.Collection(DTMData)",
                         "Collection.Item",
                         "Item.AsCollection",
                         "Kernel.CollectionMember(DTMData, \"TAG\")",
                         "Item.Reference",
                         "MenuItem.Reference = tag",
                         "Menu.Items",
                         "MenuItemList.Add(tag, 0, 0)",
                     }));
    // Resolving the DTMData members reports nothing.
    EXPECT_TRUE(host_.diagnostics().empty());
}

// ---------------------------------------------------------------------------------------
// Qualifiers and whole menus

TEST_F(Menus, TheStatusMenuIsReadOnlyAloneWhereverItIsAnEntry) {
    for (const char* menu : {"hot_key", "flow_root_system_parameter"}) {
        auto entries = Entries(menu);
        // flow_root_status appears exactly once in each menu, with qualifier 1 alone.
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "flow_root_status/2 [1]"), 1) << menu;
        const auto& lines = host_.log().lines();
        auto at = std::find(lines.begin(), lines.end(), "MenuItem.Reference = flow_root_status");
        ASSERT_NE(at, lines.end()) << menu;
        // The qualifier is set directly after the reference, before Menu.Items is read for the
        // addition.
        EXPECT_EQ(*(at + 1), "MenuItem.SetQualifier(1, true)") << menu;
        EXPECT_EQ(*(at + 2), "Menu.Items") << menu;
    }
}

TEST_F(Menus, BothQualifiersAreSetDisplayValueFirst) {
    Menu("hot_key");
    const auto& lines = host_.log().lines();
    auto at = std::find(lines.begin(), lines.end(), "MenuItem.Reference = batch_upwards");
    ASSERT_NE(at, lines.end());
    // Qualifier 0 is set before qualifier 1, and both come before Menu.Items is read and the entry
    // is added.
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 5),
              (std::vector<std::string>{"MenuItem.SetQualifier(0, true)", "MenuItem.SetQualifier(1, true)", "Menu.Items",
                                        "MenuItemList.Add(batch_upwards, 0, 0)"}));
}

TEST_F(Menus, SomeMenusInFull) {
    struct Case {
        const char* menu;
        std::optional<std::string> label;
        std::vector<std::string> entries;
    };
    // Labels are compared as the raw multilingual text, without choosing a language. nullopt means
    // Menu.Label was never written.
    const Case cases[] = {
        {"hot_key",
         "Hot key|fr|Touche rapide|de|Blitztaste|kt|holtutoki-",
         {"batching_page/0 [0]", "batch_upwards/0 [0 1]", "batch_downwards/0 [0 1]", "zero_scale_value_1/0 [0 1]",
          "full_scale_value_1_1/0 [0 1]", "full_scale_value_1_2/0 [0 1]", "flow_root_status/2 [1]",
          "write_protect/0 [0 1]", "local_code/0 [0]"}},
        {"flow_root_hart",
         "HART Output",
         {"polling_address/0", "request_preambles/0 [0]", "burst_mode_select/0 [0]", "burst_command_number/0 [0]"}},
        {"norrat_device",
         "Device Data|049Geraete Daten",
         {"private_label_distributor/0 [0]", "tag/0 [0]", "descriptor/0 [0]", "message/0 [0]", "date/0 [0]",
          "device_id/0 [0]", "write_protect/0 [0 1]", "final_assembly_number/0 [0 1]", "flow_root_device_revisions/2"}},
        {"menu_Diagnosis",
         "Diagnosis",
         {"__DDC__ResetCCFMethod/4", "device_status/0", "xmtr_specific_status_0/0", "xmtr_specific_status_1/0",
          "xmtr_specific_status_2/0", "xmtr_specific_status_3/0", "xmtr_specific_status_4/0", "xmtr_specific_status_5/0",
          "xmtr_specific_status_6/0", "xmtr_specific_status_7/0", "xmtr_specific_status_8/0"}},
        {"menu_Print_Online", std::nullopt, {"flow_root_config/2", "norrat_device/2"}},
        {"menu_Print_Offline", std::nullopt, {"UPLOAD_MENU_DTM/2"}},
        {"menu_Lock", "|en|UN-/LOCKING|de|ENT/VERRIEGELUNG|fr|VER/DEVEROUIL.|it|BLOCCO/SBLOCCO",
         {"code_entry/0", "write_protect/0"}},
        {"menuObserveTrend",
         "Observe",
         {"mass_flow/0 [0 1]", "totalizer_1/0 [0 1]", "density/0 [0 1]", "temperature/0 [0 1]",
          "actual_current_1/0 [0 1]"}},
        {"flow_root_current_output_2",
         "Current output 2|049Stromausgang 2",
         {"assign_iout_2/0", "zero_scale_value_2/0", "full_scale_value_2_1/0", "dual_range_mode_2/0",
          "full_scale_value_2_2/0", "active_range_2/0", "timeconst2/0", "current_range_2/0", "failsafe_mode_2/0",
          "simulation_current_2/0", "current_cali_1_mA_2/0", "current_cali_24_mA_2/0", "actual_current_2/0"}},
    };
    for (const auto& c : cases) {
        auto menu = Menu(c.menu);
        EXPECT_EQ(menu->label(), c.label) << c.menu;
        EXPECT_EQ(EntriesOf(menu), c.entries) << c.menu;
    }
}

TEST_F(Menus, EveryEntryNamesARegisteredItemOfItsKind) {
    // Variables, menus and methods are registered here, so IsRegistered can check every entry's
    // name and kind.
    ASSERT_EQ(model_->InitVariables(host_.componentModel(), host_.commandList(), host_.relationList()), S_OK);
    ASSERT_EQ(model_->InitMenus(host_.componentModel(), host_.commandList(), host_.relationList()), S_OK);
    ASSERT_EQ(model_->InitMethods(host_.componentModel(), host_.commandList(), host_.relationList()), S_OK);
    // Under both settings every conditional entry and both menus chosen by a value appear.
    for (const Settings& s : {Settings{{"code_entry", 7391}, {"hardware_revision", 3}, {"volume_measurement", 3},
                                       {"density_calculation", 1}, {"std_vol_calc_mode", 1}},
                              Settings{{"hardware_revision", 1}, {"dual_range_mode_1", 2}, {"density_calculation", 3}}}) {
        Configure(s);
        // Every menu in the host's catalogue is computed under each setting.
        for (const auto& m : host_.catalogEntries(kKindMenu)) {
            auto menu = Menu(m.name);
            ASSERT_TRUE(menu->items()) << m.name;
            EXPECT_FALSE(EntriesOf(menu).empty()) << m.name;
            for (const auto& item : hostkit::Impl<hostkit::MenuItemList>(menu->items()->Get())->items()) {
                auto* e = hostkit::Impl<hostkit::MenuItem>(item);
                // Every entry must hold a real reference; neither an unassigned one nor Nothing is
                // allowed.
                ASSERT_TRUE(e->reference() && e->reference()->Get()) << m.name;
                const auto name = hostkit::RefName(e->reference()->Get()).value_or("?");
                const auto kind = hostkit::RefKind(e->reference()->Get()).value_or(-1);
                // Entries may only name variables, menus or methods.
                EXPECT_TRUE(kind == kKindVariable || kind == kKindMenu || kind == kKindMethod) << m.name << ": " << name;
                EXPECT_TRUE(host_.IsRegistered(name, kind)) << m.name << ": " << name << "/" << kind;
            }
        }
        // No menu under either setting reports a reference that evaluates to Nothing.
        EXPECT_TRUE(host_.diagnostics().empty());
    }
}

// Checks the menu table directly, without a host. Every when and choose condition must parse, and
// every variable it reads must be a known variable kind.
TEST(MenuTable, EveryConditionParsesAndReadsRegisteredVariables) {
    int conditions = 0;
    for (const auto& menu : dd::MenuKind::Table()) {
        for (const auto& entry : menu.entries) {
            // An entry can hold a when condition, a choose condition, both or neither; each
            // present condition is counted and checked.
            for (const char* condition : {entry.when, entry.choose}) {
                if (!condition) continue;
                ++conditions;
                auto info = dd::Inspect(condition);
                EXPECT_TRUE(info.ok) << menu.name << ": " << info.error;
                for (const auto& name : info.lookups) {
                    EXPECT_NE(dd::VariableKind::Find(name), nullptr) << menu.name << " reads unknown " << name;
                }
            }
            // An entry either has its own when condition or shares the previous entry's condition,
            // never both.
            EXPECT_FALSE(entry.when && entry.withPrevious) << menu.name << ": one or the other";
        }
        // An entry that shares the condition before it follows a conditional entry.
        for (std::size_t i = 0; i < menu.entries.size(); ++i) {
            if (!menu.entries[i].withPrevious) continue;
            // Asserted before menu.entries[i - 1] is read, so the first entry can never look
            // behind itself.
            ASSERT_GT(i, 0u) << menu.name;
            // A chain of shared conditions is allowed, as long as it starts at an entry with its
            // own when.
            EXPECT_TRUE(menu.entries[i - 1].when || menu.entries[i - 1].withPrevious) << menu.name << " entry " << i + 1;
        }
    }
    // The total across the whole table. Any condition added to or removed from the table changes
    // it.
    EXPECT_EQ(conditions, 13);
}

// ---------------------------------------------------------------------------------------
// upload_variables: conditions evaluated when their entry is reached, shared ones once

const std::vector<std::string> kUploadAll = {
    "assign_totalizer_1",   "assign_totalizer_2",     "units_massflow_local", "units_mass_total_local",
    "units_vol_flow_local", "units_vol_total_local",  "definition_bbl",       "units_std_vol_flow_local",
    "units_std_vol_total_local", "units_density_local", "units_calc_density_local", "units_temperature_local",
    "units_size_local",     "assign_iout_1",          "zero_scale_value_1",   "full_scale_value_1_1",
    "dual_range_mode_1",    "timeconst1",             "current_range_1",      "failsafe_mode_1",
    "assign_relay_1",       "density_calculation",    "volume_measurement",   "std_vol_calc_mode",
    "ref_temperature",      "ref_temperature",        "ref_exp_coeff",        "std_density_const",
    "carrier_density",      "carrier_exp_coeff",      "target_density",       "target_exp_coeff",
    "display_damping",      "format_flow_page",       "LCD_contrast",         "language",
    "low_flow_cutoff",      "noisesuppression",       "flow_polarity",        "flow_direction",
    "EPD_threshold",        "noise_suppress",         "flowsupptime_page",
};
// The 1-based positions in kUploadAll of the 14 conditional entries. With all of them absent, 43 -
// 14 = 29 entries remain.
const std::set<int> kUploadConditional = {5, 6, 8, 9, 11, 16, 21, 26, 27, 28, 29, 30, 31, 32};

// The upload list with exactly these conditional entries (1-based positions) present.
std::vector<std::string> UploadWith(const std::set<int>& present) {
    // Keeps every unconditional entry and only the listed conditional ones, in list order. For
    // example, UploadWith({5, 6}) adds units_vol_flow_local and units_vol_total_local to the 29.
    std::vector<std::string> out;
    for (int i = 1; i <= static_cast<int>(kUploadAll.size()); ++i) {
        // Converts the 1-based position to a 0-based index.
        if (!kUploadConditional.count(i) || present.count(i)) out.push_back(kUploadAll[static_cast<std::size_t>(i - 1)]);
    }
    return out;
}

TEST_F(Menus, UploadEntriesAtTheBoundariesOfTheirConditions) {
    struct Case {
        Settings settings;  // from volume_measurement 0, density_calculation 0, std_vol_calc_mode 0,
                            // dual_range_mode_1 1, hardware_revision 2
        std::set<int> present;
    };
    // Each case changes a few values from a base where dual_range_mode_1 is 1 and
    // hardware_revision is 2, so entries 16 and 21 stay absent unless a case changes them. The
    // cases sit on both sides of each condition's limits, such as volume_measurement 3 against 4,
    // or density_calculation 10 against 11.
    const Case cases[] = {
        {{}, {}},
        // 5 and 6: volume measured (1 or 3) or density calculation 2 or 9; 8 and 9: 2 or 3.
        {{{"volume_measurement", 1}}, {5, 6}},
        {{{"volume_measurement", 2}}, {8, 9, 26, 27}},
        {{{"volume_measurement", 3}}, {5, 6, 8, 9, 26, 27}},
        {{{"volume_measurement", 4}}, {}},
        {{{"density_calculation", 2}}, {5, 6, 26, 29, 30, 31, 32}},
        {{{"density_calculation", 9}}, {5, 6, 26, 29, 30, 31, 32}},
        // 11: calculation 3, or standard volume with mode 1 and another calculation.
        {{{"density_calculation", 3}}, {11, 26, 27}},
        {{{"volume_measurement", 2}, {"std_vol_calc_mode", 1}}, {8, 9, 11, 28}},
        {{{"volume_measurement", 2}, {"std_vol_calc_mode", 1}, {"density_calculation", 3}}, {8, 9, 11, 26, 27, 28}},
        {{{"volume_measurement", 1}, {"std_vol_calc_mode", 1}}, {5, 6, 28}},
        // 16: dual range mode 0 or 2; 21: hardware 1 or 3.
        {{{"dual_range_mode_1", 0}}, {16}},
        {{{"dual_range_mode_1", 2}}, {16}},
        {{{"dual_range_mode_1", 3}}, {}},
        {{{"hardware_revision", 1}}, {21}},
        {{{"hardware_revision", 3}}, {21}},
        {{{"hardware_revision", 8}}, {}},
        // 26: calculation 0, 4 or 10 with mode 0 and standard volume, or calculation 1 to 3, 5 to 9;
        // 27: calculation 3 to 7, or standard volume with calculation 0 to 2, 8 to 10 and mode 0.
        {{{"volume_measurement", 3}, {"density_calculation", 10}}, {5, 6, 8, 9, 26, 27}},
        {{{"volume_measurement", 3}, {"density_calculation", 11}}, {5, 6, 8, 9}},
        {{{"volume_measurement", 3}, {"density_calculation", 4}, {"std_vol_calc_mode", 1}}, {5, 6, 8, 9, 11, 27, 28}},
        {{{"density_calculation", 1}}, {26, 29, 30, 31, 32}},
        {{{"density_calculation", 7}}, {26, 27}},
        {{{"density_calculation", 8}}, {26, 29, 30, 31, 32}},
        {{{"density_calculation", 10}}, {}},
        {{{"density_calculation", 11}}, {}},
        {{{"density_calculation", 8}, {"volume_measurement", 3}, {"std_vol_calc_mode", 1}},
         {5, 6, 8, 9, 11, 26, 28, 29, 30, 31, 32}},
    };
    for (const auto& c : cases) {
        Settings s = {{"dual_range_mode_1", 1}, {"hardware_revision", 2}};
        // Case values override the base values, and a name missing from the base is added.
        for (const auto& [name, value] : c.settings) s[name] = value;
        Configure(s);
        auto names = NamesOf(Entries("upload_variables"));
        std::string what;
        // Names the changed values in a failure message.
        for (const auto& [name, value] : c.settings) what += name + "=" + std::to_string(value) + " ";
        EXPECT_EQ(names, UploadWith(c.present)) << what;
    }
}

TEST_F(Menus, UploadListsAllButTheFourteenConditionalEntriesWhenNoneHolds) {
    // With dual range 1 and revision 2 on top of the neutral setting, none of the 14 conditions
    // holds.
    Configure({{"dual_range_mode_1", 1}, {"hardware_revision", 2}});
    EXPECT_EQ(Entries("upload_variables").size(), 29u);
    // Configure restarts from the neutral setting, so dual_range_mode_1 is 0 and hardware_revision
    // is 1 here, and entries 16 and 21 are present as well.
    Configure({{"density_calculation", 1}});
    auto names = NamesOf(Entries("upload_variables"));
    auto at = std::find(names.begin(), names.end(), "ref_temperature");
    ASSERT_NE(at, names.end());
    // Density calculation 1 makes entry 26 present, so the unconditional ref_temperature at 25 and
    // the conditional one at 26 appear next to each other.
    EXPECT_EQ(*(at + 1), "ref_temperature") << "the two entries follow each other";
}

TEST_F(Menus, UploadReadsEachConditionOnceForTheEntriesItGoverns) {
    const std::string vm = "volume_measurement", dc = "density_calculation", mode = "std_vol_calc_mode";
    // Each comparison its own lookup, in the order the entries are reached; the shared
    // conditions of 5 and 6, 8 and 9, 29 to 32 are read once.
    const auto expected = Join({
        Join({Repeat(vm, 2), Repeat(dc, 2)}),                                      // 5 (and 6)
        Repeat(vm, 2),                                                             // 8 (and 9)
        Join({{dc}, Repeat(vm, 2), {mode, dc}}),                                   // 11
        Repeat("dual_range_mode_1", 2),                                            // 16
        Repeat("hardware_revision", 2),                                            // 21
        Join({Repeat(dc, 3), {mode}, Repeat(vm, 2), Repeat(dc, 8)}),               // 26
        Join({Repeat(dc, 5), Repeat(vm, 2), Repeat(dc, 6), {mode}}),               // 27
        {mode},                                                                    // 28
        Repeat(dc, 4),                                                             // 29 (to 32)
    });
    // The sequence is identical under the neutral setting and under one where many conditions
    // hold. The number and order of lookups therefore do not depend on the outcome of any
    // comparison.
    for (const Settings& s : {Settings{}, Settings{{vm, 3}, {dc, 1}, {mode, 1}, {"hardware_revision", 3}}}) {
        Configure(s);
        Menu("upload_variables");
        EXPECT_EQ(Lookups(host_.log().lines()), expected);
        EXPECT_EQ(expected.size(), 48u);
    }
}

TEST_F(Menus, AConditionIsReadWhenItsEntryIsReached) {
    Configure({{"volume_measurement", 1}});
    Menu("upload_variables");
    const auto& lines = host_.log().lines();
    // The first lookup follows the addition of entry 4 and precedes entry 5.
    auto lookup = std::find(lines.begin(), lines.end(), "Kernel.Variable(volume_measurement)");
    ASSERT_NE(lookup, lines.end());
    // Right after entry 4 is added, the condition's ItemRef is created and volume_measurement is
    // read. No MenuItem is created for entry 5 first.
    EXPECT_EQ(std::vector<std::string>(lookup - 3, lookup + 1),
              (std::vector<std::string>{"MenuItemList.Add(units_mass_total_local, 0, 0)", "new ItemRef",
                                        "ItemRef.Init(\"volume_measurement\", 0)", "Kernel.Variable(volume_measurement)"}));
    // Entry 5 is created after its condition was read.
    auto created = std::find(lookup, lines.end(), "new MenuItem");
    ASSERT_NE(created, lines.end());
    // Between the first lookup and entry 5's creation come exactly the four reads of its
    // condition, two of volume_measurement followed by two of density_calculation.
    EXPECT_EQ(Lookups(std::vector<std::string>(lookup, created)),
              (std::vector<std::string>{"volume_measurement", "volume_measurement", "density_calculation",
                                        "density_calculation"}));
}

// ---------------------------------------------------------------------------------------
// Names and failures

TEST_F(Menus, AnotherSpellingMatchesNothingAndMakesNoHostCall) {
    // Names differing by case, a trailing space or a missing underscore match no menu, and neither
    // do the __DDC__ name or the empty name. Each still returns S_OK.
    for (const char* name : {"Root_Menu", "root_menu ", "ROOT_MENU", "rootmenu", "__DDC__status_display", ""}) {
        auto menu = host_.NewMenu();
        EXPECT_EQ(TryMenu(name, menu), S_OK) << name;
        // No host call is made for an unmatched name, so the label and items stay unwritten.
        EXPECT_TRUE(host_.log().lines().empty()) << name;
        EXPECT_FALSE(menu->label()) << name;
        EXPECT_FALSE(menu->items()) << name;
    }
}

TEST_F(Menus, ComputingAgainGivesANewListWithTheEntriesOfNow) {
    auto menu = host_.NewMenu();
    Configure({{"code_entry", 7391}});
    ASSERT_EQ(TryMenu("flow_root_config", menu), S_OK);
    IDDMenuItemList* first = menu->items()->Get();
    Configure({{"code_entry", 0}});
    ASSERT_EQ(TryMenu("flow_root_config", menu), S_OK);
    // Recomputing the same menu assigns a new list rather than adding to the old one.
    EXPECT_NE(menu->items()->Get(), first);
    // The new list reflects code 0, so the service entry is gone and 12 entries remain.
    EXPECT_EQ(EntriesOf(menu).size(), 12u);
}

TEST_F(Menus, AFailingHostCallEndsTheMenuAndKeepsWhatWasWritten) {
    // Count the calls up to the addition of root_menu's third entry, then fail that one.
    Menu("root_menu");
    const auto& lines = host_.log().lines();
    std::uint64_t adds = 0, call = 0;
    // call becomes the 1-based log position of root_menu's third Add. The loop stops as soon as it
    // is set, and FailAt is given that position as the call to fail.
    for (std::size_t i = 0; i < lines.size() && !call; ++i) {
        if (lines[i].rfind("MenuItemList.Add(", 0) == 0 && ++adds == 3) call = i + 1;
    }
    ASSERT_GT(call, 0u);
    auto menu = host_.NewMenu();
    host_.log().Clear();
    host_.FailAt(call, kInjected);
    IDDMenu* obj = menu.Get();
    IDDMenu* result = nullptr;
    // The injected failure is passed back to the caller unchanged.
    EXPECT_EQ(model_->ComputeMenuAttrs(host_.kernel(), host_.componentModel(), Bstr("root_menu").get(), &obj, &result),
              kInjected);
    if (result) result->Release();
    // The label written before the failure stays on the menu.
    EXPECT_EQ(menu->label(), "Online|fr|Exploitation|de|Online|kt|onnrainn");
    // Only the first two entries were added before the third Add failed.
    EXPECT_EQ(EntriesOf(menu), (std::vector<std::string>{"flow_root_config/2", "mass_flow/0 [0 1]"}));
    // The failing call is the last line logged; nothing is called after it.
    EXPECT_EQ(host_.log().lines().size(), call) << "nothing after the failing call";
}

TEST_F(Menus, AConditionVariableTheKernelLacksFailsTheCallAfterTheEntriesBefore) {
    // The kernel no longer has code_entry, so the service entry's condition cannot be read.
    host_.ClearValue("code_entry");
    auto menu = host_.NewMenu();
    // The missing variable ends the call with kObjectNotSet.
    EXPECT_EQ(TryMenu("flow_root_config", menu), kObjectNotSet);
    // The 12 entries before the service entry were already added and remain.
    EXPECT_EQ(EntriesOf(menu).size(), 12u);
    // The failed lookup is the last host call made.
    EXPECT_EQ(host_.log().lines().back(), "Kernel.Variable(code_entry) -> Nothing");
}

}  // namespace
