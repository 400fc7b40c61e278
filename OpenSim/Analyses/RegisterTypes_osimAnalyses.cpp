#include "RegisterTypes_osimAnalyses.h"

#include "Kinematics.h"
#include "MuscleAnalysis.h"

using namespace OpenSim;

extern "C" void RegisterTypes_osimAnalyses() {
    Object::RegisterType(Kinematics());
    Object::RegisterType(MuscleAnalysis());
}

namespace {

/** Registers the analyses when the library is loaded, so that a program that merely links it
 * can read settings files naming them. */
struct osimAnalysesInstantiator {
    osimAnalysesInstantiator() { RegisterTypes_osimAnalyses(); }
};

const osimAnalysesInstantiator instantiator;

}  // namespace
