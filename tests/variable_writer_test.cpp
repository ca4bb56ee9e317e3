// The generic variable writer, seen through the host-call log of whole variables.
#include <gtest/gtest.h>

#include "hostkit/host.h"
#include "provider/data_model.h"
#include "tests/support/variable_fixture.h"

namespace {

// Builds a fresh model and a fresh variable on the given host and runs TryAttrs for the named
// item. It checks the returned status against `expected`, with the item's name in any failure
// message. It then returns the host's log lines, which the tests compare in order; each test
// therefore starts from its own Host.
std::vector<std::string> AttrsLog(hostkit::Host& host, const char* name, HRESULT expected = S_OK) {
    auto model = ddtest::NewModel();
    auto var = host.NewVariable();
    // EXPECT rather than ASSERT, so a wrong status still returns the log and the comparison that
    // follows shows what was written.
    EXPECT_EQ(ddtest::TryAttrs(host, model, name, var), expected) << name;
    return host.log().lines();
}

TEST(VariableWriter, MassFlowIsWrittenGroupByGroup) {
    hostkit::Host host;
    // Expected order: first all thirteen classes, codes 0 to 12, are reset, and only then are the
    // chosen ones (9, then 3) set. Handling is reset for 0 and 1 before 1 is set. The new VarType
    // is attached to the variable before its fields are written, and the display format is written
    // twice, ".4f" last.
    EXPECT_EQ(AttrsLog(host, "mass_flow"),
              (std::vector<std::string>{
                  "Variable.Classes",
                  "ClassSet.SetClass(0, false)", "ClassSet.SetClass(1, false)", "ClassSet.SetClass(2, false)",
                  "ClassSet.SetClass(3, false)", "ClassSet.SetClass(4, false)", "ClassSet.SetClass(5, false)",
                  "ClassSet.SetClass(6, false)", "ClassSet.SetClass(7, false)", "ClassSet.SetClass(8, false)",
                  "ClassSet.SetClass(9, false)", "ClassSet.SetClass(10, false)", "ClassSet.SetClass(11, false)",
                  "ClassSet.SetClass(12, false)",
                  "ClassSet.SetClass(9, true)", "ClassSet.SetClass(3, true)",
                  "Variable.Handling(0, false)", "Variable.Handling(1, false)", "Variable.Handling(1, true)",
                  "Variable.Label = \"Mass Flow|049Fluss\"",
                  "new VarType", "Variable.TypeInfo = VarType", "VarType.TypeCode = 0",
                  "VarType.ScalingFactor = 1", "VarType.DisplayFormat = \"%G\"", "VarType.EditFormat = \"%G\"",
                  "VarType.ArithmeticOption = 0", "VarType.DisplayFormat = \".4f\"",
              }));
}

TEST(VariableWriter, ConditionalClassesReadTheirConditionAgainAfterTheValidity) {
    hostkit::Host host;
    // The condition variable holds 1, so every read of it below logs "Variable.Value -> 1".
    host.SetValue("dual_range_mode_1", plat::Variant::I2(1));
    auto lines = AttrsLog(host, "full_scale_value_1_1");
    // Validity is set true before the condition is read twice and set false afterwards, all before
    // the classes are touched.
    const std::vector<std::string> head = {
        "Variable.Validity = true",
        "new ItemRef", "ItemRef.Init(\"dual_range_mode_1\", 0)", "Kernel.Variable(dual_range_mode_1)", "Variable.Value -> 1",
        "new ItemRef", "ItemRef.Init(\"dual_range_mode_1\", 0)", "Kernel.Variable(dual_range_mode_1)", "Variable.Value -> 1",
        "Variable.Validity = false",
        "Variable.Classes",
    };
    // Guards the slice below, whose end iterator would otherwise lie past the log.
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
    // After the class reset, the class choice reads the condition anew: code 12 alone.
    auto reset_end = std::find(lines.begin(), lines.end(), "ClassSet.SetClass(12, false)");
    // Must hold before `reset_end + 1` is used.
    ASSERT_NE(reset_end, lines.end());
    const std::vector<std::string> choice = {
        "new ItemRef", "ItemRef.Init(\"dual_range_mode_1\", 0)", "Kernel.Variable(dual_range_mode_1)", "Variable.Value -> 1",
        "new ItemRef", "ItemRef.Init(\"dual_range_mode_1\", 0)", "Kernel.Variable(dual_range_mode_1)", "Variable.Value -> 1",
        "ClassSet.SetClass(12, true)", "Variable.Label = \"Full scale 1|049Endwert 1\"",
    };
    // The two condition reads must come right after the reset and before class 12 is set and the
    // label written.
    EXPECT_EQ(std::vector<std::string>(reset_end + 1, reset_end + 1 + choice.size()), choice);
}

TEST(VariableWriter, AFailedLookupEndsTheCallWhereItHappens) {
    hostkit::Host host;
    // K_factor fails with E_OBJECT_NOT_SET; ASSERT_FALSE keeps `lines.back()` from running on an
    // empty log.
    auto lines = AttrsLog(host, "K_factor", E_OBJECT_NOT_SET);
    ASSERT_FALSE(lines.empty());
    // The failed lookup of code_entry is the last line: nothing is written after it.
    EXPECT_EQ(lines.back(), "Kernel.Variable(code_entry) -> Nothing");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Variable.Handling(1, false)"), 1)
        << "the handling reset was written before the lookup and stays";
}

}  // namespace
