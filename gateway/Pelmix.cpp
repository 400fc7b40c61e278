// Pelmix: the MEX gateway through which MATLAB (and GNU Octave) run a tool settings file.
//
//   Pelmix(settingsFile, debugLevel)
//   status = Pelmix(settingsFile, debugLevel)
//
// runs the settings file through the Torvane library (dllRun) at the given debug level. A run
// that fails has printed its error to standard output and ends the call without an error; asked
// for an output, the call returns dllRun's result (0 when the run finished, -1 when it failed)
// so that a script can tell. Only wrong inputs are reported as the call's error. The help text
// is in Pelmix.m beside the module.
#include <mex.h>

#include <cstdio>
#include <exception>
#include <string>

#include <TorvaneEntry.h>

namespace {

const char* const kCountMessage =
    "Number of inputs incorrect, should be : fxn(settingsFileString, DebugLevelInt) or fxn(settingsFileString, "
    "DebugLevelInt, Q, nRowsQ,ColsQ)";

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nlhs > 1) mexErrMsgTxt("Pelmix returns one output, the status of the run (0 or -1).");
    if (nrhs < 1) mexErrMsgTxt(kCountMessage);
    if (!mxIsChar(prhs[0])) mexErrMsgTxt("Input #1 must be a string.");
    if (nrhs == 2) {
        // The debug level is read through a pointer to its data: anything but a real double
        // would be read as garbage.
        if (!mxIsDouble(prhs[1]) || mxIsComplex(prhs[1]) || mxGetNumberOfElements(prhs[1]) < 1)
            mexErrMsgTxt("Input #2 must be a real number (the debug level).");
        char* text = mxArrayToString(prhs[0]);
        if (!text) mexErrMsgTxt("Input #1 must be a string.");
        // No C++ exception may leave a MEX call: it would end MATLAB. dllRun turns the run's
        // errors into its -1; what could still escape (copying the name) is reported here.
        int status = -1;
        char failure[512] = "";
        try {
            const std::string settingsFileName(text);
            mxFree(text);
            text = nullptr;
            status = dllRun(mxGetPr(prhs[1]), settingsFileName);
        } catch (const std::exception& e) {
            std::snprintf(failure, sizeof failure, "%s", e.what());
        } catch (...) {
            std::snprintf(failure, sizeof failure, "an error of unknown type");
        }
        if (text) mxFree(text);
        if (failure[0]) mexPrintf("ERROR- Pelmix: the run failed: %s\n", failure);
        if (nlhs == 1) plhs[0] = mxCreateDoubleScalar(status);
        return;
    }
    if (nrhs == 5) {
        mexPrintf("WARNING: Pelmix: the form with Q, nRowsQ, ColsQ runs nothing; call "
                  "Pelmix(settingsFile, debugLevel) to run a settings file.\n");
        // Nothing ran, so nothing succeeded.
        if (nlhs == 1) plhs[0] = mxCreateDoubleScalar(-1);
        return;
    }
    mexErrMsgTxt(kCountMessage);
}
