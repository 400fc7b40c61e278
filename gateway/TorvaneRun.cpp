// TorvaneRun: the MEX gateway that runs a settings file with a tool of its own, once per call.
//
//   TorvaneRun(settingsFile)
//   TorvaneRun(settingsFile, debugLevel)
//   TorvaneRun(settingsFile, debugLevel, 'strict')
//   [status, warnings, files] = TorvaneRun(...)
//
// runs the settings file (either kind the torvane command reads) as the command and the Python
// package run it: from the settings file's folder, ending in the same summary line. Each call
// reads its own file, so a loop over trials runs every trial; the tool that Pelmix keeps is not
// touched. status is 0 when the run finished and -1 when it failed (its error has been printed);
// warnings is a cell array of the run's warning lines, files one of the result files written. A
// strict run fails at its first warning and writes nothing. Only wrong inputs are the call's
// error. The help text is in TorvaneRun.m beside the module.
#include <mex.h>

#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/Messages.h>
#include <Run.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "GatewayInputs.h"

namespace {

const char* const kUsage =
    "TorvaneRun takes a settings file name and, optionally, a debug level and 'strict': "
    "TorvaneRun(settingsFile, debugLevel, 'strict').";

/** Runs the settings file; prints its summary line, or its error and a FAILED line. Returns the
 * status and fills files and warnings (the lines up to the failure when it failed). */
int runSettings(const std::string& settings, int debugLevel, bool strict, std::vector<std::string>& files,
                std::vector<std::string>& warnings) {
    const OpenSim::FrontEndRun ended = OpenSim::runForFrontEnd(settings, debugLevel, strict, "TorvaneRun");
    warnings = ended.warnings;
    if (!ended.succeeded) return -1;
    OpenSim::inform(OpenSim::MessageLevel::Always, "TorvaneRun: ", settings, ": ", ended.run.summary);
    files = ended.run.files;
    return 0;
}

/** Whether input #3 asks for a strict run; ends the call when it is anything but 'strict'. */
bool strictInput(const mxArray* input) {
    char* text = mxIsChar(input) ? mxArrayToString(input) : nullptr;
    const bool strict = text && std::strcmp(text, "strict") == 0;
    if (text) mxFree(text);
    if (!strict) mexErrMsgTxt("Input #3 must be 'strict' (a run that fails at its first warning).");
    return true;
}

mxArray* cellOfStrings(const std::vector<std::string>& lines) {
    mxArray* cell = mxCreateCellMatrix(1, lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) mxSetCell(cell, k, mxCreateString(lines[k].c_str()));
    return cell;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nlhs > 3)
        mexErrMsgTxt("TorvaneRun returns at most three outputs: the status of the run (0 or -1), its warnings and "
                     "the files it wrote.");
    if (nrhs < 1 || nrhs > 3) mexErrMsgTxt(kUsage);
    gateway::checkSettingsFileInput(prhs[0]);
    // The command's default level: progress lines besides warnings and errors.
    double level = 1;
    if (nrhs >= 2) {
        gateway::checkDebugLevelInput(prhs[1]);
        level = gateway::checkedDebugLevel(prhs[1]);
    }
    const bool strict = nrhs == 3 && strictInput(prhs[2]);
    char* text = gateway::settingsFileText(prhs[0]);
    // No C++ exception may leave a MEX call: it would end MATLAB. The run's own errors become -1;
    // what could still escape (copying the name or the file list) is reported here.
    int status = -1;
    std::vector<std::string> files;
    std::vector<std::string> warnings;
    char failure[512] = "";
    try {
        const std::string settingsFileName(text);
        mxFree(text);
        text = nullptr;
        status = runSettings(settingsFileName, static_cast<int>(level), strict, files, warnings);
    } catch (const std::exception& e) {
        std::snprintf(failure, sizeof failure, "%s", e.what());
    } catch (...) {
        std::snprintf(failure, sizeof failure, "an error of unknown type");
    }
    if (text) mxFree(text);
    if (failure[0]) {
        mexPrintf("ERROR- TorvaneRun: the run failed: %s\n", failure);
        status = -1;
        files.clear();
    }
    if (nlhs >= 1) plhs[0] = mxCreateDoubleScalar(status);
    if (nlhs >= 2) plhs[1] = cellOfStrings(warnings);
    if (nlhs >= 3) plhs[2] = cellOfStrings(files);
}
