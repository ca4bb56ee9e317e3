// Refresh and unit relations: the lists ComputeRefreshSpecifier and ComputeUnitSpecifier
// build, every one new and filled through the relation's getter, with a new reference per
// name, and the names that keep their odd spellings.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "hostkit/host.h"
#include "provider/data_model.h"
#include "relations/relations.h"

namespace {

using plat::Bstr;
using plat::ComPtr;

// The error the host is told to return at one chosen call; the failure test then expects
// ComputeRefreshSpecifier to hand back this same code rather than its own.
constexpr HRESULT kInjected = static_cast<HRESULT>(0x80004005u);

// Reads the names of a list's references in list order. An absent optional or a null list gives
// the single entry "(no list)", so a comparison with the expected names fails with a readable
// value instead of dereferencing nothing.
std::vector<std::string> Names(const std::optional<ComPtr<IDDRefList>>& list) {
    if (!list || !list->Get()) return {"(no list)"};
    return hostkit::RefNames(list->Get());
}

// Every reference of a list: named variables, and no two the same object.
void ExpectFreshVariableRefs(const std::optional<ComPtr<IDDRefList>>& list, std::set<IDDItemRef*>& seen,
                             const std::string& what) {
    // In a void helper, ASSERT_TRUE returns from this helper only. The calling test goes on, with
    // the failure recorded under the label in `what`.
    ASSERT_TRUE(list && list->Get()) << what;
    // Walks the host's own item vector behind the interface pointer, so every reference object the
    // list holds is checked, not only its names.
    for (const auto& ref : hostkit::Impl<hostkit::RefList>(list->Get())->items()) {
        // Kind 0 is the kind the relations give every variable reference, as the logged calls
        // "ItemRef.Init(..., 0)" show.
        EXPECT_EQ(hostkit::RefKind(ref.Get()), 0) << what;
        // insert(...).second is false when the pointer is already in `seen`. Because the caller
        // passes one set for several lists, a reference shared between the update and watch lists
        // is caught too.
        EXPECT_TRUE(seen.insert(ref.Get()).second) << what << ": a reference object is shared";
    }
}

// Gives every test a fresh fake host, whose log records each host call as one line, and a fresh
// data model, so no relation or log line carries over between tests.
class Relations : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(dd::CreateDataModel(IID_IDDDataModel, reinterpret_cast<void**>(model_.Put())), S_OK);
    }

    // Passes the relation through the in/out pointer pair the specifier takes and clears the log
    // first, so the log then holds only this call. On S_OK the call must hand back the very object
    // it was given; the returned reference is released either way, as the caller owns it by COM
    // convention.
    HRESULT TryRefresh(const std::string& name, const ComPtr<hostkit::RefreshRelation>& relation) {
        IDDRefreshRelation* obj = relation.Get();
        IDDRefreshRelation* result = nullptr;
        host_.log().Clear();
        // The Bstr temporary lives until the end of this full expression, so its pointer stays
        // valid for the whole call.
        HRESULT hr = model_->ComputeRefreshSpecifier(host_.kernel(), host_.componentModel(), Bstr(name).get(), &obj, &result);
        if (hr == S_OK) {
            EXPECT_EQ(result, relation.Get()) << name;
        }
        if (result) result->Release();
        return hr;
    }
    // The unit counterpart of TryRefresh, with the same log clearing, identity check and release
    // of the returned reference.
    HRESULT TryUnit(const std::string& name, const ComPtr<hostkit::UnitRelation>& relation) {
        IDDUnitRelation* obj = relation.Get();
        IDDUnitRelation* result = nullptr;
        host_.log().Clear();
        HRESULT hr = model_->ComputeUnitSpecifier(host_.kernel(), host_.componentModel(), Bstr(name).get(), &obj, &result);
        if (hr == S_OK) {
            EXPECT_EQ(result, relation.Get()) << name;
        }
        if (result) result->Release();
        return hr;
    }
    // Creates a relation through the host and fills it by name. A non-S_OK result is recorded as a
    // failure but not fatal, so the relation is returned for inspection either way.
    ComPtr<hostkit::RefreshRelation> Refresh(const std::string& name) {
        auto relation = host_.NewRefreshRelation();
        EXPECT_EQ(TryRefresh(name, relation), S_OK) << name;
        return relation;
    }
    ComPtr<hostkit::UnitRelation> Unit(const std::string& name) {
        auto relation = host_.NewUnitRelation();
        EXPECT_EQ(TryUnit(name, relation), S_OK) << name;
        return relation;
    }

    hostkit::Host host_;
    ComPtr<IDDDataModel> model_;
};

