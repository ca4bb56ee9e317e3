// DDDataModel: the host's way into the description. Every operation forwards to the
// dispatch of its kind; failures become the operation's HRESULT plus error info.
//
// Dispatch is one shape for every kind: the kind's table in registration order, its
// exact first-match Find, its Fill. The compute operations are generated from the list
// of operations (host/operations.def); the kind of each follows from the host object
// it fills.
#include "provider/data_model.h"

#include "commands/commands.h"
#include "core/module.h"
#include "methods/methods.h"
#include "methods/runner.h"
#include "platform/object.h"
#include "provider/registration.h"
#include "relations/relations.h"
#include "ui/collections.h"
#include "ui/item_arrays.h"
#include "ui/menus.h"
#include "variables/variables.h"

namespace dd {
namespace {

constexpr const char* kSource = "DDCVSK_H60650303.DDDataModel";

// The asked name as text: a view on Linux, a UTF-8 copy of the UTF-16 BSTR on Windows.
auto NameOf(BSTR name) { return plat::View(name); }

// The kind that fills a host object of interface Obj; IUnknown stands for the kinds the
// device has no items of (edit displays, write-as-one relations).
template <class Obj> struct KindOf;
template <> struct KindOf<IDDVariable> { using type = VariableKind; };
template <> struct KindOf<IDDCommand> { using type = CommandKind; };
template <> struct KindOf<IDDMenu> { using type = MenuKind; };
template <> struct KindOf<IDDMethod> { using type = MethodKind; };
template <> struct KindOf<IDDRefreshRelation> { using type = RefreshRelationKind; };
template <> struct KindOf<IDDUnitRelation> { using type = UnitRelationKind; };
template <> struct KindOf<IDDItemArray> { using type = ItemArrayKind; };
template <> struct KindOf<IDDCollection> { using type = CollectionKind; };

// Hands the object back as the operation's result (one reference for the caller).
template <class Obj>
void Return(Obj** obj, Obj** result) {
    if (!result) return;
    *result = *obj;
    if (*result) (*result)->AddRef();
}

// A compute operation: the item's entry fills *obj when the name is in the kind's
// table; the caller's result is set to the object it handed in.
template <class Obj>
HRESULT Compute(const char* op, IDDKernel* k, IDDComponentModel* cm, BSTR name, Obj** obj, Obj** result) {
    if constexpr (std::is_same_v<Obj, IUnknown>) {
        // No items of the kind: the object goes back untouched.
        plat::ClearErrorInfo();
        if (result) {
            *result = obj ? *obj : nullptr;
            if (*result) (*result)->AddRef();
        }
        return S_OK;
    } else {
        using Kind = typename KindOf<Obj>::type;
        return plat::Boundary(kSource, [&] {
            if (!obj) throw plat::HrError(E_POINTER, std::string(op) + ": no object given");
            if (const auto* def = Kind::Find(NameOf(name))) Kind::Fill(ItemCall{k, cm}, *def, *obj);
            Return(obj, result);
        });
    }
}

// The object's validity as the operation's Boolean answer.
template <class Obj>
void ReadValidity(Obj* obj, VARIANT_BOOL* result) {
    VARIANT_BOOL valid = VARIANT_FALSE;
    Check(Used(ComPtr<Obj>::Share(obj), "object")->get_Validity(&valid), "Validity");
    if (result) *result = valid;
}

// Registers every item of the kind.
template <class Kind>
void RegisterKind(IDDComponentModel* cm, REFCLSID clsid, int32 item_kind, IDDActionList* list) {
    for (const auto& def : Kind::Table()) RegisterItem<typename Kind::Obj>(cm, clsid, def.name, item_kind, list);
}

class DataModel final : public plat::Object<IDDDataModel> {
public:
    PLAT_DISPATCH_NOT_IMPLEMENTED

    HRESULT STDMETHODCALLTYPE GetCompilerAttrs(ICollection** result) override {
        return plat::Boundary(kSource, [&] {
            if (!result) throw plat::HrError(E_POINTER, "GetCompilerAttrs: no result slot");
            *result = nullptr;
            Check(PlatCreateCollection(result), "collection creation");
        });
    }

