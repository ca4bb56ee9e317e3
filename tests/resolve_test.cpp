// Resolving references through item arrays and collections: the four ways, what each
// reads from the kernel and in which order, and the diagnostics it reports.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hostkit/host.h"
#include "provider/data_model.h"
#include "ui/collections.h"
#include "ui/item_arrays.h"
#include "core/resolve.h"

namespace {

using dd::ArrayIndex;
using dd::RefUse;
using dd::SourcePos;
using plat::Bstr;
using plat::ComPtr;
using plat::Variant;

// The HRESULT that ExpectObjectNotSet requires from the thrown HrError when a resolution reaches
// an item the kernel does not have.
constexpr HRESULT kObjectNotSet = static_cast<HRESULT>(0x800A005Bu);

// Positions as the messages carry them (two backslash characters per separator).
const SourcePos kOfflineSecondOutput{dd::kDeviceSource, 6368, 18};
// Each position is passed to the resolver and is echoed in any message it reports. The tests
// compare against these numbers.
const SourcePos kOnlineTrendValue{dd::kDeviceSource, 6379, 38};
// Used where a call is expected to succeed, so its position should never show up in a message.
const SourcePos kCommand144Item{dd::kDeviceSource, 410, 21};
const SourcePos kCommand2Analog{dd::kUniversalSource, 694, 94};
const SourcePos kCommand34Damping{dd::kCommonSource, 130, 48};
// Two columns after the line: GuardedMemberName reports element-kind problems at column 79 and
// member problems at column 85, as the guarded test's expected texts show.
const dd::BodySite kLoopTest4mA{dd::kCommon2Source, 64, 79, 85};

// Renders a reference as "name/kind", for example "tag/0". A null reference gives "(empty)", and
// an unreadable name or kind gives "?" or -1, so every outcome compares as a string.
std::string RefText(const ComPtr<IDDItemRef>& ref) {
    if (!ref) return "(empty)";
    return hostkit::RefName(ref.Get()).value_or("?") + "/" + std::to_string(hostkit::RefKind(ref.Get()).value_or(-1));
}

class Resolve : public ::testing::Test {
protected:
    // The three variables are set to 0 before publishing because the arrays and collections are
    // computed from current values. With volume_measurement at 0, element 2 of dynamic_variables
    // is absent. The log is cleared last, so tests see only their own calls.
    void SetUp() override {
        ASSERT_EQ(dd::CreateDataModel(IID_IDDDataModel, reinterpret_cast<void**>(model_.Put())), S_OK);
        Set("volume_measurement", 0);
        Set("density_calculation", 0);
        Set("test_point_select", 0);
        PublishAll();
        PublishProbes();
        host_.log().Clear();
    }

    // Stored as a 16-bit variant. The cast wraps any int outside the int16 range, so test values
    // must stay within it.
    void Set(const std::string& name, int value) { host_.SetValue(name, Variant::I2(static_cast<std::int16_t>(value))); }

    // Every array and collection as the component computes it now, where the kernel finds it.
    void PublishAll() {
        // Each table array is computed into a new host array by name and then published under that
        // name. The kernel lookups in the tests then return the component's own contents.
        for (const auto& def : dd::ItemArrayTable()) {
            auto array = host_.NewItemArray();
            IDDItemArray* obj = array.Get();
            IDDItemArray* result = nullptr;
            ASSERT_EQ(model_->ComputeArrayAttrs(host_.kernel(), host_.componentModel(), Bstr(def.name).get(), &obj, &result),
                      S_OK);
            // The reference handed back in result is released here; the array stays alive through
            // the local ComPtr until it is published.
            result->Release();
            host_.Publish(std::string(def.name), kKindItemArray, array.Get());
        }
        for (const auto& def : dd::CollectionTable()) {
            auto collection = host_.NewCollection();
            IDDCollection* obj = collection.Get();
            IDDCollection* result = nullptr;
            ASSERT_EQ(model_->ComputeCollectionAttrs(host_.kernel(), host_.componentModel(), Bstr(def.name).get(), &obj,
                                                     &result),
                      S_OK);
            result->Release();
            host_.Publish(std::string(def.name), kKindCollection, collection.Get());
        }
    }

