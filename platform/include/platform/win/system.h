#pragma once
// The Windows back end of the platform: the real COM and automation types from the
// MinGW-w64 system headers. Every platform header that differs per system includes
// this one in its Windows branch.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <oleauto.h>
// winuser.h turns these names into their -W variants; the component uses them as its own.
#undef LoadIcon
#undef GetObject
