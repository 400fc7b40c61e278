#ifndef OPENSIM_PROPERTY_STRARRAY_H_
#define OPENSIM_PROPERTY_STRARRAY_H_
// PropertyStrArray is one of the value properties; they are declared together.
#include "PropertyValues.h"
#endif
