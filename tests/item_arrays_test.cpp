// Item arrays and collections: what ComputeArrayAttrs and ComputeCollectionAttrs build in
// the host objects, which current values dynamic_variables reads, and in which order
// the host calls are made.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostkit/host.h"
#include "provider/data_model.h"
#include "tests/support/variable_fixture.h"
#include "ui/collections.h"
#include "ui/item_arrays.h"

namespace {

using plat::Bstr;
using plat::ComPtr;
using plat::Variant;

constexpr HRESULT kObjectNotSet = static_cast<HRESULT>(0x800A005Bu);

// One element as read back from a host element list, flattened so tests can compare plain values.
// An index or kind of -1 means the host object had none. The description and help stay optional so
// that an unset text can be told apart from an empty one.
struct Entry {
    int index = -1;
    std::string item;
    int kind = -1;
    std::optional<std::string> description, help;
};

// One member as read back from a host member list. `variable` holds the name of the item the
// member's reference points to, in the same form NameOf produces.
struct MemberEntry {
    std::string name;
    std::string variable;
    int kind = -1;
    std::optional<std::string> description, help;
};

// Gives "(none)" when the element or member has no reference at all, and "?" when it has a
// reference whose name the host cannot report. The two cases stay distinct in failure output.
std::string NameOf(const std::optional<ComPtr<IDDItemRef>>& ref) {
    return ref ? hostkit::RefName(ref->Get()).value_or("?") : "(none)";
}
// Falls back to -1 both when there is no reference and when the reference reports no kind,
// matching the default in Entry and MemberEntry.
int KindOf(const std::optional<ComPtr<IDDItemRef>>& ref) { return ref ? hostkit::RefKind(ref->Get()).value_or(-1) : -1; }

// Walks the host's element list in insertion order, so the result keeps the order in which the
// fill appended elements. An array whose elements were never set, or were set to a null list,
// yields an empty vector instead of failing.
std::vector<Entry> ElementsOf(const ComPtr<hostkit::ItemArray>& array) {
    std::vector<Entry> out;
    if (!array->elements() || !*array->elements()) return out;
    auto* list = hostkit::Impl<hostkit::ElementList>(*array->elements());
    for (const auto& p : list->items()) {
        auto* e = hostkit::Impl<hostkit::Element>(p);
        out.push_back({e->index().value_or(-1), NameOf(e->reference()), KindOf(e->reference()), e->description(), e->help()});
    }
    return out;
}

// Strips entries down to their indices so a whole array can be compared against a short expected
// list such as {1, 6, 8}.
std::vector<int> IndicesOf(const std::vector<Entry>& entries) {
    std::vector<int> out;
    for (const auto& e : entries) out.push_back(e.index);
    return out;
}

// The collection counterpart of ElementsOf. It uses the same empty-result rule for unset or null
// member lists and keeps insertion order.
std::vector<MemberEntry> MembersOf(const ComPtr<hostkit::Collection>& collection) {
    std::vector<MemberEntry> out;
    if (!collection->members() || !*collection->members()) return out;
    auto* list = hostkit::Impl<hostkit::MemberList>(*collection->members());
    for (const auto& p : list->items()) {
        auto* m = hostkit::Impl<hostkit::Member>(p);
        out.push_back({m->name().value_or("?"), NameOf(m->reference()), KindOf(m->reference()), m->description(), m->help()});
    }
    return out;
}

// Each test gets a fresh host and a fresh data model from SetUp. Host state such as values, hidden
// variables and the call log therefore never leaks between tests.
class ArraysAndCollections : public ::testing::Test {
protected:
    void SetUp() override {
        // The model is created through the factory by interface id, as a host would create it.
        // SetUp stops the test at once if creation fails or yields a null model.
        ASSERT_EQ(dd::CreateDataModel(IID_IDDDataModel, reinterpret_cast<void**>(model_.Put())), S_OK);
        ASSERT_TRUE(model_);
        // Every test starts with all three condition variables at zero. For dynamic_variables this
        // is the baseline configuration, which gives elements 1, 6 and 8.
        Configure(0, 0, 0);
    }

    // Stores the three values that decide which dynamic_variables elements exist. Each is written
    // as a 16-bit integer variant, and later calls overwrite earlier ones.
    void Configure(int volume, int density, int testpoint) {
        host_.SetValue("volume_measurement", Variant::I2(static_cast<std::int16_t>(volume)));
        host_.SetValue("density_calculation", Variant::I2(static_cast<std::int16_t>(density)));
        host_.SetValue("test_point_select", Variant::I2(static_cast<std::int16_t>(testpoint)));
    }

