// The JSON form of the dump: every registered item computed under the current values.
#include <fmt/core.h>

#include "platform/bstr.h"
#include "tools/ddhost/dump_layout.h"
#include "tools/ddhost/dump_session.h"

namespace ddhost {

using hostkit::Impl;
using json = nlohmann::ordered_json;
using plat::Bstr;
using plat::ComPtr;

namespace {

// ---- pieces ----

// An item's object, its name first.
json Named(const std::string& name, std::size_t members) {
    json out = JsonObject(members);
    out["name"] = name;
    return out;
}

json RefJson(IDDItemRef* ref) {
    auto name = hostkit::RefName(ref);
    auto kind = hostkit::RefKind(ref);
    if (!name || !kind) return nullptr;
    json out = JsonObject(2);
    out["name"] = std::move(*name);
    out["kind"] = *kind;
    return out;
}

template <class Slot>
void PutRef(json& out, const char* key, const Slot& slot) {
    if (slot) out[key] = RefJson(slot->Get());
}

template <class T>
void PutOpt(json& out, const char* key, const std::optional<T>& value) {
    if (value) out[key] = *value;
}

void PutVariant(json& out, const char* key, const std::optional<plat::Variant>& value) {
    if (value) out[key] = VariantJson(*value);
}

// A list of the host kit as JSON, one object per entry that `fill` writes for the
// entries of the host kit; null when the list is not one of the host kit's (Nothing).
template <class List, class Entry, class I, class F>
json ListJson(I* list, F&& fill) {
    auto* own = Impl<List>(list);
    if (!own) return nullptr;
    json out = json::array();
    for (const auto& entry : own->items()) {
        json e = JsonObject(8);
        if (auto* item = Impl<Entry>(entry)) fill(e, *item);
        out.push_back(std::move(e));
    }
    return out;
}

// A list that the component sets on its owner: absent when never set.
template <class List, class Entry, class I, class F>
void PutList(json& out, const char* key, const std::optional<ComPtr<I>>& slot, F&& fill) {
    if (slot) out[key] = ListJson<List, Entry>(slot->Get(), std::forward<F>(fill));
}

json RefListJson(IDDRefList* list) {
    auto* own = Impl<hostkit::RefList>(list);
    if (!own) return nullptr;
    json out = json::array();
    for (const auto& ref : own->items()) out.push_back(RefJson(ref.Get()));
    return out;
}

json ActionListJson(IDDActionList* list) {
    if (!list) return nullptr;
    json out = json::array();
    auto* own = Impl<hostkit::ActionList>(list);
    if (!own) return out;
    for (const auto& ref : own->items()) {
        auto name = hostkit::RefName(ref.Get());
        out.push_back(name ? json(*name) : json(nullptr));
    }
    return out;
}

void PutOutcome(json& out, const Outcome& outcome) {
    if (!outcome.diagnostics.empty()) out["diagnostics"] = outcome.diagnostics;
    if (outcome.failure) {
        json error = JsonObject(2);
        error["code"] = FormatCode(outcome.failure->code);
        error["description"] = outcome.failure->description;
        out["error"] = std::move(error);
    }
}

// ---- variables ----

json EnumJson(int32 key, IDDEnumValue* item) {
    json e = JsonObject(3);
    auto* own = Impl<hostkit::EnumValue>(item);
    e["value"] = own && own->value() ? *own->value() : key;
    if (own) {
        PutOpt(e, "description", own->description());
        PutOpt(e, "help", own->help());
    }
    return e;
}

json BitJson(int32 key, IDDBitEnumValue* item) {
    json b = JsonObject(8);
    auto* own = Impl<hostkit::BitEnumValue>(item);
    b["value"] = own && own->value() ? *own->value() : key;
    if (!own) return b;
    PutOpt(b, "description", own->description());
    PutOpt(b, "help", own->help());
    if (own->action()) {
        auto name = hostkit::RefName(own->action()->Get());
        b["action"] = name ? json(*name) : json(nullptr);
    }
    if (own->functionalClasses()) {
        auto* set = Impl<hostkit::ClassSet>(own->functionalClasses()->Get());
        b["functionalClasses"] = set ? json(set->flags().Ascending()) : json(nullptr);
    }
    if (own->statusClasses()) {
        auto* set = Impl<hostkit::StatusClassSet>(own->statusClasses()->Get());
        if (!set) {
            b["statusClasses"] = nullptr;
        } else {
            b["statusClasses"] = set->flags().InOrder();
            PutList<hostkit::OutputClassList, hostkit::OutputClass>(
                b, "outputClasses", set->outputClasses(), [](json& o, const hostkit::OutputClass& c) {
                    PutOpt(o, "kind", c.kind());
                    PutOpt(o, "manual", c.flags().flag(0));
                    PutOpt(o, "bad", c.flags().flag(1));
                });
        }
    }
    return b;
}

json TypeJson(IDDVarType* type) {
    auto* t = Impl<hostkit::VarType>(type);
    if (!t) return nullptr;
    json out = JsonObject(16);
    PutOpt(out, "code", t->typeCode());
    PutOpt(out, "size", t->size());
    PutVariant(out, "scalingFactor", t->scalingFactor());
    PutOpt(out, "displayFormat", t->displayFormat());
    PutOpt(out, "editFormat", t->editFormat());
    PutOpt(out, "arithmeticOption", t->arithmeticOption());
    if (auto it = t->minValues().find(0); it != t->minValues().end()) out["min"] = VariantJson(it->second);
    if (auto it = t->maxValues().find(0); it != t->maxValues().end()) out["max"] = VariantJson(it->second);
    PutOpt(out, "maxEnumValue", t->maxEnumValue());
    PutOpt(out, "maxBitMask", t->maxBitMask());
    if (!t->enums().empty()) {
        json enums = json::array();
        for (const auto& [key, item] : t->enums()) enums.push_back(EnumJson(key, item.Get()));
        out["enums"] = std::move(enums);
    }
    if (!t->bits().empty()) {
        json bits = json::array();
        for (const auto& [key, item] : t->bits()) bits.push_back(BitJson(key, item.Get()));
        out["bits"] = std::move(bits);
    }
    if (t->indexedArray()) {
        IDDItemArray* array = t->indexedArray()->Get();
        auto* own = Impl<hostkit::ItemArray>(array);
        auto name = own ? own->name() : std::nullopt;
        out["indexedArray"] = name ? json(*name) : json(nullptr);
    }
    if (t->indexList()) {
        auto* list = Impl<hostkit::IndexList>(t->indexList()->Get());
        out["indexList"] = list ? json(list->values()) : json(nullptr);
    }
    return out;
}

json VariableAttributes(IDDVariable* var) {
    json a = JsonObject(10);
    auto* v = Impl<hostkit::Variable>(var);
    if (!v) return a;
    PutOpt(a, "validity", v->validityWritten());
    if (auto* classes = Impl<hostkit::ClassSet>(v->classes()); classes && classes->flags().touched()) {
        a["classes"] = classes->flags().Ascending();
    }
    if (v->handling().touched()) {
        json h = JsonObject(2);
        PutOpt(h, "read", v->handling().flag(1));
        PutOpt(h, "write", v->handling().flag(0));
        a["handling"] = std::move(h);
    }
    PutOpt(a, "label", v->label());
    PutOpt(a, "help", v->help());
    PutOpt(a, "constantUnit", v->constantUnit());
    auto* type = Impl<hostkit::VarType>(v->typeInfo());
    if (v->typeReplaced() || (type && type->touched())) a["type"] = TypeJson(v->typeInfo());
    json actions = JsonObject(4);
    const std::pair<const char*, const std::optional<ComPtr<IDDActionList>>*> lists[] = {
        {"preEdit", &v->preEditActions()},
        {"postEdit", &v->postEditActions()},
        {"postRead", &v->postReadActions()},
        {"postWrite", &v->postWriteActions()},
    };
    for (const auto& [key, slot] : lists) {
        if (*slot) actions[key] = ActionListJson((*slot)->Get());
    }
    if (!actions.empty()) a["actions"] = std::move(actions);
    return a;
}

// ---- commands ----

json DataItemsJson(IDDDataItemList* list) {
    return ListJson<hostkit::DataItemList, hostkit::DataItem>(list, [](json& item, const hostkit::DataItem& d) {
        PutOpt(item, "type", d.itemType());
        PutRef(item, "ref", d.reference());
        PutOpt(item, "mask", d.mask());
        PutOpt(item, "info", d.isInfo());
        PutOpt(item, "index", d.isIndex());
        PutVariant(item, "constant", d.constant());
    });
}

json CommandJson(const std::string& name, IDDCommand* command, const Outcome& outcome) {
    json c = Named(name, 8);
    if (auto* cmd = Impl<hostkit::Command>(command)) {
        PutOpt(c, "number", cmd->number());
        PutOpt(c, "operation", cmd->operation());
        json transactions = ListJson<hostkit::TransactionList, hostkit::Transaction>(
            cmd->transactions(), [](json& tj, const hostkit::Transaction& t) {
                PutOpt(tj, "number", t.number());
                if (t.request()) tj["request"] = DataItemsJson(t.request()->Get());
                if (t.reply()) tj["reply"] = DataItemsJson(t.reply()->Get());
            });
        c["transactions"] = transactions.is_null() ? json::array() : std::move(transactions);
        PutList<hostkit::ResponseCodeList, hostkit::ResponseCode>(
            c, "responseCodes", cmd->responseCodes(), [](json& rj, const hostkit::ResponseCode& r) {
                PutOpt(rj, "value", r.value());
                PutOpt(rj, "type", r.type());
                PutOpt(rj, "description", r.description());
                PutOpt(rj, "help", r.help());
            });
    }
    PutOutcome(c, outcome);
    return c;
}

// ---- menus, methods, relations, arrays, collections ----

json MenuJson(const std::string& name, IDDMenu* menu, const Outcome& outcome) {
    json m = Named(name, 5);
    if (auto* own = Impl<hostkit::Menu>(menu)) {
        PutOpt(m, "label", own->label());
        PutList<hostkit::MenuItemList, hostkit::MenuItem>(m, "items", own->items(),
                                                          [](json& ej, const hostkit::MenuItem& e) {
                                                              PutRef(ej, "ref", e.reference());
                                                              ej["qualifiers"] = e.qualifiers().InOrder();
                                                          });
    }
    PutOutcome(m, outcome);
    return m;
}

json ArrayJson(const std::string& name, IDDItemArray* array, const Outcome& outcome) {
    json a = Named(name, 5);
    if (auto* own = Impl<hostkit::ItemArray>(array)) {
        PutOpt(a, "description", own->description());
        PutList<hostkit::ElementList, hostkit::Element>(a, "elements", own->elements(),
                                                        [](json& ej, const hostkit::Element& e) {
                                                            PutOpt(ej, "index", e.index());
                                                            PutRef(ej, "ref", e.reference());
                                                            PutOpt(ej, "description", e.description());
                                                            PutOpt(ej, "help", e.help());
                                                        });
    }
    PutOutcome(a, outcome);
    return a;
}

json CollectionJson(const std::string& name, IDDCollection* collection, const Outcome& outcome) {
    json c = Named(name, 5);
    if (auto* own = Impl<hostkit::Collection>(collection)) {
        PutOpt(c, "label", own->label());
        PutList<hostkit::MemberList, hostkit::Member>(c, "members", own->members(),
                                                      [](json& mj, const hostkit::Member& m) {
                                                          PutOpt(mj, "name", m.name());
                                                          PutRef(mj, "ref", m.reference());
                                                          PutOpt(mj, "description", m.description());
                                                          PutOpt(mj, "help", m.help());
                                                      });
    }
    PutOutcome(c, outcome);
    return c;
}

// Builds the JSON arrays of the items as the walk hands them on.
class JsonReader final : public DumpReader {
public:
    explicit JsonReader(hostkit::Host& host) : host_(host) {}

