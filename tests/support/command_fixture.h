// Shared scaffolding of the command tests: a data model and a host kit whose kernel finds
// the item arrays and collections as the component computes them, and the calls that
// compute one command into a fresh host object, with readers of what it holds.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "hostkit/host.h"
#include "tests/support/variable_fixture.h"

namespace ddtest {

// The items of a data-item list as one text: "254" for a constant, "-" for an empty
// reference, else the variable's name with "&F8" for a mask, "+info", "+index".
inline std::string ItemsText(IDDDataItemList* list) {
    std::string out;
    auto* items = hostkit::Impl<hostkit::DataItemList>(list);
    if (!items) return "<no list>";
    for (const auto& entry : items->items()) {
        auto* d = hostkit::Impl<hostkit::DataItem>(entry);
        std::string text;
        if (d->itemType() == 0) {
            text = d->constant() ? d->constant()->repr() : "?";
        } else {
            text = d->reference() && *d->reference() ? hostkit::RefName(d->reference()->Get()).value_or("?") : "-";
            if (d->mask().value_or(0) != 0) {
                std::ostringstream m;
                m << "&" << std::hex << std::uppercase << *d->mask();
                text += m.str();
            }
            if (d->isInfo().value_or(false)) text += "+info";
            if (d->isIndex().value_or(false)) text += "+index";
        }
        out += (out.empty() ? "" : " ") + text;
    }
    return out;
}

class CommandFixture : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        Set("volume_measurement", 0);
        Set("density_calculation", 0);
        Set("test_point_select", 0);
        Set("variable_array_index", 0);
        PublishLookupItems();
        host_.log().Clear();
    }

    // Every item array and collection as the component computes them now, where the
    // kernel finds them (registered once).
    void PublishLookupItems() {
        if (host_.catalogEntries(kKindItemArray).empty()) {
            ASSERT_EQ(session_.RunPass(&IDDDataModel::InitArrays), S_OK);
            ASSERT_EQ(session_.RunPass(&IDDDataModel::InitCollections), S_OK);
        }
        session_.PublishLookups(ddsession::OnDemand::Off);
    }

    // Every variable registered, then computed in registration order where the kernel
    // finds it (as a dump does: the code tables come first, and the variables that copy
    // their texts find them computed).
    void PublishVariables() {
        ASSERT_EQ(session_.RunPass(&IDDDataModel::InitVariables), S_OK);
        session_.PublishVariables();
        host_.log().Clear();
    }

    // ComputeCmdAttrs on `cmd` with an emptied log and no diagnostics.
    HRESULT TryCommand(const std::string& name, const plat::ComPtr<hostkit::Command>& cmd, IDDCommand** handed_back = nullptr) {
        IDDCommand* obj = cmd.Get();
        IDDCommand* result = nullptr;
        host_.log().Clear();
        host_.ClearDiagnostics();
        const HRESULT hr = model_->ComputeCmdAttrs(host_.kernel(), host_.componentModel(), plat::Bstr(name).get(), &obj, &result);
        if (handed_back) *handed_back = result;
        if (result) result->Release();
        return hr;
    }

    plat::ComPtr<hostkit::Command> Command(const std::string& name) {
        auto cmd = host_.NewCommand();
        IDDCommand* result = nullptr;
        EXPECT_EQ(TryCommand(name, cmd, &result), S_OK) << name;
        EXPECT_EQ(result, cmd.Get()) << name;
        return cmd;
    }

    static hostkit::Transaction* OnlyTransaction(const plat::ComPtr<hostkit::Command>& cmd) {
        auto* list = hostkit::Impl<hostkit::TransactionList>(cmd->transactions());
        EXPECT_EQ(list->items().size(), 1u);
        return list->items().empty() ? nullptr : hostkit::Impl<hostkit::Transaction>(list->items().front());
    }
    static std::string Request(const plat::ComPtr<hostkit::Command>& cmd) {
        auto* t = OnlyTransaction(cmd);
        return t && t->request() ? ItemsText(t->request()->Get()) : "<none>";
    }
    static std::string Reply(const plat::ComPtr<hostkit::Command>& cmd) {
        auto* t = OnlyTransaction(cmd);
        return t && t->reply() ? ItemsText(t->reply()->Get()) : "<none>";
    }
    static std::vector<hostkit::ResponseCode*> Codes(const plat::ComPtr<hostkit::Command>& cmd) {
        std::vector<hostkit::ResponseCode*> out;
        if (!cmd->responseCodes()) return out;
        for (const auto& c : hostkit::Impl<hostkit::ResponseCodeList>(cmd->responseCodes()->Get())->items()) {
            out.push_back(hostkit::Impl<hostkit::ResponseCode>(c));
        }
        return out;
    }
    // "value:type ..." of the command's response codes, in list order.
    static std::string CodesText(const plat::ComPtr<hostkit::Command>& cmd) {
        std::string out;
        for (auto* c : Codes(cmd)) {
            out += (out.empty() ? "" : " ") + std::to_string(c->value().value_or(-1)) + ":" +
                   std::to_string(c->type().value_or(-1));
        }
        return out;
    }
};

}  // namespace ddtest
