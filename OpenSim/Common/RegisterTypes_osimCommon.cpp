/*
 * Hands a default-constructed object of each function and set type to Object::RegisterType. The
 * constant at the end runs this from its constructor, during static initialisation, so the
 * constructors used here must not depend on other files' static objects being ready.
 */
#include "RegisterTypes_osimCommon.h"

#include "Constant.h"
#include "FunctionSet.h"
#include "GCVSpline.h"
#include "GCVSplineSet.h"
#include "LinearFunction.h"
#include "MultiplierFunction.h"
#include "NaturalCubicSpline.h"
#include "PiecewiseLinearFunction.h"
#include "PolynomialFunction.h"
#include "SimmSpline.h"
#include "StepFunction.h"

using namespace OpenSim;

extern "C" void RegisterTypes_osimCommon() {
    Object::RegisterType(Constant());
    Object::RegisterType(LinearFunction());
    Object::RegisterType(PolynomialFunction());
    Object::RegisterType(SimmSpline());
    Object::RegisterType(NaturalCubicSpline());
    // The same class is registered a second time under another type name, so that "natCubicSpline"
    // is known as well as the class's own name.
    NaturalCubicSpline olderSpelling;
    olderSpelling.setType("natCubicSpline");
    Object::RegisterType(olderSpelling);
    Object::RegisterType(PiecewiseLinearFunction());
    Object::RegisterType(StepFunction());
    Object::RegisterType(MultiplierFunction());
    Object::RegisterType(GCVSpline());
    Object::RegisterType(FunctionSet());
    Object::RegisterType(GCVSplineSet());
}

namespace {

/** Registers the types when the library is loaded, so that a program that merely links it
 * can read files naming them. */
struct osimCommonInstantiator {
    osimCommonInstantiator() { RegisterTypes_osimCommon(); }
};

const osimCommonInstantiator instantiator;

}  // namespace