    // probe_array: element 1 is probe_collection, element 2 the variable mass_flow.
    // probe_collection has one member per item kind: V variable, C command, M menu,
    // E edit display, X method, A item array, K collection.
    void PublishProbes() {
        auto array = host_.NewItemArray();
        auto elements = dd::New<IDDElementList>(CLSID_DDElementList);
        ASSERT_EQ(array->putref_Elements(elements.Get()), S_OK);
        // Element 1 points at the probe collection and element 2 at a plain variable. The guarded
        // test uses element 2 as "element is no collection".
        const std::pair<int, std::pair<const char*, int32>> entries[] = {
            {1, {"probe_collection", kKindCollection}},
            {2, {"mass_flow", kKindVariable}},
        };
        for (const auto& [index, ref] : entries) {
            auto element = dd::New<IDDElement>(CLSID_DDElement);
            ASSERT_EQ(element->put_Index(index), S_OK);
            ASSERT_EQ(element->putref_Reference(dd::NewRef(ref.first, ref.second).Get()), S_OK);
            ASSERT_EQ(elements->Add(element.Get(), 0, 0), S_OK);
        }
        host_.Publish("probe_array", kKindItemArray, array.Get());

        auto collection = host_.NewCollection();
        auto members = dd::New<IDDMemberList>(CLSID_DDMemberList);
        ASSERT_EQ(collection->putref_Members(members.Get()), S_OK);
        const std::pair<const char*, std::pair<const char*, int32>> kinds[] = {
            {"V", {"probe_variable", kKindVariable}},   {"C", {"probe_command", kKindCommand}},
            {"M", {"probe_menu", kKindMenu}},           {"E", {"probe_edit_display", kKindEditDisplay}},
            {"X", {"probe_method", kKindMethod}},       {"A", {"probe_array", kKindItemArray}},
            {"K", {"probe_collection", kKindCollection}},
        };
        // One member per kind, named by letter, so a single array element can reach an item of
        // every kind through its member name.
        for (const auto& [name, ref] : kinds) {
            auto member = dd::New<IDDMember>(CLSID_DDMember);
            ASSERT_EQ(member->put_Name(Bstr(name).get()), S_OK);
            ASSERT_EQ(member->putref_Reference(dd::NewRef(ref.first, ref.second).Get()), S_OK);
            ASSERT_EQ(members->Add(member.Get()), S_OK);
        }
        host_.Publish("probe_collection", kKindCollection, collection.Get());
    }

    // Bundles the kernel and the component model; every resolver call takes these two.
    dd::ItemCall Ctx() const { return {host_.kernel(), host_.componentModel()}; }

    // The log since the last Clear, with the reported texts left out (they are checked
    // through host_.diagnostics()).
    std::vector<std::string> Steps() const {
        // A line starting with "Diagnostics.Report(" (rfind at 0 is a prefix test) is cut to the
        // bare call name. Step order is checked here and the message text through diagnostics().
        std::vector<std::string> out;
        for (const auto& line : host_.log().lines()) {
            out.push_back(line.rfind("Diagnostics.Report(", 0) == 0 ? "Diagnostics.Report" : line);
        }
        return out;
    }

    // Runs `resolve`, expecting it to fail with "object not set" and to report nothing.
    template <class F>
    void ExpectObjectNotSet(F&& resolve, const std::string& what) {
        // Only HrError is caught, so any other exception escapes and fails the test. A normal
        // return is a failure too, since the resolver must throw.
        try {
            resolve();
            ADD_FAILURE() << what << ": no failure";
        } catch (const plat::HrError& e) {
            EXPECT_EQ(e.code(), kObjectNotSet) << what << ": " << e.description();
        }
        // Diagnostics are not cleared here, so a message from an earlier step in the same test
        // also fails this check.
        EXPECT_TRUE(host_.diagnostics().empty()) << what;
    }