    // Computes the array into `array` (a fresh one when not given); the log holds only
    // this call's lines afterwards.
    HRESULT ComputeArray(const std::string& name, const ComPtr<hostkit::ItemArray>& array) {
        // The object is passed in/out by address. Afterwards the test checks that the model left
        // the caller's pointer as it was instead of swapping in another object.
        IDDItemArray* obj = array.Get();
        IDDItemArray* result = nullptr;
        // Clearing here is what lets Lookups and the log assertions see only the host calls made
        // by this one compute.
        host_.log().Clear();
        HRESULT hr = model_->ComputeArrayAttrs(host_.kernel(), host_.componentModel(), Bstr(name).get(), &obj, &result);
        EXPECT_EQ(obj, array.Get()) << name;
        if (hr == S_OK) {
            // The result only has to be the same object on success. On failure, the tests that
            // expect an error check just the return code and what the object already holds.
            EXPECT_EQ(result, array.Get()) << name;
        }
        // The test treats any non-null result as a reference it now owns and releases it, on
        // failure as well as on success.
        if (result) result->Release();
        return hr;
    }
    // Convenience for tests that expect success: a new, empty array, computed by name. A non-S_OK
    // return is recorded as a failure, but the array is still returned for inspection.
    ComPtr<hostkit::ItemArray> Array(const std::string& name) {
        auto array = host_.NewItemArray();
        EXPECT_EQ(ComputeArray(name, array), S_OK) << name;
        return array;
    }
    std::vector<Entry> Elements(const std::string& name) { return ElementsOf(Array(name)); }

    // Same contract as ComputeArray, for collections: the in/out pointer must stay the caller's,
    // and the result is compared only on S_OK.
    HRESULT ComputeCollection(const std::string& name, const ComPtr<hostkit::Collection>& collection) {
        IDDCollection* obj = collection.Get();
        IDDCollection* result = nullptr;
        host_.log().Clear();
        HRESULT hr =
            model_->ComputeCollectionAttrs(host_.kernel(), host_.componentModel(), Bstr(name).get(), &obj, &result);
        EXPECT_EQ(obj, collection.Get()) << name;
        if (hr == S_OK) {
            EXPECT_EQ(result, collection.Get()) << name;
        }
        if (result) result->Release();
        return hr;
    }
    ComPtr<hostkit::Collection> Collection(const std::string& name) {
        auto collection = host_.NewCollection();
        EXPECT_EQ(ComputeCollection(name, collection), S_OK) << name;
        return collection;
    }

    // The variables looked up through the kernel since the log was cleared, in order.
    std::vector<std::string> Lookups() const {
        std::vector<std::string> names;
        const std::string prefix = "Kernel.Variable(";
        for (const auto& line : host_.log().lines()) {
            // rfind with position 0 can only match at the start, so this is a starts-with test;
            // lines for other host calls are skipped.
            if (line.rfind(prefix, 0) != 0) continue;
            names.push_back(line.substr(prefix.size(), line.find(')') - prefix.size()));
        }
        return names;
    }

