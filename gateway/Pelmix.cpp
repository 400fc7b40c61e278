// Pelmix: the MEX gateway through which MATLAB (and GNU Octave) run a tool settings file.
//
//   Pelmix(settingsFile, debugLevel)
//   status = Pelmix(settingsFile, debugLevel)
//
// runs the settings file through the Torvane library (dllRun) at the given debug level. A run
// that fails has printed its error to standard output and ends the call without an error; asked
// for an output, the call returns the status so that a script can tell: 0 when the run of the
// named file finished, 1 when the kept tool ran for another file (or for the named file changed
// since the tool read it), -1 when the run failed. Only wrong inputs are reported as the call's
// error. The help text is in Pelmix.m beside the module.
#include <mex.h>

#include <cstdio>
#include <exception>
#include <string>

#include <TorvaneEntry.h>

#include "GatewayInputs.h"

namespace {

const char* const kCountMessage =
    "Number of inputs incorrect, should be : fxn(settingsFileString, DebugLevelInt) or fxn(settingsFileString, "
    "DebugLevelInt, Q, nRowsQ,ColsQ)";

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nlhs > 1) mexErrMsgTxt("Pelmix returns one output, the status of the run (0, 1 or -1).");
    if (nrhs < 1) mexErrMsgTxt(kCountMessage);
    gateway::checkSettingsFileInput(prhs[0]);
    if (nrhs == 2) {
        gateway::checkDebugLevelInput(prhs[1]);
        // As a double whatever its class: the library reads the level through this pointer.
        double level = gateway::checkedDebugLevel(prhs[1]);
        char* text = gateway::settingsFileText(prhs[0]);
        // No C++ exception may leave a MEX call: it would end MATLAB. dllRun turns the run's
        // errors into its -1; what could still escape (copying the name) is reported here.
        int status = -1;
        char failure[512] = "";
        try {
            const std::string settingsFileName(text);
            mxFree(text);
            text = nullptr;
            status = dllRun(&level, settingsFileName);
        } catch (const std::exception& e) {
            std::snprintf(failure, sizeof failure, "%s", e.what());
        } catch (...) {
            std::snprintf(failure, sizeof failure, "an error of unknown type");
        }
        if (text) mxFree(text);
        if (failure[0]) mexPrintf("ERROR- Pelmix: the run failed: %s\n", failure);
        // A loop over trials must not count a trial as done that the kept tool never read.
        if (status == 0 && !dllRunRanTheNamedFile()) status = 1;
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