// The update list is created and attached before the watch list. Each list is stored on the
// relation before any reference is added, and every reference is made new and initialised. Each
// Add goes through the relation's getter rather than through the list the code just created.
TEST_F(Relations, ARefreshRelationIsBuiltWithTheseHostCalls) {
    Refresh("code_entry_refresh");
    EXPECT_EQ(host_.log().lines(), (std::vector<std::string>{
                                       "new RefList",
                                       "RefreshRelation.UpdateItems = RefList",
                                       "new ItemRef",
                                       "ItemRef.Init(\"write_protect\", 0)",
                                       "RefreshRelation.UpdateItems",
                                       "RefList.Add(write_protect)",
                                       "new RefList",
                                       "RefreshRelation.WatchItems = RefList",
                                       "new ItemRef",
                                       "ItemRef.Init(\"code_entry\", 0)",
                                       "RefreshRelation.WatchItems",
                                       "RefList.Add(code_entry)",
                                   }));
}

// The unit variable is created and set before the variables list exists. Each variable then gets
// its own new ItemRef, added through the UnitRelation.Variables getter.
TEST_F(Relations, AUnitRelationIsBuiltWithTheseHostCalls) {
    Unit("units_massflow_relation");
    EXPECT_EQ(host_.log().lines(), (std::vector<std::string>{
                                       "new ItemRef",
                                       "ItemRef.Init(\"units_massflow\", 0)",
                                       "UnitRelation.UnitVariable = units_massflow",
                                       "new RefList",
                                       "UnitRelation.Variables = RefList",
                                       "new ItemRef",
                                       "ItemRef.Init(\"mass_flow\", 0)",
                                       "UnitRelation.Variables",
                                       "RefList.Add(mass_flow)",
                                       "new ItemRef",
                                       "ItemRef.Init(\"low_flow_cutoff\", 0)",
                                       "UnitRelation.Variables",
                                       "RefList.Add(low_flow_cutoff)",
                                   }));
}

// Both lists must hold exactly these names in this order. A reordered, missing or extra name fails
// the vector comparison.
TEST_F(Relations, RefreshRelationsListTheirVariablesInTableOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> watch, update;
    };
    const Case cases[] = {
        {"assign_totalizer_1_refresh",
         {"assign_totalizer_1", "assign_totalizer_2"},
         {"reset_totalizers", "totalizer_1", "totalizer_1_overflow", "totalizer_2", "totalizer_2_overflow"}},
        {"code_entry_refresh", {"code_entry"}, {"write_protect"}},
        {"adv_functions_refresh", {"adv_function_select"}, {"adv_function_value"}},
        {"DAT_content_refresh", {"DAT_memory_nr"}, {"DAT_content"}},
        {"unit_mass_total_refresh", {"units_mass_total_local"}, {"totalizer_1", "totalizer_2", "pulse_value", "units_batch"}},
        {"units_massflow_refresh",
         {"units_massflow_local"},
         {"mass_flow", "low_flow_cutoff", "zero_scale_value_1", "full_scale_value_1_1", "full_scale_value_1_2",
          "zero_scale_value_2", "full_scale_value_2_1", "full_scale_value_2_2", "on_limit_relay_1", "off_limit_relay_1",
          "on_limit_relay_2", "off_limit_relay_2", "zero_scale_value_frequ", "full_scale_value_frequ"}},
    };
    // Each case gets a fresh relation, so names from an earlier case cannot leak into a later one.
    for (const auto& c : cases) {
        auto relation = Refresh(c.name);
        EXPECT_EQ(Names(relation->watchItems()), c.watch) << c.name;
        EXPECT_EQ(Names(relation->updateItems()), c.update) << c.name;
    }
}

