// Methods: attributes, the body conventions (entry, locals, prompt step, abort check,
// abort methods, the analog value reference) and the 24 bodies, asserted on the host
// calls they make, in order.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/item_call.h"
#include "hostkit/host.h"
#include "methods/methods.h"
#include "provider/data_model.h"
#include "tests/support/variable_fixture.h"
#include "ui/collections.h"
#include "ui/item_arrays.h"

namespace {

using plat::Bstr;
using plat::ComPtr;
using plat::Variant;

// The default texts of the prompts, as the scripted host shows them, and the short names
// the expectations use.
const std::pair<const char*, const char*> kTextTags[] = {
    {"\"WARN-Loop should be removed from automatic control\"", "T-WARN"},
    {"\"Choose analog output level\"", "T-CHOOSE"},
    {"\"4mA;20mA;Other;End\"", "T-LEVELS"},
    {"\"Output\"", "T-OUTPUT"},
    {"\"Aborting method due to last error\"", "T-ERROR"},
    {"\"Fld dev output is fixed at %0 mA\"", "T-FIXED"},
    {"\"Connect reference meter\"", "T-CONNECT"},
    {"\"Setting fld dev output to 4mA\"", "T-SET4"},
    {"\"Setting fld dev output to 20mA\"", "T-SET20"},
    {"\"Enter meter value\"", "T-ENTER"},
    {"\"Fld dev output %0 mA equal to reference meter?\"", "T-EQUAL"},
    {"\"Yes;No\"", "T-YESNO"},
    {"\"Returning fld dev to original output\"", "T-RETURNING"},
    {"\"NOTE-Loop may be returned to automatic control\"", "T-NOTE"},
    {"\"WARN-Remove loop from automatic control before sending. You may return loop to automatic control "
     "after sending.\"",
     "T-SENDWARN"},
};

// Replaces each default text in the line with its short tag so that expectations stay short. The
// keys include their quote marks, so only a whole quoted argument matches. For example
// `Acknowledge("Connect reference meter", 0)` becomes `Acknowledge(T-CONNECT, 0)`, while the words
// `fld dev output` inside another text are left alone because `"Output"` is not there with its
// quotes.
std::string Tagged(std::string line) {
    for (const auto& [text, tag] : kTextTags) {
        // Searches again from the start after each replacement, because replacing shifts
        // positions. The loop ends because no tag contains a quoted default text.
        for (auto at = line.find(text); at != std::string::npos; at = line.find(text)) {
            line.replace(at, std::string(text).size(), tag);
        }
    }
    return line;
}

// `rfind` with position 0 can only match at the very start, so this is a prefix test that never
// scans the rest of the string.
bool StartsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// A device that answers each command with its own list of codes, the last repeating;
// 0 for a command without a list.
std::function<int32(int32)> Device(std::map<int32, std::vector<int32>> codes) {
    auto next = std::make_shared<std::map<int32, std::size_t>>();
    return [codes = std::move(codes), next](int32 command) -> int32 {
        auto it = codes.find(command);
        if (it == codes.end() || it->second.empty()) return 0;
        // `operator[]` creates a zero counter the first time a command is sent.
        std::size_t& i = (*next)[command];
        // The index is clamped to the last entry, so once the list runs out its final code repeats
        // while the counter keeps growing.
        const int32 code = it->second[std::min(i, it->second.size() - 1)];
        ++i;
        return code;
    };
}

// Runs method bodies against the scripted host and turns its call log into short, tagged lists
// that the tests compare in order.
class Methods : public ddtest::ModelFixture {
protected:
    // Initialises the methods with the host's component model, command list and relation list,
    // then seeds three variables and publishes arrays and collections. It clears the log and the
    // diagnostics last, so every test starts with an empty record.
    void SetUp() override {
        ModelFixture::SetUp();
        ASSERT_EQ(model_->InitMethods(host_.componentModel(), host_.commandList(), host_.relationList()), S_OK);
        // These three variables hold 0 as 16-bit integers at the start of every test.
        for (const char* name : {"volume_measurement", "density_calculation", "test_point_select"}) Set(name, 0);
        PublishArraysAndCollections();
        host_.log().Clear();
        host_.ClearDiagnostics();
    }

    // Stores the value as a 16-bit integer variant. The cast keeps the test values here (for
    // example 7391) unchanged, since they fit in `int16`.
    void Set(const std::string& name, int value) { host_.SetValue(name, Variant::I2(static_cast<std::int16_t>(value))); }

    // Every array and collection as the component computes it now, where the kernel finds
    // it (registered once).
    void PublishArraysAndCollections() {
        // The passes run only while no item array is catalogued, so a later call, such as after
        // the analog test restores its breaks, publishes lookups again without registering a
        // second time.
        if (host_.catalogEntries(kKindItemArray).empty()) {
            ASSERT_EQ(session_.RunPass(&IDDDataModel::InitArrays), S_OK);
            ASSERT_EQ(session_.RunPass(&IDDDataModel::InitCollections), S_OK);
        }
        session_.PublishLookups(ddsession::OnDemand::Off);
    }

    // Runs the body with a fresh method object; the abort-method list holds `abort_list`
    // when the body starts. The log then holds the body's calls only.
    HRESULT Run(const std::string& name, hostkit::MethodScript script = {}, bool in_abort = false,
                const std::vector<std::string>& abort_list = {}) {
        // The script is installed before anything else so that the body's first prompt already
        // follows it.
        host_.SetScript(std::move(script));
        // The abort methods are added before the log is cleared, so these setup calls never appear
        // in the expectations and the list is already filled when the body starts.
        for (const auto& m : abort_list) host_.methodContext().AddAbortMethod(Bstr(m).get());
        host_.log().Clear();
        // The method object is kept in a member so it outlives the call and tests can compare the
        // context requests against it.
        method_ = host_.NewMethod();
        IDDMethod* obj = method_.Get();
        // `in_abort` marks the run as an abort method; the body receives it by pointer together
        // with the method object.
        VARIANT_BOOL abort_flag = in_abort ? VARIANT_TRUE : VARIANT_FALSE;
        return model_->ExecuteMethodBody(host_.kernel(), host_.componentModel(), Bstr(name).get(), &obj, &abort_flag);
    }

    // The services a body asked for, without the prompt step's text handling, the abort
    // checks and the status settings; "body NAME" where a body starts.
    std::vector<std::string> Services() const {
        // Reads the raw log in order and keeps only what a body asked the context to do, tagged.
        std::vector<std::string> out;
        for (const auto& line : host_.log().lines()) {
            // A context request becomes a body marker by taking the text between the first and
            // last quote. For example `ComponentModel.MethodContext(Method, "loop_test")` gives
            // `body loop_test`.
            if (StartsWith(line, "ComponentModel.MethodContext(")) {
                const auto open = line.find('"');
                out.push_back("body " + line.substr(open + 1, line.rfind('"') - open - 1));
                continue;
            }
            // Catalogue, char-array and other non-context lines are dropped here.
            if (!StartsWith(line, "MethodContext.")) continue;
            std::string call = line.substr(std::string_view("MethodContext.").size());
            // These four families are left out so that scenario expectations show only prompts,
            // commands and value access.
            if (StartsWith(call, "DictionaryString") || StartsWith(call, "SetLocalVariables") ||
                StartsWith(call, "Aborted") || StartsWith(call, "SetStatus")) {
                continue;
            }
            // The `MethodContext.` prefix is already stripped, so entries read like `Send(40,
            // CharArray)`.
            out.push_back(Tagged(call));
        }
        return out;
    }

