#ifndef OPENSIM_PROPERTY_DBLARRAY_H_
#define OPENSIM_PROPERTY_DBLARRAY_H_
// PropertyDblArray is one of the value properties; they are declared together.
#include "PropertyValues.h"
#endif