    hostkit::Host host_;
    ComPtr<IDDDataModel> model_;
};

// ---------------------------------------------------------------------------------------
// Messages

TEST(ResolveMessage, PutsThePositionRightAlignedBeforeTheText) {
    struct Case {
        SourcePos at;
        std::string_view text;
        const char* expected;
    };
    // The line is padded to four characters and the column to three, after the colon and before
    // the text. 694 and 94 give ": 694, 94", and 9 and 5 give ":   9,  5". kMustBeMenuEntry keeps
    // its trailing blank.
    const Case cases[] = {
        {{dd::kDeviceSource, 6368, 18}, dd::kEvaluatesToNothing,
         "60\\\\65\\\\0303\\\\47_3_3.DDL:6368, 18: reference evaluates to Nothing"},
        {{dd::kUniversalSource, 694, 94}, dd::kEvaluatesToNothing,
         "00\\\\02\\\\0501\\\\UNIV5.DDL: 694, 94: reference evaluates to Nothing"},
        {{dd::kCommonSource, 162, 132}, dd::kMustBeVariable,
         "00\\\\03\\\\0701\\\\COMMON7.DDL: 162,132: reference must evaluate to variable"},
        {{dd::kCommonSource, 1215, 48}, dd::kEvaluatesToNothing,
         "00\\\\03\\\\0701\\\\COMMON7.DDL:1215, 48: reference evaluates to Nothing"},
        {{dd::kCommon2Source, 64, 79}, dd::kMustBeCollection,
         "00\\\\03\\\\0702\\\\CMN7_2.DDL:  64, 79: reference must evaluate to collections"},
        {{dd::kDeviceSource, 6893, 46}, dd::kMustBeMenuEntry,
         "60\\\\65\\\\0303\\\\47_3_3.DDL:6893, 46: reference must evaluate to variables, menus, edit displays, or "
         "methods "},
        {{dd::kDeviceSource, 9, 5}, dd::kMustBeVariableInBody,
         "60\\\\65\\\\0303\\\\47_3_3.DDL:   9,  5: reference must evaluate to Variable"},
    };
    for (const auto& c : cases) EXPECT_EQ(dd::PositionedMessage(c.at, c.text), c.expected);
}

// ---------------------------------------------------------------------------------------
// Way 1: plain member

TEST_F(Resolve, PlainMemberFetchesTheCollectionAndNamesTheMembersVariable) {
    // Resolves member "TAG" of collection DTMData to the variable tag, kind 0.
    EXPECT_EQ(RefText(dd::PlainMember(Ctx(), "DTMData", "TAG")), "tag/0");
    // A kind-9 reference to the collection is made and the collection fetched, then the member is
    // looked up by name and its reference read. No kind check and no diagnostics step follow.
    const std::vector<std::string> expected = {
        "new ItemRef",
        "ItemRef.Init(\"DTMData\", 9)",
        "Kernel.Collection(DTMData)",
        "Collection.Item",
        "Item.AsCollection",
        "Kernel.CollectionMember(DTMData, \"TAG\")",
        "Item.Reference",
    };
    EXPECT_EQ(Steps(), expected);
    EXPECT_EQ(RefText(dd::PlainMember(Ctx(), "DTMData", "ADDRESSNr")), "polling_address/0");
    EXPECT_TRUE(host_.diagnostics().empty());
}

// "Tag" differs from "TAG" only in case and still fails. Neither a missing member nor a hidden
// collection is reported; both throw.
TEST_F(Resolve, PlainMemberChecksNothing) {
    ExpectObjectNotSet([&] { dd::PlainMember(Ctx(), "DTMData", "Tag"); }, "missing member");
    host_.HideFromKernel("DTMData");
    ExpectObjectNotSet([&] { dd::PlainMember(Ctx(), "DTMData", "TAG"); }, "missing collection");
}

// ---------------------------------------------------------------------------------------
// Way 2: checked element

struct ElementCase {
    const char* array;
    ArrayIndex index;
    // Set before the call, because the resolver reads the index variable's value at each call.
    const char* variable;  // the index variable's value is set when not null
    int value;
    const char* expected;  // "(empty)" when the element is missing
};

// The element chosen follows the index variable's value: 1 and 8 both give actual_frequency. The
// element may be of any kind, as the kind-9 stream entries of dynamic_variables show.
TEST_F(Resolve, CheckedElementGivesTheElementsReferenceOfAnyKind) {
    const ElementCase cases[] = {
        {"second_output", ArrayIndex::ValueOf("hardware_revision"), "hardware_revision", 0, "empty_field/0"},
        {"second_output", ArrayIndex::ValueOf("hardware_revision"), "hardware_revision", 1, "actual_frequency/0"},
        {"second_output", ArrayIndex::ValueOf("hardware_revision"), "hardware_revision", 3, "actual_current_2/0"},
        {"second_output", ArrayIndex::ValueOf("hardware_revision"), "hardware_revision", 8, "actual_frequency/0"},
        {"variable_array", ArrayIndex::ValueOf("variable_array_index"), "variable_array_index", 243,
         "adv_function_value/0"},
        {"unit_array", ArrayIndex::ValueOf("variable_array_index"), "variable_array_index", 241, "units_testpoint/0"},
        {"unit_array", ArrayIndex::ValueOf("variable_array_index"), "variable_array_index", 17, "unit_0/0"},
        {"dynamic_variables", ArrayIndex::Constant(1), nullptr, 0, "mass_flow_stream/9"},
        {"dynamic_variables", ArrayIndex::Constant(8), nullptr, 0, "temperature_stream/9"},
    };
    for (const auto& c : cases) {
        if (c.variable) Set(c.variable, c.value);
        EXPECT_EQ(RefText(dd::CheckedElement(Ctx(), c.array, c.index, kCommand144Item)), c.expected)
            << c.array << " " << c.value;
    }
    EXPECT_TRUE(host_.diagnostics().empty());
}

TEST_F(Resolve, CheckedElementReportsAMissingElementOnce) {
    const ElementCase cases[] = {
        {"second_output", ArrayIndex::ValueOf("hardware_revision"), "hardware_revision", 2, nullptr},
        {"second_output", ArrayIndex::ValueOf("hardware_revision"), "hardware_revision", 9, nullptr},
        {"variable_array", ArrayIndex::ValueOf("variable_array_index"), "variable_array_index", 8, nullptr},
        {"unit_array", ArrayIndex::ValueOf("variable_array_index"), "variable_array_index", 244, nullptr},
        {"dynamic_variables", ArrayIndex::Constant(0), nullptr, 0, nullptr},
        {"dynamic_variables", ArrayIndex::Constant(9), nullptr, 0, nullptr},
        {"dynamic_variables", ArrayIndex::Constant(10), nullptr, 0, nullptr},
        {"dynamic_variables", ArrayIndex::Constant(2), nullptr, 0, nullptr},  // volume_measurement is 0
    };
    for (const auto& c : cases) {
        if (c.variable) Set(c.variable, c.value);
        // Cleared per case, so each failed lookup must add exactly one message.
        host_.ClearDiagnostics();
        EXPECT_FALSE(dd::CheckedElement(Ctx(), c.array, c.index, kOfflineSecondOutput)) << c.array << " " << c.value;
        // The text carries the position passed to the call (6368, 18), not a position of the
        // array's own.
        EXPECT_EQ(host_.diagnostics(),
                  std::vector<std::string>{"60\\\\65\\\\0303\\\\47_3_3.DDL:6368, 18: reference evaluates to Nothing"})
            << c.array << " " << c.value;
    }
}

// The array is fetched first, then the index variable is read, and only then is the item turned
// into an array and asked for the element. Value 2 finds no element, which leads to one
// Diagnostics.Report.
TEST_F(Resolve, CheckedElementReadsTheIndexBetweenFetchingTheArrayAndTheElementStep) {
    Set("hardware_revision", 2);
    host_.log().Clear();
    dd::CheckedElement(Ctx(), "second_output", ArrayIndex::ValueOf("hardware_revision"), kOfflineSecondOutput);
    const std::vector<std::string> expected = {
        "new ItemRef",
        "ItemRef.Init(\"second_output\", 8)",
        "Kernel.ItemArray(second_output)",
        "ItemArray.Item",
        "new ItemRef",
        "ItemRef.Init(\"hardware_revision\", 0)",
        "Kernel.Variable(hardware_revision)",
        "Variable.Value -> 2",
        "Item.AsItemArray",
        "Kernel.ArrayElement(second_output, 2) -> Nothing",
        "ComponentModel.Diagnostics",
        "Diagnostics.Report",
    };
    EXPECT_EQ(Steps(), expected);
}

// A hidden index variable or a hidden array throws instead of being reported. The variable is
// shown again before the array is hidden, so each case lacks only one item.
TEST_F(Resolve, CheckedElementLeavesMissingArraysAndIndexVariablesToFailWhenUsed) {
    Set("hardware_revision", 3);
    host_.HideFromKernel("hardware_revision");
    ExpectObjectNotSet([&] { dd::CheckedElement(Ctx(), "second_output", ArrayIndex::ValueOf("hardware_revision"), kOfflineSecondOutput); },
                       "missing index variable");
    host_.ShowInKernel("hardware_revision");
    host_.HideFromKernel("second_output");
    ExpectObjectNotSet([&] { dd::CheckedElement(Ctx(), "second_output", ArrayIndex::ValueOf("hardware_revision"), kOfflineSecondOutput); },
                       "missing array");
}

// ---------------------------------------------------------------------------------------
// Way 3: checked member of an element

struct MemberCase {
    const char* array;
    ArrayIndex index;
    const char* member;
    RefUse use;
    // The value given to assign_iout_1 before the call; it is the index when index is
    // ValueOf("assign_iout_1").
    int assign_iout_1;
    const char* expected;
    // The exact messages the call must leave, in order; empty when the resolution succeeds.
    std::vector<std::string> messages;
};

// A missing member gives one message. A missing element gives the same message twice, once for the
// element step and once for the member step that then has nothing to act on.
TEST_F(Resolve, CheckedElementMemberReportsEachFailedStep) {
    const std::string trendNothing = "60\\\\65\\\\0303\\\\47_3_3.DDL:6379, 38: reference evaluates to Nothing";
    const MemberCase cases[] = {
        {"dynamic_variables", ArrayIndex::Constant(1), "ANALOG_VALUE", RefUse::CommandItem, 0, "actual_current_1/0", {}},
        {"dynamic_variables", ArrayIndex::Constant(1), "PERCENT_RANGE", RefUse::CommandItem, 0, "flow_percent_range/0",
         {}},
        {"dynamic_variables", ArrayIndex::ValueOf("assign_iout_1"), "DIGITAL_VALUE", RefUse::MenuEntry, 1,
         "mass_flow/0", {}},
        {"dynamic_variables", ArrayIndex::ValueOf("assign_iout_1"), "DIGITAL_VALUE", RefUse::MenuEntry, 6, "density/0",
         {}},
        // The member is missing: one message.
        {"dynamic_variables", ArrayIndex::ValueOf("assign_iout_1"), "DAMPING_VALUE", RefUse::MenuEntry, 6, "(empty)",
         {trendNothing}},
        // The element is missing (volume_measurement is 0): the same message twice.
        {"dynamic_variables", ArrayIndex::ValueOf("assign_iout_1"), "DIGITAL_VALUE", RefUse::MenuEntry, 2, "(empty)",
         {trendNothing, trendNothing}},
        {"dynamic_variables", ArrayIndex::ValueOf("assign_iout_1"), "DIGITAL_VALUE", RefUse::MenuEntry, 0, "(empty)",
         {trendNothing, trendNothing}},
    };
    for (const auto& c : cases) {
        Set("assign_iout_1", c.assign_iout_1);
        host_.ClearDiagnostics();
        EXPECT_EQ(RefText(dd::CheckedElementMember(Ctx(), c.array, c.index, c.member, c.use, kOnlineTrendValue)), c.expected)
            << c.member << " " << c.assign_iout_1;
        EXPECT_EQ(host_.diagnostics(), c.messages) << c.member << " " << c.assign_iout_1;
    }
}

// For a command item only a variable passes. For a menu entry, variables, menus, edit displays and
// methods pass. Commands, arrays and collections fail both uses, each with one message for its
// use.
TEST_F(Resolve, CheckedElementMemberChecksTheKindByUse) {
    const std::string commandKind = "00\\\\02\\\\0501\\\\UNIV5.DDL: 694, 94: reference must evaluate to variable";
    const std::string menuKind =
        "00\\\\02\\\\0501\\\\UNIV5.DDL: 694, 94: reference must evaluate to variables, menus, edit displays, or methods ";
    struct Case {
        const char* member;
        const char* expected_ref;
        bool command_ok, menu_ok;
    };
    const Case cases[] = {
        {"V", "probe_variable/0", true, true},         {"C", "probe_command/1", false, false},
        {"M", "probe_menu/2", false, true},            {"E", "probe_edit_display/3", false, true},
        {"X", "probe_method/4", false, true},          {"A", "probe_array/8", false, false},
        {"K", "probe_collection/9", false, false},
    };
    for (const auto& c : cases) {
        for (RefUse use : {RefUse::CommandItem, RefUse::MenuEntry}) {
            // Chooses which of the two expectations applies to this use.
            const bool ok = use == RefUse::CommandItem ? c.command_ok : c.menu_ok;
            host_.ClearDiagnostics();
            // Element 1 of probe_array is probe_collection, so the member letter selects the item
            // kind under test.
            auto ref = dd::CheckedElementMember(Ctx(), "probe_array", ArrayIndex::Constant(1), c.member, use, kCommand2Analog);
            EXPECT_EQ(RefText(ref), ok ? c.expected_ref : "(empty)") << c.member;
            const std::vector<std::string> none;
            EXPECT_EQ(host_.diagnostics(),
                      ok ? none : std::vector<std::string>{use == RefUse::CommandItem ? commandKind : menuKind})
                << c.member;
        }
    }
}

// The member's kind is read last (ItemRef.Kind -> 0), after the member reference is fetched, to
// check it against the use.
TEST_F(Resolve, CheckedElementMemberStepsInOrder) {
    dd::CheckedElementMember(Ctx(), "dynamic_variables", ArrayIndex::Constant(1), "ANALOG_VALUE", RefUse::CommandItem,
                             kCommand2Analog);
    const std::vector<std::string> expected = {
        "new ItemRef",
        "ItemRef.Init(\"dynamic_variables\", 8)",
        "Kernel.ItemArray(dynamic_variables)",
        "ItemArray.Item",
        "Item.AsItemArray",
        "Kernel.ArrayElement(dynamic_variables, 1)",
        "Item.AsCollection",
        "Kernel.CollectionMember(mass_flow_stream, \"ANALOG_VALUE\")",
        "Item.Reference",
        "ItemRef.Kind -> 0",
    };
    EXPECT_EQ(Steps(), expected);

    // A missing element: no member step, two reports.
    host_.log().Clear();
    // Index 9 finds no element, so no AsCollection or member lookup happens, yet two reports are
    // still made.
    dd::CheckedElementMember(Ctx(), "dynamic_variables", ArrayIndex::Constant(9), "ANALOG_VALUE", RefUse::CommandItem,
                             kCommand2Analog);
    const std::vector<std::string> missing = {
        "new ItemRef",
        "ItemRef.Init(\"dynamic_variables\", 8)",
        "Kernel.ItemArray(dynamic_variables)",
        "ItemArray.Item",
        "Item.AsItemArray",
        "Kernel.ArrayElement(dynamic_variables, 9) -> Nothing",
        "ComponentModel.Diagnostics",
        "Diagnostics.Report",
        "ComponentModel.Diagnostics",
        "Diagnostics.Report",
    };
    EXPECT_EQ(Steps(), missing);
}

TEST_F(Resolve, CheckedElementMemberLeavesAMissingArrayToFailWhenUsed) {
    host_.HideFromKernel("dynamic_variables");
    ExpectObjectNotSet(
        [&] {
            dd::CheckedElementMember(Ctx(), "dynamic_variables", ArrayIndex::Constant(1), "ANALOG_VALUE",
                                     RefUse::CommandItem, kCommand34Damping);
        },
        "missing array");
}

// ---------------------------------------------------------------------------------------
// Way 4: guarded, for method bodies

TEST_F(Resolve, GuardedMemberNameGivesTheVariableOrNothingWithItsMessage) {
    // The same source and line at two columns; the first and second columns of kLoopTest4mA.
    const std::string at1 = "00\\\\03\\\\0702\\\\CMN7_2.DDL:  64, 79: ";
    const std::string at2 = "00\\\\03\\\\0702\\\\CMN7_2.DDL:  64, 85: ";
    struct Case {
        const char* array;
        int index;
        const char* member;
        const char* hidden;
        std::string expected;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"dynamic_variables", 1, "ANALOG_VALUE", nullptr, "actual_current_1", {}},
        {"dynamic_variables", 8, "DIGITAL_VALUE", nullptr, "temperature", {}},
        {"probe_array", 1, "V", nullptr, "probe_variable", {}},
        // Silent failures: no array, no element.
        {"dynamic_variables", 1, "ANALOG_VALUE", "dynamic_variables", "!Nothing!", {}},
        {"dynamic_variables", 9, "ANALOG_VALUE", nullptr, "!Nothing!", {}},
        {"dynamic_variables", 0, "ANALOG_VALUE", nullptr, "!Nothing!", {}},
        // The element is no collection: first column.
        {"probe_array", 2, "ANALOG_VALUE", nullptr, "!Nothing!", {at1 + "reference must evaluate to collections"}},
        // No such member, or a member that is no variable: second column.
        {"dynamic_variables", 1, "DAMPING_VALUE", nullptr, "!Nothing!", {at2 + "reference evaluates to Nothing"}},
        {"probe_array", 1, "A", nullptr, "!Nothing!", {at2 + "reference must evaluate to Variable"}},
        {"probe_array", 1, "X", nullptr, "!Nothing!", {at2 + "reference must evaluate to Variable"}},
    };
    for (const auto& c : cases) {
        // The item is hidden for this case only and shown again at the end of the loop body, so
        // later cases find it.
        if (c.hidden) host_.HideFromKernel(c.hidden);
        host_.ClearDiagnostics();
        // The index is cast to int16 for ArrayIndex::Constant.
        EXPECT_EQ(dd::GuardedMemberName(Ctx(), c.array, ArrayIndex::Constant(static_cast<std::int16_t>(c.index)), c.member,
                                        kLoopTest4mA),
                  c.expected)
            << c.array << "[" << c.index << "]." << c.member;
        EXPECT_EQ(host_.diagnostics(), c.messages) << c.array << "[" << c.index << "]." << c.member;
        if (c.hidden) host_.ShowInKernel(c.hidden);
    }
}

