#pragma once

// The XKB protocol header names a field `explicit`, which C++ reserves: the field is renamed while
// the header is read. Clang warns about any macro named like a keyword.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit xkbExplicit
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