    // The whole log from the first MethodContext line on, texts tagged.
    std::vector<std::string> ContextLines() const {
        std::vector<std::string> out;
        for (const auto& line : host_.log().lines()) {
            // 14 is the length of `MethodContext.`. Unlike `Services`, this keeps status settings,
            // `Aborted` checks and `DictionaryString`, and it writes no body markers.
            if (StartsWith(line, "MethodContext.")) out.push_back(Tagged(line.substr(14)));
        }
        return out;
    }

    // Holds the last method object `Run` created, so requests can be checked after the body
    // returns.
    ComPtr<hostkit::Method> method_;
};

// ---- attributes and validity ----

TEST_F(Methods, AttributesWriteLabelHelpAndTheClassCodeAfterClearingZeroToTen) {
    // `help` says whether the method writes a help text; `code` is the one class code set to true,
    // or empty when the method touches no classes.
    struct Case {
        const char* name;
        bool help;
        std::optional<int> code;
    };
    const Case cases[] = {
        {"loop_test", true, {}},
        {"dac_trim", true, {}},
        {"leave_fixed_current_mode", true, {}},
        {"return_to_normal", false, {}},
        {"warning_message", false, {}},
        {"set_local_code", false, 8},
        {"unlock_prevent_reset", false, 4},
        {"unlock_prevent_tot", false, 4},
        {"set_option_nobatch", false, 4},
        {"set_option_nodenscon", false, 4},
        {"set_option_notestpoint", false, 4},
        {"set_option_novol", false, 4},
        {"set_option_nostdvol", false, 4},
        {"set_option_nosolid", false, 4},
        {"set_option_notot1", false, 4},
        {"set_option_notot2", false, 4},
        {"set_option_iout1_used", false, 4},
        {"set_option_iout2_used", false, 4},
        {"set_option_err_common", false, 4},
        {"set_option_err_parameter", false, 4},
        {"set_option_err_totalizer", false, 4},
        {"reset_option_err", false, 4},
        {"__DDC__ResetCCFMethod", true, 9},
        {"header_status_update", false, 0},
    };
    // The cases must match the method table one for one and in the same order, because the names
    // are compared by index below.
    ASSERT_EQ(std::size(cases), dd::MethodKind::Table().size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(dd::MethodKind::Table()[i].name, c.name);
        auto method = host_.NewMethod();
        IDDMethod* obj = method.Get();
        IDDMethod* result = nullptr;
        host_.log().Clear();
        // The same object comes back through `result`. Its reference is released next so the
        // object is not kept alive by the test.
        ASSERT_EQ(model_->ComputeMethodAttrs(host_.kernel(), host_.componentModel(), Bstr(c.name).get(), &obj, &result),
                  S_OK);
        EXPECT_EQ(result, method.Get());
        if (result) result->Release();
        // A label is always written first, then help if the case has it. Where a code is given,
        // classes 0 to 10 are each cleared before the single code is set. For example
        // `set_local_code` clears 0..10 and then sets class 8 to true.
        std::vector<std::string> expected = {"Method.Label = " + hostkit::Quote(*method->label())};
        if (c.help) expected.push_back("Method.Help = " + hostkit::Quote(method->help().value_or("?")));
        if (c.code) {
            expected.push_back("Method.Classes");
            for (int code = 0; code <= 10; ++code) expected.push_back("MethodClassSet.SetClass(" + std::to_string(code) + ", false)");
            expected.push_back("MethodClassSet.SetClass(" + std::to_string(*c.code) + ", true)");
        }
        EXPECT_EQ(host_.log().lines(), expected) << c.name;
        // Checks that methods without help leave the help unset rather than writing an empty text.
        EXPECT_EQ(method->help().has_value(), c.help) << c.name;
    }
}

TEST_F(Methods, LabelsAndHelpTexts) {
    struct Case {
        const char* name;
        const char* label;
        std::optional<std::string> help;
    };
    const Case cases[] = {
        {"loop_test", "Loop test|fr|Test boucle|de|Meßkreistest|kt|ru-putesuto",
         "Loop test- Allows the User to manually manipulate the Analog Output to a selected constant output value."
         "|fr|Test de boucle- Permet à l'utilisateur de donner manuellement à la sortie analogique une valeur constante."
         "|de|Meßkreistest- ermöglicht es, den Analogausgang auf einen gewünschten festen Wert einzustellen."
         "|kt|ru-putesuto - anarogusyuturyokuwo yu-za-gasenntakusita ataide koteisyuturyokusimasu"},
        {"set_option_novol", "set_option_novol", {}},
        {"set_local_code", "set local code", {}},
        {"unlock_prevent_tot", "unlock prevent tot", {}},
        {"__DDC__ResetCCFMethod", "|en|Clear Configuration Changed Flag|de|Löschen des Konfigurationsmerkers",
         "|en|Clear the Configuration Changed Flag of the device. It has to be cleared manually.|de|Zurücksetzen des "
         "Konfigurationsmerkers (Configuration Changed Flag). Es muss vom Anwender manuell zurückgesetzt werden."},
        {"header_status_update", "Updates header Status", {}},
    };
    // Labels and help are compared as whole strings, with their language sections still joined by
    // `|`.
    for (const Case& c : cases) {
        auto method = host_.NewMethod();
        IDDMethod* obj = method.Get();
        IDDMethod* result = nullptr;
        ASSERT_EQ(model_->ComputeMethodAttrs(host_.kernel(), host_.componentModel(), Bstr(c.name).get(), &obj, &result),
                  S_OK);
        if (result) result->Release();
        EXPECT_EQ(method->label(), c.label) << c.name;
        EXPECT_EQ(method->help(), c.help) << c.name;
    }
}

// ---- dispatch and body entry ----

TEST_F(Methods, ANameInOtherLetterCaseRunsNothing) {
    // Name lookup is case-sensitive: an unknown name still returns `S_OK` and makes no host call
    // at all, not even creating locals.
    EXPECT_EQ(Run("LOOP_TEST"), S_OK);
    EXPECT_TRUE(host_.log().lines().empty());
}

TEST_F(Methods, BodyEntryCreatesTheLocalsInOrderThenAsksForTheContext) {
    hostkit::MethodScript script;
    // Aborting at the first prompt ends the body early, so only its entry is examined.
    script.abortAtPrompt = 1;
    ASSERT_EQ(Run("loop_test", script), S_OK);
    const auto& lines = host_.log().lines();
    // For `loop_test` the entry creates three char arrays, sized 3, 60 and 60, each sized right
    // after creation, and only then asks for its context.
    const std::vector<std::string> entry = {
        "new CharArray", "CharArray.SetSize(3)",  "new CharArray", "CharArray.SetSize(60)",
        "new CharArray", "CharArray.SetSize(60)", "ComponentModel.MethodContext(Method, \"loop_test\")",
    };
    ASSERT_GE(lines.size(), entry.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(entry.size())), entry);
    // Exactly one context request is made, and it carries the method object the body was given.
    ASSERT_EQ(host_.methodContext().requests().size(), 1u);
    EXPECT_EQ(host_.methodContext().requests()[0].first.Get(), static_cast<IDDMethod*>(method_.Get()));
}

