// What the pages show, from the worker (worker.h): the description's identity, menus and
// methods, the device's identity, status bits and process values, one menu level with
// what its variables need to be edited in place, the trend; and the edits, written
// through the description's write command and read back.
#include "tools/serve/worker.h"

#include <iterator>
#include <set>
#include <utility>

#include "platform/bstr.h"
#include "tools/online/write.h"

namespace ddhost::serve {

// ---- what the pages show ----

json Worker::Info(Language language) {
    json out = json::object();
    out["description"] = Identity();
    // The server path is removed from the identity before it reaches the page.
    out["description"].erase("ServerPath");
    out["link"] = LinkJson();
    out["offline"] = !online();
    out["trendMenu"] = trendMenu_;
    out["accessVariable"] = ddonline::kAccessCodeVariable;
    // The tag is sent only when held as a string; trailing spaces are trimmed, so "PT-101  " gives
    // "PT-101", and an all-space tag gives an empty text because npos plus one is zero.
    if (auto tag = session_.host().Value("tag"); tag && tag->type() == VT_BSTR) {
        std::string text(plat::View(tag->raw().bstrVal));
        text.erase(text.find_last_not_of(' ') + 1);
        out["tag"] = text;
    }
    // The menus a host starts from: root_menu, then every menu no other menu opens.
    std::set<std::string> opened;
    std::vector<std::string> all;
    for (const auto& e : session_.host().catalogEntries(kKindMenu)) all.push_back(e.name);
    json labels = json::object();
    for (const auto& name : all) {
        // Each menu is built at depth 0, only for its label and the menus its own entries open.
        const json tree = BuildMenuTree(session_, language, name, {.depth = 0});
        labels[name] = tree["label"];
        for (const auto& e : tree["entries"]) {
            if (e.value("kind", "") == "menu") opened.insert(e["name"].get<std::string>());
        }
    }
    json menus = json::array();
    auto add = [&](const std::string& name) { menus.push_back(json{{"name", name}, {"label", labels[name]}}); };
    // For menus root_menu, setup and diag where root_menu opens setup, the list is root_menu then
    // diag, the rest in catalog order.
    if (labels.contains("root_menu")) add("root_menu");
    for (const auto& name : all) {
        if (name != "root_menu" && !opened.count(name)) add(name);
    }
    out["menus"] = std::move(menus);
    json methods = json::array();
    for (const auto& e : session_.host().catalogEntries(kKindMethod)) {
        auto [method, outcome] =
            session_.Compute(&IDDDataModel::ComputeMethodAttrs, session_.Fresh<IDDMethod>(), e.name);
        auto* own = hostkit::Impl<hostkit::Method>(method);
        auto [valid, vo] = session_.MethodValidity(e.name);
        json m = json{{"name", e.name}};
        m["label"] = own && own->label() ? SelectLanguage(*own->label(), language) : e.name;
        if (own && own->help()) m["help"] = SelectLanguage(*own->help(), language);
        // A validity that cannot be determined counts as not valid.
        m["valid"] = valid.value_or(false);
        methods.push_back(std::move(m));
    }
    out["methods"] = std::move(methods);
    session_.host().ClearDiagnostics();
    return out;
}

json Worker::Device(Language language) {
    const std::vector<std::string> identity = {"tag", "descriptor", "message", "date", "manufacturer_id",
                                               "device_type", "device_id", "universal_revision",
                                               "transmitter_revision", "software_revision", "hardware_revision",
                                               "final_assembly_number", "write_protect", "polling_address"};
    // Only identity variables the description registers are read, so one it lacks is simply left
    // out.
    std::vector<std::string> names;
    for (const auto& n : identity) {
        if (session_.host().IsRegistered(n, kKindVariable)) names.push_back(n);
    }
    // Each group is read in its own Talk with missingOnly, so held values are not read again and a
    // lost link in an earlier group answers 502 before the later groups are tried.
    Talk([&] { ReadFromDevice(names, true); });
    const auto status = StatusVariables();
    Talk([&] { ReadFromDevice(status, true); });
    const auto process = ProcessVariables();
    Talk([&] { ReadFromDevice(process, true); });
    session_.PublishLookups();
    json out = json::object();
    out["link"] = LinkJson();
    out["identity"] = Masked(ShowVariables(session_, language, names));
    json st = json::array();
    for (const auto& name : status) st.push_back(StatusJson(name, language));
    out["status"] = std::move(st);
    out["process"] = Masked(ShowVariables(session_, language, process));
    session_.host().ClearDiagnostics();
    return out;
}

json Worker::StatusJson(const std::string& name, Language language) {
    json s = json{{"name", name}};
    auto* v = hostkit::Impl<hostkit::Variable>(session_.host().Published(name, kKindVariable));
    s["label"] = v && v->label() ? SelectLanguage(*v->label(), language) : name;
    if (v && v->help()) s["help"] = SelectLanguage(*v->help(), language);
    const auto value = session_.host().Value(name);
    s["value"] = value ? VariantJson(*value) : json(nullptr);
    json bits = json::array();
    if (v && v->typeInfo()) {
        if (auto* type = hostkit::Impl<hostkit::VarType>(v->typeInfo())) {
            for (const auto& [mask, item] : type->bits()) {
                auto* b = hostkit::Impl<hostkit::BitEnumValue>(item);
                if (!b) continue;
                // The bit's own value is used as the mask when it has one; otherwise the key of
                // the type's bit table.
                json bit = json{{"mask", b->value().value_or(mask)}};
                bit["text"] = b->description() ? SelectLanguage(*b->description(), language) : "";
                if (b->help()) bit["help"] = SelectLanguage(*b->help(), language);
                json classes = json::array();
                if (b->statusClasses()) {
                    if (auto* set = hostkit::Impl<hostkit::StatusClassSet>(b->statusClasses()->Get())) {
                        // Status classes are listed by name in the set's order; a bit without
                        // classes gets an empty list.
                        for (int32 c : set->flags().InOrder()) classes.push_back(ddonline::StatusClassName(c));
                    }
                }
                bit["classes"] = std::move(classes);
                bits.push_back(std::move(bit));
            }
        }
    }
    s["bits"] = std::move(bits);
    return s;
}

json Worker::Menu(const std::string& name, Language language) {
    if (!session_.host().IsRegistered(name, kKindMenu)) {
        throw HttpError(404, "the description has no menu \"" + name + "\"");
    }
    json tree = Resolve(name, language, 1);
    std::vector<std::string> shown;
    CollectShown(tree, shown);
    // The variables this menu shows are remembered under its name, replacing the earlier list, for
    // the poller's rounds.
    menuVariables_[name] = shown;
    Enrich(tree, language);
    session_.host().ClearDiagnostics();
    json out = json{{"link", LinkJson()}, {"menu", std::move(tree)}};
    return out;
}

json Worker::Resolve(const std::string& name, Language language, int depth) {
    std::set<std::string> read;
    // The first build records in read every value its conditions and references consult; the shown
    // variables are added to that list.
    json tree = BuildMenuTree(session_, language, name, {.depth = depth, .read = &read});
    std::vector<std::string> need(read.begin(), read.end());
    CollectShown(tree, need);
    bool missing = false;
    for (const auto& n : need) missing = missing || !session_.host().Value(n);
    // Values are read only when one is missing, the server is online and the link is up; otherwise
    // the first tree is returned as built.
    if (missing && online() && linkUp_) {
        Talk([&] { ReadFromDevice(need, true); });
        session_.PublishLookups();
        // The tree is built again because conditions may select other entries now that values are
        // held; this second build does not collect reads.
        tree = BuildMenuTree(session_, language, name, {.depth = depth});
    }
    return tree;
}

void Worker::Enrich(json& menu, Language language) {
    for (auto& e : menu["entries"]) {
        // Nested menus are enriched first, recursively, so every variable at any depth gets its
        // edit data.
        if (e.contains("menu")) Enrich(e["menu"], language);
        if (e.value("kind", "") != "variable") continue;
        const std::string name = e["name"].get<std::string>();
        // A secret variable's value is replaced by null and its shown text by four asterisks; a
        // value that is already null is left as it is.
        if (ddonline::IsSecret(name) && e.contains("value") && !e["value"].is_null()) {
            e["value"] = nullptr;
            e["shown"] = "****";
        }
        e["edit"] = EditJson(name, language);
        bool readOnly = false;
        // A "read only" qualifier on the entry overrides whatever EditJson decided about writing.
        for (const auto& q : e["qualifiers"]) readOnly = readOnly || q == "read only";
        if (readOnly) e["edit"]["writable"] = false;
    }
}

json Worker::EditJson(const std::string& name, Language language) {
    json edit = json::object();
    ddonline::VariableInfo info;
    try {
        // A variable the description does not know is sent as not writable with the description's
        // error, instead of failing the whole menu.
        info = d_->Variable(name);
    } catch (const ddonline::DescriptionError& e) {
        edit["writable"] = false;
        edit["error"] = e.what();
        return edit;
    }
    auto* v = hostkit::Impl<hostkit::Variable>(session_.host().Published(name, kKindVariable));
    const char* kind = "text";
    // Field types map to the editor's kind; any type not listed, ASCII included, is edited as
    // text.
    switch (info.type) {
        case hart::FieldType::Float: kind = "real"; break;
        case hart::FieldType::Integer:
        case hart::FieldType::Unsigned:
        case hart::FieldType::Index: kind = "integer"; break;
        case hart::FieldType::Enumerated: kind = "enum"; break;
        case hart::FieldType::BitEnumerated: kind = "bits"; break;
        case hart::FieldType::Date: kind = "date"; break;
        default: break;
    }
    edit["type"] = kind;
    // Bit-enumerated variables are never offered as writable here, even when the description
    // allows writing them.
    edit["writable"] = info.writable && info.valid && info.type != hart::FieldType::BitEnumerated;
    edit["valid"] = info.valid;
    if (info.type == hart::FieldType::PackedAscii || info.type == hart::FieldType::Ascii) {
        // Packed ASCII holds four characters in three bytes, so a 6-byte field allows 8 characters
        // and a 9-byte one 12; integer division drops a partial group.
        edit["maxLength"] = info.type == hart::FieldType::PackedAscii ? info.size * 4 / 3 : info.size;
    }
    if (info.min) edit["min"] = *info.min;
    if (info.max) edit["max"] = *info.max;
    if (v && v->help()) edit["help"] = SelectLanguage(*v->help(), language);
    if (info.type == hart::FieldType::Enumerated && v && v->typeInfo()) {
        json choices = json::array();
        if (auto* type = hostkit::Impl<hostkit::VarType>(v->typeInfo())) {
            for (const auto& [code, item] : type->enums()) {
                auto* ev = hostkit::Impl<hostkit::EnumValue>(item);
                // Each choice takes the item's own value when it has one, otherwise the table key,
                // and shows the key as text when there is no description.
                choices.push_back(json{{"value", ev && ev->value() ? *ev->value() : code},
                                       {"text", ev && ev->description() ? SelectLanguage(*ev->description(), language)
                                                                       : std::to_string(code)}});
            }
        }
        edit["choices"] = std::move(choices);
    }
    edit["serviceCode"] = NeedsAccessCode(name);
    edit["secret"] = ddonline::IsSecret(name);
    return edit;
}

bool Worker::NeedsAccessCode(const std::string& name) {
    // The answer is cached per name, true and false alike, so the description is asked once for
    // each variable.
    if (auto it = needsCode_.find(name); it != needsCode_.end()) return it->second;
    const bool needs = d_->NeedsAccessCode(name);
    needsCode_[name] = needs;
    return needs;
}

std::string Worker::MenuLabel(const std::string& name, Language language) {
    // Depth 0 builds only enough of the tree to read its label.
    return BuildMenuTree(session_, language, name, {.depth = 0})["label"].get<std::string>();
}

json Worker::Trend(Language language) {
    // A description without a trend menu answers 404 before anything is read.
    if (trendMenu_.empty()) throw HttpError(404, "the description names no trend menu");
    const auto names = ProcessVariables();
    Talk([&] { ReadFromDevice(names, true); });
    json vars = Masked(ShowVariables(session_, language, names));
    session_.host().ClearDiagnostics();
    return json{{"menu", trendMenu_}, {"label", MenuLabel(trendMenu_, language)}, {"variables", std::move(vars)}};
}

// ---- edits ----

json Worker::Write(const std::string& name, const std::string& text, const std::string& accessCode) {
    // An unknown variable answers 404 with the text UnknownVariable builds, online or offline.
    if (!session_.host().IsRegistered(name, kKindVariable)) throw HttpError(404, ddonline::UnknownVariable(*d_, name));
    // Offline the value goes straight into the description: no device, no access code and no
    // history; refreshed is an empty list so the answer has the same shape as online.
    if (!online()) {
        const ddonline::VariableInfo info = d_->Variable(name);
        if (!info.writable) throw HttpError(409, "cannot write " + name + ": the description allows reading it only");
        hart::Value value;
        try {
            // Text that cannot be parsed for this variable answers 400, and nothing is set.
            value = s_->Parse(info, text);
        } catch (const ddonline::OnlineError& e) {
            throw HttpError(400, e.what());
        }
        d_->SetValue(name, value);
        session_.PublishLookups();
        json out = Masked(ShowVariables(session_, Language::English, {name}))[0];
        out["refreshed"] = json::array();
        return out;
    }
    NeedLink();
    // The workbench's checked write: the value before, the access code first when the
    // page holds one, refusals before anything is written, the read-back and what the
    // refresh relations name.
    json out = json::object();
    ddonline::WriteOptions options;
    options.accessCode = accessCode;
    options.acknowledged = [&](const ddonline::Exchange& ex, const std::optional<hart::Value>& before,
                               const hart::Value& written) {
        // A non-zero response code still counts as written and is passed on as a warning with its
        // text.
        if (ex.code != 0) out["warning"] = ex.codeText;
        out["command"] = ex.command.number;
        Record(ddonline::WriteEvent(name, before, written, "command " + std::to_string(ex.command.number) + " (ddhost serve)"));
    };
    const ddonline::WriteOutcome written =
        Talk([&] { return ddonline::CheckedWrite(*s_, *d_, CarriersNow(), name, text, options); });
    std::vector<std::string> again;
    // Every variable the write refreshed is shown again in the answer.
    for (const auto& r : written.refreshed) again.push_back(r.name);
    for (const auto& r : written.refreshed) {
        // Only the first refreshed variable whose read lost the link marks the link down and is
        // reported; the write itself has already completed.
        if (!r.linkLost) continue;
        LinkLost(r.error);
        out["refreshError"] = "the link to the device is lost: " + r.error;
        break;
    }
    session_.PublishLookups();
    json shown = Masked(ShowVariables(session_, Language::English, {name}))[0];
    // The written variable's fields are merged into the answer, so the warning and command sit
    // beside its value.
    for (auto& [k, v] : shown.items()) out[k] = v;
    out["refreshed"] = Masked(ShowVariables(session_, Language::English, again));
    session_.host().ClearDiagnostics();
    return out;
}
}  // namespace ddhost::serve