    hostkit::Host host_;
    ComPtr<IDDDataModel> model_;
};

// ---------------------------------------------------------------------------------------
// Registration and dispatch order

TEST_F(ArraysAndCollections, RegistersTheArraysAndCollectionsInTableOrder) {
    // The expected catalog order, which is also the table order: nineteen array names and ten
    // collection names.
    const std::vector<std::string> arrays = {
        "range_1_selection", "line_04_00", "line_04_01", "line_04_02",   "line_04_03",
        "line_04_04",        "line_04_05", "line_04_06", "line_04_07",   "line_04_08",
        "line_04_09",        "line_04_10", "line_04_11", "line_04_12",   "second_output",
        "variable_array",    "loop_warning_variables",   "unit_array",   "dynamic_variables"};
    const std::vector<std::string> collections = {
        "mass_flow_stream", "volume_flow_stream",  "std_volume_flow_stream", "target_flow_stream", "carrier_flow_stream",
        "density_stream",   "calc_density_stream", "temperature_stream",     "testpoint_stream",   "DTMData"};
    // Registration goes through the component model alone. The command and relation lists are
    // passed in but must stay empty afterwards.
    ASSERT_EQ(model_->InitArrays(host_.componentModel(), host_.commandList(), host_.relationList()), S_OK);
    ASSERT_EQ(model_->InitCollections(host_.componentModel(), host_.commandList(), host_.relationList()), S_OK);

    // Lists catalog entry names of one kind in the order the host received them, so the comparison
    // checks order as well as membership.
    auto names = [&](int32 kind) {
        std::vector<std::string> out;
        for (const auto& e : host_.catalogEntries(kind)) out.push_back(e.name);
        return out;
    };
    EXPECT_EQ(names(kKindItemArray), arrays);
    EXPECT_EQ(names(kKindCollection), collections);
    EXPECT_TRUE(host_.commandListImpl().items().empty());
    EXPECT_TRUE(host_.relationListImpl().items().empty());

    // Every registered name has its own fill procedure.
    for (const auto& def : dd::ItemArrayTable()) EXPECT_NE(def.fill, nullptr) << def.name;
    for (const auto& def : dd::CollectionTable()) EXPECT_NE(def.fill, nullptr) << def.name;
}

// Name lookup is exact and separate per kind. A different case, a trailing space, an empty string
// or a name from the other table returns S_OK and makes no host call at all.
TEST_F(ArraysAndCollections, NamesOutsideTheTablesLeaveTheObjectUntouched) {
    for (const char* name : {"Dynamic_variables", "dynamic_variables ", "", "mass_flow_stream", "DTMdata"}) {
        auto array = host_.NewItemArray();
        EXPECT_EQ(ComputeArray(name, array), S_OK) << name;
        EXPECT_TRUE(host_.log().lines().empty()) << name;
        // The elements remain unset, not merely empty: the model never even installed a list.
        EXPECT_FALSE(array->elements().has_value()) << name;
    }
    for (const char* name : {"dtmdata", "mass_flow_stream ", "dynamic_variables"}) {
        auto collection = host_.NewCollection();
        EXPECT_EQ(ComputeCollection(name, collection), S_OK) << name;
        EXPECT_TRUE(host_.log().lines().empty()) << name;
        EXPECT_FALSE(collection->members().has_value()) << name;
    }
}

// ---------------------------------------------------------------------------------------
// dynamic_variables

const std::map<int, std::pair<std::string, std::string>> kDynamicElements = {
    {1, {"mass_flow_stream", "Mass flow|049Massefluss"}},
    {2, {"volume_flow_stream", "Volume flow|049Volumenfluss"}},
    {3, {"std_volume_flow_stream", "Std.volume flow|049Normvolumenfluss"}},
    {4, {"target_flow_stream", "Target flow|049Zielmedium fluss"}},
    {5, {"carrier_flow_stream", "Carrier flow|049Traegermed.Fluss"}},
    {6, {"density_stream", "Density|049Dichte"}},
    {7, {"calc_density_stream", "calc. density|049Berechn.Dichte"}},
    {8, {"temperature_stream", "Temperature|049Temperatur"}},
    {11, {"testpoint_stream", "Testpoint signal|049Testpunkt-Signal"}},
};

// One dynamic_variables configuration: volume_measurement, density_calculation and
// test_point_select, with the element indices expected under it.
struct DynamicCase {
    int volume, density, testpoint;
    std::vector<int> indices;
};

TEST_F(ArraysAndCollections, DynamicVariablesFollowTheConfiguration) {
    // Elements 1, 6 and 8 appear in every case. volume_measurement 1 adds 2, 2 adds 3, 3 adds
    // both, and 4 adds neither. density_calculation 1, 2, 8 and 9 add 4, 5 and 7; 3 and 11 add
    // only 7; 0, 12 and -1 add nothing. Any nonzero test_point_select, including -3, adds 11.
    const DynamicCase cases[] = {
        {0, 0, 0, {1, 6, 8}},
        {1, 0, 0, {1, 2, 6, 8}},
        {2, 0, 0, {1, 3, 6, 8}},
        {3, 0, 0, {1, 2, 3, 6, 8}},
        {4, 0, 0, {1, 6, 8}},
        {0, 1, 0, {1, 4, 5, 6, 7, 8}},
        {0, 2, 0, {1, 4, 5, 6, 7, 8}},
        {0, 3, 0, {1, 6, 7, 8}},
        {0, 8, 0, {1, 4, 5, 6, 7, 8}},
        {0, 9, 0, {1, 4, 5, 6, 7, 8}},
        {0, 11, 0, {1, 6, 7, 8}},
        {0, 12, 0, {1, 6, 8}},
        {0, -1, 0, {1, 6, 8}},
        {0, 0, 1, {1, 6, 8, 11}},
        {0, 0, -3, {1, 6, 8, 11}},
        {3, 9, 2, {1, 2, 3, 4, 5, 6, 7, 8, 11}},
    };
    for (const auto& c : cases) {
        Configure(c.volume, c.density, c.testpoint);
        auto elements = Elements("dynamic_variables");
        const std::string setting = std::to_string(c.volume) + "/" + std::to_string(c.density) + "/" +
                                    std::to_string(c.testpoint);
        EXPECT_EQ(IndicesOf(elements), c.indices) << setting;
        for (const auto& e : elements) {
            // at() throws for an index outside kDynamicElements. An element with an unexpected
            // index, such as 9 or 10, therefore fails the test instead of passing silently.
            const auto& [item, description] = kDynamicElements.at(e.index);
            EXPECT_EQ(e.item, item) << setting << " element " << e.index;
            EXPECT_EQ(e.kind, kKindCollection) << setting << " element " << e.index;
            EXPECT_EQ(e.description, description) << setting << " element " << e.index;
            EXPECT_EQ(e.help, "") << setting << " element " << e.index;
        }
    }
}

// The lookup sequence does not depend on the values read: four reads of volume_measurement, six of
// density_calculation and one of test_point_select, whichever elements end up included.
TEST_F(ArraysAndCollections, DynamicVariablesMakeElevenLookupsInElementOrder) {
    const std::vector<std::string> expected = {
        "volume_measurement",  "volume_measurement",  "volume_measurement",  "volume_measurement",
        "density_calculation", "density_calculation", "density_calculation", "density_calculation",
        "density_calculation", "density_calculation", "test_point_select"};
    // Only the configuration fields are used here; the expected indices are left empty because
    // just the lookups are compared.
    for (const auto& c : {DynamicCase{0, 0, 0, {}}, DynamicCase{3, 9, 1, {}}, DynamicCase{1, 1, 0, {}}}) {
        Configure(c.volume, c.density, c.testpoint);
        Array("dynamic_variables");
        EXPECT_EQ(Lookups(), expected) << c.volume << "/" << c.density << "/" << c.testpoint;
    }
}

TEST_F(ArraysAndCollections, DynamicVariablesEvaluateEachConditionWhereItsElementIsBuilt) {
    // volume_measurement = 1: element 2 is built between the lookups of its own condition
    // and those of element 3; elements 4 and 5 share the one evaluation before element 4.
    Configure(1, 1, 0);
    Array("dynamic_variables");
    // Only lookups and list appends are kept, so interleaving can be checked without the element
    // construction calls in between.
    std::vector<std::string> steps;
    for (const auto& line : host_.log().lines()) {
        if (line.rfind("Kernel.Variable(", 0) == 0) steps.push_back(line);
        if (line.rfind("ElementList.Add(", 0) == 0) steps.push_back(line);
    }
    const std::vector<std::string> expected = {
        "ElementList.Add(mass_flow_stream, 0, 0)",
        "Kernel.Variable(volume_measurement)",
        "Kernel.Variable(volume_measurement)",
        "ElementList.Add(volume_flow_stream, 0, 0)",
        "Kernel.Variable(volume_measurement)",
        "Kernel.Variable(volume_measurement)",
        "Kernel.Variable(density_calculation)",
        "Kernel.Variable(density_calculation)",
        "Kernel.Variable(density_calculation)",
        "Kernel.Variable(density_calculation)",
        "ElementList.Add(target_flow_stream, 0, 0)",
        "ElementList.Add(carrier_flow_stream, 0, 0)",
        "ElementList.Add(density_stream, 0, 0)",
        "Kernel.Variable(density_calculation)",
        "Kernel.Variable(density_calculation)",
        "ElementList.Add(calc_density_stream, 0, 0)",
        "ElementList.Add(temperature_stream, 0, 0)",
        "Kernel.Variable(test_point_select)",
    };
    EXPECT_EQ(steps, expected);
}

TEST_F(ArraysAndCollections, DynamicVariablesWriteTheDescriptionBeforeTheList) {
    auto array = Array("dynamic_variables");
    ASSERT_GE(host_.log().lines().size(), 3u);
    EXPECT_EQ(host_.log().lines()[0].rfind("ItemArray.Description = \"Field Device Variable- ", 0), 0u);
    EXPECT_EQ(host_.log().lines()[1], "new ElementList");
    EXPECT_EQ(host_.log().lines()[2], "ItemArray.Elements = ElementList");
    // The full multilingual description is compared verbatim, with languages separated by "|code|"
    // markers.
    EXPECT_EQ(array->description(),
              "Field Device Variable- Digital measurement that changes with respect to time without user "
              "intervention.|fr|Variable d'instrument- Mesure numérique qui varie dans le temps sans intervention "
              "de l'utilisateur.|de|Feldgeräte Variable- digitaler Meßwert der ohne Zutun des Bedieners zeitweise "
              "seinen Wert ändern kann.|kt|fwi-rudodebaisu bariaburu - dezitarutiha zikannni ookikukannkeisi "
              "yu-za-no kannsyouniha eikyousaremasenn.");
}

// When a condition variable is hidden, the kernel returns nothing for it and the compute fails.
// Elements appended before that lookup remain in the installed list. With volume 3, hiding
// volume_measurement keeps only 1, because element 1 is added before the first condition. Hiding
// density_calculation keeps 1, 2 and 3. Hiding test_point_select keeps 1, 6 and 8.
TEST_F(ArraysAndCollections, AConditionVariableTheKernelCannotDeliverFailsTheCallKeepingEarlierElements) {
    struct Case {
        const char* hidden;
        int volume;
        std::vector<int> kept;
    };
    const Case cases[] = {
        {"volume_measurement", 3, {1}},
        {"density_calculation", 3, {1, 2, 3}},
        {"test_point_select", 0, {1, 6, 8}},
    };
    for (const auto& c : cases) {
        Configure(c.volume, 0, 0);
        host_.HideFromKernel(c.hidden);
        auto array = host_.NewItemArray();
        EXPECT_EQ(ComputeArray("dynamic_variables", array), kObjectNotSet) << c.hidden;
        EXPECT_EQ(IndicesOf(ElementsOf(array)), c.kept) << c.hidden;
        // The failed lookup must be the last logged call, which shows that nothing further was
        // attempted after it.
        EXPECT_EQ(host_.log().lines().back(), std::string("Kernel.Variable(") + c.hidden + ") -> Nothing");
        // host_ lives for the whole loop, so the variable has to be visible again before the next
        // case hides another one.
        host_.ShowInKernel(c.hidden);
    }
}

// Recomputing never appends to the old list; each compute installs a new one. The list held in
// `first` still has its nine elements after being replaced. Computing variable_array twice gives
// 131 elements, not 262.
TEST_F(ArraysAndCollections, EveryComputeInstallsAFreshList) {
    auto array = host_.NewItemArray();
    Configure(3, 9, 1);
    ASSERT_EQ(ComputeArray("dynamic_variables", array), S_OK);
    ASSERT_EQ(ElementsOf(array).size(), 9u);
    const auto first = *array->elements();
    Configure(0, 0, 0);
    ASSERT_EQ(ComputeArray("dynamic_variables", array), S_OK);
    EXPECT_EQ(IndicesOf(ElementsOf(array)), (std::vector<int>{1, 6, 8}));
    // Comparing raw pointers shows that the installed list is a different object, not the old one
    // cleared and refilled.
    EXPECT_NE(array->elements()->Get(), first.Get());
    EXPECT_EQ(hostkit::Impl<hostkit::ElementList>(first)->items().size(), 9u);

    ASSERT_EQ(ComputeArray("variable_array", array), S_OK);
    ASSERT_EQ(ComputeArray("variable_array", array), S_OK);
    EXPECT_EQ(ElementsOf(array).size(), 131u);

    auto collection = host_.NewCollection();
    ASSERT_EQ(ComputeCollection("density_stream", collection), S_OK);
    ASSERT_EQ(ComputeCollection("density_stream", collection), S_OK);
    EXPECT_EQ(MembersOf(collection).size(), 4u);
}

// ---------------------------------------------------------------------------------------
// The fixed arrays

TEST_F(ArraysAndCollections, BuildsEachElementInFixedOrderAndAppendsItToTheListReadBack) {
    // The log shows the per-element sequence: create the element, set its index, create and
    // initialise its reference, set the reference, description and help, read the list back from
    // the array, then append. Nine host calls per element.
    Array("range_1_selection");
    const std::vector<std::string> expected = {
        "new ElementList",
        "ItemArray.Elements = ElementList",
        "new Element",
        "Element.Index = 0",
        "new ItemRef",
        "ItemRef.Init(\"full_scale_value_1_1\", 0)",
        "Element.Reference = full_scale_value_1_1",
        "Element.Description = \"\"",
        "Element.Help = \"\"",
        "ItemArray.Elements",
        "ElementList.Add(full_scale_value_1_1, 0, 0)",
    };
    const auto& lines = host_.log().lines();
    // Two calls create and install the list, then nine calls for each of the three elements: 2 +
    // 27 = 29 lines.
    ASSERT_EQ(lines.size(), 2 + 3 * 9u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
    // The last append is element 2, whose reference is the same variable as element 1's.
    EXPECT_EQ(lines.back(), "ElementList.Add(full_scale_value_1_2, 0, 0)");
}

// One fixed array with the (index, variable) pairs expected in list order.
struct FixedArrayCase {
    const char* array;
    std::vector<std::pair<int, std::string>> elements;
};

TEST_F(ArraysAndCollections, FixedArraysHoldTheirVariables) {
    const std::vector<std::pair<int, std::string>> none;
    // Only range_1_selection and loop_warning_variables have consecutive indices. The output
    // arrays use the sparse indices 0, 1, 3 and 8.
    const FixedArrayCase cases[] = {
        {"range_1_selection", {{0, "full_scale_value_1_1"}, {1, "full_scale_value_1_2"}, {2, "full_scale_value_1_2"}}},
        {"loop_warning_variables",
         {{0, "zero_scale_value_1"},
          {1, "full_scale_value_1_1"},
          {2, "dual_range_mode_1"},
          {3, "full_scale_value_1_2"},
          {4, "simulation_current_1"},
          {5, "zero_scale_value_2"},
          {6, "full_scale_value_2_1"},
          {7, "dual_range_mode_2"},
          {8, "full_scale_value_2_2"},
          {9, "simulation_current_2"}}},
        {"second_output", {{0, "empty_field"}, {1, "actual_frequency"}, {3, "actual_current_2"}, {8, "actual_frequency"}}},
        {"line_04_00", {{0, "empty_field"}, {1, "assign_fout"}, {3, "assign_iout_2"}, {8, "assign_fout"}}},
        {"line_04_05",
         {{0, "empty_field"}, {1, "zero_scale_value_frequ"}, {3, "active_range_2"}, {8, "zero_scale_value_frequ"}}},
        {"line_04_10",
         {{0, "empty_field"}, {1, "simulation_frequ"}, {3, "current_cali_1_mA_2"}, {8, "simulation_frequ"}}},
        {"line_04_11",
         {{0, "empty_field"}, {1, "actual_frequency"}, {3, "current_cali_24_mA_2"}, {8, "actual_frequency"}}},
        {"line_04_12", {{0, "empty_field"}, {1, "empty_field"}, {3, "actual_current_2"}, {8, "empty_field"}}},
    };
    for (const auto& c : cases) {
        auto array = Array(c.array);
        std::vector<std::pair<int, std::string>> got;
        for (const auto& e : ElementsOf(array)) {
            got.emplace_back(e.index, e.item);
            EXPECT_EQ(e.kind, kKindVariable) << c.array << " " << e.index;
            EXPECT_EQ(e.description, "") << c.array << " " << e.index;
            EXPECT_EQ(e.help, "") << c.array << " " << e.index;
        }
        EXPECT_EQ(got, c.elements) << c.array;
        // Fixed arrays never set an array description; only dynamic_variables does.
        EXPECT_FALSE(array->description().has_value()) << c.array;
    }
}

// Selects every table entry that starts with line_04_ or equals second_output. New output arrays
// added to the table are covered without changing the test.
TEST_F(ArraysAndCollections, TheOutputArraysAreIndexedByTheHardwareCodes) {
    for (const auto& def : dd::ItemArrayTable()) {
        const std::string name(def.name);
        if (name.rfind("line_04_", 0) != 0 && name != "second_output") continue;
        auto elements = Elements(name);
        EXPECT_EQ(IndicesOf(elements), (std::vector<int>{0, 1, 3, 8})) << name;
        // ASSERT stops here for an empty array, so the indexed reads below never run past the end.
        ASSERT_FALSE(elements.empty()) << name;
        EXPECT_EQ(elements[0].item, "empty_field") << name;
        // Codes 1 and 8 are the same output hardware.
        EXPECT_EQ(elements[1].item, elements[3].item) << name;
    }
}

// Both arrays have 131 entries, with identical indices that rise strictly from 0 to 243. Most of
// the 244 possible indices are therefore gaps, and an entry in one array lines up with the entry
// of the other at the same index.
TEST_F(ArraysAndCollections, VariableAndUnitArraysShareTheirIndices) {
    const auto variables = Elements("variable_array");
    const auto units = Elements("unit_array");
    ASSERT_EQ(variables.size(), 131u);
    ASSERT_EQ(units.size(), 131u);
    EXPECT_EQ(IndicesOf(variables), IndicesOf(units));
    const auto indices = IndicesOf(variables);
    // is_sorted together with adjacent_find finding no equal neighbours means the indices are
    // strictly increasing.
    EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
    EXPECT_EQ(std::adjacent_find(indices.begin(), indices.end()), indices.end());
    EXPECT_EQ(std::vector<int>(indices.begin(), indices.begin() + 3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(std::vector<int>(indices.end() - 4, indices.end()), (std::vector<int>{240, 241, 242, 243}));
    for (const auto& list : {variables, units}) {
        for (const auto& e : list) {
            EXPECT_EQ(e.kind, kKindVariable) << e.index;
            EXPECT_EQ(e.description, "") << e.index;
            EXPECT_EQ(e.help, "") << e.index;
        }
    }
    // 80 of the 131 variables are paired with unit_0.
    EXPECT_EQ(std::count_if(units.begin(), units.end(), [](const Entry& e) { return e.item == "unit_0"; }), 80);
}

TEST_F(ArraysAndCollections, VariableAndUnitArraysPairEachVariableWithItsUnit) {
    struct Case {
        int index;
        const char* variable;
        const char* unit;
    };
    const Case cases[] = {
        {0, "mass_flow", "units_massflow"},
        {3, "target_flow", "units_carrier_target_flow"},
        {4, "carrier_flow", "units_carrier_target_flow"},
        {17, "totalizer_1_overflow", "unit_0"},
        {44, "units_size_local", "unit_0"},
        {52, "full_scale_value_1_2", "units_scale_1"},
        {58, "current_cali_1_mA_1", "unit_0"},
        {83, "pulsewidth", "units_time"},
        {135, "ref_exp_coeff", "units_invtemperature"},
        {136, "std_density_const", "units_fixdensity"},
        {165, "LCD_contrast", "unit_0"},
        {193, "noisesuppression", "units_time"},
        {224, "K_factor", "unit_0"},
        {229, "DAT_content", "units_datcontent"},
        {241, "test_point", "units_testpoint"},
        {243, "adv_function_value", "unit_0"},
    };
    // Keyed by element index, not by list position, so each variable is matched to its unit
    // through the shared index.
    std::map<int, std::string> variables, units;
    for (const auto& e : Elements("variable_array")) variables[e.index] = e.item;
    for (const auto& e : Elements("unit_array")) units[e.index] = e.item;
    for (const auto& c : cases) {
        // operator[] inserts an empty string for an index missing from an array. A missing index
        // then fails as a mismatch against the expected name.
        EXPECT_EQ(variables[c.index], c.variable) << c.index;
        EXPECT_EQ(units[c.index], c.unit) << c.index;
    }
}

// ---------------------------------------------------------------------------------------
// Collections

constexpr const char* kDigitalUnitsDescription = "Unit|fr|Unité phys|de|Phys.Einheit|kt|tanni";
// Expected member descriptions in the "|code|" language format, shared by every stream collection.
constexpr const char* kAnalogValueDescription = "AO|fr|AO|de|Analogausgang|kt|.b.AO.e.";
constexpr const char* kPercentRangeDescription = "% rnge|fr|% éch|de|% Meßspanne|kt|% rennzi";

// One stream collection: its name, the label it must carry, and the unit and value variables of
// its first two members.
struct StreamCase {
    const char* collection;
    const char* label;
    const char* units;
    const char* value;
};

TEST_F(ArraysAndCollections, StreamCollectionsShareOneLayout) {
    const StreamCase cases[] = {
        {"mass_flow_stream", "Mass flo|fr|Débit masse|de|Massefluß|kt|situryou ryuuryou", "units_massflow", "mass_flow"},
        {"volume_flow_stream", "Vol flo|fr|Débit volumique|de|Volumenfluß|kt|taiseki ryuuryou", "units_vol_flow",
         "volume_flow"},
        {"std_volume_flow_stream",
         "Std vol flo rate|fr|Déb vol std|de|St.Vol.Durchflr.|kt|hyouzyunn taiseki ryuuryou re-to",
         "units_std_vol_flow", "std_volume_flow"},
        {"target_flow_stream", "targe_flow", "units_vol_flow", "target_flow"},
        {"carrier_flow_stream", "carrier_flow", "units_vol_flow", "carrier_flow"},
        {"density_stream", "Dens|fr|Masse volumique|de|Dichte|kt|mitudo", "units_density", "density"},
        {"calc_density_stream", "calc_density", "units_calc_density", "calc_density"},
        {"temperature_stream", "Temp|fr|Temp|de|Temperatur|kt|onndo", "units_temperature", "temperature"},
        {"testpoint_stream", "testpoint", "units_testpoint", "test_point"},
    };
    // mass_flow_stream serves as the reference for member descriptions and help. Every other
    // stream must match it text for text.
    const auto reference = MembersOf(Collection("mass_flow_stream"));
    ASSERT_EQ(reference.size(), 4u);
    EXPECT_EQ(reference[0].description, kDigitalUnitsDescription);
    EXPECT_EQ(reference[1].description, "");
    EXPECT_EQ(reference[2].description, kAnalogValueDescription);
    EXPECT_EQ(reference[3].description, kPercentRangeDescription);
    // The help texts are long, so only their opening words are pinned here. The per-stream loop
    // below compares them in full against this reference.
    EXPECT_EQ(reference[0].help->rfind("Field Device Variable Unit- Engineering unit", 0), 0u);
    EXPECT_EQ(reference[1].help->rfind("Field Device Variable Value- Digital value", 0), 0u);
    EXPECT_EQ(reference[2].help->rfind("Analog Output Value- ", 0), 0u);
    EXPECT_EQ(reference[3].help->rfind("Percent of Range- ", 0), 0u);

    for (const auto& c : cases) {
        auto collection = Collection(c.collection);
        EXPECT_EQ(collection->label(), c.label) << c.collection;
        const auto members = MembersOf(collection);
        ASSERT_EQ(members.size(), 4u) << c.collection;
        // Only the first two members vary by stream. ANALOG_VALUE and PERCENT_RANGE refer to the
        // same two variables in every stream.
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"DIGITAL_UNITS", c.units},
            {"DIGITAL_VALUE", c.value},
            {"ANALOG_VALUE", "actual_current_1"},
            {"PERCENT_RANGE", "flow_percent_range"},
        };
        for (std::size_t i = 0; i < members.size(); ++i) {
            EXPECT_EQ(members[i].name, expected[i].first) << c.collection;
            EXPECT_EQ(members[i].variable, expected[i].second) << c.collection << " " << members[i].name;
            EXPECT_EQ(members[i].kind, kKindVariable) << c.collection << " " << members[i].name;
            EXPECT_EQ(members[i].description, reference[i].description) << c.collection << " " << members[i].name;
            EXPECT_EQ(members[i].help, reference[i].help) << c.collection << " " << members[i].name;
        }
    }
}

// DTMData never sets a label, and its members get empty description and help, unlike the stream
// collections.
TEST_F(ArraysAndCollections, DtmDataHasNoLabelAndEmptyTexts) {
    auto collection = Collection("DTMData");
    EXPECT_FALSE(collection->label().has_value());
    const auto members = MembersOf(collection);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, "TAG");
    EXPECT_EQ(members[0].variable, "tag");
    EXPECT_EQ(members[1].name, "ADDRESSNr");
    EXPECT_EQ(members[1].variable, "polling_address");
    for (const auto& m : members) {
        EXPECT_EQ(m.kind, kKindVariable) << m.name;
        EXPECT_EQ(m.description, "") << m.name;
        EXPECT_EQ(m.help, "") << m.name;
    }
    const std::vector<std::string> expected = {
        "new MemberList",
        "Collection.Members = MemberList",
        "new Member",
        "Member.Name = \"TAG\"",
        "new ItemRef",
        "ItemRef.Init(\"tag\", 0)",
        "Member.Reference = tag",
        "Member.Description = \"\"",
        "Member.Help = \"\"",
        "Collection.Members",
        "MemberList.Add(tag)",
    };
    const auto& lines = host_.log().lines();
    // Two calls for the list, then nine for each of the two members: 2 + 18 = 20 lines.
    ASSERT_EQ(lines.size(), 2 + 2 * 9u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
}

TEST_F(ArraysAndCollections, StreamCollectionsWriteTheLabelFirst) {
    Collection("target_flow_stream");
    const auto& lines = host_.log().lines();
    // One label call, two list calls, and nine calls for each of the four members: 1 + 2 + 36 =
    // 39.
    ASSERT_EQ(lines.size(), 1 + 2 + 4 * 9u);
    EXPECT_EQ(lines[0], "Collection.Label = \"targe_flow\"");
    EXPECT_EQ(lines[1], "new MemberList");
    // Index 6 is the first member's reference Init: label, list creation, list install, member
    // creation, member name, reference creation, then Init.
    EXPECT_EQ(lines[6], "ItemRef.Init(\"units_vol_flow\", 0)");
}

TEST_F(ArraysAndCollections, AFailedHostCallEndsTheFillKeepingWhatWasWritten) {
    // Call 1 creates the list, 2 installs it, 3 to 11 build and add the first element;
    // call 15, the Init of the second element's reference, fails.
    auto array = host_.NewItemArray();
    host_.log().Clear();
    // FailAt makes the fifteenth logged host call return the given error. The log is cleared first
    // so the count starts with this compute.
    host_.FailAt(15, E_INVALIDARG);
    IDDItemArray* obj = array.Get();
    IDDItemArray* result = nullptr;
    EXPECT_EQ(model_->ComputeArrayAttrs(host_.kernel(), host_.componentModel(), Bstr("second_output").get(), &obj, &result),
              E_INVALIDARG);
    // Element 0 was appended at call 11, before the failure, so it remains. The second element,
    // index 1, is never added.
    EXPECT_EQ(IndicesOf(ElementsOf(array)), (std::vector<int>{0}));
    // The failing call is logged with the injected error code and nothing follows it. The fill
    // stops at the first failed host call and passes the same HRESULT back to the caller.
    EXPECT_EQ(host_.log().lines().back(), "ItemRef.Init(\"actual_frequency\", 0) -> failed 0x80070057");
}

// A host session computes an item array when it is first looked up, as it would have
// computed it when the stage was reached, and anew after the stage is reached again.
class SessionLookups : public ddtest::ModelFixture {};

TEST_F(SessionLookups, AnArrayIsComputedWhenFirstLookedUpUnderTheValuesOfItsStage) {
    ASSERT_NO_THROW(session_.Initialise());
    // Reads the first four element names of the published dynamic_variables array. Returns an
    // empty list when the host has nothing published under that name.
    auto firstElements = [&] {
        std::vector<std::string> out;
        auto* array = hostkit::Impl<hostkit::ItemArray>(host_.Published("dynamic_variables", kKindItemArray));
        if (!array) return out;
        for (const auto& e : ElementsOf(ComPtr<hostkit::ItemArray>::Share(array))) {
            if (out.size() < 4) out.push_back(e.item);
        }
        return out;
    };
    Set("volume_measurement", 1);
    session_.PublishLookups();
    // The lookup generation changes only when the host publishes or withdraws something. It serves
    // as a counter for how often the array was computed.
    const auto generation = host_.lookupGeneration();
    Set("volume_measurement", 3);  // after the stage was reached
    EXPECT_EQ(host_.lookupGeneration(), generation) << "nothing is published before it is looked up";
    const std::vector<std::string> underOne = {"mass_flow_stream", "volume_flow_stream", "density_stream",
                                               "temperature_stream"};
    // The first lookup happens while volume_measurement is already 3, yet the elements are those
    // for 1: 1, 2, 6 and 8, giving mass, volume, density and temperature. The values in force when
    // the stage was reached decide the result.
    EXPECT_EQ(firstElements(), underOne);
    EXPECT_EQ(host_.lookupGeneration(), generation + 1);
    // A second lookup reuses the published array: the generation does not move.
    EXPECT_EQ(firstElements(), underOne) << "published once";
    EXPECT_EQ(host_.lookupGeneration(), generation + 1);

    session_.PublishLookups();  // the stage again, under volume_measurement 3
    EXPECT_GT(host_.lookupGeneration(), generation + 1) << "the array published before is withdrawn";
    const std::vector<std::string> underThree = {"mass_flow_stream", "volume_flow_stream", "std_volume_flow_stream",
                                                 "density_stream"};
    // Under 3 the elements are 1, 2, 3, 6 and 8, so the first four are mass, volume, std volume
    // and density.
    EXPECT_EQ(firstElements(), underThree);
}

}  // namespace
