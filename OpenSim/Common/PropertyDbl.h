#ifndef OPENSIM_PROPERTY_DBL_H_
#define OPENSIM_PROPERTY_DBL_H_
// PropertyDbl is one of the value properties; they are declared together.
#include "PropertyValues.h"
#endif
