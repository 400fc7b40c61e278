#ifndef OPENSIM_KNOT_FUNCTION_H_
#define OPENSIM_KNOT_FUNCTION_H_
/** @file
 * KnotFunction: what the functions given by knots share (children x, y of their elements).
 *
 * It holds the knots as the properties "x" and "y", reads and copies them, and checks them
 * (strictly increasing x, as many y, finite values) whenever they change; a derived type that
 * builds something from them (a spline's pieces) does so in useKnots.
 */
#include "Function.h"
#include "PropertyDblArray.h"

namespace OpenSim {

class KnotFunction : public Function {
public:
    KnotFunction(const KnotFunction& other);
    KnotFunction& operator=(const KnotFunction& other);

    /** Reads x and y; bad knots are an Exception naming the file. */
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;

    int getSize() const { return _x.getSize(); }
    const Array<double>& getX() const { return _x; }
    const Array<double>& getY() const { return _y; }
    double getMinX() const { return _x.getSize() ? _x[0] : 0.0; }
    double getMaxX() const { return _x.getSize() ? _x.getLast() : 0.0; }

protected:
    KnotFunction();
    /** Takes n knots and uses them; operation names the caller in error messages. Call it from
     * the derived constructor, whose useKnots then runs. */
    void setKnots(int n, const double* x, const double* y, const std::string& operation);
    /** Checks the knots; derived types that build from them extend it. */
    virtual void useKnots(const std::string& operation, const std::string& fileName);
    /** The fewest knots the kind describes a function with (1: a step function's constant). */
    virtual int minimumKnots() const { return 1; }

    PropertyDblArray _xProp;
    Array<double>& _x;
    PropertyDblArray _yProp;
    Array<double>& _y;
};

}  // namespace OpenSim
#endif
