// The host kit: positional lists, the call log, fault injection, kernel lookups, array
// elements and collection members, the method context, and reference counting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/classids.h"
#include "hostkit/host.h"
#include "platform/activation.h"
#include "platform/bstr.h"
#include "platform/errorinfo.h"

using plat::Bstr;
using plat::ComPtr;
using plat::Variant;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// Creation through the platform, as the component does it.
template <class T>
ComPtr<T> New(const CLSID& clsid) {
    // Creation goes through PlatCreateInstance with no outer object. The check is EXPECT_EQ
    // because gtest's ASSERT macros work only in functions returning void; a failed creation
    // therefore returns an empty pointer.
    ComPtr<T> p;
    EXPECT_EQ(PlatCreateInstance(clsid, nullptr, plat::IidOf<T>(), reinterpret_cast<void**>(p.Put())), S_OK);
    return p;
}

// Each call adds two log lines, new ItemRef and ItemRef.Init(name, kind), which the expected logs
// below account for.
ComPtr<IDDItemRef> Ref(const std::string& name, int32 kind) {
    auto ref = New<IDDItemRef>(CLSID_DDItemRef);
    EXPECT_EQ(ref->Init(Bstr(name).get(), kind), S_OK);
    return ref;
}

// Registers an item object under (name, kind) the way the initialisation passes do.
template <class T>
void Register(hostkit::Host& host, const ComPtr<T>& object, const std::string& name, int32 kind) {
    // The steps run in the order the log test expects: Reference, then Item, then Catalog.Add with
    // the item view. A failed ASSERT here ends only this helper, and the calling test goes on.
    ASSERT_EQ(object->putref_Reference(Ref(name, kind).Get()), S_OK);
    ComPtr<IDDItem> item;
    ASSERT_EQ(object->get_Item(item.Put()), S_OK);
    ASSERT_EQ(host.catalog()->Add(item.Get()), S_OK);
}

// Gives nullopt both for no item and for an item whose reference cannot be had. So a lookup that
// finds nothing compares equal to std::nullopt.
std::optional<std::string> NameOf(IDDItem* item) {
    if (!item) return std::nullopt;
    ComPtr<IDDItemRef> ref;
    if (FAILED(item->get_Reference(ref.Put()))) return std::nullopt;
    return hostkit::RefName(ref.Get());
}

}  // namespace

// ---- positional lists ----

TEST(HostKitLists, PositionalAddFollowsBeforeAndAfter) {
    // Each add is (name, before, after). A 1 for before puts the item first, a 1 for after puts it
    // last, and 0 for both appends. In the third case a is appended, b goes before it (b, a), and
    // c goes after them (b, a, c).
    struct Case {
        const char* what;
        std::vector<std::tuple<const char*, int32, int32>> adds;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"append", {{"a", 0, 0}, {"b", 0, 0}, {"c", 0, 0}}, {"a", "b", "c"}},
        {"before inserts first", {{"a", 1, 0}, {"b", 1, 0}, {"c", 1, 0}}, {"c", "b", "a"}},
        {"after appends last", {{"a", 0, 0}, {"b", 1, 0}, {"c", 0, 1}}, {"b", "a", "c"}},
    };
    for (const auto& c : cases) {
        // A fresh host per case, so each list starts empty.
        hostkit::Host host;
        auto list = host.NewActionList();
        for (const auto& [name, before, after] : c.adds) {
            EXPECT_EQ(list->Add(Ref(name, 4).Get(), before, after), S_OK) << c.what;
        }
        EXPECT_EQ(list->names(), c.expected) << c.what;
    }
}

// Setting both flags, or either one outside 0 and 1, gives E_INVALIDARG. The call is logged with
// the HRESULT in hex, the platform's error info carries the same code, and the list keeps only
// keep.
TEST(HostKitLists, InvalidPositionIsRefusedAndLogged) {
    hostkit::Host host;
    auto list = host.NewActionList();
    ASSERT_EQ(list->Add(Ref("keep", 4).Get(), 0, 0), S_OK);
    // Four refused positions: both flags, 2 in either place, and -1.
    for (auto [before, after] : {std::pair{1, 1}, {2, 0}, {0, 2}, {-1, 0}}) {
        host.log().Clear();
        EXPECT_EQ(list->Add(Ref("x", 4).Get(), before, after), E_INVALIDARG);
        // The last line is the Add itself, because the new ItemRef and Init lines from Ref come
        // before it.
        EXPECT_EQ(host.log().lines().back(), "ActionList.Add(x, " + std::to_string(before) + ", " +
                                                 std::to_string(after) + ") -> failed 0x80070057");
        EXPECT_EQ(plat::GetErrorInfo().code, E_INVALIDARG);
    }
    EXPECT_THAT(list->names(), ElementsAre("keep"));

    // The other positional lists share the rule.
    auto items = New<IDDDataItemList>(CLSID_DDDataItemList);
    auto first = New<IDDDataItem>(CLSID_DDDataItem);
    auto second = New<IDDDataItem>(CLSID_DDDataItem);
    ASSERT_EQ(items->Add(first.Get(), 1, 0), S_OK);
    ASSERT_EQ(items->Add(second.Get(), 1, 0), S_OK);
    EXPECT_EQ(items->Add(first.Get(), 1, 1), E_INVALIDARG);
    // Impl reaches the implementation behind the interface, so the held items can be compared as
    // pointers.
    const auto& held = hostkit::Impl<hostkit::DataItemList>(items)->items();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].Get(), second.Get());
    EXPECT_EQ(held[1].Get(), first.Get());
}

// ---- call log ----

