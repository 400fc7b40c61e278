// torvane: runs tool settings files through the analyze tool.
//
//   torvane [-d LEVEL] [-j N] [--strict] SETTINGS...
//   torvane SETTINGS_FILE [DEBUG_LEVEL]
//
// Each settings file names the model, the motion, the time range, the results directory and the
// analyses, and runs with a tool of its own, from its own folder, so that every relative file
// name in it is taken from there whatever folder the command was started in. Several files run
// one after another, or with -j in N processes at once; the output of each run is kept together
// and ends in one summary line. The exit status is 0 when every run succeeded.
#include <AnalyzeToolQar.h>
#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Object.h>
#include <OpenSim/Common/Messages.h>
#include <Run.h>
#include <RunResults.h>

#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>

namespace {

/** A child's exit status for a run that succeeded with warnings; the command itself exits 0. */
const int kWarnedStatus = 3;

const char* const kUsage = "usage: torvane [-d LEVEL] [-j N] [--strict] SETTINGS...\n"
                           "       torvane SETTINGS_FILE [DEBUG_LEVEL]\n";

const char* const kHelp =
    "Runs the analyses of tool settings files (XML files with an AnalyzeToolQar element) and\n"
    "writes their results into each file's results directory. A lab's inverse dynamics settings\n"
    "files (element InverseDynamicsTool) run as they are: they write their generalized forces\n"
    "to the output_gen_force_file they name.\n"
    "\n"
    "Each settings file runs with a tool of its own, from the settings file's folder: relative\n"
    "file names in it (model, motions, external loads, results directory) are taken from there.\n"
    "After each run one line sums it up: rows, time range, files written, and, for a model whose\n"
    "first joint moves a body freely relative to ground, the largest residual force and moment\n"
    "of that joint (the smaller, the better motion and ground reactions agree).\n"
    "\n"
    "Options:\n"
    "  -d LEVEL    debug level, what the runs print (default 1):\n"
    "                0  warnings and errors, and the run's two flag lines\n"
    "                1  progress: the files loaded, filtering, the time range run\n"
    "                2  also the result tag of the inverse dynamics analysis\n"
    "                3  also intermediate tables (.sto) in the settings file's folder\n"
    "                4  also traces of counts, indexes and column labels\n"
    "  -j N        run up to N settings files at once, each in a process of its own; the\n"
    "              output of each run is printed together when it ends (default 1)\n"
    "  --strict    a run fails at its first warning, and writes nothing\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Two settings files that would write the same result files are refused before any runs.\n"
    "A run that warned ends its summary line with the number of its warnings; of several\n"
    "settings files, the ones that warned are named at the end.\n"
    "Exit status: 0 when every run succeeded, 1 when one failed (the failed ones are named\n"
    "at the end), 2 for wrong arguments.\n";

int usageError(const std::string& message) {
    std::cerr << "torvane: " << message << "\n" << kUsage << "Try 'torvane --help' for more.\n";
    return 2;
}

bool parseLevel(const std::string& text, int& level) {
    double value = 0;
    // Truncated toward zero, the level must be an int: another's conversion would be undefined.
    if (!OpenSim::IO::ParseDouble(text, value) || !std::isfinite(value) ||
        std::trunc(value) < std::numeric_limits<int>::min() || std::trunc(value) > std::numeric_limits<int>::max())
        return false;
    level = static_cast<int>(value);
    return true;
}

bool parseCount(const std::string& text, int& count) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno || end == text.c_str() || *end || value < 1 || value > 1024) return false;
    count = static_cast<int>(value);
    return true;
}

/** How a run of one settings file ended. */
enum class Outcome { Succeeded, Warned, Failed };

/** Runs one settings file from its folder; prints its output and its summary line. A strict run
 * fails at its first warning. The working directory is restored afterwards. */
Outcome runSettings(const std::string& settings, int debugLevel, bool strict) {
    const OpenSim::FrontEndRun ended = OpenSim::runForFrontEnd(settings, debugLevel, strict, "torvane");
    if (!ended.succeeded) return Outcome::Failed;
    OpenSim::inform(OpenSim::MessageLevel::Always, "Results are in ", ended.run.resultsDirectory);
    OpenSim::inform(OpenSim::MessageLevel::Always, "torvane: ", settings, ": ", ended.run.summary);
    return ended.warnings.empty() ? Outcome::Succeeded : Outcome::Warned;
}

/** The exit status of a child process that ran one settings file, for the parent's accounts. */
int exitStatusOf(Outcome outcome) {
    return outcome == Outcome::Failed ? 1 : outcome == Outcome::Warned ? kWarnedStatus : 0;
}

