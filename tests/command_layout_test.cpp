// The wire layout of computed commands: offsets and widths of the data fields, derived
// from the computed types of the referenced variables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hart/layout.h"
#include "hostkit/host.h"
#include "hostkit/layout.h"
#include "tests/support/command_fixture.h"

namespace {

using hostkit::FieldLayout;
using hostkit::ListLayout;
using hostkit::VarTypeInfo;

// "offset+width name" per field, "|" between fields; "?" for what is unknown, "=254" for
// a constant, "-" for an empty reference, "&F8" for a mask, "^" for a field in the byte
// of the one before.
std::string Text(const ListLayout& list) {
    std::string out;
    for (const auto& f : list.fields) {
        std::string t = (f.offset ? std::to_string(*f.offset) : "?") + "+" + (f.width ? std::to_string(*f.width) : "?") + " ";
        switch (f.kind) {
            case FieldLayout::Kind::Constant: t += "=" + std::to_string(f.constant.value_or(-1)); break;
            case FieldLayout::Kind::Variable: t += f.name; break;
            case FieldLayout::Kind::Empty: t += "-"; break;
        }
        if (f.mask) {
            char mask[16];
            std::snprintf(mask, sizeof mask, "&%X", static_cast<unsigned>(f.mask));
            t += mask;
        }
        if (f.sharesByte) t += "^";
        out += (out.empty() ? "" : "|") + t;
    }
    return out;
}

std::string Length(const ListLayout& list) { return list.length ? std::to_string(*list.length) : "?"; }

// Variables computed and published, as in a dump.
class CommandLayout : public ddtest::CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        PublishVariables();
    }

    hostkit::CommandLayout Layout(const std::string& command) {
        auto cmd = Command(command);
        auto layout = hostkit::LayoutOfCommand(cmd.Get(), hostkit::PublishedTypes(host_));
        EXPECT_TRUE(layout) << command;
        return layout.value_or(hostkit::CommandLayout{});
    }
};

TEST_F(CommandLayout, DataFieldLengthsFollowTheVariablesTypes) {
    struct Case {
        const char* command;
        int index;
        const char* request_length;
        const char* reply_length;
        std::string reply;  // checked when not empty
    };
    const Case cases[] = {
        {"read_unique_identifier", 0, "0", "14",
         "0+1 response_code|1+1 device_status|2+1 =254|3+1 manufacturer_id|4+1 device_type|5+1 request_preambles|"
         "6+1 universal_revision|7+1 transmitter_revision|8+1 software_revision|9+1 hardware_revision&F8|"
         "9+1 physical_signaling_code&7^|10+1 device_flags|11+3 device_id"},
        {"read_unique_identifier_with_tag", 0, "6", "14", ""},
        {"read_tag_descriptor_date", 0, "0", "23",
         "0+1 response_code|1+1 device_status|2+6 tag|8+12 descriptor|20+3 date"},
        {"read_pv_output_info", 0, "0", "19",
         "0+1 response_code|1+1 device_status|2+1 failsafe_mode_1|3+1 transfer_function|4+1 units_code|"
         "5+4 float_dummy|9+4 float_dummy|13+4 timeconst1|17+1 write_protect|18+1 private_label_distributor"},
        {"read_additional_transmitter_status", 0, "0", "11", ""},
        {"read_member_of_variable_array", 0, "1", "9",
         "0+1 response_code|1+1 device_status|2+1 variable_array_index|3+2 units_massflow|5+4 mass_flow"},
        {"read_member_of_variable_array", 217, "1", "17",
         "0+1 response_code|1+1 device_status|2+1 variable_array_index|3+2 unit_0|5+12 sw_version_com"},
        // Empty references have no width: what follows them is unknown.
        {"read_member_of_variable_array", 8, "1", "?",
         "0+1 response_code|1+1 device_status|2+1 variable_array_index|3+? -|?+? -"},
        {"write_pv_damping_value", 0, "?", "?", "0+1 response_code|1+1 device_status|2+? -"},
    };
    for (const auto& c : cases) {
        Set("variable_array_index", c.index);
        const auto layout = Layout(c.command);
        const std::string what = std::string(c.command) + " at " + std::to_string(c.index);
        EXPECT_EQ(Length(layout.request), c.request_length) << what;
        EXPECT_EQ(Length(layout.reply), c.reply_length) << what;
        if (!c.reply.empty()) {
            EXPECT_EQ(Text(layout.reply), c.reply) << what;
        }
    }
}

TEST_F(CommandLayout, TypesComputedOnDemandGiveTheSameLayout) {
    Set("variable_array_index", 217);
    auto cmd = Command("write_member_of_variable_array");
    const auto published = hostkit::LayoutOfCommand(cmd.Get(), hostkit::PublishedTypes(host_));
    const auto computed = hostkit::LayoutOfCommand(cmd.Get(), hostkit::ComputedTypes(host_, model_.Get()));
    ASSERT_TRUE(published && computed);
    EXPECT_EQ(Text(published->request), "0+1 variable_array_index|1+2 unit_0|3+12 sw_version_com");
    EXPECT_EQ(Text(published->request), Text(computed->request));
    EXPECT_EQ(Text(published->reply), Text(computed->reply));
}

TEST(WireWidth, ComesFromTypeCodeAndSize) {
    struct Case {
        VarTypeInfo type;
        std::optional<std::size_t> width;
    };
    const Case cases[] = {
        {{0, std::nullopt}, 4},  // FLOAT, no Size written
        {{2, 2}, 2},             // INTEGER
        {{3, 3}, 3},             // UNSIGNED
        {{4, 1}, 1},             // ENUMERATED
        {{5, 1}, 1},             // BIT_ENUMERATED
        {{6, 1}, 1},             // INDEX
        {{7, 16}, 16},           // ASCII
        {{8, 8}, 6},             // PACKED_ASCII: four characters in three bytes
        {{8, 32}, 24},
        {{8, 5}, 6},             // a started group of four takes its three bytes
        {{11, 3}, 3},            // DATE
        {{4, std::nullopt}, std::nullopt},
        {{9, 4}, std::nullopt},  // a type without a rule
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hostkit::WireWidth(c.type), c.width) << "type " << c.type.typeCode << " size " << c.type.size.value_or(-1);
        // The codec lays the same fields out in the same bytes.
        hart::Field f;
        f.type = hart::FieldTypeFromCode(c.type.typeCode);
        f.size = c.type.size.value_or(0);
        if (c.width) {
            EXPECT_EQ(f.Width(), static_cast<int>(*c.width)) << "codec, type " << c.type.typeCode;
        }
    }
}

}  // namespace
