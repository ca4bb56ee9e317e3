#pragma once
// The interfaces that the component implements for the host.
#include "host/hosttypes.h"
#include "platform/collection.h"

DECLARE_IID(IKernelInformation, "{4D50156D-83C6-443F-9E64-EA9E2CF0CB36}")
DECLARE_IID(IDDDataModel, "{A2BFC9E3-753C-4753-9783-141CAB744611}")

// The device identity. Member order is the host's vtable order.
struct IKernelInformation : IDispatch {
    virtual HRESULT get_ManufacturerIcon(IPicture** picture) = 0;
    virtual HRESULT get_ManufacturerName(BSTR* name) = 0;
    virtual HRESULT get_DeviceIcon(IPicture** picture) = 0;
    virtual HRESULT get_DeviceName(BSTR* name) = 0;
    virtual HRESULT get_DeviceDescription(BSTR* text) = 0;
    virtual HRESULT get_ExternalHelpFile(BSTR* path) = 0;
    virtual HRESULT get_StdMenuEntry(int32 MenuId, BSTR* name) = 0;
    virtual HRESULT get_ExtMenuEntry(int32 Index, int32* entry) = 0;
    virtual HRESULT GetExtMenuDescription(int32 Index, int32* ApplicationID, BSTR* Name, BSTR* Description) = 0;
    virtual HRESULT get_ServerPath(BSTR* path) = 0;
    virtual HRESULT get_ServerName(BSTR* name) = 0;
    virtual HRESULT GetLocalVersion(BSTR* version) = 0;
};

// The device description. Member order is the host's vtable order. Obj is passed by
// reference: the component may store into *Obj (it stores the object it was given).
struct IDDDataModel : IDispatch {
    virtual HRESULT GetCompilerAttrs(ICollection** result) = 0;
    virtual HRESULT InitVariables(IDDComponentModel* cm, IDDActionList* CommandList, IDDActionList* RelationList) = 0;
    virtual HRESULT InitCommands(IDDComponentModel* cm, IDDActionList* CommandList, IDDActionList* RelationList) = 0;
    virtual HRESULT InitCollections(IDDComponentModel* cm, IDDActionList* CommandList, IDDActionList* RelationList) = 0;
    virtual HRESULT InitMenus(IDDComponentModel* cm, IDDActionList* CommandList, IDDActionList* RelationList) = 0;
    virtual HRESULT InitEditDisplays(IDDComponentModel* cm, IDDActionList* CommandList, IDDActionList* RelationList) = 0;
    virtual HRESULT InitMethods(IDDComponentModel* cm, IDDActionList* CommandList, IDDActionList* RelationList) = 0;
    virtual HRESULT InitRelations(IDDComponentModel* cm, IDDActionList* CommandList, IDDActionList* RelationList) = 0;
    virtual HRESULT InitArrays(IDDComponentModel* cm, IDDActionList* CommandList, IDDActionList* RelationList) = 0;
    virtual HRESULT ComputeArrayAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDItemArray** Obj, IDDItemArray** result) = 0;
    virtual HRESULT ComputeCmdAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDCommand** Obj, IDDCommand** result) = 0;
    virtual HRESULT ComputeCollectionAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDCollection** Obj, IDDCollection** result) = 0;
    virtual HRESULT ComputeEditDisplayAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IUnknown** Obj, IUnknown** result) = 0;
    virtual HRESULT ComputeMenuAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDMenu** Obj, IDDMenu** result) = 0;
    virtual HRESULT ComputeMethodAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDMethod** Obj, IDDMethod** result) = 0;
    virtual HRESULT ComputeRefreshSpecifier(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDRefreshRelation** Obj, IDDRefreshRelation** result) = 0;
    virtual HRESULT ComputeUnitSpecifier(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDUnitRelation** Obj, IDDUnitRelation** result) = 0;
    virtual HRESULT ComputeVarAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDVariable** Obj, IDDVariable** result) = 0;
    virtual HRESULT ComputeWriteAsOneSpecifier(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IUnknown** Obj, IUnknown** result) = 0;
    virtual HRESULT ExecuteMethodBody(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDMethod** Obj, VARIANT_BOOL* InAbort) = 0;
    virtual HRESULT ComputeMethodValidity(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDMethod** Obj, VARIANT_BOOL* result) = 0;
    virtual HRESULT ComputeVarType(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDVariable** Obj, IDDVariable** result) = 0;
    virtual HRESULT ComputeVarValidity(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDVariable** Obj, VARIANT_BOOL* result) = 0;
};

// The component's classes.
inline constexpr CLSID CLSID_KernelInformation = plat::GuidLiteral("{7A289165-A925-41B7-8909-A573D10A3267}");
inline constexpr CLSID CLSID_DDDataModel = plat::GuidLiteral("{790E5C91-EC81-4DBB-9653-400CAFD9CA25}");
inline constexpr IID IID__KernelInformation = plat::GuidLiteral("{614AC7BB-438A-486B-8018-B71DC122C274}");
inline constexpr IID IID__DDDataModel = plat::GuidLiteral("{AA118F91-A521-41D4-B85C-626A3C889DE6}");
