// The JSON form of the dump: every registered item computed under the current values,
// written value by value while the walk goes (tools/views/json_out.h): straight to the
// output for `dump --json`, into a document for the text form.
#include <memory>

#include "platform/bstr.h"
#include "tools/ddhost/dump.h"
#include "tools/ddhost/dump_layout.h"
#include "tools/ddhost/session_values.h"

namespace ddhost {

using hostkit::Impl;
using plat::ComPtr;

namespace {

// ---- pieces ----

// An item's object, opened, its name first.
void BeginNamed(JsonOut& out, const std::string& name) {
    // Leaves the object open after the name. The caller writes the other members into it and must
    // close it with End.
    out.BeginObject();
    out.Member("name", name);
}

// Writes a reference as {"name", "kind"}, or null when either is missing. A reference of the host
// kit is read directly; any other goes through hostkit::RefName and RefKind. Both paths give the
// same shape.
void Ref(JsonOut& out, IDDItemRef* ref) {
    if (auto* own = Impl<hostkit::ItemRef>(ref)) {  // the host kit's own: read in place
        if (!own->name() || !own->kind()) {
            out.Null();
            return;
        }
        out.BeginObject();
        out.Member("name", *own->name());
        out.Member("kind", *own->kind());
        out.End();
        return;
    }
    // This path is for a reference the host kit did not make. It gets the same null rule as the
    // direct read above.
    auto name = hostkit::RefName(ref);
    auto kind = hostkit::RefKind(ref);
    if (!name || !kind) {
        out.Null();
        return;
    }
    out.BeginObject();
    out.Member("name", *name);
    out.Member("kind", *kind);
    out.End();
}

// The name of a reference as a JSON string, null when it has none.
void RefNameValue(JsonOut& out, IDDItemRef* ref) {
    // Uses the same two paths as Ref but writes only the name, as a bare string. This makes an
    // action list a list of names, not objects.
    if (auto* own = Impl<hostkit::ItemRef>(ref)) {
        if (own->name()) out.String(*own->name());
        else out.Null();
        return;
    }
    auto name = hostkit::RefName(ref);
    if (name) out.String(*name);
    else out.Null();
}

// Slot holds a pointer with Get(). When the slot is empty, nothing is written, not even the key.
// An absent key therefore means the component never set the reference. A null value means it set
// one that has no name or kind.
template <class Slot>
void PutRef(JsonOut& out, const char* key, const Slot& slot) {
    if (!slot) return;
    out.Key(key);
    Ref(out, slot->Get());
}

// Follows the same rule as PutRef: no value means no key, so the reader can tell a missing
// attribute from a written one.
void PutVariant(JsonOut& out, const char* key, const std::optional<plat::Variant>& value) {
    if (!value) return;
    out.Key(key);
    out.Variant(*value);
}

// A list of the host kit, one object per entry that `fill` writes for the entries of
// the host kit; null when the list is not one of the host kit's (Nothing).
template <class ListImpl, class Entry, class I, class F>
void List(JsonOut& out, I* list, F&& fill) {
    // A list the host kit did not make gives null rather than an empty array. This keeps
    // "unreadable" apart from "empty".
    auto* own = Impl<ListImpl>(list);
    if (!own) {
        out.Null();
        return;
    }
    out.BeginArray();
    for (const auto& entry : own->items()) {
        out.BeginObject();
        // An entry of a foreign type still gives an empty object. The array then keeps one element
        // per entry, in the list's order.
        if (auto* item = Impl<Entry>(entry)) fill(out, *item);
        out.End();
    }
    out.End();
}

// A list that the component sets on its owner: absent when never set.
template <class ListImpl, class Entry, class I, class F>
void PutList(JsonOut& out, const char* key, const std::optional<ComPtr<I>>& slot, F&& fill) {
    // There are three outcomes. An empty slot gives no key, a foreign list gives null, and a host
    // kit list gives an array.
    if (!slot) return;
    out.Key(key);
    List<ListImpl, Entry>(out, slot->Get(), std::forward<F>(fill));
}

// Gives null for a foreign list. Each entry goes through Ref, so single entries can still be null
// inside the array.
void RefList(JsonOut& out, IDDRefList* list) {
    auto* own = Impl<hostkit::RefList>(list);
    if (!own) {
        out.Null();
        return;
    }
    out.BeginArray();
    for (const auto& ref : own->items()) Ref(out, ref.Get());
    out.End();
}

// Unlike List, only a null pointer gives null. A non-null list of another type gives an empty
// array. Entries are bare names from RefNameValue.
void ActionList(JsonOut& out, IDDActionList* list) {
    if (!list) {
        out.Null();
        return;
    }
    out.BeginArray();
    if (auto* own = Impl<hostkit::ActionList>(list)) {
        for (const auto& ref : own->items()) RefNameValue(out, ref.Get());
    }
    out.End();
}

// Writes into the object that is still open, so it must come before that object's End.
// "diagnostics" appears only when there are some, and "error" only on failure.
void PutOutcome(JsonOut& out, const Outcome& outcome) {
    if (!outcome.diagnostics.empty()) out.Member("diagnostics", outcome.diagnostics);
    if (outcome.failure) {
        out.Key("error");
        out.BeginObject();
        out.Member("code", FormatCode(outcome.failure->code));
        out.Member("description", outcome.failure->description);
        out.End();
    }
}

// ---- variables ----

void Enum(JsonOut& out, int32 key, IDDEnumValue* item) {
    // The value falls back to the map key when the object is foreign or has no value set. For
    // example, key 3 with no value is written as 3.
    out.BeginObject();
    auto* own = Impl<hostkit::EnumValue>(item);
    out.Member("value", own && own->value() ? *own->value() : key);
    if (own) {
        out.Optional("description", own->description());
        out.Optional("help", own->help());
    }
    out.End();
}

// Uses the same key fallback as Enum. A foreign object gives {"value": key} and nothing else.
void Bit(JsonOut& out, int32 key, IDDBitEnumValue* item) {
    out.BeginObject();
    auto* own = Impl<hostkit::BitEnumValue>(item);
    out.Member("value", own && own->value() ? *own->value() : key);
    if (!own) {
        out.End();
        return;
    }
    out.Optional("description", own->description());
    out.Optional("help", own->help());
    if (own->action()) {
        out.Key("action");
        RefNameValue(out, own->action()->Get());
    }
    if (own->functionalClasses()) {
        auto* set = Impl<hostkit::ClassSet>(own->functionalClasses()->Get());
        out.Key("functionalClasses");
        // The flags are written in ascending order. A class set of the wrong type is written as
        // null, and the key stays present.
        if (set) out.Value(set->flags().Ascending());
        else out.Null();
    }
    if (own->statusClasses()) {
        auto* set = Impl<hostkit::StatusClassSet>(own->statusClasses()->Get());
        // A status set of the wrong type gives null. "outputClasses" can only follow a readable
        // status set.
        if (!set) {
            out.Member("statusClasses", nullptr);
        } else {
            out.Member("statusClasses", set->flags().InOrder());
            PutList<hostkit::OutputClassList, hostkit::OutputClass>(
                out, "outputClasses", set->outputClasses(), [](JsonOut& o, const hostkit::OutputClass& c) {
                    o.Optional("kind", c.kind());
                    // Bit 0 of the class flags is written as "manual" and bit 1 as "bad".
                    o.Optional("manual", c.flags().flag(0));
                    o.Optional("bad", c.flags().flag(1));
                });
        }
    }
    out.End();
}

void Type(JsonOut& out, IDDVarType* type) {
    // Null for a type the host kit did not make. Callers write the key first, so the key always
    // has a value.
    auto* t = Impl<hostkit::VarType>(type);
    if (!t) {
        out.Null();
        return;
    }
    out.BeginObject();
    out.Optional("code", t->typeCode());
    out.Optional("size", t->size());
    PutVariant(out, "scalingFactor", t->scalingFactor());
    out.Optional("displayFormat", t->displayFormat());
    out.Optional("editFormat", t->editFormat());
    out.Optional("arithmeticOption", t->arithmeticOption());
    // Only the range at key 0 of the min and max maps is dumped. Entries at other keys do not
    // appear in the output.
    if (auto it = t->minValues().find(0); it != t->minValues().end()) {
        out.Key("min");
        out.Variant(it->second);
    }
    if (auto it = t->maxValues().find(0); it != t->maxValues().end()) {
        out.Key("max");
        out.Variant(it->second);
    }
    out.Optional("maxEnumValue", t->maxEnumValue());
    out.Optional("maxBitMask", t->maxBitMask());
    // "enums" and "bits" are left out when empty. Entries follow the order of the maps' keys.
    if (!t->enums().empty()) {
        out.Key("enums");
        out.BeginArray();
        for (const auto& [key, item] : t->enums()) Enum(out, key, item.Get());
        out.End();
    }
    if (!t->bits().empty()) {
        out.Key("bits");
        out.BeginArray();
        for (const auto& [key, item] : t->bits()) Bit(out, key, item.Get());
        out.End();
    }
    if (t->indexedArray()) {
        IDDItemArray* array = t->indexedArray()->Get();
        auto* own = Impl<hostkit::ItemArray>(array);
        // The name of the indexed array, or null when the array is foreign or unnamed.
        auto name = own ? own->name() : std::nullopt;
        out.Key("indexedArray");
        if (name) out.String(*name);
        else out.Null();
    }
    if (t->indexList()) {
        auto* list = Impl<hostkit::IndexList>(t->indexList()->Get());
        out.Key("indexList");
        if (list) out.Value(list->values());
        else out.Null();
    }
    out.End();
}

// Always writes an object, even when the variable is foreign; then the object is empty. Each
// attribute appears only when the component wrote it, so untouched defaults stay out of the dump.
void VariableAttributes(JsonOut& out, IDDVariable* var) {
    out.BeginObject();
    auto* v = Impl<hostkit::Variable>(var);
    if (!v) {
        out.End();
        return;
    }
    out.Optional("validity", v->validityWritten());
    // "classes" appears only when the flags were touched. A foreign class set leaves the key out
    // entirely, without writing null.
    if (auto* classes = Impl<hostkit::ClassSet>(v->classes()); classes && classes->flags().touched()) {
        out.Member("classes", classes->flags().Ascending());
    }
    if (v->handling().touched()) {
        out.Key("handling");
        out.BeginObject();
        // Bit 1 of the handling flags is read and bit 0 is write. This is the reverse of their
        // order in the output.
        out.Optional("read", v->handling().flag(1));
        out.Optional("write", v->handling().flag(0));
        out.End();
    }
    out.Optional("label", v->label());
    out.Optional("help", v->help());
    out.Optional("constantUnit", v->constantUnit());
    auto* type = Impl<hostkit::VarType>(v->typeInfo());
    // The type is written when it was replaced or touched. Type() writes null if the replacement
    // is not a host kit type.
    if (v->typeReplaced() || (type && type->touched())) {
        out.Key("type");
        Type(out, v->typeInfo());
    }
    // Points into the variable's own slots. The table is valid only while v is alive, which covers
    // this call.
    const std::pair<const char*, const std::optional<ComPtr<IDDActionList>>*> lists[] = {
        {"preEdit", &v->preEditActions()},
        {"postEdit", &v->postEditActions()},
        {"postRead", &v->postReadActions()},
        {"postWrite", &v->postWriteActions()},
    };
    // The "actions" object is written only when at least one of the four slots is set. Inside it,
    // only the set slots get a key.
    bool anyActions = false;
    for (const auto& entry : lists) anyActions = anyActions || entry.second->has_value();
    if (anyActions) {
        out.Key("actions");
        out.BeginObject();
        for (const auto& [key, slot] : lists) {
            if (!*slot) continue;
            out.Key(key);
            ActionList(out, (*slot)->Get());
        }
        out.End();
    }
    out.End();
}

// ---- commands ----

void DataItems(JsonOut& out, IDDDataItemList* list) {
    // Each data item gives only the attributes that were set. "ref" and "constant" follow the
    // absent-key rule of PutRef and PutVariant.
    List<hostkit::DataItemList, hostkit::DataItem>(out, list, [](JsonOut& item, const hostkit::DataItem& d) {
        item.Optional("type", d.itemType());
        PutRef(item, "ref", d.reference());
        item.Optional("mask", d.mask());
        item.Optional("info", d.isInfo());
        item.Optional("index", d.isIndex());
        PutVariant(item, "constant", d.constant());
    });
}

// ---- readers ----

void MenuBody(JsonOut& out, IDDMenu* menu) {
    // Writes nothing for a foreign menu, so its object holds only the name and the outcome.
    auto* own = Impl<hostkit::Menu>(menu);
    if (!own) return;
    out.Optional("label", own->label());
    PutList<hostkit::MenuItemList, hostkit::MenuItem>(out, "items", own->items(),
                                                      [](JsonOut& e, const hostkit::MenuItem& item) {
                                                          PutRef(e, "ref", item.reference());
                                                          // "qualifiers" is written for every menu item, even
                                                          // when no qualifier is set.
                                                          e.Member("qualifiers", item.qualifiers().InOrder());
                                                      });
}

void CommandBody(JsonOut& out, IDDCommand* command) {
    auto* cmd = Impl<hostkit::Command>(command);
    if (!cmd) return;
    out.Optional("number", cmd->number());
    out.Optional("operation", cmd->operation());
    // "transactions" is always present. A foreign or missing list gives an empty array here, where
    // List would write null.
    out.Key("transactions");
    if (!Impl<hostkit::TransactionList>(cmd->transactions())) {
        out.BeginArray();
        out.End();
    } else {
        List<hostkit::TransactionList, hostkit::Transaction>(
            out, cmd->transactions(), [](JsonOut& tj, const hostkit::Transaction& t) {
                tj.Optional("number", t.number());
                if (t.request()) {
                    tj.Key("request");
                    DataItems(tj, t.request()->Get());
                }
                if (t.reply()) {
                    tj.Key("reply");
                    DataItems(tj, t.reply()->Get());
                }
            });
    }
    PutList<hostkit::ResponseCodeList, hostkit::ResponseCode>(
        out, "responseCodes", cmd->responseCodes(), [](JsonOut& rj, const hostkit::ResponseCode& r) {
            rj.Optional("value", r.value());
            rj.Optional("type", r.type());
            rj.Optional("description", r.description());
            rj.Optional("help", r.help());
        });
}

// Writes the items as the walk hands them on. The document lists item arrays and
// collections last although the walk computes them first: they are written aside and
// placed at the end (Finish).
class JsonReader final : public DumpReader {
public:
    // arrays_ and collections_ are aside buffers from out.Aside(). Each is opened as an array
    // here. Finish closes both and places them, so Finish must run once after the walk and before
    // the caller closes the dump object.
    JsonReader(hostkit::Host& host, JsonOut& out)
        : host_(host), out_(out), arrays_(out.Aside()), collections_(out.Aside()) {
        arrays_->BeginArray();
        collections_->BeginArray();
    }

