// The host session of every tool.
#include "tools/session/session.h"

#include <cstdio>
#include <cstring>

#include "platform/activation.h"
#include "tools/session/language.h"

namespace ddsession {

using plat::ComPtr;
using plat::Variant;

// The code is printed as unsigned, in eight upper-case hex digits: -1 gives "0xFFFFFFFF". With
// "0x" and the NUL this needs 11 bytes.
std::string FormatCode(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(hr)));
    return text;
}

Failure FailureOf(HRESULT hr) {
    const plat::ErrorInfo info = plat::GetErrorInfo();
    std::string description;
    // The thread's error info is used only when its code is this hr, so that info left by another
    // call does not describe this one. Otherwise HResultName's name is used, and failing that the
    // description stays empty.
    if (info.code == hr && !info.description.empty()) {
        description = info.description;
    } else if (const char* name = HResultName(hr)) {
        description = name;
    }
    return Failure{hr, description};
}

std::string Describe(HRESULT hr) {
    Failure f = FailureOf(hr);
    // The result is "0x…" followed by a space and the description, or the code alone when there is
    // no description.
    return f.description.empty() ? FormatCode(hr) : FormatCode(hr) + " " + f.description;
}

// Registered creates a model from the registered class, and on release frees the libraries no
// longer in use. Given hands out the model it holds, adding a reference for each create, because
// the caller owns what it receives; a null model gives E_POINTER, and there is no release step.
Activation Registered() {
    return Activation{[](IDDDataModel** out) {
                          return PlatCreateInstance(CLSID_DDDataModel, nullptr, IID_IDDDataModel,
                                                    reinterpret_cast<void**>(out));
                      },
                      [] { PlatFreeUnusedLibraries(); }};
}

Activation Given(ComPtr<IDDDataModel> model) {
    return Activation{[model](IDDDataModel** out) {
                          *out = model.Get();
                          if (*out) (*out)->AddRef();
                          return model ? S_OK : E_POINTER;
                      },
                      {}};
}

bool SameValue(const Variant& a, const Variant& b) {
    const VARIANT& x = a.raw();
    const VARIANT& y = b.raw();
    if (x.vt != y.vt) return false;
    switch (x.vt) {
        case VT_EMPTY:
        case VT_NULL: return true;
        case VT_BOOL: return x.boolVal == y.boolVal;
        case VT_I1: return x.cVal == y.cVal;
        case VT_UI1: return x.bVal == y.bVal;
        case VT_I2: return x.iVal == y.iVal;
        case VT_I4: return x.lVal == y.lVal;
        case VT_R4: return std::memcmp(&x.fltVal, &y.fltVal, sizeof x.fltVal) == 0;
        case VT_R8: return std::memcmp(&x.dblVal, &y.dblVal, sizeof x.dblVal) == 0;
        case VT_BSTR: return plat::View(x.bstrVal) == plat::View(y.bstrVal);
        default: return a.repr() == b.repr();
    }
}

// The reads hold only while the host's lookup generation is unchanged and every name recorded is
// still absent or still has the same value. A name recorded as absent that now has a value fails.
bool Reads::Holds(const hostkit::Host& host) const {
    if (generation_ != host.lookupGeneration()) return false;
    const auto& values = host.values();
    for (const auto& [name, was] : values_) {
        const auto it = values.find(name);
        if (it == values.end()) {
            if (was) return false;
        } else if (!was || !SameValue(*was, it->second)) {
            return false;
        }
    }
    return true;
}

// Names absent from the host are recorded as nullopt, so Holds can tell when such a name later
// appears.
Reads HostSession::Snapshot(const std::set<std::string>& names) const {
    Reads reads;
    reads.generation_ = host_.lookupGeneration();
    reads.values_.reserve(names.size());
    const auto& values = host_.values();
    for (const auto& name : names) {
        const auto it = values.find(name);
        reads.values_.emplace_back(name, it == values.end() ? std::nullopt : std::optional<Variant>(it->second));
    }
    return reads;
}

// The log is disabled and the error info cleared before create, so that Describe reports only what
// create itself set. A success that leaves the model null counts as E_POINTER.
HostSession::HostSession(const Activation& activation) : release_(activation.release) {
    host_.log().Disable();
    plat::ClearErrorInfo();
    const HRESULT hr = activation.create(model_.Put());
    if (FAILED(hr) || !model_) {
        const HRESULT code = FAILED(hr) ? hr : E_POINTER;
        throw SessionError(code, "cannot create the component's DDDataModel: " + Describe(code));
    }
}