// The element's reference kind (9, a collection) is read before the member step. A non-collection
// element is therefore caught with its own message, and the name comes from the member reference.
TEST_F(Resolve, GuardedMemberNameChecksTheElementKindBeforeTheMemberStep) {
    EXPECT_EQ(dd::GuardedMemberName(Ctx(), "dynamic_variables", ArrayIndex::Constant(1), "ANALOG_VALUE", kLoopTest4mA),
              "actual_current_1");
    const std::vector<std::string> expected = {
        "new ItemRef",
        "ItemRef.Init(\"dynamic_variables\", 8)",
        "Kernel.ItemArray(dynamic_variables)",
        "ItemArray.Item",
        "Item.AsItemArray",
        "Kernel.ArrayElement(dynamic_variables, 1)",
        "Item.Reference",
        "ItemRef.Kind -> 9",
        "Item.AsCollection",
        "Kernel.CollectionMember(mass_flow_stream, \"ANALOG_VALUE\")",
        "Item.Reference",
        "ItemRef.Kind -> 0",
        "ItemRef.Name -> \"actual_current_1\"",
    };
    EXPECT_EQ(Steps(), expected);

    host_.HideFromKernel("dynamic_variables");
    host_.log().Clear();
    // A hidden array ends the call right after the kernel lookup returns Nothing: "!Nothing!" is
    // returned with no further call and no report.
    EXPECT_EQ(dd::GuardedMemberName(Ctx(), "dynamic_variables", ArrayIndex::Constant(1), "ANALOG_VALUE", kLoopTest4mA),
              "!Nothing!");
    const std::vector<std::string> silent = {
        "new ItemRef",
        "ItemRef.Init(\"dynamic_variables\", 8)",
        "Kernel.ItemArray(dynamic_variables) -> Nothing",
    };
    EXPECT_EQ(Steps(), silent);
}

// Each use resolves anew: the element set follows the values of the moment.
TEST_F(Resolve, ResolvesAgainAtEveryUse) {
    // Value 2 gives no element and one message; value 3 then gives actual_current_2 without adding
    // one. Both calls resolve anew.
    Set("hardware_revision", 2);
    EXPECT_FALSE(dd::CheckedElement(Ctx(), "second_output", ArrayIndex::ValueOf("hardware_revision"), kOfflineSecondOutput));
    Set("hardware_revision", 3);
    EXPECT_EQ(RefText(dd::CheckedElement(Ctx(), "second_output", ArrayIndex::ValueOf("hardware_revision"),
                                         kOfflineSecondOutput)),
              "actual_current_2/0");
    EXPECT_EQ(host_.diagnostics().size(), 1u);
}

}  // namespace