    void ItemArray(const std::string& name, IDDItemArray* object, const Outcome& outcome) override {
        arrays.push_back(ArrayJson(name, object, outcome));
    }
    void Collection(const std::string& name, IDDCollection* object, const Outcome& outcome) override {
        collections.push_back(CollectionJson(name, object, outcome));
    }
    void Variable(const std::string& name, IDDVariable* object, std::optional<bool> valid,
                  const Outcome& outcome) override {
        json v = Named(name, 5);
        if (valid) v["valid"] = *valid;
        v["attributes"] = VariableAttributes(object);
        PutOutcome(v, outcome);
        variables.push_back(std::move(v));
    }
    void Command(const std::string& name, IDDCommand* object, const Outcome& outcome) override {
        commands.push_back(CommandJson(name, object, outcome));
        commands.back()["layout"] = LayoutJson(object, hostkit::PublishedTypes(host_));
    }
    void Menu(const std::string& name, IDDMenu* object, const Outcome& outcome) override {
        menus.push_back(MenuJson(name, object, outcome));
    }
    void Method(const std::string& name, IDDMethod* object, std::optional<bool> valid,
                const Outcome& outcome) override {
        json m = Named(name, 7);
        if (valid) m["valid"] = *valid;
        if (auto* own = Impl<hostkit::Method>(object)) {
            PutOpt(m, "label", own->label());
            PutOpt(m, "help", own->help());
            if (auto* classes = Impl<hostkit::MethodClassSet>(own->classes()); classes && classes->flags().touched()) {
                m["classes"] = classes->flags().Ascending();
            }
        }
        PutOutcome(m, outcome);
        methods.push_back(std::move(m));
    }
    void RefreshRelation(const std::string& name, IDDRefreshRelation* object, const Outcome& outcome) override {
        json r = Named(name, 5);
        if (auto* own = Impl<hostkit::RefreshRelation>(object)) {
            if (own->updateItems()) r["update"] = RefListJson(own->updateItems()->Get());
            if (own->watchItems()) r["watch"] = RefListJson(own->watchItems()->Get());
        }
        PutOutcome(r, outcome);
        refresh.push_back(std::move(r));
    }
    void UnitRelation(const std::string& name, IDDUnitRelation* object, const Outcome& outcome) override {
        json u = Named(name, 5);
        if (auto* own = Impl<hostkit::UnitRelation>(object)) {
            PutRef(u, "unitVariable", own->unitVariable());
            if (own->variables()) u["variables"] = RefListJson(own->variables()->Get());
        }
        PutOutcome(u, outcome);
        units.push_back(std::move(u));
    }