TEST_F(Relations, UnitRelationsNameTheirUnitAndVariables) {
    struct Case {
        const char* name;
        const char* unit;
        std::vector<std::string> variables;
    };
    // The names are matched with their spelling as written: "units_pulse_value_releation" and
    // "units_target_carrier_flow_refresh" are unit relations. The latter's unit is
    // units_carrier_target_flow, with its words in a different order.
    const Case cases[] = {
        {"units_pulse_value_releation", "units_pulse_value", {"pulse_value"}},
        {"units_target_carrier_flow_refresh", "units_carrier_target_flow", {"carrier_flow", "target_flow"}},
        {"units_density_relation",
         "units_density",
         {"density", "target_density", "carrier_density", "density_master_value", "EPD_threshold"}},
        {"units_time_relation",
         "units_time",
         {"timeconst1", "timeconst2", "pulsewidth", "pickup_delay_relay_1", "dropout_delay_relay_1", "pickup_delay_relay_2",
          "dropout_delay_relay_2", "batch_time", "display_damping", "noisesuppression", "flowsupptime_page", "errorignore"}},
    };
    for (const auto& c : cases) {
        auto relation = Unit(c.name);
        // Fatal for this test, because the lines below dereference the optional unitVariable.
        ASSERT_TRUE(relation->unitVariable()) << c.name;
        EXPECT_EQ(hostkit::RefName(relation->unitVariable()->Get()), c.unit) << c.name;
        EXPECT_EQ(hostkit::RefKind(relation->unitVariable()->Get()), 0) << c.name;
        EXPECT_EQ(Names(relation->variables()), c.variables) << c.name;
    }
}

TEST_F(Relations, OnlyTheExactNameOfTheRightKindFindsARelation) {
    // A name of the other kind, another spelling or letter case: the object stays untouched
    // and no host call is made.
    for (const char* name : {"units_target_carrier_flow_refresh", "units_massflow_relation", "Code_entry_refresh",
                             "code_entry_refresh ", "dat_content_refresh", ""}) {
        auto relation = host_.NewRefreshRelation();
        // An unknown name is not an error: the call still returns S_OK.
        EXPECT_EQ(TryRefresh(name, relation), S_OK) << name;
        EXPECT_TRUE(host_.log().lines().empty()) << name;
        // Both getters must still be empty optionals, so not even an empty list may have been
        // attached.
        EXPECT_FALSE(relation->updateItems() || relation->watchItems()) << name;
    }
    // The regular spelling "units_pulse_value_relation" and a trailing blank must both miss, as
    // must refresh names and other letter cases.
    for (const char* name : {"units_pulse_value_relation", "units_pulse_value_releation ", "Units_pulse_value_releation",
                             "units_target_carrier_flow_relation", "code_entry_refresh", "units_massflow_refresh"}) {
        auto relation = host_.NewUnitRelation();
        EXPECT_EQ(TryUnit(name, relation), S_OK) << name;
        EXPECT_TRUE(host_.log().lines().empty()) << name;
        EXPECT_FALSE(relation->unitVariable() || relation->variables()) << name;
    }
}