// The prompt step: the text through DictionaryString into the buffer, the locals, the
// prompt read back from the buffer, the service, the abort check.
TEST_F(Methods, WarningMessageShowsItsPromptThroughTheBufferAndHandsSlen1As125) {
    ASSERT_EQ(Run("warning_message"), S_OK);
    // `DictionaryString` receives the full multi-language text and returns only the default
    // section, which is then shown under its tag.
    const std::string sendwarn_all =
        "\"WARN-Remove loop from automatic control before sending. You may return loop to automatic control after "
        "sending.|fr|ATTENTION- Sortir la boucle du mode automatique avant de transmettre.|de|WARNUNG-Vor Senden die "
        "automatische Steuerung abschalten. Nach Senden autom. Steuerg. ev. wieder einschalten.|kt|.b.WARN - "
        ".e.de-tawo sousinnsurumaeni ru-puno o-tokonntoro-ruwo kaizyositekudasai. sousinnwo syuuryousitara ru-puwo "
        "o-tokonntoro-runi modositekudasai.\"";
    // The single buffer is 126 characters long. The text is written into it before the locals are
    // handed over and read back afterwards, and the prompt uses the text that was read back.
    const std::vector<std::string> expected = {
        "new CharArray",
        "CharArray.SetSize(126)",
        "ComponentModel.MethodContext(Method, \"warning_message\")",
        "MethodContext.DictionaryString(" + sendwarn_all + ") -> T-SENDWARN",
        "CharArray.Text = T-SENDWARN",
        "MethodContext.SetLocalVariables(Object)",
        "CharArray.Text -> T-SENDWARN",
        "MethodContext.Acknowledge(T-SENDWARN, 0)",
        "MethodContext.Aborted -> false",
    };
    std::vector<std::string> lines;
    for (const auto& l : host_.log().lines()) lines.push_back(Tagged(l));
    EXPECT_EQ(lines, expected);

    // The locals form a collection with two entries that can be looked up by name or by 1-based
    // index.
    auto* locals = static_cast<ICollection*>(host_.methodContext().localVariables());
    ASSERT_NE(locals, nullptr);
    int32 count = 0;
    ASSERT_EQ(locals->Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    Variant slen1, first, buffer;
    ASSERT_EQ(locals->Item(&Variant::Str("slen1").raw(), slen1.put()), S_OK);
    // `slen1` is one less than the 126-character buffer.
    EXPECT_EQ(slen1.repr(), "125");
    ASSERT_EQ(locals->Item(&Variant::I4(1).raw(), first.put()), S_OK);
    ASSERT_EQ(locals->Item(&Variant::Str("disp_string1").raw(), buffer.put()), S_OK);
    EXPECT_EQ(first.type(), VT_UNKNOWN);
    EXPECT_EQ(first.raw().punkVal, buffer.raw().punkVal);  // the buffer comes first
}

TEST_F(Methods, LoopTestHandsItsEightLocalsInTableOrder) {
    hostkit::MethodScript script;
    script.abortAtPrompt = 1;
    ASSERT_EQ(Run("loop_test", script), S_OK);
    auto* locals = static_cast<ICollection*>(host_.methodContext().localVariables());
    ASSERT_NE(locals, nullptr);
    int32 count = 0;
    ASSERT_EQ(locals->Count(&count), S_OK);
    const char* names[] = {"status", "choice", "var_id", "use_abort_method", "disp_string1", "disp_string2", "slen1", "slen2"};
    ASSERT_EQ(count, static_cast<int32>(std::size(names)));
    // Each local must give the same value by 1-based index and by name. For object entries the
    // same pointer comes back, so the table order and the names agree.
    for (int32 i = 0; i < count; ++i) {
        Variant by_index, by_name;
        ASSERT_EQ(locals->Item(&Variant::I4(i + 1).raw(), by_index.put()), S_OK);
        ASSERT_EQ(locals->Item(&Variant::Str(names[i]).raw(), by_name.put()), S_OK) << names[i];
        EXPECT_EQ(by_index.repr(), by_name.repr()) << names[i];
        if (by_index.type() == VT_UNKNOWN) {
            EXPECT_EQ(by_index.raw().punkVal, by_name.raw().punkVal) << names[i];
        }
    }
    Variant slen2;
    ASSERT_EQ(locals->Item(&Variant::Str("slen2").raw(), slen2.put()), S_OK);
    // `slen2` equals the size given to the 60-character arrays created at entry.
    EXPECT_EQ(slen2.repr(), "60");
}

// A host whose context is missing or lacks one of the two interfaces: the body fails
// with an error before any service, and nothing crashes.
TEST_F(Methods, AMissingOrIncompleteContextFailsTheBodyCleanly) {
    struct Case {
        const char* what;
        ComPtr<IUnknown> answer;
        HRESULT expected;
    };
    // A char array is used as a wrong answer because it supports neither context interface.
    auto plain = host_.NewCharArray();  // answers neither context interface
    const Case cases[] = {
        {"no context", nullptr, static_cast<HRESULT>(0x800A005Bu)},
        {"not a context", ComPtr<IUnknown>(plain), E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        host_.AnswerMethodContextWith(c.answer);
        // Three kinds of body are tried: a prompt body, a value-writing body and a command-sending
        // body.
        for (const char* name : {"warning_message", "set_local_code", "__DDC__ResetCCFMethod"}) {
            EXPECT_EQ(Run(name), c.expected) << c.what << " " << name;
            // No context call may appear, so each body stops before its first service.
            for (const auto& line : host_.log().lines()) EXPECT_FALSE(StartsWith(line, "MethodContext.")) << line;
        }
    }
    // Restores normal answering; the final run shows the host works again after the broken cases.
    host_.AnswerMethodContextNormally();
    EXPECT_EQ(Run("warning_message"), S_OK);
}

// ---- the abort check and abort methods ----

TEST_F(Methods, AnAbortRunsTheAbortMethodsInListOrderWithInAbortThenEndsTheBody) {
    hostkit::MethodScript script;
    script.abortAtPrompt = 1;
    // Two abort methods are preloaded, and the first prompt of `warning_message` aborts.
    // `AbortMethods` then runs them in list order, each as its own body.
    ASSERT_EQ(Run("warning_message", script, false, {"return_to_normal", "leave_fixed_current_mode"}), S_OK);
    const std::vector<std::string> expected = {
        "body warning_message",
        "Acknowledge(T-SENDWARN, 0)",
        "AbortMethods",
        // return_to_normal: its prompt aborts nothing, though Aborted stays true.
        "body return_to_normal",
        "Acknowledge(T-NOTE, 0)",
        "body leave_fixed_current_mode",
        "AssignFloat(\"actual_current_1\", 0)",
        "Delay(3, T-RETURNING, 0)",
        "Send(40, CharArray)",
        "Acknowledge(T-NOTE, 0)",
    };
    EXPECT_EQ(Services(), expected);
    // Each abort method is looked up in the catalogue and taken as a method first (the
    // analog value's own name read is left out).
    std::vector<std::string> lookups;
    // Collects the catalogue lookups. The name reads that mention `actual_current_1` come from the
    // analog value and are left out.
    for (const auto& line : host_.log().lines()) {
        if (StartsWith(line, "ComponentModel.Items") || StartsWith(line, "Catalog.Item") || StartsWith(line, "Item.AsMethod") ||
            (StartsWith(line, "ItemRef.Name") && line.find("actual_current_1") == std::string::npos)) {
            lookups.push_back(line);
        }
    }
    const std::vector<std::string> expected_lookups = {
        "ComponentModel.Items",  "Catalog.Item(return_to_normal)",         "Item.AsMethod",
        "ItemRef.Name -> \"return_to_normal\"",
        "ComponentModel.Items",  "Catalog.Item(leave_fixed_current_mode)", "Item.AsMethod",
        "ItemRef.Name -> \"leave_fixed_current_mode\"",
    };
    EXPECT_EQ(lookups, expected_lookups);
    // Both ran with the same method object.
    const auto& requests = host_.methodContext().requests();
    // Three requests are made, one for `warning_message` and one for each abort method, and all
    // use the single method object created by `Run`.
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& [obj, name] : requests) EXPECT_EQ(obj.Get(), static_cast<IDDMethod*>(method_.Get())) << name;
}

TEST_F(Methods, WithAnEmptyAbortListAFiringCheckJustEndsTheBody) {
    hostkit::MethodScript script;
    script.abortAtPrompt = 1;
    ASSERT_EQ(Run("loop_test", script), S_OK);
    // Nothing follows `AbortMethods`: with an empty list the run ends right after it, without
    // `ProcessAbort`.
    const std::vector<std::string> expected = {"body loop_test", "Acknowledge(T-WARN, 0)", "AbortMethods"};
    EXPECT_EQ(Services(), expected);
    EXPECT_TRUE(host_.methodContext().abortMethods().empty());  // AddAbortMethod never came
}

// In an abort method Aborted is read but never acted on: dac_trim runs to its end
// although the user aborted at the first prompt and every later one.
TEST_F(Methods, InAbortIgnoresAborted) {
    hostkit::MethodScript script;
    script.abortAtPrompt = 1;  // no entries and no choices: every later prompt cancels too
    // Running as an abort method, the body keeps going through every cancelled prompt. It still
    // sends each trim command exactly once and ends with `ProcessAbort`.
    ASSERT_EQ(Run("dac_trim", script, true), S_OK);
    const auto services = Services();
    EXPECT_EQ(std::count(services.begin(), services.end(), "AbortMethods"), 0);
    ASSERT_FALSE(services.empty());
    EXPECT_EQ(services.back(), "ProcessAbort()");
    EXPECT_EQ(std::count(services.begin(), services.end(), "Send(45, CharArray)"), 1);
    EXPECT_EQ(std::count(services.begin(), services.end(), "Send(46, CharArray)"), 1);
    // The last raw log line shows that `Aborted` is still read, and still true, after
    // `ProcessAbort`.
    EXPECT_EQ(host_.log().lines().back(), "MethodContext.Aborted -> true");
}

// ---- the output and trim methods ----

TEST_F(Methods, LoopTestScenarios) {
    struct Case {
        // `choices` index into the levels list (0 = 4 mA, 1 = 20 mA, 2 = Other, 3 = End).
        // `entries` answer value prompts, `codes` feed `Device`, and `abort_list_at_end` is the
        // list left after the run.
        const char* what;
        std::vector<int32> choices;
        std::vector<Variant> entries;
        std::map<int32, std::vector<int32>> codes;
        std::vector<std::string> services;
        std::vector<std::string> abort_list_at_end;
        int max_services = 10000;  // the host's bound on prompts and commands
    };
    // Every run begins with the warning and registers `return_to_normal` as its abort method.
    const std::vector<std::string> start = {
        "body loop_test", "Acknowledge(T-WARN, 0)", "AddAbortMethod(\"return_to_normal\")"};
    auto with_start = [&](std::vector<std::string> rest) {
        std::vector<std::string> all = start;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    // `leave` is what the abort list runs once a value was accepted; `back` is what it runs before
    // that.
    const std::vector<std::string> leave = {
        "body leave_fixed_current_mode", "AssignFloat(\"actual_current_1\", 0)", "Delay(3, T-RETURNING, 0)",
        "Send(40, CharArray)", "Acknowledge(T-NOTE, 0)"};
    const std::vector<std::string> back = {"body return_to_normal", "Acknowledge(T-NOTE, 0)"};
    // Appends one sequence to another; the two lambdas build each expected list as a prefix,
    // middle and abort tail.
    auto then = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"4 mA accepted, then End",
         {0, 3},
         {},
         {},
         then(with_start({"SelectFromList(T-CHOOSE, 0, T-LEVELS) -> 0", "AssignFloat(\"actual_current_1\", 4)",
                          "Send(40, CharArray)", "RemoveAbortMethod(\"return_to_normal\")",
                          "AddAbortMethod(\"leave_fixed_current_mode\")", "VarId(\"actual_current_1\") -> 1",
                          "Acknowledge(T-FIXED, [1])", "SelectFromList(T-CHOOSE, 0, T-LEVELS) -> 3", "ProcessAbort()",
                          "AbortMethods"}),
              leave),
         {"leave_fixed_current_mode"}},
        {"20 mA too high (4): shown, chosen again",
         {1, 3},
         {},
         {{40, {4}}},
         then(with_start({"SelectFromList(T-CHOOSE, 0, T-LEVELS) -> 1", "AssignFloat(\"actual_current_1\", 20)",
                          "Send(40, CharArray)", "DisplayResponseStatus(40, 4)",
                          "SelectFromList(T-CHOOSE, 0, T-LEVELS) -> 3", "ProcessAbort()", "AbortMethods"}),
              back),
         {"return_to_normal"}},
        {"End at once: no command",
         {3},
         {},
         {},
         then(with_start({"SelectFromList(T-CHOOSE, 0, T-LEVELS) -> 3", "ProcessAbort()", "AbortMethods"}), back),
         {"return_to_normal"}},
        {"an entered value",
         {2, 3},
         {Variant::R8(12.5)},
         {},
         then(with_start({"SelectFromList(T-CHOOSE, 0, T-LEVELS) -> 2", "GetDevVarValue(T-OUTPUT, 0, \"actual_current_1\")",
                          "Send(40, CharArray)", "RemoveAbortMethod(\"return_to_normal\")",
                          "AddAbortMethod(\"leave_fixed_current_mode\")", "VarId(\"actual_current_1\") -> 1",
                          "Acknowledge(T-FIXED, [1])", "SelectFromList(T-CHOOSE, 0, T-LEVELS) -> 3", "ProcessAbort()",
                          "AbortMethods"}),
              leave),
         {"leave_fixed_current_mode"}},
        {"any other code takes the error exit before a value was accepted",
         {0},
         {},
         {{40, {7}}},
         then(with_start({"SelectFromList(T-CHOOSE, 0, T-LEVELS) -> 0", "AssignFloat(\"actual_current_1\", 4)",
                          "Send(40, CharArray)", "DisplayResponseStatus(40, 7)", "Delay(2, T-ERROR, 0)",
                          "ProcessAbort()", "AbortMethods"}),
              back),
         {"return_to_normal"}},
        {"after an accepted value, a refusal is shown, the error text too, then the abort",
         {0, 1},
         {},
         {{40, {0, 7}}},
         then(with_start({"SelectFromList(T-CHOOSE, 0, T-LEVELS) -> 0", "AssignFloat(\"actual_current_1\", 4)",
                          "Send(40, CharArray)", "RemoveAbortMethod(\"return_to_normal\")",
                          "AddAbortMethod(\"leave_fixed_current_mode\")", "VarId(\"actual_current_1\") -> 1",
                          "Acknowledge(T-FIXED, [1])", "SelectFromList(T-CHOOSE, 0, T-LEVELS) -> 1",
                          "AssignFloat(\"actual_current_1\", 20)", "Send(40, CharArray)", "DisplayResponseStatus(40, 7)",
                          "Delay(2, T-ERROR, 0)", "ProcessAbort()", "AbortMethods"}),
              {"body leave_fixed_current_mode", "AssignFloat(\"actual_current_1\", 0)", "Delay(3, T-RETURNING, 0)",
               "Send(40, CharArray)", "DisplayResponseStatus(40, 7)", "Delay(3, T-RETURNING, 0)", "Send(40, CharArray)",
               "DisplayResponseStatus(40, 7)", "Delay(3, T-RETURNING, 0)", "Send(40, CharArray) -> failed 0x80004005"}),
         {"leave_fixed_current_mode"},
         12},
    };
    for (const Case& c : cases) {
        hostkit::MethodScript script;
        script.choices = c.choices;
        script.entries = c.entries;
        script.device = Device(c.codes);
        script.maxServiceCalls = c.max_services;
        const HRESULT hr = Run("loop_test", script);
        auto services = Services();
        // Only the bounded case is expected to fail, and only with `E_FAIL`.
        if (FAILED(hr)) {
            // The device never accepts command 40 again: the host's bound stops the abort method.
            EXPECT_EQ(hr, E_FAIL) << c.what;
        } else {
            EXPECT_EQ(hr, S_OK) << c.what;
        }
        EXPECT_EQ(services, c.services) << c.what;
        // The remaining abort list shows whether the swap happened before the abort.
        EXPECT_EQ(host_.methodContext().abortMethods(), c.abort_list_at_end) << c.what;
    }
}

