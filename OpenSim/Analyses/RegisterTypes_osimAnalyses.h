#ifndef OPENSIM_REGISTER_TYPES_OSIM_ANALYSES_H_
#define OPENSIM_REGISTER_TYPES_OSIM_ANALYSES_H_
/** @file
 * RegisterTypes_osimAnalyses(): registers the analyses of osimAnalyses (Kinematics,
 * MuscleAnalysis) so that settings files can name them. Loading the library calls it once;
 * calling it again only renews the registered defaults.
 */

extern "C" void RegisterTypes_osimAnalyses();

#endif