// The on-demand callback captures this, so it is removed first. The cached types and the model go
// before release_, so the library step runs after this session's last reference to the model.
HostSession::~HostSession() {
    host_.ComputeOnDemand(nullptr);
    types_.clear();
    model_ = nullptr;
    if (release_) release_();
}

// The error info is cleared so that a failure of this pass is described from what the pass itself
// set.
HRESULT HostSession::RunPass(InitOperation pass) {
    plat::ClearErrorInfo();
    return (model_.Get()->*pass)(componentModel(), host_.commandList(), host_.relationList());
}

void HostSession::Initialise() {
    // The passes run in kInitPasses order; the first failure throws, and the passes after it do
    // not run.
    for (const auto& [name, pass] : kInitPasses) {
        const HRESULT hr = RunPass(pass);
        if (FAILED(hr)) throw SessionError(hr, std::string(name) + " failed: " + Describe(hr));
    }
    // stage_ is only ever raised here, never lowered from a later stage.
    if (stage_ < Stage::Initialised) stage_ = Stage::Initialised;
}

std::vector<std::string> HostSession::Names(int32 kind) const {
    std::vector<std::string> out;
    for (const auto& e : host_.catalogEntries(kind)) out.push_back(e.name);
    return out;
}

namespace {
// LabelOf computes the attributes of the named object and returns its label in English. It returns
// "" when the result is not this host's own Impl object or has no label.
template <class Impl, class Obj>
std::string LabelOf(HostSession& s, ComputeOperation<Obj> operation, const std::string& name) {
    auto [object, outcome] = s.Compute(operation, s.Fresh<Obj>(), name);
    auto* own = hostkit::Impl<Impl>(object.Get());
    if (!own || !own->label()) return "";
    return SelectLanguage(*own->label(), Language::English);
}
}  // namespace

std::vector<NamedItem> HostSession::Labelled(int32 kind) {
    // Computing every entry for labels would log and add diagnostics. The log state and the
    // diagnostic count are saved first and handed back at the end, so asking for a hint leaves
    // neither changed.
    const bool logging = host_.log().enabled();
    host_.log().Disable();
    const std::size_t diagnostics = host_.diagnostics().size();
    std::vector<NamedItem> out;
    for (const auto& e : host_.catalogEntries(kind)) {
        NamedItem item{e.name, ""};
        switch (kind) {
            case kKindVariable: item.label = LabelOf<hostkit::Variable>(*this, &IDDDataModel::ComputeVarAttrs, e.name); break;
            case kKindMenu: item.label = LabelOf<hostkit::Menu>(*this, &IDDDataModel::ComputeMenuAttrs, e.name); break;
            case kKindMethod: item.label = LabelOf<hostkit::Method>(*this, &IDDDataModel::ComputeMethodAttrs, e.name); break;
            case kKindCollection:
                item.label = LabelOf<hostkit::Collection>(*this, &IDDDataModel::ComputeCollectionAttrs, e.name);
                break;
            // Other kinds keep an empty label and are matched by name alone.
            default: break;
        }
        out.push_back(std::move(item));
    }
    host_.TakeDiagnostics(diagnostics);
    host_.log().Enable(logging);
    return out;
}

std::string HostSession::Hint(const std::string& wanted, int32 kind) { return DidYouMean(wanted, Labelled(kind)); }

