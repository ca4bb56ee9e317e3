// DDDataModel: the host's way into the description. Every operation forwards to the
// dispatch of its kind; failures become the operation's HRESULT plus error info.
#include "provider/data_model.h"

#include "platform/object.h"
#include "provider/registration.h"
#include "provider/tables.h"
#include "shell/module.h"
#include "variables/model.h"

namespace dd {
namespace {

constexpr const char* kSource = "DDCVSK_H60650303.DDDataModel";

std::string_view NameOf(BSTR name) { return plat::View(name); }

// Hands the object back as the operation's result (one reference for the caller).
template <class Obj>
void Return(Obj** obj, Obj** result) {
    if (!result) return;
    *result = *obj;
    if (*result) (*result)->AddRef();
}

// Runs an item's fill procedure on *obj when the name is in the table; the caller's
// reference is set to the object the procedure returns (always the one it received).
template <class Obj, class Def>
HRESULT ComputeAttrs(const char* op, std::span<const Def> table, IDDKernel* k, IDDComponentModel* cm, BSTR name,
                     Obj** obj, Obj** result) {
    return plat::Boundary(kSource, [&] {
        if (!obj) throw plat::HrError(E_POINTER, std::string(op) + ": no object given");
        if (const Def* def = FindByName(table, NameOf(name)); def && def->fill) {
            Context ctx{k, cm};
            def->fill(ctx, *obj);
        }
        Return(obj, result);
    });
}

class DataModel final : public plat::Object<IDDDataModel> {
public:
    PLAT_DISPATCH_NOT_IMPLEMENTED

    HRESULT GetCompilerAttrs(ICollection** result) override {
        return plat::Boundary(kSource, [&] {
            if (!result) throw plat::HrError(E_POINTER, "GetCompilerAttrs: no result slot");
            *result = nullptr;
            Check(PlatCreateCollection(result), "collection creation");
        });
    }

    HRESULT InitVariables(IDDComponentModel* cm, IDDActionList*, IDDActionList*) override {
        return plat::Boundary(kSource, [&] {
            for (auto block : vars::VariableBlocks()) RegisterAll<IDDVariable>(cm, CLSID_DDVariable, block, kKindVariable, nullptr);
        });
    }
    HRESULT InitCommands(IDDComponentModel* cm, IDDActionList* commands, IDDActionList*) override {
        return plat::Boundary(kSource, [&] {
            if (!commands) throw plat::HrError(E_OBJECT_NOT_SET, "Object variable not set (CommandList)");
            RegisterAll<IDDCommand>(cm, CLSID_DDCommand, CommandTable(), kKindCommand, commands);
        });
    }
    HRESULT InitCollections(IDDComponentModel* cm, IDDActionList*, IDDActionList*) override {
        return plat::Boundary(kSource, [&] {
            RegisterAll<IDDCollection>(cm, CLSID_DDCollection, CollectionTable(), kKindCollection, nullptr);
        });
    }
    HRESULT InitMenus(IDDComponentModel* cm, IDDActionList*, IDDActionList*) override {
        return plat::Boundary(kSource, [&] { RegisterAll<IDDMenu>(cm, CLSID_DDMenu, MenuTable(), kKindMenu, nullptr); });
    }
    HRESULT InitEditDisplays(IDDComponentModel*, IDDActionList*, IDDActionList*) override {
        plat::ClearErrorInfo();
        return S_OK;  // the device has no edit displays
    }
    HRESULT InitMethods(IDDComponentModel* cm, IDDActionList*, IDDActionList*) override {
        return plat::Boundary(kSource, [&] { RegisterAll<IDDMethod>(cm, CLSID_DDMethod, MethodTable(), kKindMethod, nullptr); });
    }
    HRESULT InitRelations(IDDComponentModel* cm, IDDActionList*, IDDActionList* relations) override {
        return plat::Boundary(kSource, [&] {
            if (!relations) throw plat::HrError(E_OBJECT_NOT_SET, "Object variable not set (RelationList)");
            RegisterAll<IDDRefreshRelation>(cm, CLSID_DDRefreshRelation, RefreshRelationTable(), kKindRefreshRelation, relations);
            RegisterAll<IDDUnitRelation>(cm, CLSID_DDUnitRelation, UnitRelationTable(), kKindUnitRelation, relations);
        });
    }
    HRESULT InitArrays(IDDComponentModel* cm, IDDActionList*, IDDActionList*) override {
        return plat::Boundary(kSource, [&] {
            RegisterAll<IDDItemArray>(cm, CLSID_DDItemArray, ItemArrayTable(), kKindItemArray, nullptr);
        });
    }