TEST_F(Methods, LoopTestSetsTheStatusHandlingAaAmBmBa) {
    hostkit::MethodScript script;
    // Choosing End at once leaves only the status settings made on entry.
    script.choices = {3};
    ASSERT_EQ(Run("loop_test", script), S_OK);
    std::vector<std::string> settings;
    for (const auto& line : ContextLines()) {
        if (StartsWith(line, "SetStatus")) settings.push_back(line);
    }
    // `loop_test` sets its status handling in the order action A, mask A, mask B, action B.
    const std::vector<std::string> expected = {"SetStatusActionA(0)", "SetStatusMaskA(255, 0)", "SetStatusMaskB(255, 0)",
                                               "SetStatusActionB(0)"};
    EXPECT_EQ(settings, expected);
}

TEST_F(Methods, DacTrimAnsweredNoTwiceThenYesTrimsThreeTimesAt4mA) {
    hostkit::MethodScript script;
    // The first three answers go to the 4 mA equality prompt (No, No, Yes) and the fourth to the
    // 20 mA one (Yes). The entries 4.02, 4.01 and 4.0 feed the three 4 mA trims, and 20.0 feeds
    // the 20 mA trim.
    script.choices = {1, 1, 0, 0};
    script.entries = {Variant::R8(4.02), Variant::R8(4.01), Variant::R8(4.0), Variant::R8(20.0)};
    ASSERT_EQ(Run("dac_trim", script), S_OK);
    // Each 4 mA trim reads the meter value, sends command 45, then assigns 4 back to the analog
    // value before asking whether it matches.
    const std::vector<std::string> trim4 = {
        "GetDevVarValue(T-ENTER, 0, \"actual_current_1\")", "Send(45, CharArray)", "AssignFloat(\"actual_current_1\", 4)",
    };
    std::vector<std::string> expected = {
        "body dac_trim",
        "Acknowledge(T-WARN, 0)",
        "AddAbortMethod(\"return_to_normal\")",
        "Acknowledge(T-CONNECT, 0)",
        "Acknowledge(T-SET4, 0)",
        "AssignFloat(\"actual_current_1\", 4)",
        "Send(40, CharArray)",
        "RemoveAbortMethod(\"return_to_normal\")",
        "AddAbortMethod(\"leave_fixed_current_mode\")",
        "VarId(\"actual_current_1\") -> 1",
    };
    // Two No answers repeat the trim and the Yes answer moves on, so the trim sequence appears
    // three times.
    for (int answer : {1, 1, 0}) {
        expected.insert(expected.end(), trim4.begin(), trim4.end());
        expected.push_back("SelectFromList(T-EQUAL, [1, 0], T-YESNO) -> " + std::to_string(answer));
    }
    // The 20 mA trim uses command 46. The accepted level means the abort list now holds
    // `leave_fixed_current_mode`, which runs after `ProcessAbort`.
    const std::vector<std::string> rest = {
        "Acknowledge(T-SET20, 0)",
        "AssignFloat(\"actual_current_1\", 20)",
        "Send(40, CharArray)",
        "GetDevVarValue(T-ENTER, 0, \"actual_current_1\")",
        "Send(46, CharArray)",
        "AssignFloat(\"actual_current_1\", 20)",
        "SelectFromList(T-EQUAL, [1, 0], T-YESNO) -> 0",
        "ProcessAbort()",
        "AbortMethods",
        "body leave_fixed_current_mode",
        "AssignFloat(\"actual_current_1\", 0)",
        "Delay(3, T-RETURNING, 0)",
        "Send(40, CharArray)",
        "Acknowledge(T-NOTE, 0)",
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(Services(), expected);

    std::vector<std::string> settings;
    for (const auto& line : ContextLines()) {
        if (StartsWith(line, "SetStatus")) settings.push_back(line);
    }
    // The two bodies use different orders: `dac_trim` sets mask A, action A, mask B, action B,
    // while the abort method sets both actions first and then both masks.
    const std::vector<std::string> am_aa_bm_ba_then_aa_ba_am_bm = {
        "SetStatusMaskA(255, 0)", "SetStatusActionA(0)", "SetStatusMaskB(255, 0)", "SetStatusActionB(0)",
        // leave_fixed_current_mode
        "SetStatusActionA(0)", "SetStatusActionB(0)", "SetStatusMaskA(255, 0)", "SetStatusMaskB(255, 0)"};
    EXPECT_EQ(settings, am_aa_bm_ba_then_aa_ba_am_bm);
}

TEST_F(Methods, DacTrimResponseCodes) {
    struct Case {
        const char* what;
        std::map<int32, std::vector<int32>> codes;
        std::vector<int32> choices;
        std::vector<std::string> expected_tail;  // the services from the first trim command on
    };
    const Case cases[] = {
        {"too low: shown, entered again",
         {{45, {3, 0}}},
         {0, 0},
         {"Send(45, CharArray)", "AssignFloat(\"actual_current_1\", 4)", "DisplayResponseStatus(45, 3)",
          "GetDevVarValue(T-ENTER, 0, \"actual_current_1\")", "Send(45, CharArray)",
          "AssignFloat(\"actual_current_1\", 4)", "SelectFromList(T-EQUAL, [1, 0], T-YESNO) -> 0",
          "Acknowledge(T-SET20, 0)"}},
        {"another code: the error exit, through leave_fixed_current_mode",
         {{45, {5}}},
         {},
         {"Send(45, CharArray)", "AssignFloat(\"actual_current_1\", 4)", "DisplayResponseStatus(45, 5)",
          "Delay(2, T-ERROR, 0)", "ProcessAbort()", "AbortMethods", "body leave_fixed_current_mode",
          "AssignFloat(\"actual_current_1\", 0)", "Delay(3, T-RETURNING, 0)", "Send(40, CharArray)",
          "Acknowledge(T-NOTE, 0)"}},
    };
    for (const Case& c : cases) {
        hostkit::MethodScript script;
        script.choices = c.choices;
        script.entries = {Variant::R8(4.1), Variant::R8(4.0), Variant::R8(20.0)};
        script.device = Device(c.codes);
        ASSERT_EQ(Run("dac_trim", script), S_OK) << c.what;
        auto services = Services();
        // The comparison starts at the first trim command, so the shared beginning of the run is
        // not repeated in each case.
        auto first = std::find(services.begin(), services.end(), "Send(45, CharArray)");
        ASSERT_NE(first, services.end()) << c.what;
        // The end is clamped so that a shorter run gives a shorter tail and the comparison fails
        // instead of reading past the list.
        const std::vector<std::string> tail(first, std::min(services.end(), first + static_cast<std::ptrdiff_t>(c.expected_tail.size())));
        EXPECT_EQ(tail, c.expected_tail) << c.what;
    }
}

TEST_F(Methods, DacTrimRefusedAt4mAEndsThroughReturnToNormal) {
    hostkit::MethodScript script;
    // The device refuses command 40 with 9 at the 4 mA step, before the abort method swap, so the
    // error exit leads to `return_to_normal`.
    script.device = Device({{40, {9}}});
    ASSERT_EQ(Run("dac_trim", script), S_OK);
    const std::vector<std::string> expected = {
        "body dac_trim", "Acknowledge(T-WARN, 0)", "AddAbortMethod(\"return_to_normal\")", "Acknowledge(T-CONNECT, 0)",
        "Acknowledge(T-SET4, 0)", "AssignFloat(\"actual_current_1\", 4)", "Send(40, CharArray)",
        "DisplayResponseStatus(40, 9)", "Delay(2, T-ERROR, 0)", "ProcessAbort()", "AbortMethods",
        "body return_to_normal", "Acknowledge(T-NOTE, 0)"};
    EXPECT_EQ(Services(), expected);
}

// As an abort method, leave_fixed_current_mode repeats until the device accepts command
// 40; the abort check never ends it.
TEST_F(Methods, LeaveFixedCurrentModeLoopsWhileTheDeviceRefuses) {
    hostkit::MethodScript script;
    script.abortAtPrompt = 1;
    // Codes 5, 5 and 16 are shown, and each refusal brings another delay and resend. Code 0 on the
    // fourth send ends the loop with the note, although the script aborts every prompt.
    script.device = Device({{40, {5, 5, 16, 0}}});
    ASSERT_EQ(Run("leave_fixed_current_mode", script, true), S_OK);
    const std::vector<std::string> expected = {
        "body leave_fixed_current_mode",
        "AssignFloat(\"actual_current_1\", 0)",
        "Delay(3, T-RETURNING, 0)", "Send(40, CharArray)", "DisplayResponseStatus(40, 5)",
        "Delay(3, T-RETURNING, 0)", "Send(40, CharArray)", "DisplayResponseStatus(40, 5)",
        "Delay(3, T-RETURNING, 0)", "Send(40, CharArray)", "DisplayResponseStatus(40, 16)",
        "Delay(3, T-RETURNING, 0)", "Send(40, CharArray)",
        "Acknowledge(T-NOTE, 0)",
    };
    EXPECT_EQ(Services(), expected);

    // A device that never accepts: only the host can stop it.
    script.device = Device({{40, {5}}});
    script.maxServiceCalls = 40;
    EXPECT_EQ(Run("leave_fixed_current_mode", script, true), E_FAIL);
    // With a device that always refuses, the host's bound of 40 ends the run with 20 commands
    // sent.
    EXPECT_EQ(host_.methodContext().sent().size(), 20u);
}

// The analog value reference, broken in each of the three ways, at the sites a run
// passes: M1 at the first column, M2 and M3 at the second; the services get "!Nothing!".
TEST_F(Methods, AnUnresolvedAnalogValueReportsItsSiteAndUsesNothing) {
    // The fixed location prefix every diagnostic starts with, before its line and column.
    const std::string at = "00\\\\03\\\\0702\\\\CMN7_2.DDL:";
    struct Break {
        const char* what;
        std::function<void(hostkit::Host&)> apply;
        const char* text;
        bool first_column;
    };
    const Break breaks[] = {
        {"element 1 is no collection",
         [](hostkit::Host& host) {
             auto array = host.NewItemArray();
             auto elements = dd::New<IDDElementList>(CLSID_DDElementList);
             ASSERT_EQ(array->putref_Elements(elements.Get()), S_OK);
             auto element = dd::New<IDDElement>(CLSID_DDElement);
             ASSERT_EQ(element->put_Index(1), S_OK);
             ASSERT_EQ(element->putref_Reference(dd::NewRef("mass_flow", kKindVariable).Get()), S_OK);
             ASSERT_EQ(elements->Add(element.Get(), 0, 0), S_OK);
             host.Publish("dynamic_variables", kKindItemArray, array.Get());
         },
         "reference must evaluate to collections", true},
        {"the collection has no ANALOG_VALUE",
         [](hostkit::Host& host) {
             auto collection = host.NewCollection();
             auto members = dd::New<IDDMemberList>(CLSID_DDMemberList);
             ASSERT_EQ(collection->putref_Members(members.Get()), S_OK);
             host.Publish("mass_flow_stream", kKindCollection, collection.Get());
         },
         "reference evaluates to Nothing", false},
        {"ANALOG_VALUE is no variable",
         [](hostkit::Host& host) {
             auto collection = host.NewCollection();
             auto members = dd::New<IDDMemberList>(CLSID_DDMemberList);
             ASSERT_EQ(collection->putref_Members(members.Get()), S_OK);
             auto member = dd::New<IDDMember>(CLSID_DDMember);
             ASSERT_EQ(member->put_Name(Bstr("ANALOG_VALUE").get()), S_OK);
             ASSERT_EQ(member->putref_Reference(dd::NewRef("menu_Diagnosis", kKindMenu).Get()), S_OK);
             ASSERT_EQ(members->Add(member.Get()), S_OK);
             host.Publish("mass_flow_stream", kKindCollection, collection.Get());
         },
         "reference must evaluate to Variable", false},
    };
    // `line` is the reported line; `first` and `second` are the two columns, chosen by the kind of
    // break.
    struct Site {
        int line, first, second;
    };
    struct Run_ {
        const char* method;
        std::vector<int32> choices;
        std::vector<Site> sites;  // in the order the run passes them
    };
    // Each run lists the sites it passes in the order it passes them, and the same site appears
    // again when a run passes it twice. For example the 20 mA, Other, End run passes the second
    // site twice.
    const Run_ runs[] = {
        {"loop_test", {0, 3}, {{64, 79, 85}, {107, 84, 90}, {435, 63, 69}}},
        {"loop_test", {1, 2, 3}, {{68, 79, 85}, {107, 84, 90}, {73, 103, 109}, {107, 84, 90}, {435, 63, 69}}},
        {"dac_trim", {0, 0}, {{152, 63, 69}, {165, 69, 75}, {169, 95, 101}, {171, 71, 77}, {191, 63, 69}, {203, 95, 101},
                              {205, 71, 77}, {435, 63, 69}}},
    };
    auto position = [&](int line, int column) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%4d,%3d: ", line, column);
        return at + buf;
    };
    for (const Break& b : breaks) {
        // One break is applied and then all three runs see it.
        b.apply(host_);
        for (const Run_& r : runs) {
            hostkit::MethodScript script;
            script.choices = r.choices;
            script.entries = {Variant::R8(12.0), Variant::R8(4.0), Variant::R8(20.0)};
            host_.ClearDiagnostics();
            ASSERT_EQ(Run(r.method, script), S_OK) << b.what << " " << r.method;
            std::vector<std::string> expected;
            for (const Site& s : r.sites) expected.push_back(position(s.line, b.first_column ? s.first : s.second) + b.text);
            EXPECT_EQ(host_.diagnostics(), expected) << b.what << " " << r.method;
            // Every value service of a broken run must name `"!Nothing!"` in place of the analog
            // value.
            for (const auto& line : Services()) {
                if (StartsWith(line, "AssignFloat") || StartsWith(line, "GetDevVarValue") || StartsWith(line, "VarId")) {
                    EXPECT_NE(line.find("\"!Nothing!\""), std::string::npos) << b.what << ": " << line;
                }
            }
        }
        // Removes both possible break sites and publishes the computed arrays and collections
        // again, so the next break starts from an intact model.
        host_.Unpublish("dynamic_variables", kKindItemArray);
        host_.Unpublish("mass_flow_stream", kKindCollection);
        PublishArraysAndCollections();
    }
}

