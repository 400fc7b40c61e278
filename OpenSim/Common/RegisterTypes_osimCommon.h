#ifndef OPENSIM_REGISTER_TYPES_OSIM_COMMON_H_
#define OPENSIM_REGISTER_TYPES_OSIM_COMMON_H_
/** @file
 * RegisterTypes_osimCommon(): registers the object types of osimCommon (the function types and
 * FunctionSet) so that files can name them. Loading the library calls it once; calling it again
 * only renews the registered defaults.
 */

extern "C" void RegisterTypes_osimCommon();

#endif
