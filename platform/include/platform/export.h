#pragma once
// Symbol visibility of the platform library and of component modules.
#if defined(_WIN32)
// Windows: the platform is a static library inside every module, and a component's
// exports are listed in its module-definition file; the entry points use the system's
// calling convention.
#define PLAT_API
#define MODULE_EXPORT extern "C" __attribute__((stdcall))
#else
#define PLAT_API __attribute__((visibility("default")))
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#define STDMETHODCALLTYPE
#endif