// The old callback is removed first. Outside the Variables mode, every item array and collection
// is computed at once, and no callback is installed.
void HostSession::PublishLookups(OnDemand demand) {
    host_.ComputeOnDemand(nullptr);
    stage_ = Stage::Lookups;
    pendingLists_.clear();
    if (demand != OnDemand::Variables) {
        for (const auto& e : host_.catalogEntries(kKindItemArray)) ComputeArray(e.name);
        for (const auto& e : host_.catalogEntries(kKindCollection)) ComputeCollection(e.name);
        return;
    }
    // Item arrays and collections too are computed when first looked up, as they would be
    // now: under the values of now, with no variable computed for them. What an earlier
    // stage published goes.
    for (int32 kind : {kKindItemArray, kKindCollection}) {
        for (const auto& e : host_.catalogEntries(kind)) {
            host_.Unpublish(e.name, kind);
            pendingLists_.emplace(e.name, kind);
        }
    }
    // A variable looked up is computed as a walk in registration order computes it: under
    // the values of now, seeing the variables registered before it computed and those
    // after it as the catalogue has them.
    variablePositions_.clear();
    std::size_t position = 0;
    // Positions follow registration order, from 0 for the first variable registered.
    for (const auto& e : host_.catalogEntries(kKindVariable)) variablePositions_.emplace(e.name, position++);
    // This copy of the values is swapped into the host during each outermost demand.
    stageValues_ = host_.values();
    // SIZE_MAX lets a lookup from outside any demand compute a variable at any position.
    demandLimit_ = SIZE_MAX;
    host_.ComputeOnDemand([this](std::string_view name, int32 kind) { Demanded(name, kind); });
}

void HostSession::Demanded(std::string_view name, int32 kind) {
    // The computation leaves no trace in what the caller sees: no log lines, no
    // diagnostics, no reads, the thread's error info and the current values as they were.
    struct Scope {
        HostSession& s;
        std::size_t limit;
        bool outermost;
        bool logging = false;
        std::set<std::string>* reads = nullptr;
        std::size_t diagnostics = 0;
        plat::ErrorInfo error;
        Scope(HostSession& session, const std::string& name, std::size_t position)
            : s(session), limit(session.demandLimit_), outermost(session.demandDepth_ == 0) {
            s.demanding_.insert(name);
            ++s.demandDepth_;
            s.demandLimit_ = position;
            if (outermost) {
                logging = s.host_.log().enabled();
                s.host_.log().Disable();
                reads = s.host_.WatchReads(nullptr);
                diagnostics = s.host_.diagnostics().size();
                error = plat::GetErrorInfo();
                // The swap puts the stage values into the host and the caller's values into
                // stageValues_. The swap in the destructor returns them, so values written during
                // a computation stay in stageValues_ for later demands.
                s.host_.SwapValues(s.stageValues_);
            }
        }
        ~Scope() {
            if (outermost) {
                s.host_.SwapValues(s.stageValues_);
                s.host_.TakeDiagnostics(diagnostics);
                s.host_.WatchReads(reads);
                s.host_.log().Enable(logging);
                // S_OK means no error info was saved, so the info is cleared rather than set.
                if (error.code == S_OK) {
                    plat::ClearErrorInfo();
                } else {
                    plat::SetErrorInfo(error.code, error.source, error.description);
                }
            }
            s.demandLimit_ = limit;
            --s.demandDepth_;
        }
    };
    if (kind == kKindItemArray || kind == kKindCollection) {
        const auto it = pendingLists_.find(name);
        // Only the first lookup of a pending list computes it. The entry is erased before the
        // computation, so a lookup of the same list during it returns at once. A limit of 0 keeps
        // any variable from being computed for it.
        if (it == pendingLists_.end() || it->second != kind) return;
        const std::string own(name);
        pendingLists_.erase(it);
        Scope scope(*this, own, 0);  // no variable is computed for it
        if (kind == kKindItemArray) {
            ComputeArray(own);
        } else {
            ComputeCollection(own);
        }
        demanding_.erase(own);
        return;
    }
    if (kind != kKindVariable) return;
    const auto it = variablePositions_.find(name);
    // The demand is skipped for unregistered names, for variables at or after the current limit,
    // and for a variable already being computed further out, so a cycle of lookups ends.
    if (it == variablePositions_.end() || it->second >= demandLimit_ || demanding_.count(name)) return;
    const std::string own(name);  // `name` may live in the map that the computation changes
    Scope scope(*this, own, it->second);
    ComputeVariable(own);
    demanding_.erase(own);
}

// Every registered variable is computed, in registration order.
void HostSession::PublishVariables() {
    for (const auto& e : host_.catalogEntries(kKindVariable)) ComputeVariable(e.name);
}

namespace {
// The result is nullopt when the object is not this host's Variable or its type has no type code;
// the size is present only when the type gives one.
std::optional<hostkit::VarTypeInfo> TypeOfVariable(IDDVariable* object) {
    auto* var = hostkit::Impl<hostkit::Variable>(object);
    if (!var) return std::nullopt;
    auto* type = hostkit::Impl<hostkit::VarType>(var->typeInfo());
    if (!type || !type->typeCode()) return std::nullopt;
    hostkit::VarTypeInfo info{*type->typeCode(), std::nullopt};
    if (type->size()) info.size = *type->size();
    return info;
}
}  // namespace

