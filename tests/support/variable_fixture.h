// Shared scaffolding of the variable tests: a data model, a host kit and the calls that
// compute one variable's attributes or validity into a fresh host object, plus readers of
// the call log and of the type the component wrote.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostkit/host.h"
#include "provider/data_model.h"
#include "tools/session/session.h"

namespace ddtest {

// Values of controlling variables by name, each set as a two-byte integer.
using Settings = std::map<std::string, int>;

// Handling calls as the host records them: (which, value).
using HandlingCalls = std::vector<std::pair<int32, bool>>;

// The handling of a variable is reset, then set to read and write, read only or write only.
inline const HandlingCalls kReadWrite = {{0, false}, {1, false}, {1, true}, {0, true}};
inline const HandlingCalls kReadOnly = {{0, false}, {1, false}, {1, true}};
inline const HandlingCalls kWriteOnly = {{0, false}, {1, false}, {0, true}};

inline plat::ComPtr<IDDDataModel> NewModel() {
    plat::ComPtr<IDDDataModel> model;
    EXPECT_EQ(dd::CreateDataModel(IID_IDDDataModel, reinterpret_cast<void**>(model.Put())), S_OK);
    return model;
}

inline void SetI2(hostkit::Host& host, const std::string& name, int value) {
    host.SetValue(name, plat::Variant::I2(static_cast<std::int16_t>(value)));
}

// Every value of `neutral`, then every value of `changes`.
inline void Configure(hostkit::Host& host, const Settings& neutral, const Settings& changes) {
    for (const auto& [name, value] : neutral) SetI2(host, name, value);
    for (const auto& [name, value] : changes) SetI2(host, name, value);
}

// ComputeVarAttrs on `var` with an emptied log. `handed_back`, when given, receives the
// object the component returned (for comparison only: its reference is released).
inline HRESULT TryAttrs(hostkit::Host& host, const plat::ComPtr<IDDDataModel>& model, const std::string& name,
                        const plat::ComPtr<hostkit::Variable>& var, IDDVariable** handed_back = nullptr) {
    IDDVariable* obj = var.Get();
    IDDVariable* result = nullptr;
    host.log().Clear();
    HRESULT hr = model->ComputeVarAttrs(host.kernel(), host.componentModel(), plat::Bstr(name).get(), &obj, &result);
    if (handed_back) *handed_back = result;
    if (result) result->Release();
    return hr;
}

// The attributes of `name` computed into a fresh variable, expected to succeed and to hand
// the same object back.
inline plat::ComPtr<hostkit::Variable> ComputeAttrs(hostkit::Host& host, const plat::ComPtr<IDDDataModel>& model,
                                                    const std::string& name) {
    auto var = host.NewVariable();
    IDDVariable* result = nullptr;
    EXPECT_EQ(TryAttrs(host, model, name, var, &result), S_OK) << name;
    EXPECT_EQ(result, var.Get()) << name;
    return var;
}

// ComputeVarValidity on `var`, the log as it stands.
inline HRESULT AskValidity(hostkit::Host& host, const plat::ComPtr<IDDDataModel>& model, const std::string& name,
                           const plat::ComPtr<hostkit::Variable>& var, VARIANT_BOOL* valid) {
    IDDVariable* obj = var.Get();
    return model->ComputeVarValidity(host.kernel(), host.componentModel(), plat::Bstr(name).get(), &obj, valid);
}

// ComputeVarValidity on `var` with an emptied log.
inline HRESULT TryValidity(hostkit::Host& host, const plat::ComPtr<IDDDataModel>& model, const std::string& name,
                           const plat::ComPtr<hostkit::Variable>& var, VARIANT_BOOL* valid) {
    host.log().Clear();
    return AskValidity(host, model, name, var, valid);
}

// The validity of `name` for a fresh variable that holds `held`, expected to succeed.
inline bool Validity(hostkit::Host& host, const plat::ComPtr<IDDDataModel>& model, const std::string& name,
                     bool held = true) {
    auto var = host.NewVariable();
    var->SetValidity(held);
    VARIANT_BOOL valid = VARIANT_FALSE;
    EXPECT_EQ(TryValidity(host, model, name, var, &valid), S_OK) << name;
    return valid == VARIANT_TRUE;
}

// The variables looked up through the kernel in these log lines, in order.
inline std::vector<std::string> Lookups(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    const std::string prefix = "Kernel.Variable(";
    for (const auto& line : lines) {
        if (line.rfind(prefix, 0) == 0) names.push_back(line.substr(prefix.size(), line.find(')') - prefix.size()));
    }
    return names;
}

// The lines that begin with one of the prefixes, in order.
inline std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines,
                                                  std::initializer_list<std::string_view> prefixes) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        for (auto p : prefixes) {
            if (std::string_view(line).substr(0, p.size()) == p) {
                out.push_back(line);
                break;
            }
        }
    }
    return out;
}