TEST(HostKitLog, RepresentativeCallsGiveTheDocumentedLines) {
    // Each call through an interface leaves one line, in call order. Getters show their result
    // after ->, and a null result shows as Nothing. SetValue on the host itself leaves no line, so
    // the log starts at new Variable.
    hostkit::Host host;
    host.SetValue("code_entry", Variant::I2(7391));
    auto var = New<IDDVariable>(CLSID_DDVariable);
    Register(host, var, "mass_flow", 0);
    ASSERT_EQ(var->put_Label(Bstr("Mass Flow|049Fluss").get()), S_OK);
    ComPtr<IDDClassSet> classes;
    ASSERT_EQ(var->get_Classes(classes.Put()), S_OK);
    ASSERT_EQ(classes->SetClass(3, VARIANT_TRUE), S_OK);
    ASSERT_EQ(var->put_Handling(0, VARIANT_FALSE), S_OK);
    auto type = New<IDDVarType>(CLSID_DDVarType);
    ASSERT_EQ(var->putref_TypeInfo(type.Get()), S_OK);
    ASSERT_EQ(type->put_Size(2), S_OK);
    // The raw VARIANT of the temporary stays valid until the end of the full expression, which
    // covers the call.
    ASSERT_EQ(type->put_ScalingFactor(&Variant::I2(1).raw()), S_OK);
    ASSERT_EQ(type->put_MinValue(0, &Variant::R8(0.5).raw()), S_OK);
    auto value = New<IDDEnumValue>(CLSID_DDEnumValue);
    ASSERT_EQ(type->AddEnumValue(0, value.Get()), S_OK);
    ComPtr<IDDEnumValue> missing;
    // A code with no enumeration value still succeeds, with a null result logged as -> Nothing.
    ASSERT_EQ(type->EnumValue(7, missing.Put()), S_OK);
    auto actions = New<IDDActionList>(CLSID_DDActionList);
    ASSERT_EQ(actions->Add(Ref("set_local_code", 4).Get(), 1, 0), S_OK);
    ASSERT_EQ(var->putref_PostEditActions(actions.Get()), S_OK);
    ASSERT_EQ(var->putref_PreEditActions(nullptr), S_OK);
    ASSERT_EQ(var->put_Validity(VARIANT_TRUE), S_OK);
    ComPtr<IDDVariable> code, hardware;
    // code_entry exists only as a store value, yet the kernel answers with a variable whose Value
    // reads 7391. hardware_revision exists nowhere and gives S_OK with Nothing.
    ASSERT_EQ(host.kernel()->Variable(Ref("code_entry", 0).Get(), code.Put()), S_OK);
    Variant v;
    ASSERT_EQ(code->get_Value(v.put()), S_OK);
    ASSERT_EQ(host.kernel()->Variable(Ref("hardware_revision", 0).Get(), hardware.Put()), S_OK);
    ComPtr<IDDDiagnostics> diagnostics;
    ASSERT_EQ(host.componentModel()->get_Diagnostics(diagnostics.Put()), S_OK);
    // Backslashes, a quote, CR, LF, a tab and a non-ASCII letter, to show how Quote escapes the
    // logged text.
    ASSERT_EQ(diagnostics->Report(Bstr("60\\\\65: \"x\"\r\n\tü").get()), S_OK);
    // This reference is never initialised; Add still succeeds, and the log shows its name as ?.
    auto unset = New<IDDItemRef>(CLSID_DDItemRef);
    ASSERT_EQ(actions->Add(unset.Get(), 0, 0), S_OK);

    // Setting an object logs its class name, as with TypeInfo = VarType, and setting null logs
    // Nothing. Indexed setters log their arguments in parentheses.
    EXPECT_THAT(host.log().lines(),
                ElementsAreArray<std::string>({
                    "new Variable",
                    "new ItemRef",
                    "ItemRef.Init(\"mass_flow\", 0)",
                    "Variable.Reference = mass_flow",
                    "Variable.Item",
                    "Catalog.Add(mass_flow)",
                    "Variable.Label = \"Mass Flow|049Fluss\"",
                    "Variable.Classes",
                    "ClassSet.SetClass(3, true)",
                    "Variable.Handling(0, false)",
                    "new VarType",
                    "Variable.TypeInfo = VarType",
                    "VarType.Size = 2",
                    "VarType.ScalingFactor = 1",
                    "VarType.MinValue(0, 0.5)",
                    "new EnumValue",
                    "VarType.AddEnumValue(0, EnumValue)",
                    "VarType.EnumValue(7) -> Nothing",
                    "new ActionList",
                    "new ItemRef",
                    "ItemRef.Init(\"set_local_code\", 4)",
                    "ActionList.Add(set_local_code, 1, 0)",
                    "Variable.PostEditActions = ActionList",
                    "Variable.PreEditActions = Nothing",
                    "Variable.Validity = true",
                    "new ItemRef",
                    "ItemRef.Init(\"code_entry\", 0)",
                    "Kernel.Variable(code_entry)",
                    "Variable.Value -> 7391",
                    "new ItemRef",
                    "ItemRef.Init(\"hardware_revision\", 0)",
                    "Kernel.Variable(hardware_revision) -> Nothing",
                    "ComponentModel.Diagnostics",
                    "Diagnostics.Report(\"60\\\\\\\\65: \\\"x\\\"\\r\\n\\tü\")",
                    "new ItemRef",
                    "ActionList.Add(?, 0, 0)",
                }));
    // The catalogue's own calls made by the helper: Catalog.Add is logged, the host's
    // accessors are not.
    EXPECT_EQ(host.catalogEntries().size(), 1u);
}