// Runs the computation twice on one object for each kind in the component's tables. The second run
// must replace the lists, not append to them, and no reference object may be reused.
TEST_F(Relations, EveryCallBuildsNewListsOfNewReferences) {
    for (const auto& def : dd::RefreshRelationKind::Table()) {
        auto relation = host_.NewRefreshRelation();
        ASSERT_EQ(TryRefresh(std::string(def.name), relation), S_OK);
        const auto update = Names(relation->updateItems());
        // The first update list's pointer is kept so the second call can be shown to attach a
        // different list object.
        IDDRefList* first = relation->updateItems()->Get();
        ASSERT_EQ(TryRefresh(std::string(def.name), relation), S_OK);
        EXPECT_NE(relation->updateItems()->Get(), first) << def.name;
        // Equal names after two calls show the second run did not add to the earlier list; a
        // doubled list would list every name twice.
        EXPECT_EQ(Names(relation->updateItems()), update) << def.name << ": not doubled";
        // One set covers both lists, so a reference shared between update and watch also fails.
        std::set<IDDItemRef*> seen;
        ExpectFreshVariableRefs(relation->updateItems(), seen, std::string(def.name));
        ExpectFreshVariableRefs(relation->watchItems(), seen, std::string(def.name));
    }
    for (const auto& def : dd::UnitRelationKind::Table()) {
        auto relation = host_.NewUnitRelation();
        ASSERT_EQ(TryUnit(std::string(def.name), relation), S_OK);
        ASSERT_EQ(TryUnit(std::string(def.name), relation), S_OK);
        // Seeded with the unit variable, so no entry of the variables list may be that same
        // object.
        std::set<IDDItemRef*> seen{relation->unitVariable()->Get()};
        ExpectFreshVariableRefs(relation->variables(), seen, std::string(def.name));
    }
}

TEST_F(Relations, EveryNameInTheRelationsIsARegisteredVariable) {
    // Registers the model's variables with the host first, so IsRegistered can answer for every
    // name the relations produce.
    ASSERT_EQ(model_->InitVariables(host_.componentModel(), host_.commandList(), host_.relationList()), S_OK);
    // Counts only list entries. Unit variables are checked but not counted, since the unit loop
    // never increments for them.
    std::size_t refs = 0;
    for (const auto& def : dd::RefreshRelationKind::Table()) {
        auto relation = Refresh(std::string(def.name));
        for (const auto& list : {relation->updateItems(), relation->watchItems()}) {
            for (const auto& name : Names(list)) {
                EXPECT_TRUE(host_.IsRegistered(name, 0)) << def.name << ": " << name;
                ++refs;
            }
        }
    }
    for (const auto& def : dd::UnitRelationKind::Table()) {
        auto relation = Unit(std::string(def.name));
        // value_or("?") turns a nameless reference into a name that cannot be registered, so the
        // expectation fails instead of throwing.
        EXPECT_TRUE(host_.IsRegistered(hostkit::RefName(relation->unitVariable()->Get()).value_or("?"), 0)) << def.name;
        for (const auto& name : Names(relation->variables())) {
            EXPECT_TRUE(host_.IsRegistered(name, 0)) << def.name << ": " << name;
            ++refs;
        }
    }
    // A blank too many or too few in a name list would change the count.
    EXPECT_EQ(refs, 242u);
}

TEST_F(Relations, AFailingHostCallEndsTheRelationAndKeepsWhatWasAdded) {
    // Count the calls up to the third RefList.Add, then fail that one.
    Refresh("assign_totalizer_1_refresh");
    const auto lines = host_.log().lines();
    std::uint64_t adds = 0, call = 0;
    // Stops once call is set. call is the 1-based position of the line, matching the log line
    // count.
    for (std::size_t i = 0; i < lines.size() && !call; ++i) {
        if (lines[i].rfind("RefList.Add(", 0) == 0 && ++adds == 3) call = i + 1;
    }
    ASSERT_GT(call, 0u);
    auto relation = host_.NewRefreshRelation();
    // Cleared so the failing run starts from an empty log, as the dry run did inside TryRefresh.
    host_.log().Clear();
    host_.FailAt(call, kInjected);
    IDDRefreshRelation* obj = relation.Get();
    IDDRefreshRelation* result = nullptr;
    EXPECT_EQ(model_->ComputeRefreshSpecifier(host_.kernel(), host_.componentModel(), Bstr("assign_totalizer_1_refresh").get(),
                                              &obj, &result),
              kInjected);
    if (result) result->Release();
    // reset_totalizers and totalizer_1 were added before the third Add failed, and they stay in
    // the list.
    EXPECT_EQ(Names(relation->updateItems()), (std::vector<std::string>{"reset_totalizers", "totalizer_1"}));
    // The build stops at the failure, so the watch list, which comes after the update list, is
    // never created.
    EXPECT_FALSE(relation->watchItems());
}

}  // namespace