// The child processes running settings files, for the signal handler: fixed slots, read there
// without allocating or locking.
constexpr int kMaxChildren = 1024;
volatile sig_atomic_t gChildCount = 0;
pid_t gChildren[kMaxChildren];

void rememberChild(pid_t pid) {
    if (gChildCount < kMaxChildren) {
        gChildren[gChildCount] = pid;
        gChildCount = gChildCount + 1;
    }
}

void forgetChild(pid_t pid) {
    for (int i = 0; i < gChildCount; ++i)
        if (gChildren[i] == pid) {
            gChildren[i] = gChildren[gChildCount - 1];
            gChildCount = gChildCount - 1;
            return;
        }
}

/** SIGINT, SIGTERM, SIGHUP: the runs stop where they are and leave no temporary file behind;
 * the earlier results stay as they were. The command exits 128 + the signal's number once its
 * children, told the same, have ended. */
extern "C" void stopOnSignal(int signal) {
    for (int i = 0; i < gChildCount; ++i) ::kill(gChildren[i], signal);
    for (int i = 0; i < gChildCount; ++i) ::waitpid(gChildren[i], nullptr, 0);
    OpenSim::IO::RemoveTemporaryFilesOfThisProcess();
    ::_exit(128 + signal);
}

void stopOnSignals() {
    struct sigaction action {};
    action.sa_handler = stopOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

/** A run in a child process whose output is collected until it ends (unless it writes to the
 * command's own output). */
struct Child {
    std::string settings;
    int output = -1;
    std::string text;
};

/** Starts a child process running one settings file; returns its id (-1 when fork failed). */
pid_t start(const std::string& settings, int debugLevel, bool strict, bool collect, Child& child) {
    int pipeEnds[2] = {-1, -1};
    if (collect && ::pipe(pipeEnds) != 0) return -1;
    std::cout.flush();
    std::fflush(stdout);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        if (collect) {
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
        }
        return -1;
    }
    if (pid == 0) {
        gChildCount = 0;  // a child has no children of its own
        // A hard kill of the command (a scheduler ending a job) must end its runs too: the end of
        // the parent is SIGTERM here, which stops the run as the command's own SIGTERM does. A
        // parent that ended before this line is seen by its pid.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) stopOnSignal(SIGTERM);
        if (collect) {
            ::close(pipeEnds[0]);
            ::dup2(pipeEnds[1], STDOUT_FILENO);
            ::dup2(pipeEnds[1], STDERR_FILENO);
            ::close(pipeEnds[1]);
        }
        const Outcome outcome = runSettings(settings, debugLevel, strict);
        std::cout.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(exitStatusOf(outcome));
    }
    child.settings = settings;
    if (collect) {
        ::close(pipeEnds[1]);
        child.output = pipeEnds[0];
    }
    return pid;
}

/** Runs the settings files in child processes, at most jobs at once. Returns the failed ones;
 * those that succeeded with warnings go into warned. */