// The returned lookup caches the type of each name together with what computing it read. A cached
// entry is used while those reads still hold, and otherwise the type is computed again.
hostkit::TypeLookup HostSession::Types() {
    return [this](const std::string& name) -> std::optional<hostkit::VarTypeInfo> {
        if (auto it = types_.find(name); it != types_.end() && it->second.reads.Holds(host_)) {
            // What the computation read is read again now, for whoever watches.
            std::set<std::string>* sink = host_.WatchReads(nullptr);
            host_.WatchReads(sink);
            if (sink) {
                for (const auto& [read, value] : it->second.reads.values_) sink->insert(read);
            }
            return it->second.type;
        }
        std::optional<hostkit::VarTypeInfo> type;
        // A failed computation leaves type as nullopt, and that nullopt is cached like a found
        // type.
        Reads reads = Watched([&] {
            auto [var, outcome] = Compute(&IDDDataModel::ComputeVarAttrs, Fresh<IDDVariable>(), name);
            if (!outcome.failure) type = TypeOfVariable(var.Get());
        });
        types_[name] = TypeEntry{std::move(reads), type};
        return type;
    };
}

namespace {
// The diagnostics of both outcomes are kept in order, and the first failure wins.
Outcome Merge(Outcome first, const Outcome& second) {
    first.diagnostics.insert(first.diagnostics.end(), second.diagnostics.begin(), second.diagnostics.end());
    if (!first.failure) first.failure = second.failure;
    return first;
}
}  // namespace

// Kinds are walked in a fixed order: item arrays, collections, variables, commands, menus,
// methods, refresh relations, then unit relations. For variables and methods, the outcome of
// computing them is merged with the outcome of their validity.
void HostSession::WalkItems(ItemReader& reader) {
    for (const auto& e : host_.catalogEntries(kKindItemArray)) {
        auto [object, outcome] = ComputeArray(e.name);
        reader.ItemArray(e.name, object.Get(), outcome);
    }
    for (const auto& e : host_.catalogEntries(kKindCollection)) {
        auto [object, outcome] = ComputeCollection(e.name);
        reader.Collection(e.name, object.Get(), outcome);
    }
    for (const auto& e : host_.catalogEntries(kKindVariable)) {
        auto [object, outcome] = ComputeVariable(e.name);
        auto [valid, validity] = VariableValidity(e.name);
        reader.Variable(e.name, object.Get(), valid, Merge(std::move(outcome), validity));
    }
    for (const auto& e : host_.catalogEntries(kKindCommand)) {
        auto [object, outcome] = Compute(&IDDDataModel::ComputeCmdAttrs, Fresh<IDDCommand>(), e.name);
        reader.Command(e.name, object.Get(), outcome);
    }
    for (const auto& e : host_.catalogEntries(kKindMenu)) {
        auto [object, outcome] = Compute(&IDDDataModel::ComputeMenuAttrs, Fresh<IDDMenu>(), e.name);
        reader.Menu(e.name, object.Get(), outcome);
    }
    for (const auto& e : host_.catalogEntries(kKindMethod)) {
        auto [object, outcome] = Compute(&IDDDataModel::ComputeMethodAttrs, Fresh<IDDMethod>(), e.name);
        auto [valid, validity] = MethodValidity(e.name);
        reader.Method(e.name, object.Get(), valid, Merge(std::move(outcome), validity));
    }
    for (const auto& e : host_.catalogEntries(kKindRefreshRelation)) {
        auto [object, outcome] = Compute(&IDDDataModel::ComputeRefreshSpecifier, Fresh<IDDRefreshRelation>(), e.name);
        reader.RefreshRelation(e.name, object.Get(), outcome);
    }
    for (const auto& e : host_.catalogEntries(kKindUnitRelation)) {
        auto [object, outcome] = Compute(&IDDDataModel::ComputeUnitSpecifier, Fresh<IDDUnitRelation>(), e.name);
        reader.UnitRelation(e.name, object.Get(), outcome);
    }
}

}  // namespace ddsession