    void ItemArray(const std::string& name, IDDItemArray* object, const Outcome& outcome) override {
        // Item arrays go to their buffer, not to out_, so they never call Section. They keep the
        // order in which the walk hands them.
        JsonOut& out = *arrays_;
        BeginNamed(out, name);
        if (auto* own = Impl<hostkit::ItemArray>(object)) {
            out.Optional("description", own->description());
            PutList<hostkit::ElementList, hostkit::Element>(out, "elements", own->elements(),
                                                            [](JsonOut& ej, const hostkit::Element& e) {
                                                                ej.Optional("index", e.index());
                                                                PutRef(ej, "ref", e.reference());
                                                                ej.Optional("description", e.description());
                                                                ej.Optional("help", e.help());
                                                            });
        }
        PutOutcome(out, outcome);
        out.End();
    }
    void Collection(const std::string& name, IDDCollection* object, const Outcome& outcome) override {
        JsonOut& out = *collections_;
        BeginNamed(out, name);
        if (auto* own = Impl<hostkit::Collection>(object)) {
            out.Optional("label", own->label());
            PutList<hostkit::MemberList, hostkit::Member>(out, "members", own->members(),
                                                          [](JsonOut& mj, const hostkit::Member& m) {
                                                              mj.Optional("name", m.name());
                                                              PutRef(mj, "ref", m.reference());
                                                              mj.Optional("description", m.description());
                                                              mj.Optional("help", m.help());
                                                          });
        }
        PutOutcome(out, outcome);
        out.End();
    }
    void Variable(const std::string& name, IDDVariable* object, std::optional<bool> valid,
                  const Outcome& outcome) override {
        // Section must run before BeginNamed so that the item lands inside the "variables" array.
        Section(kVariables);
        BeginNamed(out_, name);
        out_.Optional("valid", valid);
        out_.Key("attributes");
        VariableAttributes(out_, object);
        PutOutcome(out_, outcome);
        out_.End();
    }
    void Command(const std::string& name, IDDCommand* object, const Outcome& outcome) override {
        Section(kCommands);
        BeginNamed(out_, name);
        CommandBody(out_, object);
        PutOutcome(out_, outcome);
        out_.Key("layout");
        // The layout uses the types that the host has published. It follows the outcome in the
        // command's object.
        WriteLayout(out_, object, hostkit::PublishedTypes(host_));
        out_.End();
    }
    void Menu(const std::string& name, IDDMenu* object, const Outcome& outcome) override {
        Section(kMenus);
        BeginNamed(out_, name);
        MenuBody(out_, object);
        PutOutcome(out_, outcome);
        out_.End();
    }
    void Method(const std::string& name, IDDMethod* object, std::optional<bool> valid,
                const Outcome& outcome) override {
        Section(kMethods);
        BeginNamed(out_, name);
        out_.Optional("valid", valid);
        if (auto* own = Impl<hostkit::Method>(object)) {
            out_.Optional("label", own->label());
            out_.Optional("help", own->help());
            if (auto* classes = Impl<hostkit::MethodClassSet>(own->classes()); classes && classes->flags().touched()) {
                out_.Member("classes", classes->flags().Ascending());
            }
        }
        PutOutcome(out_, outcome);
        out_.End();
    }
    void RefreshRelation(const std::string& name, IDDRefreshRelation* object, const Outcome& outcome) override {
        Section(kRefresh);
        BeginNamed(out_, name);
        if (auto* own = Impl<hostkit::RefreshRelation>(object)) {
            if (own->updateItems()) {
                out_.Key("update");
                RefList(out_, own->updateItems()->Get());
            }
            if (own->watchItems()) {
                out_.Key("watch");
                RefList(out_, own->watchItems()->Get());
            }
        }
        PutOutcome(out_, outcome);
        out_.End();
    }
    void UnitRelation(const std::string& name, IDDUnitRelation* object, const Outcome& outcome) override {
        Section(kUnits);
        BeginNamed(out_, name);
        if (auto* own = Impl<hostkit::UnitRelation>(object)) {
            PutRef(out_, "unitVariable", own->unitVariable());
            if (own->variables()) {
                out_.Key("variables");
                RefList(out_, own->variables()->Get());
            }
        }
        PutOutcome(out_, outcome);
        out_.End();
    }