// ---- locking, option and status methods ----

TEST_F(Methods, SetOptionNobatchIsTheModelOfTheOptionMethods) {
    // A relay assignment of 5 reads as not batch: the body writes 0.
    Set("assign_relay_1", 5);
    ASSERT_EQ(Run("set_option_nobatch"), S_OK);
    // The option body wraps its reads, assignment and save between two identical rounds of status
    // settings.
    const std::vector<std::string> expected = {
        "SetStatusActionA(0)", "SetStatusMaskA(255, 0)", "SetStatusActionB(0)", "SetStatusMaskB(255, 0)",
        "IntValue(\"assign_relay_1\") -> 5", "IntValue(\"assign_relay_2\") -> 0",
        "IntValue(\"assign_disp_line_1\") -> 0", "IntValue(\"assign_disp_line_2\") -> 0",
        "AssignInt(\"_option_nobatch\", 0)",  // only 6 counts for relay 1
        "SaveValues()",
        "SetStatusActionA(0)", "SetStatusMaskA(255, 0)", "SetStatusActionB(0)", "SetStatusMaskB(255, 0)",
    };
    EXPECT_EQ(ContextLines(), expected);
}

TEST_F(Methods, OptionMethods) {
    struct Case {
        const char* method;
        std::map<std::string, int> values;
        int flag;
    };
    // Each case sets only the listed variables; everything else keeps its value from `SetUp` or
    // none. The expected flag is the value the body writes to the matching `_option_` variable.
    const Case cases[] = {
        {"set_option_nobatch", {{"assign_relay_1", 6}}, 1},
        {"set_option_nobatch", {{"assign_relay_2", 5}}, 1},
        {"set_option_nobatch", {{"assign_relay_2", 6}}, 0},
        {"set_option_nobatch", {{"assign_disp_line_2", 19}}, 1},
        {"set_option_nobatch", {{"assign_disp_line_1", 15}}, 0},
        {"set_option_nodenscon", {{"assign_iout_1", 7}}, 1},
        {"set_option_nosolid", {{"assign_iout_1", 7}}, 0},
        {"set_option_nosolid", {{"assign_totalizer_1", 11}}, 1},
        {"set_option_nodenscon", {{"assign_totalizer_2", 11}}, 0},
        {"set_option_nodenscon", {{"assign_batch_variable", 5}}, 1},
        {"set_option_nodenscon", {{"assign_relay_2", 14}}, 1},
        {"set_option_nosolid", {{"assign_relay_2", 14}}, 0},
        {"set_option_notestpoint", {{"hardware_revision", 1}, {"assign_fout", 11}}, 1},
        {"set_option_notestpoint", {{"hardware_revision", 3}, {"assign_fout", 11}}, 0},
        {"set_option_novol", {{"hardware_revision", 3}, {"assign_iout_2", 2}}, 1},
        {"set_option_novol", {{"hardware_revision", 2}, {"assign_iout_2", 2}, {"assign_fout", 2}}, 0},
        {"set_option_novol", {{"assign_relay_1", 9}}, 1},
        {"set_option_nostdvol", {{"assign_relay_2", 10}}, 1},
        {"set_option_nostdvol", {{"assign_batch_variable", 3}}, 1},
        {"set_option_notot1", {{"assign_disp_line_2", 13}}, 1},
        {"set_option_notot2", {{"assign_disp_line_1", 13}}, 0},
        {"set_option_notot2", {{"assign_disp_line_1", 14}}, 1},
        {"set_option_iout1_used", {{"assign_relay_2", 3}}, 1},
        {"set_option_iout2_used", {{"assign_relay_2", 3}}, 0},
        {"set_option_iout2_used", {{"assign_relay_1", 4}}, 1},
    };
    for (const Case& c : cases) {
        hostkit::Host& h = host_;
        for (const auto& [name, value] : c.values) Set(name, value);
        ASSERT_EQ(Run(c.method), S_OK) << c.method;
        // The flag name comes from the method name with `set_option_` dropped. For example
        // `set_option_notot1` gives `_option_notot1`.
        const std::string flag = std::string("_option_") + (c.method + std::string_view("set_option_").size());
        EXPECT_EQ(h.Value(flag).value_or(Variant()).repr(), std::to_string(c.flag)) << c.method;
        // The case's variables are cleared so the next case does not inherit them.
        for (const auto& [name, value] : c.values) h.ClearValue(name);
    }
}