    HRESULT STDMETHODCALLTYPE InitVariables(IDDComponentModel* cm, IDDActionList*, IDDActionList*) override {
        return plat::Boundary(kSource, [&] { RegisterKind<VariableKind>(cm, CLSID_DDVariable, kKindVariable, nullptr); });
    }
    HRESULT STDMETHODCALLTYPE InitCommands(IDDComponentModel* cm, IDDActionList* commands, IDDActionList*) override {
        return plat::Boundary(kSource, [&] {
            if (!commands) plat::NotSet("CommandList");
            RegisterKind<CommandKind>(cm, CLSID_DDCommand, kKindCommand, commands);
        });
    }
    HRESULT STDMETHODCALLTYPE InitCollections(IDDComponentModel* cm, IDDActionList*, IDDActionList*) override {
        return plat::Boundary(kSource, [&] { RegisterKind<CollectionKind>(cm, CLSID_DDCollection, kKindCollection, nullptr); });
    }
    HRESULT STDMETHODCALLTYPE InitMenus(IDDComponentModel* cm, IDDActionList*, IDDActionList*) override {
        return plat::Boundary(kSource, [&] { RegisterKind<MenuKind>(cm, CLSID_DDMenu, kKindMenu, nullptr); });
    }
    HRESULT STDMETHODCALLTYPE InitEditDisplays(IDDComponentModel*, IDDActionList*, IDDActionList*) override {
        plat::ClearErrorInfo();
        return S_OK;  // the device has no edit displays
    }
    HRESULT STDMETHODCALLTYPE InitMethods(IDDComponentModel* cm, IDDActionList*, IDDActionList*) override {
        return plat::Boundary(kSource, [&] { RegisterKind<MethodKind>(cm, CLSID_DDMethod, kKindMethod, nullptr); });
    }
    HRESULT STDMETHODCALLTYPE InitRelations(IDDComponentModel* cm, IDDActionList*, IDDActionList* relations) override {
        return plat::Boundary(kSource, [&] {
            if (!relations) plat::NotSet("RelationList");
            RegisterKind<RefreshRelationKind>(cm, CLSID_DDRefreshRelation, kKindRefreshRelation, relations);
            RegisterKind<UnitRelationKind>(cm, CLSID_DDUnitRelation, kKindUnitRelation, relations);
        });
    }
    HRESULT STDMETHODCALLTYPE InitArrays(IDDComponentModel* cm, IDDActionList*, IDDActionList*) override {
        return plat::Boundary(kSource, [&] { RegisterKind<ItemArrayKind>(cm, CLSID_DDItemArray, kKindItemArray, nullptr); });
    }

    // Every compute operation, one shape (ComputeVarType computes the whole attribute
    // set, like ComputeVarAttrs).
#define DD_COMPUTE(Name, Obj)                                                                          \
    HRESULT STDMETHODCALLTYPE Name(IDDKernel* k, IDDComponentModel* cm, BSTR name, Obj** obj, Obj** result) override { \
        return Compute(#Name, k, cm, name, obj, result);                                               \
    }
#define DD_OPERATION(Name, Shape, Obj) DD_OPERATION_##Shape(Name, Obj)
#define DD_OPERATION_Compiler(Name, Obj)
#define DD_OPERATION_Init(Name, Obj)
#define DD_OPERATION_Compute(Name, Obj) DD_COMPUTE(Name, Obj)
#define DD_OPERATION_Validity(Name, Obj)
#define DD_OPERATION_Execute(Name, Obj)
#include "host/operations.def"
#undef DD_OPERATION_Compiler
#undef DD_OPERATION_Init
#undef DD_OPERATION_Compute
#undef DD_OPERATION_Validity
#undef DD_OPERATION_Execute
#undef DD_COMPUTE

    HRESULT STDMETHODCALLTYPE ExecuteMethodBody(IDDKernel* k, IDDComponentModel* cm, BSTR name, IDDMethod** obj, VARIANT_BOOL* in_abort) override {
        return plat::Boundary(kSource, [&] {
            if (const MethodDef* def = MethodKind::Find(NameOf(name))) RunBody(ItemCall{k, cm}, *def, name, obj, in_abort);
        });
    }
    HRESULT STDMETHODCALLTYPE ComputeMethodValidity(IDDKernel*, IDDComponentModel*, BSTR, IDDMethod** obj, VARIANT_BOOL* result) override {
        // No method has a validity condition: the answer is what the object holds.
        return plat::Boundary(kSource, [&] {
            if (!obj) throw plat::HrError(E_POINTER, "ComputeMethodValidity: no object given");
            ReadValidity(*obj, result);
        });
    }
    HRESULT STDMETHODCALLTYPE ComputeVarValidity(IDDKernel* k, IDDComponentModel* cm, BSTR name, IDDVariable** obj,
                               VARIANT_BOOL* result) override {
        return plat::Boundary(kSource, [&] {
            if (!obj) throw plat::HrError(E_POINTER, "ComputeVarValidity: no object given");
            if (const vars::VarDef* def = VariableKind::Find(NameOf(name))) vars::WriteValidity(ItemCall{k, cm}, *def, *obj);
            ReadValidity(*obj, result);
        });
    }

protected:
    bool QueryBase(REFIID iid, void** out) override {
        if (iid != IID__DDDataModel) return false;
        *out = static_cast<IDDDataModel*>(this);
        return true;
    }

private:
    ModuleReference module_;
};

}  // namespace

HRESULT CreateDataModel(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto obj = plat::Make<DataModel>();
    return obj->QueryInterface(iid, out);
}

}  // namespace dd
