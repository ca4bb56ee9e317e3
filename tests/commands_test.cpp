// ComputeCmdAttrs as the host sees it: the 25 commands with their transactions, data
// items and response codes, the host calls of the build in order, the references that
// are resolved through item arrays and collections on every call, and failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostkit/host.h"
#include "tests/support/command_fixture.h"

namespace {

using plat::Bstr;
using plat::ComPtr;
using plat::Variant;

// The HRESULT that ComputeCmdAttrs must return when the index variable cannot be found in the
// kernel; the last test checks it.
constexpr HRESULT kObjectNotSet = static_cast<HRESULT>(0x800A005Bu);

// Adds nothing: Command, Request, Reply, Codes, OnlyTransaction, Set and host_ all come from
// ddtest::CommandFixture.
class Commands : public ddtest::CommandFixture {};

// ---------------------------------------------------------------------------------------

constexpr const char* kIdentityReply =
    "response_code device_status 254 manufacturer_id device_type request_preambles universal_revision "
    "transmitter_revision software_revision hardware_revision&F8 physical_signaling_code&7 device_flags device_id";
// The two fields that begin every reply in these tables. In the expected strings, fields are
// separated by spaces, "&" gives a mask in hex, "+info" and "+index" give qualifiers, and "-" is a
// field left empty.
constexpr const char* kStatus = "response_code device_status";

// One row per command, in the order CommandKind::Table() registers them. The codes string holds
// "value:type" pairs in ascending value. For example, "0:0 6:6 16:4" means code 0 has type 0, code
// 6 has type 6 and code 16 has type 4. Each command must have exactly one transaction, numbered 0,
// and response codes with empty help.
TEST_F(Commands, EveryCommandHasItsNumberOperationFieldsAndCodes) {
    struct Case {
        const char* name;
        int number;
        int operation;
        std::string request, reply, codes;
    };
    const std::string s = kStatus;
    const Case cases[] = {
        {"read_unique_identifier", 0, 0, "", kIdentityReply, "0:0 6:6 16:4"},
        {"read_pv_current_and_percent_range", 2, 0, "", s + " actual_current_1 flow_percent_range",
         "0:0 6:6 8:2 16:4"},
        {"write_polling_address", 6, 1, "polling_address", s + " polling_address", "0:0 2:3 5:6 6:6 7:4 16:4"},
        {"read_unique_identifier_with_tag", 11, 2, "tag", kIdentityReply, "0:0 5:6 6:6 16:4"},
        {"read_message", 12, 0, "", s + " message", "0:0 6:6 16:4"},
        {"read_tag_descriptor_date", 13, 0, "", s + " tag descriptor date", "0:0 6:6 16:4"},
        {"read_pv_output_info", 15, 0, "",
         s + " failsafe_mode_1 transfer_function units_code float_dummy float_dummy timeconst1 write_protect "
             "private_label_distributor",
         "0:0 6:6 16:4"},
        {"read_final_assembly_number", 16, 0, "", s + " final_assembly_number", "0:0 6:6 16:4"},
        {"write_message", 17, 1, "message", s + " message", "0:0 5:6 6:6 7:4 16:4"},
        {"write_tag_descriptor_date", 18, 1, "tag descriptor date", s + " tag descriptor date", "0:0 5:6 6:6 7:4 16:4"},
        {"write_final_assembly_number", 19, 1, "final_assembly_number", s + " final_assembly_number",
         "0:0 5:6 6:6 7:4 16:4"},
        {"write_pv_damping_value", 34, 1, "-", s + " -", "0:0 3:3 4:3 5:6 6:6 7:4 8:1 16:4"},
        {"write_pv_range_values", 35, 1, "-+info - -", s + " -+info - -",
         "0:0 2:3 5:6 6:6 7:4 9:3 10:3 11:3 12:3 13:3 14:1 16:4"},
        {"reset_configuration_change_flag", 38, 2, "", s, "0:0 6:6 7:4 16:4"},
        {"enter_exit_fixed_pv_current_mode", 40, 2, "actual_current_1", s + " actual_current_1",
         "0:0 3:3 4:3 5:6 6:6 7:4 11:4 16:4"},
        {"perform_master_reset", 42, 2, "", s, "0:0 6:6 16:4"},
        {"trim_pv_current_dac_zero", 45, 2, "actual_current_1", s + " actual_current_1",
         "0:0 3:3 4:3 5:6 6:6 7:4 9:4 11:4 16:4"},
        {"trim_pv_current_dac_gain", 46, 2, "actual_current_1", s + " actual_current_1",
         "0:0 3:3 4:3 5:6 6:6 7:4 9:4 11:4 16:4"},
        {"read_additional_transmitter_status", 48, 0, "",
         s + " xmtr_specific_status_0 xmtr_specific_status_1 xmtr_specific_status_2 xmtr_specific_status_3 "
             "xmtr_specific_status_4 xmtr_specific_status_5 xmtr_specific_status_6 xmtr_specific_status_7 "
             "xmtr_specific_status_8",
         "0:0 6:6 8:2 16:4"},
        {"write_pv_sensor_serial_number", 49, 1, "-", s + " -", "0:0 5:6 6:6 7:4 16:4"},
        {"write_number_of_response_preambles", 59, 1, "response_preambles", s + " response_preambles",
         "0:0 3:3 4:3 5:6 6:6 7:4 16:4"},
        {"write_burst_command_number", 108, 1, "burst_command_number", s + " burst_command_number",
         "0:0 2:3 5:6 6:6 7:4 16:4"},
        {"burst_mode_control", 109, 1, "burst_mode_select", s + " burst_mode_select", "0:0 2:3 5:6 6:6 7:4 16:4"},
        {"read_member_of_variable_array", 144, 0, "variable_array_index+info+index",
         s + " variable_array_index units_massflow mass_flow", "0:0 2:4 5:6"},
        {"write_member_of_variable_array", 145, 1, "variable_array_index+info+index units_massflow mass_flow",
         s + " variable_array_index units_massflow mass_flow", "0:0 2:3 3:3 4:3 5:6 6:3 7:4"},
    };
    // An assertion, because a table of a different length would let the index below run past one
    // of the two arrays.
    ASSERT_EQ(dd::CommandKind::Table().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(dd::CommandKind::Table()[i].name, c.name) << "registration order";
        auto cmd = Command(c.name);
        EXPECT_EQ(cmd->number(), c.number) << c.name;
        EXPECT_EQ(cmd->operation(), c.operation) << c.name;
        // An assertion, because the next line dereferences the transaction.
        ASSERT_NE(OnlyTransaction(cmd), nullptr) << c.name;
        EXPECT_EQ(OnlyTransaction(cmd)->number(), 0) << c.name;
        EXPECT_EQ(Request(cmd), c.request) << c.name;
        EXPECT_EQ(Reply(cmd), c.reply) << c.name;
        EXPECT_EQ(CodesText(cmd), c.codes) << c.name;
        // value() is optional; -1 is printed only when it is empty, so such a code can be told
        // apart from a real value.
        for (auto* code : Codes(cmd)) EXPECT_EQ(code->help(), "") << c.name << " code " << code->value().value_or(-1);
    }
}

// Reply field 2 of command 11 is the literal 254 seen in kIdentityReply. It is a data item of type
// 0 holding a VT_I2 constant, with no reference, mask or qualifier set.
TEST_F(Commands, TheConstantIsA16BitIntegerAndWritesNothingElse) {
    auto cmd = Command("read_unique_identifier_with_tag");
    auto* reply = hostkit::Impl<hostkit::DataItemList>(OnlyTransaction(cmd)->reply()->Get());
    // At least three items, so that index 2 below exists.
    ASSERT_GE(reply->items().size(), 3u);
    auto* constant = hostkit::Impl<hostkit::DataItem>(reply->items()[2]);
    EXPECT_EQ(constant->itemType(), 0);
    ASSERT_TRUE(constant->constant());
    EXPECT_EQ(constant->constant()->type(), VT_I2);
    EXPECT_EQ(constant->constant()->repr(), "254");
    EXPECT_FALSE(constant->reference());
    EXPECT_FALSE(constant->mask());
    EXPECT_FALSE(constant->isInfo());
    EXPECT_FALSE(constant->isIndex());
}

// Reply positions 5 and 6 of command 15 must be two DataItem objects, each with its own reference
// object, even though both references name float_dummy.
TEST_F(Commands, RepeatedFieldsAreSeparateObjects) {
    // float_dummy stands for both range values of command 15; write_polling_address has
    // the same variable in its request and reply.
    auto cmd = Command("read_pv_output_info");
    const auto& reply = hostkit::Impl<hostkit::DataItemList>(OnlyTransaction(cmd)->reply()->Get())->items();
    ASSERT_EQ(reply.size(), 10u);
    auto* upper = hostkit::Impl<hostkit::DataItem>(reply[5]);
    auto* lower = hostkit::Impl<hostkit::DataItem>(reply[6]);
    EXPECT_NE(upper, lower);
    EXPECT_NE(upper->reference()->Get(), lower->reference()->Get());
    EXPECT_EQ(hostkit::RefName(upper->reference()->Get()), "float_dummy");
    EXPECT_EQ(hostkit::RefName(lower->reference()->Get()), "float_dummy");
}

// One code value means different things in different commands. Code 8 is type 2 "Update fail" in
// command 2 but type 1 in command 34. Descriptions hold the English text, then "|language|text"
// pairs; the "INVALID VALUE SELECTION" row has English only.
TEST_F(Commands, AResponseCodeValueMeansWhatItsCommandSays) {
    struct Case {
        const char* command;
        int value;
        int type;
        const char* description;
    };
    const Case cases[] = {
        {"read_pv_current_and_percent_range", 8, 2,
         "Update fail|fr|La mise à jour a échoué|de|Fehlerbehebung|kt|altupude-toni siltupaisimasita"},
        {"write_pv_damping_value", 8, 1,
         "Set to nearest possible value|fr|Prend la plus proche val possible|de|Auf nächstmögl.Wert gesetzt"
         "|kt|tikai ataini seltutosimasu"},
        {"read_additional_transmitter_status", 8, 2,
         "Update In progress|fr|Mise à jour en cours|de|Aktualis.in Arbeit|kt|altupude-to ziltukoutyuudesu"},
        {"read_member_of_variable_array", 2, 4,
         "Invalid selection|fr|Mauvaise sélection|de|Ungültige Wahl|kt|mukouna senntakudesu"},
        {"write_member_of_variable_array", 2, 3,
         "Invalid selection|fr|Mauvaise sélection|de|Ungültige Wahl|kt|mukouna senntakudesu"},
        {"write_member_of_variable_array", 6, 3, "INVALID VALUE SELECTION"},
        {"read_message", 6, 6,
         "Field device specific error|fr|Erreur spécifique instrument|de|Feldgeräte-spez.Fehler|kt|fwi-rudodebaisu era-"},
        {"write_pv_range_values", 9, 3,
         "Lower range value too high|fr|Val basse éch trop haute|de|Meßanfang zu hoch"
         "|kt|.b.Lower .e.rennzino ataiga takasugimasu"},
        {"trim_pv_current_dac_zero", 9, 4,
         "Not in fixed current mode|fr|Pas en mode courant constant|de|Stromausg.ni.auf Festwert"
         "|kt|kotei dennryuumo-doni naltuteimasenn"},
        {"write_pv_range_values", 11, 3,
         "Upper range value too high|fr|Valeur haute éch trop haute|de|Meßende zu hoch"
         "|kt|.b.Upper .e.rennzino ataiga takasugimasu"},
        {"enter_exit_fixed_pv_current_mode", 11, 4,
         "In multidrop mode|fr|En mode multipoint|de|Multikommunikat.|kt|marutidoroltupu mo-doni naltuteimasu"},
        {"perform_master_reset", 0, 0,
         "No specific error|fr|Pas d'erreur spécifique|de|Kein spez.Fehler|kt|tokuteino era-ha arimasenn"},
        {"perform_master_reset", 16, 4, "Access restricted|fr|Accès limité|de|Zugriff eingeschr|kt|siyouseigennsareteimasu"},
    };
    for (const auto& c : cases) {
        auto cmd = Command(c.command);
        const hostkit::ResponseCode* found = nullptr;
        for (auto* code : Codes(cmd)) {
            // There is no break, so if a list held a value twice, the last code with it would be
            // checked.
            if (code->value() == c.value) found = code;
        }
        ASSERT_NE(found, nullptr) << c.command << " " << c.value;
        EXPECT_EQ(found->type(), c.type) << c.command << " " << c.value;
        EXPECT_EQ(found->description(), c.description) << c.command << " " << c.value;
    }
}

// The log since the last Clear, with each response-code description cut to its English
// part (the texts are checked on their own).
std::vector<std::string> Steps(const std::vector<std::string>& lines) {
    // The prefix of a description line in the host log; the remainder is cut at the first '|'.
    const std::string description = "ResponseCode.Description = \"";
    std::vector<std::string> out;
    for (const auto& line : lines) {
        // rfind with position 0 tests for the prefix only. For example, `ResponseCode.Description
        // = "No specific error|fr|..."` is kept as `ResponseCode.Description = "No specific
        // error"`.
        if (line.rfind(description, 0) == 0) {
            out.push_back(description + line.substr(description.size(), line.find('|') - description.size()) + "\"");
        } else {
            out.push_back(line);
        }
    }
    return out;
}

// The calls expected for one unmasked variable field without qualifiers, in order: the item, its
// type, a reference initialised with the name, the reference set, mask 0, the transaction's
// "Request" or "Reply" list fetched, and the add call.
std::vector<std::string> VariableItem(const std::string& name, const std::string& list) {
    return {"new DataItem",
            "DataItem.ItemType = 1",
            "new ItemRef",
            "ItemRef.Init(\"" + name + "\", 0)",
            "DataItem.Reference = " + name,
            "DataItem.Mask = 0",
            "Transaction." + list,
            "DataItemList.Add(" + name + ", 1, 0)"};
}

// The calls expected for one response code: value, type, the English-only description and empty
// help, then the code list fetched and the code added.
std::vector<std::string> Code(int value, int type, const std::string& english) {
    return {"new ResponseCode",
            "ResponseCode.Value = " + std::to_string(value),
            "ResponseCode.Type = " + std::to_string(type),
            "ResponseCode.Description = \"" + english + "\"",
            "ResponseCode.Help = \"\"",
            "Command.ResponseCodes",
            "ResponseCodeList.Add(ResponseCode)"};
}

// The full log for command 6, operation 1, is expected. The reply is added as polling_address,
// device_status and then response_code, the reverse of the wire order. The codes follow in
// ascending value 0, 2, 5, 6, 7 and 16, which matches "0:0 2:3 5:6 6:6 7:4 16:4" in the first
// table.
TEST_F(Commands, ACommandIsBuiltWithTheseHostCallsInThisOrder) {
    // Number and operation; one transaction whose lists are each set new and then filled
    // last field first (response_code is added last); the transaction added; a new
    // response-code list filled in ascending value.
    std::vector<std::string> expected = {"Command.Number = 6", "Command.Operation = 1", "new Transaction",
                                         "Transaction.Number = 0", "new DataItemList", "Transaction.Request = DataItemList"};
    auto append = [&](const std::vector<std::string>& lines) { expected.insert(expected.end(), lines.begin(), lines.end()); };
    append(VariableItem("polling_address", "Request"));
    append({"new DataItemList", "Transaction.Reply = DataItemList"});
    append(VariableItem("polling_address", "Reply"));
    append(VariableItem("device_status", "Reply"));
    append(VariableItem("response_code", "Reply"));
    append({"Command.Transactions", "TransactionList.Add(Transaction)", "new ResponseCodeList",
            "Command.ResponseCodes = ResponseCodeList"});
    append(Code(0, 0, "No specific error"));
    append(Code(2, 3, "Invalid selection"));
    append(Code(5, 6, "Too few data bytes received"));
    append(Code(6, 6, "Field device specific error"));
    append(Code(7, 4, "In write protect mode"));
    append(Code(16, 4, "Access restricted"));

    Command("write_polling_address");
    // Steps cuts each logged description to English, so the expected lines need no translations.
    EXPECT_EQ(Steps(host_.log().lines()), expected);
    EXPECT_TRUE(host_.diagnostics().empty());
}

TEST_F(Commands, QualifiersAndMasksFollowTheReference) {
    // IsInfo before IsIndex, both after Mask; a masked field writes its mask.
    Command("read_member_of_variable_array");
    const auto& lines = host_.log().lines();
    const std::vector<std::string> index_item(lines.begin() + 6, lines.begin() + 16);
    EXPECT_EQ(index_item, (std::vector<std::string>{"new DataItem", "DataItem.ItemType = 1", "new ItemRef",
                                                    "ItemRef.Init(\"variable_array_index\", 0)",
                                                    "DataItem.Reference = variable_array_index", "DataItem.Mask = 0",
                                                    "DataItem.IsInfo = true", "DataItem.IsIndex = true",
                                                    "Transaction.Request",
                                                    "DataItemList.Add(variable_array_index, 1, 0)"}));

    Command("read_unique_identifier");
    // 248 is 0xF8 and 7 is 0x07, the masks in kIdentityReply. Command 144 writes only mask 0, so
    // only command 0's masks match here.
    const auto masks = ddtest::LinesStartingWith(host_.log().lines(), {"DataItem.Mask = 248", "DataItem.Mask = 7"});
    // Built last field first: physical_signaling_code (0x07) before hardware_revision (0xF8).
    EXPECT_EQ(masks, (std::vector<std::string>{"DataItem.Mask = 7", "DataItem.Mask = 248"}));
}

// Positions as the messages carry them (two backslash characters per separator).
const std::string kUniv = R"(00\\02\\0501\\UNIV5.DDL)";
// The diagnostic texts below are a source position followed by kNothing, for a reference that
// resolves to nothing, or kNotVariable, for one that resolves to something other than a variable.
const std::string kCommon = R"(00\\03\\0701\\COMMON7.DDL)";
const std::string kDevice = R"(60\\65\\0303\\47_3_3.DDL)";
const std::string kNothing = ": reference evaluates to Nothing";
const std::string kNotVariable = ": reference must evaluate to variable";

// Indexes 0 and 217 name existing elements; 8 and 250 do not. At 8, the two reply fields stay
// empty and are reported at 410 and then 409. At 250, command 145 reports four times, because the
// request and reply each hold both indexed fields. Going back to 0 after a failing index resolves
// normally again.
TEST_F(Commands, TheIndexedFieldsFollowTheIndexAtEveryCall) {
    // One fixture, the index changed between the calls: each call resolves anew. The
    // lists are built last field first, so variable_array is resolved before unit_array
    // and the request before the reply.
    struct Case {
        const char* command;
        int index;
        std::string request, reply;
        std::vector<std::string> diagnostics;
    };
    const std::string s = kStatus;
    const std::string index_item = "variable_array_index+info+index";
    const Case cases[] = {
        {"read_member_of_variable_array", 0, index_item, s + " variable_array_index units_massflow mass_flow", {}},
        {"read_member_of_variable_array", 217, index_item, s + " variable_array_index unit_0 sw_version_com", {}},
        {"read_member_of_variable_array", 8, index_item, s + " variable_array_index - -",
         {kDevice + ": 410, 21" + kNothing, kDevice + ": 409, 17" + kNothing}},
        {"read_member_of_variable_array", 0, index_item, s + " variable_array_index units_massflow mass_flow", {}},
        {"write_member_of_variable_array", 217, index_item + " unit_0 sw_version_com",
         s + " variable_array_index unit_0 sw_version_com", {}},
        {"write_member_of_variable_array", 250, index_item + " - -", s + " variable_array_index - -",
         {kDevice + ": 431, 21" + kNothing, kDevice + ": 430, 17" + kNothing, kDevice + ": 439, 21" + kNothing,
          kDevice + ": 438, 17" + kNothing}},
        {"write_member_of_variable_array", 0, index_item + " units_massflow mass_flow",
         s + " variable_array_index units_massflow mass_flow", {}},
    };
    for (const auto& c : cases) {
        // Set comes before the build, because each build reads the index anew.
        Set("variable_array_index", c.index);
        auto cmd = Command(c.command);
        const std::string what = std::string(c.command) + " at " + std::to_string(c.index);
        EXPECT_EQ(Request(cmd), c.request) << what;
        EXPECT_EQ(Reply(cmd), c.reply) << what;
        // The empty expectation after a failing row shows that reports do not carry over from one
        // build to the next.
        EXPECT_EQ(host_.diagnostics(), c.diagnostics) << what;
    }
}

// With the index at 217, each indexed field fetches its array from the kernel, then the index
// variable, reads its value and reads the element's reference. Within a list, variable_array comes
// before unit_array because fields are built last first. The request has no status fields; the
// reply adds device_status and response_code after the index item.
TEST_F(Commands, AnIndexedFieldFetchesItsArrayAndReadsTheIndexItself) {
    Set("variable_array_index", 217);
    Command("write_member_of_variable_array");
    const auto lookups = ddtest::LinesStartingWith(
        host_.log().lines(), {"Kernel.", "Variable.Value", "Item.Reference", "DataItem.Reference"});
    auto element = [](const std::string& array, const std::string& found) {
        return std::vector<std::string>{"Kernel.ItemArray(" + array + ")", "Kernel.Variable(variable_array_index)",
                                        "Variable.Value -> 217", "Kernel.ArrayElement(" + array + ", 217)",
                                        "Item.Reference", "DataItem.Reference = " + found};
    };
    std::vector<std::string> expected;
    // Pass 0 gives the request's lookups and pass 1 the reply's.
    for (int list = 0; list < 2; ++list) {
        for (const auto& lines : {element("variable_array", "sw_version_com"), element("unit_array", "unit_0")}) {
            expected.insert(expected.end(), lines.begin(), lines.end());
        }
        expected.push_back("DataItem.Reference = variable_array_index");
        if (list == 1) {
            expected.push_back("DataItem.Reference = device_status");
            expected.push_back("DataItem.Reference = response_code");
        }
    }
    EXPECT_EQ(lookups, expected);
}

// Unresolved references are reported and the build goes on. Commands 2 and 40 resolve fully.
// Command 34 reports twice. Command 35 reports six times, three on each of two source lines, with
// columns descending (132, 90, 48) in last-field-first order.
TEST_F(Commands, FieldsThatDoNotResolveAreReportedAndKeptEmpty) {
    struct Case {
        const char* command;
        std::vector<std::string> diagnostics;
    };
    const Case cases[] = {
        {"read_pv_current_and_percent_range", {}},
        {"enter_exit_fixed_pv_current_mode", {}},
        {"write_pv_damping_value", {kCommon + ": 130, 48" + kNothing, kCommon + ": 135, 78" + kNothing}},
        {"write_pv_range_values",
         {kCommon + ": 162,132" + kNothing, kCommon + ": 162, 90" + kNothing, kCommon + ": 162, 48" + kNothing,
          kCommon + ": 168,132" + kNothing, kCommon + ": 168, 90" + kNothing, kCommon + ": 168, 48" + kNothing}},
        {"write_pv_sensor_serial_number", {kCommon + ":1215, 48" + kNothing, kCommon + ":1220, 78" + kNothing}},
    };
    for (const auto& c : cases) {
        auto cmd = Command(c.command);
        EXPECT_EQ(host_.diagnostics(), c.diagnostics) << c.command;
    }
    // The empty fields are written with Nothing and mask 0, and the build goes on.
    Command("write_pv_damping_value");
    EXPECT_EQ(ddtest::Count(host_.log().lines(), "DataItem.Reference = Nothing"), 2u);
    EXPECT_EQ(ddtest::LinesStartingWith(host_.log().lines(), {"DataItem.Mask"}).size(), 4u);
}

// The published dynamic_variables is replaced by an item array with an empty element list. Each of
// the two reply fields is then reported twice at the same position: once for the element and once
// for the member. The percent field comes first, as the last field is built first.
TEST_F(Commands, AMissingFirstDynamicVariableIsReportedTwicePerField) {
    // dynamic_variables without element 1: the element step and then the member report.
    auto empty = host_.NewItemArray();
    ASSERT_EQ(empty->putref_Elements(dd::New<IDDElementList>(CLSID_DDElementList).Get()), S_OK);
    host_.Publish("dynamic_variables", kKindItemArray, empty.Get());

    auto cmd = Command("read_pv_current_and_percent_range");
    EXPECT_EQ(Reply(cmd), std::string(kStatus) + " - -");
    const std::string percent = kUniv + ": 694,131" + kNothing, analog = kUniv + ": 694, 94" + kNothing;
    EXPECT_EQ(host_.diagnostics(), (std::vector<std::string>{percent, percent, analog, analog}));
}

// mass_flow_stream is published with one member, ANALOG_VALUE, which refers to root_menu. The
// field reached through it is reported once each in the request and the reply, with kNotVariable,
// and is left empty.
TEST_F(Commands, AMemberThatIsNoVariableIsReportedOnce) {
    // A mass_flow_stream whose ANALOG_VALUE names a menu.
    auto collection = host_.NewCollection();
    auto members = dd::New<IDDMemberList>(CLSID_DDMemberList);
    ASSERT_EQ(collection->putref_Members(members.Get()), S_OK);
    auto member = dd::New<IDDMember>(CLSID_DDMember);
    ASSERT_EQ(member->put_Name(Bstr("ANALOG_VALUE").get()), S_OK);
    ASSERT_EQ(member->putref_Reference(dd::NewRef("root_menu", kKindMenu).Get()), S_OK);
    ASSERT_EQ(members->Add(member.Get()), S_OK);
    host_.Publish("mass_flow_stream", kKindCollection, collection.Get());

    auto cmd = Command("trim_pv_current_dac_zero");
    EXPECT_EQ(Request(cmd), "-");
    EXPECT_EQ(Reply(cmd), std::string(kStatus) + " -");
    EXPECT_EQ(host_.diagnostics(),
              (std::vector<std::string>{kCommon + ": 470, 48" + kNotVariable, kCommon + ": 475, 78" + kNotVariable}));
}

// Names that differ by case, by a trailing space or by a missing letter, the empty name, and a
// name that is not a command all behave alike. TryCommand still returns S_OK, hands back the same
// object, makes no host call, and leaves number, codes and transactions unset.
TEST_F(Commands, ANameThatIsNoCommandLeavesTheObjectUntouched) {
    for (const char* name : {"Read_Message", "read_message ", "read_messag", "", "mass_flow"}) {
        auto cmd = host_.NewCommand();
        IDDCommand* result = nullptr;
        EXPECT_EQ(TryCommand(name, cmd, &result), S_OK) << name;
        EXPECT_EQ(result, cmd.Get()) << name;
        EXPECT_TRUE(host_.log().lines().empty()) << name;
        EXPECT_FALSE(cmd->number()) << name;
        EXPECT_FALSE(cmd->responseCodes()) << name;
        EXPECT_TRUE(hostkit::Impl<hostkit::TransactionList>(cmd->transactions())->items().empty()) << name;
    }
}

// A full build is run to count its host calls. The build is then repeated once for each call
// number n, with call n made to fail. ComputeCmdAttrs must return that failure and make no further
// call, so the log has exactly n lines and the last one is marked failed.
TEST_F(Commands, AFailingHostCallEndsTheBuildWithItsFailure) {
    // Every position of whole builds: a constant and a masked pair (0), fields through
    // dynamic_variables (2), indexed fields with qualifiers (144).
    for (const char* name : {"read_unique_identifier", "read_pv_current_and_percent_range", "read_member_of_variable_array"}) {
        const auto before = host_.log().calls();
        Command(name);
        const auto total = host_.log().calls() - before;
        ASSERT_GT(total, 0u);
        for (std::uint64_t n = 1; n <= total; ++n) {
            auto cmd = host_.NewCommand();
            // The log is cleared so its lines count only this attempt, which is what the size
            // check below relies on.
            host_.log().Clear();
            host_.FailAt(n, E_FAIL);
            IDDCommand* obj = cmd.Get();
            IDDCommand* result = nullptr;
            const HRESULT hr =
                model_->ComputeCmdAttrs(host_.kernel(), host_.componentModel(), Bstr(name).get(), &obj, &result);
            // A partial result is released when one is handed back, so the next attempt starts
            // from a new command.
            if (result) result->Release();
            EXPECT_EQ(hr, E_FAIL) << name << " failing at call " << n;
            const auto& lines = host_.log().lines();
            ASSERT_EQ(lines.size(), n) << name << ": nothing after the failing call " << n;
            EXPECT_NE(lines.back().find(" -> failed 0x80004005"), std::string::npos) << lines.back();
        }
    }
}

// Unlike an unresolved reference, which is reported and left empty, an index variable the kernel
// cannot find ends the build with kObjectNotSet and no diagnostic.
TEST_F(Commands, AnIndexVariableTheKernelLacksFailsTheCall) {
    host_.HideFromKernel("variable_array_index");
    auto cmd = host_.NewCommand();
    EXPECT_EQ(TryCommand("read_member_of_variable_array", cmd), kObjectNotSet);
    EXPECT_TRUE(host_.diagnostics().empty());
    // What was written before stays: number, operation and the request's index item.
    EXPECT_EQ(cmd->number(), 144);
}
}  // namespace