// The variables each option method reads, in order, and whether it saves; the second
// output is read through hardware_revision.
TEST_F(Methods, OptionMethodsReadInOrderAndSaveWhereTheyShould) {
    // With hardware revision 1 the second output is read through `assign_fout`; with revision 3 it
    // is read through `assign_iout_2`.
    const std::vector<std::string> all_revision_1 = {
        "assign_iout_1", "hardware_revision", "assign_fout", "assign_relay_1", "assign_relay_2", "assign_batch_variable",
        "assign_disp_line_1", "assign_disp_line_2", "assign_totalizer_1", "assign_totalizer_2"};
    const std::vector<std::string> volume_revision_3 = {
        "assign_iout_1", "hardware_revision", "assign_iout_2", "assign_relay_1", "assign_relay_2",
        "assign_batch_variable", "assign_disp_line_1", "assign_disp_line_2"};
    struct Case {
        const char* method;
        int revision;
        std::vector<std::string> reads;
        bool saves;
    };
    const Case cases[] = {
        {"set_option_nodenscon", 1, all_revision_1, true},
        {"set_option_nosolid", 1, all_revision_1, false},
        {"set_option_novol", 3, volume_revision_3, true},
        {"set_option_nostdvol", 3, volume_revision_3, true},
        // Revision 2: the second output is 0 and neither of its variables is read.
        {"set_option_notestpoint", 2, {"assign_iout_1", "hardware_revision", "assign_disp_line_1", "assign_disp_line_2"}, true},
        {"set_option_notot1", 1, {"assign_disp_line_1", "assign_disp_line_2"}, false},
        {"set_option_notot2", 1, {"assign_disp_line_1", "assign_disp_line_2"}, false},
        {"set_option_iout1_used", 1, {"assign_relay_1", "assign_relay_2"}, false},
        {"set_option_iout2_used", 1, {"assign_relay_1", "assign_relay_2"}, false},
    };
    for (const Case& c : cases) {
        // The revision is set before each run because it decides which output variable the body
        // reads next.
        Set("hardware_revision", c.revision);
        ASSERT_EQ(Run(c.method), S_OK) << c.method;
        std::vector<std::string> reads;
        for (const auto& line : ContextLines()) {
            // The variable name is the text between the quote that opens at position 10, just
            // after `IntValue("`, and the next quote.
            if (StartsWith(line, "IntValue(\"")) reads.push_back(line.substr(10, line.find('"', 10) - 10));
        }
        EXPECT_EQ(reads, c.reads) << c.method;
        // A save happens at most once per run.
        EXPECT_EQ(host_.methodContext().saveCount(), c.saves ? 1 : 0) << c.method;
        // Every option method starts with action A and ends with mask B.
        EXPECT_EQ(ContextLines().front(), "SetStatusActionA(0)") << c.method;
        EXPECT_EQ(ContextLines().back(), "SetStatusMaskB(255, 0)") << c.method;
    }
}