// While the log is disabled, even the creation and Init inside Ref leave no line. Once it is
// enabled again, getters log their result after ->.
TEST(HostKitLog, DisabledLogKeepsNoLinesAndClearEmpties) {
    hostkit::Host host;
    host.log().Disable();
    auto ref = Ref("a", 0);
    EXPECT_TRUE(host.log().lines().empty());
    host.log().Enable();
    ASSERT_EQ(ref->Init(Bstr("b").get(), 1), S_OK);
    int32 kind = -1;
    ASSERT_EQ(ref->get_Kind(&kind), S_OK);
    Bstr name;
    ASSERT_EQ(ref->get_Name(name.put()), S_OK);
    EXPECT_THAT(host.log().lines(), ElementsAre("ItemRef.Init(\"b\", 1)", "ItemRef.Kind -> 1", "ItemRef.Name -> \"b\""));
    host.log().Clear();
    EXPECT_TRUE(host.log().lines().empty());
}

// An operation takes the diagnostics reported since it began and leaves earlier ones;
// a host nobody takes them from keeps a bounded number, the first ones.
TEST(HostKitDiagnostics, TakenFromWhereTheOperationBeganAndBoundedOtherwise) {
    hostkit::Host host;
    // The log is off, so only the diagnostics store is watched.
    host.log().Disable();
    auto report = [&](const char* text) { EXPECT_EQ(host.diagnosticsSink()->Report(Bstr(text).get()), S_OK); };
    report("earlier");
    // The count before an operation marks where it began. TakeDiagnostics(first) removes and
    // returns only what came after that mark.
    const std::size_t first = host.diagnostics().size();
    report("a");
    report("b");
    EXPECT_THAT(host.TakeDiagnostics(first), ElementsAre("a", "b"));
    EXPECT_THAT(host.diagnostics(), ElementsAre("earlier"));

    // After three times the bound, the store holds exactly kDiagnosticsKept reports and its first
    // is still earlier: the oldest are kept and later ones dropped. TakeDiagnostics with no
    // argument takes them all.
    const std::size_t kept = hostkit::Host::kDiagnosticsKept;
    for (std::size_t i = 0; i < 3 * kept; ++i) report("again");
    EXPECT_EQ(host.diagnostics().size(), kept);
    EXPECT_EQ(host.diagnostics().front(), "earlier");
    EXPECT_EQ(host.TakeDiagnostics().size(), kept);
    EXPECT_TRUE(host.diagnostics().empty());
    // Once emptied, the store takes new reports again.
    report("after");
    EXPECT_THAT(host.diagnostics(), ElementsAre("after"));
}

// A flag set answers from the settings in the order they were made: the last setting of a
// code counts, InOrder lists the codes true now by when they were last set true.
TEST(HostKitFlags, StateAndOrderFollowTheLastSettings) {
    // In the third case, 3 on, 1 on, 3 off, 2 on leaves 1 and 2 on, in that order. In the fourth,
    // 5 is set on again after 2, so InOrder gives 2, 5 while Ascending also gives 2, 5. Setting a
    // code off only, twice, leaves nothing on, yet the set still counts as touched.
    struct Case {
        std::vector<std::pair<int32, bool>> settings;
        std::vector<int32> inOrder, ascending;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{{3, true}, {1, true}}, {3, 1}, {1, 3}},
        {{{3, true}, {1, true}, {3, false}, {2, true}}, {1, 2}, {1, 2}},
        {{{5, true}, {2, true}, {5, true}}, {2, 5}, {2, 5}},  // set true again: moves last
        {{{4, false}, {4, false}}, {}, {}},
    };
    for (const auto& c : cases) {
        hostkit::FlagSet flags;
        for (auto [code, on] : c.settings) flags.Set(code, on);
        EXPECT_EQ(flags.InOrder(), c.inOrder);
        EXPECT_EQ(flags.Ascending(), c.ascending);
        // history keeps every setting as made, repeats included.
        EXPECT_EQ(flags.history(), c.settings);
        EXPECT_EQ(flags.touched(), !c.settings.empty());
        // The expected state of each code is its last setting in the list. The inner loop keeps
        // overwriting `last` until the list ends.
        for (auto [code, on] : c.settings) {
            bool last = on;
            for (auto [other, value] : c.settings) {
                if (other == code) last = value;
            }
            EXPECT_EQ(flags.flag(code), std::optional<bool>(last)) << code;
        }
        // A code never set gives no value at all rather than false.
        EXPECT_EQ(flags.flag(99), std::nullopt);
    }
}

