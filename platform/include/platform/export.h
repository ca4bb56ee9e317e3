#pragma once
// Symbol visibility of the platform library and of component modules.
#if defined(_WIN32)
#define PLAT_API __declspec(dllimport)
#define MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define PLAT_API __attribute__((visibility("default")))
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif
#define STDMETHODCALLTYPE