TEST_F(Methods, StatusAndLockingMethods) {
    struct Case {
        const char* what;
        const char* method;
        std::map<std::string, int> values;
        std::optional<int> action_value;
        std::vector<std::string> lines;  // MethodContext calls
    };
    const std::vector<std::string> settings = {"SetStatusActionA(0)", "SetStatusMaskA(255, 0)", "SetStatusActionB(0)",
                                               "SetStatusMaskB(255, 0)"};
    // Wraps a middle sequence in the same four status settings before and after, as
    // `reset_option_err` does.
    auto around = [&](std::vector<std::string> middle) {
        std::vector<std::string> all = settings;
        all.insert(all.end(), middle.begin(), middle.end());
        all.insert(all.end(), settings.begin(), settings.end());
        return all;
    };
    const Case cases[] = {
        {"header: only the configuration-changed bit", "header_status_update",
         {{"device_status", 0x40}, {"__DDC__LASTCOMMUNICATIONSTATUS", 0}}, {},
         {"VarValue(\"device_status\") -> 64", "AssignIntVar(\"header_state\", 0)",
          "VarValue(\"__DDC__LASTCOMMUNICATIONSTATUS\") -> 0", "AssignVar(\"header_status\", \"header_state\")",
          "SaveValues()"}},
        {"header: another bit", "header_status_update", {{"device_status", 0x41}}, {},
         {"VarValue(\"device_status\") -> 65", "AssignIntVar(\"header_state\", 0)",
          "VarValue(\"__DDC__LASTCOMMUNICATIONSTATUS\") -> 0", "AssignIntVar(\"header_state\", 1)",
          "AssignVar(\"header_status\", \"header_state\")", "SaveValues()"}},
        {"header: a communication failure", "header_status_update",
         {{"device_status", 0}, {"__DDC__LASTCOMMUNICATIONSTATUS", 2}}, {},
         {"VarValue(\"device_status\") -> 0", "AssignIntVar(\"header_state\", 0)",
          "VarValue(\"__DDC__LASTCOMMUNICATIONSTATUS\") -> 2", "AssignIntVar(\"header_state\", 1)",
          "AssignVar(\"header_status\", \"header_state\")", "SaveValues()"}},
        {"tot: 1 stays", "unlock_prevent_tot", {}, 1, {"ActionValue -> 1"}},
        {"tot: 16 becomes 1", "unlock_prevent_tot", {}, 16, {"ActionValue -> 16", "SetActionValue(1)"}},
        {"reset: 1 becomes 0", "unlock_prevent_reset", {}, 1, {"ActionValue -> 1", "SetActionValue(0)"}},
        {"reset: 16 stays", "unlock_prevent_reset", {}, 16, {"ActionValue -> 16"}},
        {"reset_option_err 2 writes nothing", "reset_option_err", {}, 2, around({"ActionValue -> 2"})},
        {"reset_option_err 4", "reset_option_err", {}, 4, around({"ActionValue -> 4", "AssignInt(\"_option_err_common\", 0)"})},
        {"reset_option_err 5", "reset_option_err", {}, 5,
         around({"ActionValue -> 5", "AssignInt(\"_option_err_parameter\", 0)"})},
        {"reset_option_err 6", "reset_option_err", {}, 6,
         around({"ActionValue -> 6", "AssignInt(\"_option_err_totalizer\", 0)"})},
        {"local code", "set_local_code", {{"code_entry", 7391}}, {},
         {"IntValue(\"code_entry\") -> 7391", "AssignInt(\"local_code\", 7391)", "SaveValues()"}},
        {"error flag common", "set_option_err_common", {}, {}, {"AssignInt(\"_option_err_common\", 1)"}},
        {"error flag parameter", "set_option_err_parameter", {}, {}, {"AssignInt(\"_option_err_parameter\", 1)"}},
        {"error flag totalizer", "set_option_err_totalizer", {}, {}, {"AssignInt(\"_option_err_totalizer\", 1)"}},
    };
    for (const Case& c : cases) {
        // Values here are stored as 32-bit integers, unlike `Set`, which uses 16-bit ones.
        for (const auto& [name, value] : c.values) host_.SetValue(name, Variant::I4(value));
        host_.SetScript({});
        // Seeds the action value without logging, so the only action-value lines in the log come
        // from the body.
        if (c.action_value) host_.methodContext().SetActionValueSilently(Variant::I2(static_cast<std::int16_t>(*c.action_value)));
        host_.log().Clear();
        auto method = host_.NewMethod();
        IDDMethod* obj = method.Get();
        VARIANT_BOOL in_abort = VARIANT_FALSE;
        // The body is called directly with a fresh method object, an empty script and no abort
        // methods, instead of through `Run`.
        ASSERT_EQ(model_->ExecuteMethodBody(host_.kernel(), host_.componentModel(), Bstr(c.method).get(), &obj, &in_abort),
                  S_OK)
            << c.what;
        EXPECT_EQ(ContextLines(), c.lines) << c.what;
        for (const auto& [name, value] : c.values) host_.ClearValue(name);
    }
}

