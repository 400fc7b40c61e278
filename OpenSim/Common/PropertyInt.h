#ifndef OPENSIM_PROPERTY_INT_H_
#define OPENSIM_PROPERTY_INT_H_
// PropertyInt is one of the value properties; they are declared together.
#include "PropertyValues.h"
#endif
