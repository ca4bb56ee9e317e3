#pragma once
// IUnknown, IDispatch and IClassFactory are the system's own on Windows; their
// identifiers come from the system's uuid library.
#include "platform/guid.h"
#include "platform/win/system.h"

inline const GUID& IidOfImpl(const IUnknown*) { return IID_IUnknown; }
inline const GUID& IidOfImpl(const IDispatch*) { return IID_IDispatch; }
inline const GUID& IidOfImpl(const IClassFactory*) { return IID_IClassFactory; }