    // Closes the last section, writes the empty ones and places the item arrays and
    // collections.
    void Finish() {
        // Moving to kDone closes the last open section. It also writes an empty array for every
        // section not yet reached. A walk that hands no items still produces all six arrays.
        Section(kDone);
        arrays_->End();
        collections_->End();
        out_.Key("itemArrays");
        // Place puts the finished aside buffer here as this key's value, after the six sections.
        out_.Place(*arrays_);
        out_.Key("collections");
        out_.Place(*collections_);
    }

private:
    // The enumerators' order is the order of sections in the document. Section only moves forward,
    // so the walk must hand items grouped in this order. An item of an earlier kind that comes
    // after a later one goes into the array that is then open.
    enum Kind { kNone = -1, kVariables, kCommands, kMenus, kMethods, kRefresh, kUnits, kDone };
    // Indexed by Kind from kVariables to kUnits. kDone has no name.
    static constexpr const char* kSectionNames[] = {"variables",     "commands",         "menus",
                                                    "methods",       "refreshRelations", "unitRelations"};

    // Moves on to the section of `kind`, closing the current one and writing the ones
    // between (each an array, empty when the walk handed none of its items).
    void Section(Kind kind) {
        // For example, from kNone, Section(kMenus) opens "variables", closes it, opens "commands",
        // closes it and opens "menus". That gives two empty arrays and one open one.
        while (section_ < kind) {
            if (section_ != kNone) out_.End();
            section_ = static_cast<Kind>(section_ + 1);
            // Stops before indexing kSectionNames with kDone, which is one past its six entries.
            if (section_ == kDone) break;
            out_.Key(kSectionNames[section_]);
            out_.BeginArray();
        }
    }