    HRESULT ComputeArrayAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR name, IDDItemArray** obj, IDDItemArray** result) override {
        return ComputeAttrs("ComputeArrayAttrs", ItemArrayTable(), k, cm, name, obj, result);
    }
    HRESULT ComputeCmdAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR name, IDDCommand** obj, IDDCommand** result) override {
        return ComputeAttrs("ComputeCmdAttrs", CommandTable(), k, cm, name, obj, result);
    }
    HRESULT ComputeCollectionAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR name, IDDCollection** obj,
                                   IDDCollection** result) override {
        return ComputeAttrs("ComputeCollectionAttrs", CollectionTable(), k, cm, name, obj, result);
    }
    HRESULT ComputeEditDisplayAttrs(IDDKernel*, IDDComponentModel*, BSTR, IUnknown** obj, IUnknown** result) override {
        return PassThrough(obj, result);
    }
    HRESULT ComputeMenuAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR name, IDDMenu** obj, IDDMenu** result) override {
        return ComputeAttrs("ComputeMenuAttrs", MenuTable(), k, cm, name, obj, result);
    }
    HRESULT ComputeMethodAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR name, IDDMethod** obj, IDDMethod** result) override {
        return plat::Boundary(kSource, [&] {
            if (!obj) throw plat::HrError(E_POINTER, "ComputeMethodAttrs: no object given");
            if (const MethodDef* def = FindByName(MethodTable(), NameOf(name)); def && def->attributes) {
                def->attributes(Context{k, cm}, *obj);
            }
            Return(obj, result);
        });
    }
    HRESULT ComputeRefreshSpecifier(IDDKernel* k, IDDComponentModel* cm, BSTR name, IDDRefreshRelation** obj,
                                    IDDRefreshRelation** result) override {
        return ComputeAttrs("ComputeRefreshSpecifier", RefreshRelationTable(), k, cm, name, obj, result);
    }
    HRESULT ComputeUnitSpecifier(IDDKernel* k, IDDComponentModel* cm, BSTR name, IDDUnitRelation** obj,
                                 IDDUnitRelation** result) override {
        return ComputeAttrs("ComputeUnitSpecifier", UnitRelationTable(), k, cm, name, obj, result);
    }
    HRESULT ComputeVarAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR name, IDDVariable** obj, IDDVariable** result) override {
        return plat::Boundary(kSource, [&] {
            if (!obj) throw plat::HrError(E_POINTER, "ComputeVarAttrs: no object given");
            if (const vars::VarDef* def = vars::FindVariable(NameOf(name))) {
                Context ctx{k, cm};
                vars::Writer(ctx, *def, *obj).WriteAll();
            }
            Return(obj, result);
        });
    }
    HRESULT ComputeWriteAsOneSpecifier(IDDKernel*, IDDComponentModel*, BSTR, IUnknown** obj, IUnknown** result) override {
        return PassThrough(obj, result);
    }
    HRESULT ExecuteMethodBody(IDDKernel* k, IDDComponentModel* cm, BSTR name, IDDMethod** obj, VARIANT_BOOL* in_abort) override {
        return plat::Boundary(kSource, [&] {
            if (const MethodDef* def = FindByName(MethodTable(), NameOf(name)); def && def->body) {
                def->body(Context{k, cm}, name, obj, in_abort);
            }
        });
    }
    HRESULT ComputeMethodValidity(IDDKernel* k, IDDComponentModel* cm, BSTR name, IDDMethod** obj,
                                  VARIANT_BOOL* result) override {
        return plat::Boundary(kSource, [&] {
            if (!obj) throw plat::HrError(E_POINTER, "ComputeMethodValidity: no object given");
            if (const MethodDef* def = FindByName(MethodTable(), NameOf(name)); def && def->validity) {
                def->validity(Context{k, cm}, *obj);
            }
            ReadValidity(*obj, result);
        });
    }
    HRESULT ComputeVarType(IDDKernel* k, IDDComponentModel* cm, BSTR name, IDDVariable** obj, IDDVariable** result) override {
        // The whole attribute set, through this object's own ComputeVarAttrs.
        return ComputeVarAttrs(k, cm, name, obj, result);
    }
    HRESULT ComputeVarValidity(IDDKernel* k, IDDComponentModel* cm, BSTR name, IDDVariable** obj,
                               VARIANT_BOOL* result) override {
        return plat::Boundary(kSource, [&] {
            if (!obj) throw plat::HrError(E_POINTER, "ComputeVarValidity: no object given");
            if (const vars::VarDef* def = vars::FindVariable(NameOf(name))) {
                Context ctx{k, cm};
                vars::Writer(ctx, *def, *obj).WriteValidity();
            }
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
    template <class Obj>
    static void ReadValidity(Obj* obj, VARIANT_BOOL* result) {
        VARIANT_BOOL valid = VARIANT_FALSE;
        Check(Used(ComPtr<Obj>::Share(obj), "object")->get_Validity(&valid), "Validity");
        if (result) *result = valid;
    }
    static HRESULT PassThrough(IUnknown** obj, IUnknown** result) {
        plat::ClearErrorInfo();
        if (result) {
            *result = obj ? *obj : nullptr;
            if (*result) (*result)->AddRef();
        }
        return S_OK;
    }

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
