#ifndef OPENSIM_PROPERTY_STR_H_
#define OPENSIM_PROPERTY_STR_H_
// PropertyStr is one of the value properties; they are declared together.
#include "PropertyValues.h"
#endif
