#ifndef OPENSIM_PROPERTY_BOOL_H_
#define OPENSIM_PROPERTY_BOOL_H_
// PropertyBool is one of the value properties; they are declared together.
#include "PropertyValues.h"
#endif