inline std::size_t Count(const std::vector<std::string>& lines, std::string_view line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

inline hostkit::VarType& TypeOf(const plat::ComPtr<hostkit::Variable>& var) {
    auto* type = hostkit::Impl<hostkit::VarType>(var->typeInfo());
    EXPECT_NE(type, nullptr);
    return *type;
}

inline std::vector<int32> Classes(const plat::ComPtr<hostkit::Variable>& var) {
    return hostkit::Impl<hostkit::ClassSet>(var->classes())->flags().InOrder();
}

inline std::vector<int32> EnumValues(const plat::ComPtr<hostkit::Variable>& var) {
    std::vector<int32> values;
    for (const auto& [value, item] : TypeOf(var).enums()) values.push_back(value);
    return values;
}

// The description of one enumeration value; "<none>" without one, "<missing>" without the value.
inline std::string Description(const plat::ComPtr<hostkit::Variable>& var, int32 value) {
    for (const auto& [v, item] : TypeOf(var).enums()) {
        if (v == value) return hostkit::Impl<hostkit::EnumValue>(item)->description().value_or("<none>");
    }
    return "<missing>";
}

// A data model and an in-memory host for each test: a host session over the linked
// component, with the call log on.
class ModelFixture : public ::testing::Test {
protected:
    ModelFixture()
        : session_(ddsession::Given(NewModel())),
          host_(session_.host()),
          model_(plat::ComPtr<IDDDataModel>::Share(session_.model())) {
        host_.log().Enable();
    }
    void SetUp() override { ASSERT_TRUE(model_); }

    void Set(const std::string& name, int value) { SetI2(host_, name, value); }

    // The variables looked up through the kernel since the log was last emptied, in order.
    std::vector<std::string> Lookups() const { return ddtest::Lookups(host_.log().lines()); }

    ddsession::HostSession session_;
    hostkit::Host& host_;
    plat::ComPtr<IDDDataModel> model_;
};

// A model fixture whose variables start from a neutral setting of the controlling values.
class VariableFixture : public ModelFixture {
protected:
    explicit VariableFixture(Settings neutral) : neutral_(std::move(neutral)) {}

    // The neutral setting with the given values changed.
    void Configure(const Settings& changes) { ddtest::Configure(host_, neutral_, changes); }

    HRESULT TryAttrs(const std::string& name, const plat::ComPtr<hostkit::Variable>& var) {
        return ddtest::TryAttrs(host_, model_, name, var);
    }
    plat::ComPtr<hostkit::Variable> Attrs(const std::string& name) { return ComputeAttrs(host_, model_, name); }

    HRESULT TryValidity(const std::string& name, const plat::ComPtr<hostkit::Variable>& var, VARIANT_BOOL* valid) {
        return ddtest::TryValidity(host_, model_, name, var, valid);
    }
    bool Validity(const std::string& name, bool held = true) { return ddtest::Validity(host_, model_, name, held); }

private:
    Settings neutral_;
};

}  // namespace ddtest