TEST_F(Methods, ResetConfigurationChangedFlagSendsCommand38) {
    struct Case {
        int32 code;
        std::vector<std::string> lines;
    };
    // After command 38 the `Aborted` check comes before the response is looked at. A nonzero code
    // is then shown and checked again, while 0 ends the body at once.
    const Case cases[] = {
        {0, {"SetStatusActionA(0)", "SetStatusActionB(0)", "SetStatusMaskA(255, 0)", "SetStatusMaskB(255, 0)",
             "Send(38, CharArray)", "Aborted -> false"}},
        {7, {"SetStatusActionA(0)", "SetStatusActionB(0)", "SetStatusMaskA(255, 0)", "SetStatusMaskB(255, 0)",
             "Send(38, CharArray)", "Aborted -> false", "DisplayResponseStatus(38, 7)", "Aborted -> false"}},
    };
    for (const Case& c : cases) {
        hostkit::MethodScript script;
        script.device = Device({{38, {c.code}}});
        ASSERT_EQ(Run("__DDC__ResetCCFMethod", script), S_OK);
        EXPECT_EQ(ContextLines(), c.lines) << c.code;
        // The response code is byte 0 of the status buffer, read once after the check.
        const auto& lines = host_.log().lines();
        // The response code is read from position 0 of the status buffer exactly once, in both
        // cases.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "CharArray.Element(0) -> " + std::to_string(c.code)), 1);
    }
}

}  // namespace
