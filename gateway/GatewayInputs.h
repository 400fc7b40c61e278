#ifndef TORVANE_GATEWAY_INPUTS_H_
#define TORVANE_GATEWAY_INPUTS_H_
// The checks the MEX gateways share: a settings file name as input #1 and a debug level as input
// #2. Each check ends the call with MATLAB's error (mexErrMsgTxt) before any C++ object exists,
// since MATLAB leaves a MEX function by a long jump that runs no destructors.
#include <mex.h>

#include <cmath>
#include <limits>

namespace gateway {

const char* const kNotAString = "Input #1 must be a string.";
const char* const kNotANumber = "Input #2 must be a real number (the debug level).";

/** Ends the call unless input #1 is a character array of one row: the rows of a character
 * matrix (["a.xml"; "b.xml"]) would be read as one name, column by column. */
inline void checkSettingsFileInput(const mxArray* input) {
    if (!mxIsChar(input)) mexErrMsgTxt(kNotAString);
    if (mxGetNumberOfDimensions(input) > 2 || mxGetM(input) > 1)
        mexErrMsgTxt("Input #1 must be one settings file name, a character row; for several settings files, "
                     "make one call per file.");
}

/** Ends the call unless input #2 is a real number of any numeric class (double, single, an
 * integer class) with at least one element. */
inline void checkDebugLevelInput(const mxArray* input) {
    if (!mxIsNumeric(input) || mxIsComplex(input) || mxGetNumberOfElements(input) < 1) mexErrMsgTxt(kNotANumber);
}

/** Input #2's level, its first element as a double; ends the call unless it is finite and,
 * truncated toward zero as the library takes it, within the range of an int (any other level
 * has no meaning, and its conversion would be undefined). Call after checkDebugLevelInput. */
inline double checkedDebugLevel(const mxArray* input) {
    const double level = mxGetScalar(input);
    if (!std::isfinite(level) || std::trunc(level) < std::numeric_limits<int>::min() ||
        std::trunc(level) > std::numeric_limits<int>::max())
        mexErrMsgTxt("Input #2, the debug level, must be a finite number within the range of an int.");
    return level;
}

/** Input #1's text, owned by the caller (mxFree); ends the call when it cannot be had. */
inline char* settingsFileText(const mxArray* input) {
    char* text = mxArrayToString(input);
    if (!text) mexErrMsgTxt(kNotAString);
    return text;
}

}  // namespace gateway
#endif
