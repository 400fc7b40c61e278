#ifndef TORVANE_REGISTER_TYPES_H_
#define TORVANE_REGISTER_TYPES_H_
// Registration of Torvane's object types with the type registry. Loading the library does it
// once by itself; hosts may call it again (registering a type again replaces its default).
#include "TorvaneExport.h"

extern "C" TORVANE_API void RegisterTypes_IDAnalysis();

#endif
