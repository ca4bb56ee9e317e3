/*
 * Declares the two interfaces the component offers the host: IKernelInformation, which reports the
 * device's identity, icons, help file, menu entries and server location, and IDDDataModel, through
 * which the host has the component fill in and evaluate its device description items. It also
 * defines the GUID constants for the component's classes and interfaces. Both interfaces derive
 * from IDispatch and list their members in the host's vtable order, so inserting, removing or
 * reordering a member shifts every later slot and breaks calls from the host. Each member returns
 * an HRESULT and hands its answers back through pointer parameters.
 */
#pragma once
// The interfaces that the component implements for the host.
#include "host/hosttypes.h"
#include "platform/collection.h"

// The host tells interfaces apart by these GUIDs, so changing one makes the interface a different
// one to any caller that asks for it by ID.
DECLARE_IID(IKernelInformation, "{4D50156D-83C6-443F-9E64-EA9E2CF0CB36}")
DECLARE_IID(IDDDataModel, "{A2BFC9E3-753C-4753-9783-141CAB744611}")

// The device identity. Member order is the host's vtable order.
struct IKernelInformation : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_ManufacturerIcon(IPicture** picture) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ManufacturerName(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DeviceIcon(IPicture** picture) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DeviceName(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DeviceDescription(BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExternalHelpFile(BSTR* path) = 0;
    // The standard menu entry is keyed by a menu ID, while the two extended-menu members take a
    // position index.
    virtual HRESULT STDMETHODCALLTYPE get_StdMenuEntry(int32 MenuId, BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExtMenuEntry(int32 Index, int32* entry) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetExtMenuDescription(int32 Index, int32* ApplicationID, BSTR* Name, BSTR* Description) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ServerPath(BSTR* path) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ServerName(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLocalVersion(BSTR* version) = 0;
};

// The device description. Member order is the host's vtable order. Obj is passed by
// reference: the component may store into *Obj (it stores the object it was given).
struct IDDDataModel : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE GetCompilerAttrs(ICollection** result) = 0;
    // Each Init member has the same signature: the component model plus two action lists,
    // CommandList and RelationList, to which references can be added through IDDActionList.Add.
    virtual HRESULT STDMETHODCALLTYPE InitVariables(IDDComponentModel* cm, IDDActionList* CommandList, IDDActionList* RelationList) = 0;
    virtual HRESULT STDMETHODCALLTYPE InitCommands(IDDComponentModel* cm, IDDActionList* CommandList, IDDActionList* RelationList) = 0;
    virtual HRESULT STDMETHODCALLTYPE InitCollections(IDDComponentModel* cm, IDDActionList* CommandList, IDDActionList* RelationList) = 0;
    virtual HRESULT STDMETHODCALLTYPE InitMenus(IDDComponentModel* cm, IDDActionList* CommandList, IDDActionList* RelationList) = 0;
    virtual HRESULT STDMETHODCALLTYPE InitEditDisplays(IDDComponentModel* cm, IDDActionList* CommandList, IDDActionList* RelationList) = 0;
    virtual HRESULT STDMETHODCALLTYPE InitMethods(IDDComponentModel* cm, IDDActionList* CommandList, IDDActionList* RelationList) = 0;
    virtual HRESULT STDMETHODCALLTYPE InitRelations(IDDComponentModel* cm, IDDActionList* CommandList, IDDActionList* RelationList) = 0;
    virtual HRESULT STDMETHODCALLTYPE InitArrays(IDDComponentModel* cm, IDDActionList* CommandList, IDDActionList* RelationList) = 0;
    // Each Compute member gets the kernel for lookups, the component model and the item's name;
    // Obj carries the object being worked on and result receives the answer.
    virtual HRESULT STDMETHODCALLTYPE ComputeArrayAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDItemArray** Obj, IDDItemArray** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE ComputeCmdAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDCommand** Obj, IDDCommand** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE ComputeCollectionAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDCollection** Obj, IDDCollection** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE ComputeEditDisplayAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IUnknown** Obj, IUnknown** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE ComputeMenuAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDMenu** Obj, IDDMenu** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE ComputeMethodAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDMethod** Obj, IDDMethod** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE ComputeRefreshSpecifier(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDRefreshRelation** Obj, IDDRefreshRelation** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE ComputeUnitSpecifier(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDUnitRelation** Obj, IDDUnitRelation** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE ComputeVarAttrs(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDVariable** Obj, IDDVariable** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE ComputeWriteAsOneSpecifier(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IUnknown** Obj, IUnknown** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExecuteMethodBody(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDMethod** Obj, VARIANT_BOOL* InAbort) = 0;
    // The validity members answer with a VARIANT_BOOL rather than an object, unlike the attribute
    // members above them.
    virtual HRESULT STDMETHODCALLTYPE ComputeMethodValidity(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDMethod** Obj, VARIANT_BOOL* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE ComputeVarType(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDVariable** Obj, IDDVariable** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE ComputeVarValidity(IDDKernel* k, IDDComponentModel* cm, BSTR Name, IDDVariable** Obj, VARIANT_BOOL* result) = 0;
};

// The component's classes.
inline constexpr CLSID CLSID_KernelInformation = plat::GuidLiteral("{7A289165-A925-41B7-8909-A573D10A3267}");
// plat::GuidLiteral must evaluate the GUID text at compile time, since these constants are
// constexpr.
inline constexpr CLSID CLSID_DDDataModel = plat::GuidLiteral("{790E5C91-EC81-4DBB-9653-400CAFD9CA25}");
// These two interface IDs are separate from the ones that DECLARE_IID binds to IKernelInformation
// and IDDDataModel above.
inline constexpr IID IID__KernelInformation = plat::GuidLiteral("{614AC7BB-438A-486B-8018-B71DC122C274}");
inline constexpr IID IID__DDDataModel = plat::GuidLiteral("{AA118F91-A521-41D4-B85C-626A3C889DE6}");
