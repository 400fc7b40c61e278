// Uses the installed layer the way a user's program would: headers in the OpenSim include layout,
// Simbody reached through them, numbers formatted by the library, and its Exception type caught
// across the library boundary.
#include <OpenSim/Common/Array.h>
#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/IO.h>
#include <SimTKcommon.h>

#include <iostream>
#include <string>

namespace {
int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::cerr << "consumer: FAILED: " << what << "\n";
        ++failures;
    }
}
}  // namespace

int main() {
    check(OpenSim::IO::FormatDouble(0.25) == "      0.25000000",
          "IO::FormatDouble(0.25) gave '" + OpenSim::IO::FormatDouble(0.25) + "'");

    OpenSim::Array<double> values(0.0);
    const SimTK::Vec3 v(1.0, 2.0, 3.0);
    for (int i = 0; i < 3; ++i) values.append(v[i]);
    check(values.getSize() == 3 && values.findIndex(2.0) == 1, "Array append and findIndex");

    bool caught = false;
    try {
        values.get(3);
    } catch (const OpenSim::Exception& e) {
        caught = e.getMessage() == "Array index out of bounds.";
    }
    check(caught, "Array::get past the end throws OpenSim::Exception");

    if (failures == 0) std::cout << "consumer: installed Torvane works\n";
    return failures == 0 ? 0 : 1;
}