std::vector<std::string> runInProcesses(const std::vector<std::string>& settingsFiles, int debugLevel, bool strict,
                                        int jobs, std::vector<std::string>& warned) {
    const bool collect = jobs > 1;
    std::vector<std::string> failed;
    std::map<pid_t, Child> running;
    std::size_t next = 0;
    while (next < settingsFiles.size() || !running.empty()) {
        while (next < settingsFiles.size() && static_cast<int>(running.size()) < jobs) {
            Child child;
            const pid_t pid = start(settingsFiles[next], debugLevel, strict, collect, child);
            if (pid < 0) {
                OpenSim::inform(OpenSim::MessageLevel::Always, "torvane: ", settingsFiles[next], ": FAILED (no process could be started)");
                failed.push_back(settingsFiles[next]);
            } else {
                running.emplace(pid, std::move(child));
                rememberChild(pid);
            }
            ++next;
        }
        if (running.empty()) break;
        if (collect) {
            // Read whatever the children write, so that none blocks on a full pipe.
            std::vector<pollfd> fds;
            for (auto& entry : running)
                if (entry.second.output >= 0) fds.push_back({entry.second.output, POLLIN, 0});
            if (!fds.empty() && ::poll(fds.data(), fds.size(), -1) > 0)
                for (const pollfd& fd : fds) {
                    if (!(fd.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    for (auto& entry : running) {
                        Child& child = entry.second;
                        if (child.output != fd.fd) continue;
                        char buffer[8192];
                        const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
                        if (n > 0) {
                            child.text.append(buffer, static_cast<std::size_t>(n));
                        } else if (n == 0 || errno != EINTR) {
                            ::close(child.output);
                            child.output = -1;
                        }
                    }
                }
        }
        // A child is done when it has exited and its output is closed.
        for (auto it = running.begin(); it != running.end();) {
            if (it->second.output >= 0) {
                ++it;
                continue;
            }
            int status = 0;
            const pid_t done = ::waitpid(it->first, &status, 0);
            if (done != it->first) {
                ++it;
                continue;
            }
            std::cout << it->second.text << std::flush;
            if (WIFEXITED(status) && WEXITSTATUS(status) == kWarnedStatus) {
                warned.push_back(it->second.settings);
            } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                if (!WIFEXITED(status))
                    OpenSim::inform(OpenSim::MessageLevel::Always, "torvane: ", it->second.settings, ": FAILED (the process ended by signal ", WTERMSIG(status), ")");
                failed.push_back(it->second.settings);
            }
            forgetChild(it->first);
            it = running.erase(it);
        }
    }
    return failed;
}

/** Runs the settings files one after another in this process, each as it would run in a process
 * of its own: its debug level is set by the run, the working directory is put back after it, the
 * type registry is never changed by a run, and the formatting of numbers in the files written is
 * put back to what the command started with. Returns the failed ones; those that succeeded with
 * warnings go into warned. */
std::vector<std::string> runInThisProcess(const std::vector<std::string>& settingsFiles, int debugLevel, bool strict,
                                          std::vector<std::string>& warned) {
    const int precision = OpenSim::IO::GetPrecision(), pad = OpenSim::IO::GetDigitsPad();
    const bool scientific = OpenSim::IO::GetScientific(), gFormat = OpenSim::IO::GetGFormatForDoubleOutput();
    std::vector<std::string> failed;
    for (const std::string& settings : settingsFiles) {
        OpenSim::IO::SetPrecision(precision);
        OpenSim::IO::SetDigitsPad(pad);
        OpenSim::IO::SetScientific(scientific);
        OpenSim::IO::SetGFormatForDoubleOutput(gFormat);
        const Outcome outcome = runSettings(settings, debugLevel, strict);
        if (outcome == Outcome::Failed) failed.push_back(settings);
        // One settings file is no batch: its warnings are in its summary line.
        if (outcome == Outcome::Warned && settingsFiles.size() > 1) warned.push_back(settings);
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    stopOnSignals();
    int debugLevel = 1;
    int jobs = 1;
    bool levelGiven = false;
    bool strict = false;
    std::vector<std::string> positional;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage << "\n" << kHelp;
            return 0;
        } else if (arg == "--strict") {
            strict = true;
        } else if (arg == "--version") {
            std::cout << "torvane " << TORVANE_VERSION << std::endl;
            return 0;
        } else if (arg == "-d" || arg == "-j") {
            if (i + 1 >= argc) return usageError("option " + arg + " needs a value.");
            const std::string value = argv[++i];
            if (arg == "-d") {
                if (!parseLevel(value, debugLevel))
                    return usageError("the debug level \"" + value + "\" is not a number within the range of an int.");
                levelGiven = true;
            } else if (!parseCount(value, jobs)) {
                return usageError("the number of processes \"" + value + "\" is not a whole number from 1 to 1024.");
            }
        } else {
            return usageError("unknown option \"" + arg + "\".");
        }
    }
    // The form of earlier versions: a settings file and a debug level.
    if (!levelGiven && positional.size() == 2 && !OpenSim::IO::FileExists(positional[1]) &&
        parseLevel(positional[1], debugLevel))
        positional.pop_back();
    if (positional.empty()) return usageError("no settings file given.");

    try {
        const std::string clash = OpenSim::findSharedResultFile(positional, jobs > 1 ? debugLevel : 0);
        if (!clash.empty()) {
            OpenSim::inform(OpenSim::MessageLevel::Always, "torvane: ERROR- ", clash, "; nothing was run.");
            return 2;
        }
    } catch (...) {
        OpenSim::reportError(OpenSim::caughtError("torvane"));
        return 1;
    }

    std::vector<std::string> failed, warned;
    if (jobs == 1) {
        failed = runInThisProcess(positional, debugLevel, strict, warned);
    } else {
        failed = runInProcesses(positional, debugLevel, strict, jobs, warned);
    }
    if (!warned.empty()) {
        std::string names;
        for (const std::string& settings : warned) names += " " + settings;
        OpenSim::inform(OpenSim::MessageLevel::Always, "torvane: ", warned.size(), " of ", positional.size(),
                        " runs warned:", names);
    }
    if (failed.empty()) return 0;
    if (positional.size() > 1) {
        std::string names;
        for (const std::string& settings : failed) names += " " + settings;
        OpenSim::inform(OpenSim::MessageLevel::Always, "torvane: ", failed.size(), " of ", positional.size(),
                        " runs failed:", names);
    }
    return 1;
}
