#ifndef OPENSIM_PROPERTY_INTARRAY_H_
#define OPENSIM_PROPERTY_INTARRAY_H_
// PropertyIntArray is one of the value properties; they are declared together.
#include "PropertyValues.h"
#endif