    json arrays = json::array(), collections = json::array(), variables = json::array(), commands = json::array(),
         menus = json::array(), methods = json::array(), refresh = json::array(), units = json::array();

private:
    hostkit::Host& host_;
};

}  // namespace

json BuildDump(HostSession& s) {
    hostkit::Host& host = s.host();
    json dump = JsonObject(16);
    dump["format"] = "ddhost-dump/1";

    json values = JsonObject(host.values().size());
    for (const auto& [name, value] : host.values()) values[name] = VariantJson(value);
    dump["values"] = std::move(values);
    dump["identity"] = Identity();

    json commandList = json::array();
    for (const auto& ref : host.commandListImpl().items()) commandList.push_back(RefJson(ref.Get()));
    dump["commandList"] = std::move(commandList);
    json relationList = json::array();
    for (const auto& ref : host.relationListImpl().items()) relationList.push_back(RefJson(ref.Get()));
    dump["relationList"] = std::move(relationList);

    JsonReader reader(host);
    s.WalkItems(reader);
    dump["variables"] = std::move(reader.variables);
    dump["commands"] = std::move(reader.commands);
    dump["menus"] = std::move(reader.menus);
    dump["methods"] = std::move(reader.methods);
    dump["refreshRelations"] = std::move(reader.refresh);
    dump["unitRelations"] = std::move(reader.units);
    dump["itemArrays"] = std::move(reader.arrays);
    dump["collections"] = std::move(reader.collections);
    return dump;
}

}  // namespace ddhost