// A value's place sees every change of the store made by name or through another place,
// and finds the value again when it is cleared, set anew or swapped with other values.
TEST(HostKitValues, PlaceFollowsTheStoreThroughClearAndSwap) {
    hostkit::Host host;
    // place and other are two separate places for the same name x. Each change through one must
    // show through the other and by name.
    hostkit::Host::ValuePlace place("x"), other("x");
    // A place that finds nothing gives a null answer, shown here as none.
    auto at = [&](hostkit::Host::ValuePlace& p) { return host.Value(p) ? host.Value(p)->repr() : "none"; };
    EXPECT_EQ(at(place), "none");
    host.SetValue("x", Variant::I4(1));  // set by name after the place found nothing
    EXPECT_EQ(at(place), Variant::I4(1).repr());
    host.SetValue(other, Variant::I4(2));
    EXPECT_EQ(at(place), Variant::I4(2).repr());
    // Adding another name to the store must not lose the place's hold on x.
    host.SetValue("y", Variant::I4(9));  // another name inserted: the place stays good
    EXPECT_EQ(at(place), Variant::I4(2).repr());
    // Clearing removes x, and setting through a place afterwards brings it back under the same
    // name.
    host.ClearValue("x");
    EXPECT_EQ(at(place), "none");
    EXPECT_FALSE(host.Value("x"));
    host.SetValue(place, Variant::Str("back"));
    EXPECT_EQ(at(other), Variant::Str("back").repr());
    EXPECT_EQ(host.Value("x")->repr(), Variant::Str("back").repr());

    // SwapValues exchanges the whole store with this map. After the first swap x reads 5, and a
    // write through the place lands in the swapped-in store. The second swap restores back while
    // the map leaves with 6.
    std::map<std::string, Variant> aside = {{"x", Variant::I4(5)}};
    host.SwapValues(aside);
    EXPECT_EQ(at(place), Variant::I4(5).repr());
    host.SetValue(place, Variant::I4(6));
    EXPECT_EQ(host.Value("x")->repr(), Variant::I4(6).repr());
    host.SwapValues(aside);
    EXPECT_EQ(at(other), Variant::Str("back").repr());
    EXPECT_EQ(aside.at("x").repr(), Variant::I4(6).repr());
}
TEST(HostKitLog, QuoteEscapesOnlyTheCControlCharacters) {
    // Quote wraps the text in double quotes and puts a backslash before each quote or backslash.
    // CR, LF and tab become \r, \n and \t, and UTF-8 letters pass through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"\r\n\t", "\"\\r\\n\\t\""},
        {"°C é", "\"°C é\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(hostkit::Quote(in), out);
}

// ---- fault injection ----

TEST(HostKitFaults, FailAtFailsExactlyThatCallAndKeepsEarlierWrites) {
    hostkit::Host host;
    auto var = host.NewVariable();
    // Calls are counted from FailAt: Label is 1, Help 2 and ConstantUnit 3. Only the third fails
    // with E_FAIL, and the fourth succeeds again.
    host.FailAt(3, E_FAIL);
    EXPECT_EQ(var->put_Label(Bstr("first").get()), S_OK);
    EXPECT_EQ(var->put_Help(Bstr("second").get()), S_OK);
    // Clearing first makes sure the error info read next comes from the injected failure.
    plat::ClearErrorInfo();
    EXPECT_EQ(var->put_ConstantUnit(Bstr("third").get()), E_FAIL);
    const auto info = plat::GetErrorInfo();
    EXPECT_EQ(info.code, E_FAIL);
    EXPECT_EQ(info.source, "hostkit");
    // The description names the failed call in the same words as its log line.
    EXPECT_EQ(info.description, "injected failure of Variable.ConstantUnit = \"third\"");
    EXPECT_EQ(var->put_Validity(VARIANT_FALSE), S_OK);

    // Writes before the failure are kept, and the failed one leaves constantUnit without a value.
    EXPECT_EQ(var->label(), "first");
    EXPECT_EQ(var->help(), "second");
    EXPECT_FALSE(var->constantUnit());
    EXPECT_EQ(var->validityWritten(), false);
    EXPECT_THAT(host.log().lines(), ElementsAre("Variable.Label = \"first\"", "Variable.Help = \"second\"",
                                                "Variable.ConstantUnit = \"third\" -> failed 0x80004005",
                                                "Variable.Validity = false"));
}

// FailAt(1) fails the very next counted call. NewVariable, Publish and NewItemRef leave no log
// line. NewItemRef, which runs just before the kernel call, does not use up the third FailAt.
TEST(HostKitFaults, FailingReadsAndCreationsDeliverNothing) {
    hostkit::Host host;
    host.SetValue("x", Variant::I4(5));
    auto var = host.NewVariable();
    host.Publish("x", 0, static_cast<IDDVariable*>(var.Get()));

    host.FailAt(1, E_OUTOFMEMORY);
    ComPtr<IDDVarType> type;
    EXPECT_EQ(PlatCreateInstance(CLSID_DDVarType, nullptr, IID_IDDVarType, reinterpret_cast<void**>(type.Put())),
              E_OUTOFMEMORY);
    EXPECT_FALSE(type);

    host.FailAt(1, E_UNEXPECTED);
    Variant v = Variant::I2(99);
    // The out value is reset to empty on failure, dropping the 99 put in beforehand.
    EXPECT_EQ(var->get_Value(v.put()), E_UNEXPECTED);
    EXPECT_TRUE(v.is_empty());

    host.FailAt(1, E_FAIL);
    ComPtr<IDDVariable> found;
    EXPECT_EQ(host.kernel()->Variable(host.NewItemRef("x", 0).Get(), found.Put()), E_FAIL);
    EXPECT_FALSE(found);

    EXPECT_THAT(host.log().lines(), ElementsAre("new VarType -> failed 0x8007000E", "Variable.Value -> failed 0x8000FFFF",
                                                "Kernel.Variable(x) -> failed 0x80004005"));
    // Each injected failure was used up by its call, so none is left pending.
    EXPECT_FALSE(host.log().failurePending());
}

// The count advances on calls made while the log is off. The second put_Label fails and the label
// stays a, yet no line is kept.
TEST(HostKitFaults, CountingContinuesWhileTheLogIsOff) {
    hostkit::Host host;
    auto var = host.NewVariable();
    host.log().Disable();
    host.FailAt(2, E_FAIL);
    EXPECT_EQ(var->put_Label(Bstr("a").get()), S_OK);
    EXPECT_EQ(var->put_Label(Bstr("b").get()), E_FAIL);
    EXPECT_EQ(var->label(), "a");
    EXPECT_TRUE(host.log().lines().empty());
}

// ---- kernel lookups ----

TEST(HostKitKernel, VariableLookupPrefersPublishedThenCatalogueThenValue) {
    // The kernel looks in published objects first, then the catalogue, then the value store, where
    // a value alone gives a bare variable. both is in the catalogue and published, and the
    // published one wins. hidden_var has a value but is hidden. Cat_var shows that names match
    // case-sensitively.
    hostkit::Host host;
    auto registered = New<IDDVariable>(CLSID_DDVariable);
    Register(host, registered, "cat_var", 0);
    auto shadowed = New<IDDVariable>(CLSID_DDVariable);
    Register(host, shadowed, "both", 0);
    auto published = host.NewVariable();
    host.Publish("both", 0, static_cast<IDDVariable*>(published.Get()));
    auto onlyPublished = host.NewVariable();
    host.Publish("pub_var", 0, static_cast<IDDVariable*>(onlyPublished.Get()));
    host.SetValue("val_var", Variant::I4(42));
    host.SetValue("pub_var", Variant::Str("text"));
    host.SetValue("hidden_var", Variant::I4(1));
    host.HideFromKernel("hidden_var");

    struct Case {
        std::string name;
        IUnknown* expected;  // nullptr: Nothing; the marker below: a bare variable
        std::string value;
    };
    // This marker is only compared, never dereferenced. It stands for a variable made on the fly,
    // whose address cannot be known beforehand.
    IUnknown* const bare = reinterpret_cast<IUnknown*>(1);
    // cat_var reads Empty, since it has no store value, while the variable published as pub_var
    // reads its store value "text".
    const Case cases[] = {
        {"cat_var", registered.Get(), "Empty"},
        {"both", static_cast<IDDVariable*>(published.Get()), "Empty"},
        {"pub_var", static_cast<IDDVariable*>(onlyPublished.Get()), "\"text\""},
        {"val_var", bare, "42"},
        {"unknown", nullptr, ""},
        {"hidden_var", nullptr, ""},
        {"Cat_var", nullptr, ""},
    };
    for (const auto& c : cases) {
        ComPtr<IDDVariable> v;
        ASSERT_EQ(host.kernel()->Variable(host.NewItemRef(c.name, 0).Get(), v.Put()), S_OK) << c.name;
        if (!c.expected) {
            EXPECT_FALSE(v) << c.name;
            continue;
        }
        ASSERT_TRUE(v) << c.name;
        if (c.expected != bare) {
            EXPECT_EQ(static_cast<IUnknown*>(v.Get()), c.expected) << c.name;
        }
        Variant value;
        ASSERT_EQ(v->get_Value(value.put()), S_OK);
        EXPECT_EQ(value.repr(), c.value) << c.name;
    }
    // ShowInKernel undoes HideFromKernel, and the same lookup now finds a variable.
    host.ShowInKernel("hidden_var");
    ComPtr<IDDVariable> v;
    ASSERT_EQ(host.kernel()->Variable(host.NewItemRef("hidden_var", 0).Get(), v.Put()), S_OK);
    EXPECT_TRUE(v);
}

// Item arrays, methods and collections are found by name and kind together. second_output exists
// with kind 8, so asking for it as a method, kind 4, gives S_OK with Nothing.
TEST(HostKitKernel, OtherLookupsMatchNameAndKind) {
    hostkit::Host host;
    auto array = New<IDDItemArray>(CLSID_DDItemArray);
    Register(host, array, "second_output", 8);
    auto method = New<IDDMethod>(CLSID_DDMethod);
    Register(host, method, "loop_test", 4);
    auto computed = host.NewCollection();
    host.Publish("DTMData", 9, static_cast<IDDCollection*>(computed.Get()));

    ComPtr<IDDItemArray> a;
    ASSERT_EQ(host.kernel()->ItemArray(host.NewItemRef("second_output", 8).Get(), a.Put()), S_OK);
    EXPECT_EQ(a.Get(), array.Get());
    ComPtr<IDDMethod> m;
    ASSERT_EQ(host.kernel()->Method(host.NewItemRef("loop_test", 4).Get(), m.Put()), S_OK);
    EXPECT_EQ(m.Get(), method.Get());
    ComPtr<IDDCollection> c;
    ASSERT_EQ(host.kernel()->Collection(host.NewItemRef("DTMData", 9).Get(), c.Put()), S_OK);
    EXPECT_EQ(c.Get(), static_cast<IDDCollection*>(computed.Get()));
    ComPtr<IDDMethod> none;
    ASSERT_EQ(host.kernel()->Method(host.NewItemRef("second_output", 4).Get(), none.Put()), S_OK);
    EXPECT_FALSE(none);

    // A published object without a reference of its own is named by its publication.
    ComPtr<IDDItem> item;
    ASSERT_EQ(c->get_Item(item.Put()), S_OK);
    EXPECT_EQ(NameOf(item.Get()), "DTMData");

    // The catalogue's own lookup: first entry of that name and kind.
    auto again = New<IDDItemArray>(CLSID_DDItemArray);
    // A second entry of the same name and kind is added. The catalogue's Item answers with the
    // first, while catalogEntries(8) counts both.
    Register(host, again, "second_output", 8);
    ComPtr<IDDItem> first;
    ASSERT_EQ(host.catalog()->Item(host.NewItemRef("second_output", 8).Get(), first.Put()), S_OK);
    ComPtr<IDDItemArray> viaItem;
    ASSERT_EQ(first->get_AsItemArray(viaItem.Put()), S_OK);
    EXPECT_EQ(viaItem.Get(), array.Get());
    ComPtr<IDDVariable> wrongView;
    // Asking an item for the wrong kind of view succeeds with a null result.
    ASSERT_EQ(first->get_AsVariable(wrongView.Put()), S_OK);
    EXPECT_FALSE(wrongView);
    EXPECT_EQ(host.catalogEntries(8).size(), 2u);
}

// ---- array elements and collection members ----

namespace {
// host is unused. Elements go at the end of the list, with 0 for both position flags.
void AddElement(hostkit::Host& host, IDDElementList* list, int32 index, const std::string& name, int32 kind) {
    (void)host;
    auto e = New<IDDElement>(CLSID_DDElement);
    ASSERT_EQ(e->put_Index(index), S_OK);
    ASSERT_EQ(e->putref_Reference(Ref(name, kind).Get()), S_OK);
    ASSERT_EQ(list->Add(e.Get(), 0, 0), S_OK);
}
void AddMember(IDDMemberList* list, const std::string& member, const std::string& name) {
    auto m = New<IDDMember>(CLSID_DDMember);
    ASSERT_EQ(m->put_Name(Bstr(member).get()), S_OK);
    ASSERT_EQ(m->putref_Reference(Ref(name, 0).Get()), S_OK);
    ASSERT_EQ(list->Add(m.Get()), S_OK);
}
}  // namespace

// Elements are matched by index value, not by list position. 3.0 and the text 1 convert to 3 and
// 1, and Empty counts as 0. 2 (no such element), 2.5 and -1 give S_OK with Nothing.
TEST(HostKitKernel, ArrayElementMatchesTheIndexNumerically) {
    hostkit::Host host;
    auto registered = New<IDDVariable>(CLSID_DDVariable);
    Register(host, registered, "actual_current_2", 0);
    auto array = host.NewItemArray();
    auto list = New<IDDElementList>(CLSID_DDElementList);
    ASSERT_EQ(array->putref_Elements(list.Get()), S_OK);
    AddElement(host, list.Get(), 0, "empty_field", 0);
    AddElement(host, list.Get(), 1, "actual_frequency", 0);
    AddElement(host, list.Get(), 3, "actual_current_2", 0);
    AddElement(host, list.Get(), 8, "actual_frequency", 0);

    const std::pair<Variant, std::optional<std::string>> cases[] = {
        {Variant::I2(3), "actual_current_2"},
        {Variant::R8(3.0), "actual_current_2"},
        {Variant::UI1(8), "actual_frequency"},
        {Variant::Str("1"), "actual_frequency"},
        {Variant(), "empty_field"},  // Empty counts as 0
        {Variant::I4(2), std::nullopt},
        {Variant::R4(2.5f), std::nullopt},
        {Variant::I2(-1), std::nullopt},
    };
    for (const auto& [index, expected] : cases) {
        ComPtr<IDDItem> item;
        ASSERT_EQ(host.kernel()->ArrayElement(array.Get(), &index.raw(), item.Put()), S_OK) << index.repr();
        EXPECT_EQ(NameOf(item.Get()), expected) << index.repr();
    }

    // The registered element answers the catalogue's item; the others a light item.
    ComPtr<IDDItem> item;
    // actual_current_2 is registered, so its element's item hands out the registered variable.
    // actual_frequency is not registered, and its light item has no variable view.
    ASSERT_EQ(host.kernel()->ArrayElement(array.Get(), &Variant::I2(3).raw(), item.Put()), S_OK);
    ComPtr<IDDVariable> v;
    ASSERT_EQ(item->get_AsVariable(v.Put()), S_OK);
    EXPECT_EQ(v.Get(), registered.Get());
    ASSERT_EQ(host.kernel()->ArrayElement(array.Get(), &Variant::I2(1).raw(), item.Put()), S_OK);
    ASSERT_EQ(item->get_AsVariable(v.Put()), S_OK);
    EXPECT_FALSE(v);

    host.log().Clear();
    // A text that is not a number is refused with E_INVALIDARG and a null result.
    EXPECT_EQ(host.kernel()->ArrayElement(array.Get(), &Variant::Str("abc").raw(), item.Put()), E_INVALIDARG);
    EXPECT_FALSE(item);
    // Once the array is published, its log lines use the published name instead of ItemArray.
    host.Publish("second_output", 8, static_cast<IDDItemArray*>(array.Get()));
    ASSERT_EQ(host.kernel()->ArrayElement(array.Get(), &Variant::I2(2).raw(), item.Put()), S_OK);
    EXPECT_THAT(host.log().lines(), ElementsAre("Kernel.ArrayElement(ItemArray, \"abc\") -> failed 0x80070057",
                                                "Kernel.ArrayElement(second_output, 2) -> Nothing"));
}

// An element whose reference has kind 9 resolves through the collection published under that name,
// so AsCollection gives the very object that was published.
TEST(HostKitKernel, ElementOfKindCollectionLeadsToThePublishedCollection) {
    hostkit::Host host;
    auto stream = host.NewCollection();
    auto members = New<IDDMemberList>(CLSID_DDMemberList);
    ASSERT_EQ(stream->putref_Members(members.Get()), S_OK);
    AddMember(members.Get(), "DIGITAL_UNITS", "units_massflow");
    AddMember(members.Get(), "DIGITAL_VALUE", "mass_flow");
    host.Publish("mass_flow_stream", 9, static_cast<IDDCollection*>(stream.Get()));
    auto dyn = host.NewItemArray();
    auto list = New<IDDElementList>(CLSID_DDElementList);
    ASSERT_EQ(dyn->putref_Elements(list.Get()), S_OK);
    AddElement(host, list.Get(), 1, "mass_flow_stream", 9);

    ComPtr<IDDItem> element;
    ASSERT_EQ(host.kernel()->ArrayElement(dyn.Get(), &Variant::I2(1).raw(), element.Put()), S_OK);
    ComPtr<IDDItemRef> ref;
    ASSERT_EQ(element->get_Reference(ref.Put()), S_OK);
    EXPECT_EQ(hostkit::RefKind(ref.Get()), 9);
    ComPtr<IDDCollection> collection;
    ASSERT_EQ(element->get_AsCollection(collection.Put()), S_OK);
    ASSERT_EQ(collection.Get(), static_cast<IDDCollection*>(stream.Get()));

    // Member names must match exactly: a change of case or a trailing space misses, answered with
    // S_OK and Nothing.
    const std::pair<Variant, std::optional<std::string>> cases[] = {
        {Variant::Str("DIGITAL_VALUE"), "mass_flow"},
        {Variant::Str("DIGITAL_UNITS"), "units_massflow"},
        {Variant::Str("digital_value"), std::nullopt},
        {Variant::Str("DIGITAL_VALUE "), std::nullopt},
        {Variant::Str("DAMPING_VALUE"), std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        ComPtr<IDDItem> member;
        ASSERT_EQ(host.kernel()->CollectionMember(collection.Get(), &name.raw(), member.Put()), S_OK) << name.repr();
        EXPECT_EQ(NameOf(member.Get()), expected) << name.repr();
    }
    ComPtr<IDDItem> member;
    // A member index that is not text is refused.
    EXPECT_EQ(host.kernel()->CollectionMember(collection.Get(), &Variant::I2(1).raw(), member.Put()), E_INVALIDARG);
}

// ---- method context ----

TEST(HostKitMethodContext, ScriptDrivesPromptsCommandsAndValues) {
    hostkit::Host host;
    hostkit::MethodScript script;
    // The script answers prompts in order: choices 2 then 1, then one entry of 12.5. For Send,
    // `device` gives the response code, 3 for command 40.
    script.choices = {2, 1};
    script.entries = {Variant::R8(12.5)};
    script.device = [](int32 command) { return command == 40 ? 3 : 0; };
    host.SetScript(script);
    host.SetValue("code_entry", Variant::I4(7391));

    auto method = host.NewMethod();
    ComPtr<IUnknown> unknown;
    // The context is asked for with the method and its name loop_test, and the context records
    // that as a request.
    ASSERT_EQ(host.componentModel()->MethodContext(method.Get(), Bstr("loop_test").get(), unknown.Put()), S_OK);
    auto ctx = unknown.As<IDDMethodContext>();
    ASSERT_TRUE(ctx);
    EXPECT_TRUE(unknown.As<IDDMethodContext2>());

    int32 choice = -1;
    ASSERT_EQ(ctx->SelectFromList(Bstr("Choose").get(), nullptr, 0, Bstr("4mA;20mA;Other;End").get(), &choice), S_OK);
    EXPECT_EQ(choice, 2);
    ASSERT_EQ(ctx->GetDevVarValue(Bstr("Enter").get(), nullptr, 0, Bstr("actual_current_1").get()), S_OK);
    EXPECT_EQ(host.Value("actual_current_1")->repr(), "12.5");

    auto status = New<IDDCharArray>(CLSID_DDCharArray);
    // The status array needs room for the byte that Send writes at element 0.
    ASSERT_EQ(status->SetSize(3), S_OK);
    ASSERT_EQ(ctx->Send(40, status.Get()), S_OK);
    std::uint8_t code = 0;
    ASSERT_EQ(status->get_Element(0, &code), S_OK);
    EXPECT_EQ(code, 3);

    ASSERT_EQ(ctx->AssignInt(Bstr("local_code").get(), 5), S_OK);
    // AssignVar copies code_entry's store value over the 5 just assigned, so local_code reads
    // 7391.
    ASSERT_EQ(ctx->AssignVar(Bstr("local_code").get(), Bstr("code_entry").get()), S_OK);
    int32 value = 0;
    ASSERT_EQ(ctx->IntValue(Bstr("local_code").get(), &value), S_OK);
    EXPECT_EQ(value, 7391);

    // Two are added, one is removed and a third is added, so the abort list holds two, in the
    // order they were added.
    ASSERT_EQ(ctx->AddAbortMethod(Bstr("return_to_normal").get()), S_OK);
    ASSERT_EQ(ctx->AddAbortMethod(Bstr("leave_fixed_current_mode").get()), S_OK);
    ASSERT_EQ(ctx->RemoveAbortMethod(Bstr("return_to_normal").get()), S_OK);
    ASSERT_EQ(ctx->AddAbortMethod(Bstr("warning_message").get()), S_OK);
    ComPtr<ICollection> aborts;
    ASSERT_EQ(ctx->get_AbortMethods(aborts.Put()), S_OK);
    int32 count = 0;
    ASSERT_EQ(aborts->Count(&count), S_OK);
    ASSERT_EQ(count, 2);
    std::vector<std::string> names;
    // The collection is indexed from 1 to Count. Each entry is an IUnknown holding an item
    // reference of kind 4.
    for (int32 i = 1; i <= count; ++i) {
        Variant entry;
        ASSERT_EQ(aborts->Item(&Variant::I4(i).raw(), entry.put()), S_OK);
        ASSERT_EQ(entry.type(), VT_UNKNOWN);
        auto ref = ComPtr<IUnknown>::Share(entry.raw().punkVal).As<IDDItemRef>();
        ASSERT_TRUE(ref);
        EXPECT_EQ(hostkit::RefKind(ref.Get()), 4);
        names.push_back(*hostkit::RefName(ref.Get()));
    }
    EXPECT_THAT(names, ElementsAre("leave_fixed_current_mode", "warning_message"));

    // The second choice is used; then the script runs out and the user cancels.
    ASSERT_EQ(ctx->SelectFromList(Bstr("Choose").get(), nullptr, 0, Bstr("a;b").get(), &choice), S_OK);
    EXPECT_EQ(choice, 1);
    VARIANT_BOOL aborted = VARIANT_TRUE;
    ASSERT_EQ(ctx->get_Aborted(&aborted), S_OK);
    EXPECT_EQ(aborted, VARIANT_FALSE);
    // This SelectFromList finds no choice left, which the context treats as the user cancelling,
    // so Aborted turns true.
    ASSERT_EQ(ctx->SelectFromList(Bstr("Choose").get(), nullptr, 0, Bstr("a;b").get(), &choice), S_OK);
    ASSERT_EQ(ctx->get_Aborted(&aborted), S_OK);
    EXPECT_EQ(aborted, VARIANT_TRUE);

    // The context records each command sent and each prompt, with the variable the prompt named.
    EXPECT_THAT(host.methodContext().sent(), ElementsAre(40));
    ASSERT_EQ(host.methodContext().requests().size(), 1u);
    EXPECT_EQ(host.methodContext().requests()[0].second, "loop_test");
    // There are four prompts: three SelectFromList calls, plus GetDevVarValue as the second.
    ASSERT_EQ(host.methodContext().prompts().size(), 4u);
    EXPECT_EQ(host.methodContext().prompts()[1].variable, "actual_current_1");
}

TEST(HostKitMethodContext, AbortAtPromptAndServiceLines) {
    hostkit::Host host;
    hostkit::MethodScript script;
    // abortAtPrompt = 2 aborts at the second prompt, here the Delay. Acknowledge, the first,
    // leaves the context running.
    script.abortAtPrompt = 2;
    host.SetScript(script);
    auto& ctx = host.methodContext();
    const int32 ids[] = {7};
    ASSERT_EQ(ctx.Acknowledge(Bstr("one").get(), nullptr, 0), S_OK);
    EXPECT_FALSE(ctx.aborted());
    ASSERT_EQ(ctx.Delay(2, Bstr("two %0").get(), ids, 1), S_OK);
    EXPECT_TRUE(ctx.aborted());
    Bstr text;
    // The dictionary text is cut at |, keeping the part before it.
    ASSERT_EQ(ctx.DictionaryString(Bstr("Mass Flow|049Fluss").get(), text.put()), S_OK);
    EXPECT_EQ(text.view(), "Mass Flow");
    int32 id = 0;
    // VarId gives actual_current_1 the id 1, as the first name asked for, and VarName turns the id
    // back into the name.
    ASSERT_EQ(ctx.VarId(Bstr("actual_current_1").get(), &id), S_OK);
    EXPECT_EQ(ctx.VarName(id), "actual_current_1");
    // Delay's ids are logged in brackets, and a call with a result shows it after ->.
    EXPECT_THAT(host.log().lines(), ElementsAre("MethodContext.Acknowledge(\"one\", 0)",
                                                "MethodContext.Delay(2, \"two %0\", [7])",
                                                "MethodContext.DictionaryString(\"Mass Flow|049Fluss\") -> \"Mass Flow\"",
                                                "MethodContext.VarId(\"actual_current_1\") -> 1"));
}

// ---- reference counting ----

TEST(HostKitRefCounts, HostReleasesEverythingItHeld) {
    // The count of live system strings before and after shows that every string the host and its
    // objects allocated was freed.
    const auto strings = SysStringCount();
    IDDVariable* probe = nullptr;
    IDDItem* view = nullptr;
    {
        hostkit::Host host;
        auto var = New<IDDVariable>(CLSID_DDVariable);
        Register(host, var, "mass_flow", 0);
        ASSERT_EQ(var->get_Item(&view), S_OK);
        host.Publish("mass_flow", 0, var.Get());
        host.SetValue("mass_flow", Variant::Str("value"));
        ComPtr<IDDVarType> type;
        // get_TypeInfo hands out a type without one being set first, and the enumeration value
        // added to it must be freed with the rest.
        ASSERT_EQ(var->get_TypeInfo(type.Put()), S_OK);
        auto value = New<IDDEnumValue>(CLSID_DDEnumValue);
        ASSERT_EQ(value->put_Description(Bstr("text").get()), S_OK);
        ASSERT_EQ(type->AddEnumValue(1, value.Get()), S_OK);
        probe = var.Get();
        // The extra reference keeps the variable alive after the host is gone. view, from
        // get_Item, holds another.
        probe->AddRef();
    }
    // The item view holds the variable; the variable does not hold its view.
    EXPECT_EQ(probe->Release(), 1u);
    // Releasing the view drops its count to 0, and with it the variable's last reference.
    EXPECT_EQ(view->Release(), 0u);
    EXPECT_EQ(SysStringCount(), strings);
}

TEST(HostKitRefCounts, ObjectsOutliveTheHostSafely) {
    ComPtr<IDDVariable> kept;
    {
        hostkit::Host host;
        host.SetValue("x", Variant::I2(1));
        // Upcast turns the host's implementation pointer into an IDDVariable reference that keeps
        // the object alive after the host.
        kept = hostkit::Upcast<IDDVariable>(host.NewVariable());
        host.Publish("x", 0, kept.Get());
    }
    // The host is gone: the object still works, with no current values left.
    Variant v;
    // With the host gone, get_Value still succeeds but gives Empty, though x had a value.
    EXPECT_EQ(kept->get_Value(v.put()), S_OK);
    EXPECT_TRUE(v.is_empty());
    EXPECT_EQ(kept->put_Label(Bstr("still fine").get()), S_OK);
}