    hostkit::Host& host_;
    JsonOut& out_;
    std::unique_ptr<JsonOut> arrays_, collections_;
    Kind section_ = kNone;
};

// Hands on the items of the given names only.
class OnlyReader final : public DumpReader {
public:
    // Holds references to the inner reader and to the names, so both must outlive the filter. That
    // is true in WriteDump.
    OnlyReader(DumpReader& inner, const std::set<std::string>& names) : inner_(inner), names_(names) {}
    void Item(const char* kind, const std::string& name, std::optional<bool> valid, const Outcome& outcome) override {
        // The match is exact and case-sensitive (std::set lookup). Names that match no item are
        // never reported.
        if (names_.count(name)) inner_.Item(kind, name, valid, outcome);
    }
    void ItemArray(const std::string& name, IDDItemArray* object, const Outcome& outcome) override {
        if (names_.count(name)) inner_.ItemArray(name, object, outcome);
    }
    void Collection(const std::string& name, IDDCollection* object, const Outcome& outcome) override {
        if (names_.count(name)) inner_.Collection(name, object, outcome);
    }
    void Variable(const std::string& name, IDDVariable* object, std::optional<bool> valid, const Outcome& outcome) override {
        if (names_.count(name)) inner_.Variable(name, object, valid, outcome);
    }
    void Command(const std::string& name, IDDCommand* object, const Outcome& outcome) override {
        if (names_.count(name)) inner_.Command(name, object, outcome);
    }
    void Menu(const std::string& name, IDDMenu* object, const Outcome& outcome) override {
        if (names_.count(name)) inner_.Menu(name, object, outcome);
    }
    void Method(const std::string& name, IDDMethod* object, std::optional<bool> valid, const Outcome& outcome) override {
        if (names_.count(name)) inner_.Method(name, object, valid, outcome);
    }
    void RefreshRelation(const std::string& name, IDDRefreshRelation* object, const Outcome& outcome) override {
        if (names_.count(name)) inner_.RefreshRelation(name, object, outcome);
    }
    void UnitRelation(const std::string& name, IDDUnitRelation* object, const Outcome& outcome) override {
        if (names_.count(name)) inner_.UnitRelation(name, object, outcome);
    }

private:
    DumpReader& inner_;
    const std::set<std::string>& names_;
};

}  // namespace

// Always writes "format" first. The rest depends on `only`.
void WriteDump(HostSession& s, JsonOut& out, const std::set<std::string>* only) {
    hostkit::Host& host = s.host();
    out.BeginObject();
    out.Member("format", "ddhost-dump/1");

    if (only) {
        // Every item is computed as for the whole dump (what one item shows may depend on
        // those before it), the named ones written.
        JsonReader reader(host, out);
        // Finish is called on the inner reader because the filter has no sections of its own.
        OnlyReader filter(reader, *only);
        s.WalkItems(filter);
        reader.Finish();
        out.End();
        return;
    }

    out.Key("values");
    out.BeginObject();
    // Writes the current values in the host's own order, as the values were set before the walk.
    for (const auto& [name, value] : host.values()) {
        out.Key(name);
        out.Variant(value);
    }
    out.End();
    // Identity() gives an empty object when the kernel information cannot be created. The key is
    // still written.
    out.Member("identity", Identity());

    out.Key("commandList");
    out.BeginArray();
    // Entries go through Ref, so one without a name or kind is written as null.
    for (const auto& ref : host.commandListImpl().items()) Ref(out, ref.Get());
    out.End();
    out.Key("relationList");
    out.BeginArray();
    for (const auto& ref : host.relationListImpl().items()) Ref(out, ref.Get());
    out.End();

    // The reader is created after the lists so that its sections follow them in the document.
    JsonReader reader(host, out);
    s.WalkItems(reader);
    reader.Finish();
    out.End();
}

// JsonDocument is a JsonOut that builds a document instead of streaming. The text form can then
// read the same data as the JSON form.
nlohmann::ordered_json BuildDump(HostSession& s, const std::set<std::string>* only) {
    JsonDocument document;
    WriteDump(s, document, only);
    // Moves the finished document out of the local writer rather than copying it.
    return std::move(document.document());
}

}  // namespace ddhost
