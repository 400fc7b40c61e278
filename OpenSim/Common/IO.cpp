#include "IO.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <vector>

#include <ext/stdio_filebuf.h>

#include "Exception.h"

namespace fs = std::filesystem;

namespace OpenSim {

namespace {
// These four settings are read afresh each time a format is built, so a change takes effect from
// the next number on, even halfway through a file.
int gPrecision = 8;
int gPad = 8;
bool gScientific = false;
bool gGFormat = false;
}  // namespace

// A negative precision is raised to 0, because it would otherwise put a minus sign after the point
// of the printf format and make the format invalid.
void IO::SetPrecision(int precision) { gPrecision = precision < 0 ? 0 : precision; }
int IO::GetPrecision() { return gPrecision; }
// Negative values are kept as they are: GetDoubleOutputFormat takes them to mean that no width is
// written.
void IO::SetDigitsPad(int pad) { gPad = pad; }
int IO::GetDigitsPad() { return gPad; }
void IO::SetScientific(bool scientific) { gScientific = scientific; }
bool IO::GetScientific() { return gScientific; }
void IO::SetGFormatForDoubleOutput(bool gFormat) { gGFormat = gFormat; }
bool IO::GetGFormatForDoubleOutput() { return gGFormat; }

// The g-format switch wins over everything else, and "%g" then uses printf's own default
// precision, not gPrecision. Otherwise the width is pad plus precision: pad 4 and precision 6 give
// "%10.6lf", and pad -1 with the same precision gives "%.6lf".
std::string IO::GetDoubleOutputFormat() {
    if (gGFormat) return "%g";
    const char* kind = gScientific ? "le" : "lf";
    if (gPad < 0) return "%." + std::to_string(gPrecision) + kind;
    return "%" + std::to_string(gPad + gPrecision) + "." + std::to_string(gPrecision) + kind;
}

std::string IO::FormatDouble(double value) {
    char buffer[512];
    const std::string format = GetDoubleOutputFormat();
    // snprintf returns the length the whole text needs, without the closing NUL, even when it had
    // to cut the text. A result equal to the buffer size therefore did not fit.
    int n = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
    if (n < 0) return "NaN";
    if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(n));
    // Large values with many decimals come here: 1e308 has 309 digits before the point, so with
    // 300 decimals it needs 610 characters. The extra character holds the NUL that snprintf
    // writes, and the resize below drops it again.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), format.c_str(), value);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

char* IO::ToCharsFixed(char* first, char* last, double value, int precision) {
    // The short way: value * 10^precision in the 64-bit mantissa of a long double is off the
    // exact product by at most a part in 2^64, so away from a half its rounding to a whole number
    // is the exact value's; close to a half (a tie, or too close to tell), to_chars decides.
    static constexpr long double kPowers[] = {1e0L, 1e1L, 1e2L, 1e3L, 1e4L, 1e5L, 1e6L, 1e7L,
                                              1e8L, 1e9L, 1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L};
    if (precision >= 0 && precision <= 15 && std::isfinite(value)) {
        const long double scaled = static_cast<long double>(std::fabs(value)) * kPowers[precision];
        if (scaled < 0x1p62L) {
            // Truncation is the floor of a positive number below 2^62, exactly.
            const unsigned long long whole = static_cast<unsigned long long>(scaled);
            const long double fraction = scaled - static_cast<long double>(whole);
            if (std::fabs(fraction - 0.5L) > scaled * 0x1p-61L + 0x1p-61L) {
                unsigned long long digits = whole + (fraction > 0.5L ? 1 : 0);
                static constexpr char kPairs[] =
                    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                    "8081828384858687888990919293949596979899";
                char text[32];
                char* end = text + sizeof text;
                char* at = end;
                int decimals = precision;
                for (; decimals >= 2; decimals -= 2) {
                    const unsigned pair = static_cast<unsigned>(digits % 100);
                    digits /= 100;
                    *--at = kPairs[2 * pair + 1];
                    *--at = kPairs[2 * pair];
                }
                if (decimals == 1) {
                    *--at = static_cast<char>('0' + digits % 10);
                    digits /= 10;
                }
                if (precision > 0) *--at = '.';
                do {
                    *--at = static_cast<char>('0' + digits % 10);
                    digits /= 10;
                } while (digits > 0);
                if (std::signbit(value)) *--at = '-';
                const std::size_t n = static_cast<std::size_t>(end - at);
                if (static_cast<std::size_t>(last - first) < n) return nullptr;
                std::memcpy(first, at, n);
                return first + n;
            }
        }
    }
    const auto r = std::to_chars(first, last, value, std::chars_format::fixed, precision);
    return r.ec == std::errc() ? r.ptr : nullptr;
}

// Counts both ends of the interval, plus a shorter last step when dT does not divide it. From 0 to
// 1 at 0.3, floor gives 3, and 0.9 falls short of 1, so the result is 5 rows: 0, 0.3, 0.6, 0.9 and
// 1.
int IO::ComputeNumberOfSteps(double tI, double tF, double dT) {
    // Written as a negation so that a NaN step is turned away along with zero and negative ones.
    if (!(dT > 0)) return 0;
    const double duration = tF - tI;
    int n = static_cast<int>(std::floor(duration / dT));
    // The tolerance of a hundredth of a step keeps rounding from adding a row when the steps
    // already reach the end. When rounding makes floor come out one too low, as for 0.3 / 0.1,
    // this branch makes up for it: 2 + 2 gives the right 4 rows.
    if (n * dT < duration - 0.01 * dT) return n + 2;
    return n + 1;
}

std::string IO::getCwd() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    if (ec) throw Exception("IO.getCwd: cannot read the working directory: " + ec.message());
    return p.string();
}

void IO::chDir(const std::string& directory) {
    // An empty folder means staying put, so the result of getParentDirectory for a bare file name
    // can be passed straight in.
    if (directory.empty()) return;
    if (::chdir(directory.c_str()) != 0)
        throw Exception("IO.chDir: cannot change the working directory to \"" + directory +
                        "\": " + std::strerror(errno));
}

// Cuts at the same separator as GetFileNameFromURI, so the two results joined give the original
// text. A path ending in a separator is all folder and has an empty file part.
std::string IO::getParentDirectory(const std::string& fileName) {
    const auto pos = fileName.find_last_of("/\\");
    if (pos == std::string::npos) return "";
    return fileName.substr(0, pos + 1);
}

std::string IO::GetFileNameFromURI(const std::string& fileName) {
    const auto pos = fileName.find_last_of("/\\");
    return pos == std::string::npos ? fileName : fileName.substr(pos + 1);
}

bool IO::FileExists(const std::string& fileName) {
    // The error code overload keeps a failed lookup from throwing; the answer is then false.
    std::error_code ec;
    return !fileName.empty() && fs::exists(fileName, ec);
}

namespace {
const char* kindOf(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory: return "it is a folder";
        case fs::file_type::fifo: return "it is a FIFO, not a regular file";
        case fs::file_type::character: return "it is a character device, not a regular file";
        case fs::file_type::block: return "it is a block device, not a regular file";
        case fs::file_type::socket: return "it is a socket, not a regular file";
        default: return "it is not a regular file";
    }
}

std::string readRegularFile(const std::string& fileName, const std::string& errorStart) {
    std::error_code ec;
    const fs::file_status status = fs::status(fileName, ec);
    // A folder on the way that may not be entered is no missing file: the system says why.
    if (!fileName.empty() && ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw Exception(errorStart + ": " + ec.message() + ".");
    if (fileName.empty() || !fs::exists(status))
        throw Exception(errorStart + ": no such file" + IO::WhereLookedFor(fileName) + ".");
    if (!fs::is_regular_file(status)) throw Exception(errorStart + ": " + kindOf(status.type()) + ".");
    std::ifstream in(fileName, std::ios::in | std::ios::binary);
    if (!in) throw Exception(errorStart + ": " + std::strerror(errno) + ".");
    // Its size when opened bounds what is read: a file that grows meanwhile is read as it was.
    const std::uintmax_t size = fs::file_size(fileName, ec);
    if (ec) throw Exception(errorStart + ": " + ec.message() + ".");
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    if (in.bad()) throw Exception(errorStart + ": it could not be read.");
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}
}  // namespace

std::string IO::ReadRegularFile(const std::string& fileName, const std::string& errorStart) {
    std::string text;
    // The text leaves through the captured variable, because the callable itself returns nothing.
    raisingAbout(fileName, [&] { text = readRegularFile(fileName, errorStart); });
    return text;
}

std::string IO::WhereLookedFor(const std::string& fileName) {
    if (fileName.empty() || fs::path(fileName).is_absolute()) return "";
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string(" in the current folder") : " in the current folder \"" + cwd.string() + "\"";
}

int IO::makeDir(const std::string& directory) {
    if (directory.empty()) return 0;
    std::error_code ec;
    fs::create_directories(directory, ec);
    // create_directories reports no error for a folder that is already there, so the outcome is
    // judged by whether a folder now stands at the path.
    return (!ec && fs::is_directory(directory, ec)) ? 0 : -1;
}

namespace {
std::string createFileBeside(const std::string& target, const std::string& tag, int* descriptor = nullptr);

/** Holds off SIGINT, SIGTERM and SIGHUP while it lives, on this thread: a result set is renamed
 * into place whole, and a handler that ends the process runs after it. */
class SignalsHeldOff {
public:
    SignalsHeldOff() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
        // The earlier mask is stored and put back at the end, so signals the caller had already
        // blocked stay blocked. A signal that arrives meanwhile stays pending until then.
        pthread_sigmask(SIG_BLOCK, &held, &_previous);
    }
    ~SignalsHeldOff() { pthread_sigmask(SIG_SETMASK, &_previous, nullptr); }
    SignalsHeldOff(const SignalsHeldOff&) = delete;
    SignalsHeldOff& operator=(const SignalsHeldOff&) = delete;

private:
    sigset_t _previous;
};
}  // namespace

namespace {
std::vector<std::string> makeResultsDirectory(const std::string& directory, bool check);
}  // namespace

std::vector<std::string> IO::makeWritableDirectory(const std::string& directory) {
    return makeResultsDirectory(directory, true);
}

std::vector<std::string> IO::makeCheckedDirectory(const std::string& directory) {
    return makeResultsDirectory(directory, false);
}

namespace {
std::vector<std::string> makeResultsDirectory(const std::string& directory, bool check) {
    const fs::path folder = fs::path(directory.empty() ? "." : directory).lexically_normal();
    std::vector<std::string> made;
    std::error_code ec;
    // From the outermost missing folder inwards, so that each failure has its own reason.
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!fs::create_directory(*it, ec) && ec) {
            IO::removeMadeDirectories(made);
            throw Exception("IO: ERROR- could not make results directory \"" + directory + "\": " + ec.message() +
                            " (making \"" + it->string() + "\").");
        }
        // Absolute: the run that removes them again may stand elsewhere by then.
        made.push_back(fs::absolute(*it, ec).lexically_normal().string());
    }
    if (!fs::is_directory(folder, ec)) {
        IO::removeMadeDirectories(made);
        throw Exception("IO: ERROR- could not make results directory \"" + directory + "\": it is a file.");
    }
    if (!check) return made;
    // What runs of this machine that were killed left behind goes now.
    IO::RemoveStaleTemporaryFiles(folder.string());
    std::string probe, reason;
    {
        const SignalsHeldOff held;  // the probe goes whatever ends the run
        probe = createFileBeside((folder / "results").string(), ".probe");
        if (probe.empty()) reason = std::strerror(errno);
        else ::unlink(probe.c_str());
    }
    if (probe.empty()) {
        IO::removeMadeDirectories(made);
        throw Exception("IO: ERROR- results directory \"" + directory + "\" cannot be written into: " + reason + ".");
    }
    return made;
}
}  // namespace

void IO::removeMadeDirectories(const std::vector<std::string>& made) {
    std::error_code ec;
    // Going backwards empties each parent of its child before the parent's own turn. A folder that
    // has gained other content is not empty and stays.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        if (fs::is_empty(*it, ec)) fs::remove(*it, ec);
}

std::string IO::joinPath(const std::string& directory, const std::string& path) {
    // A path starting with a slash is already absolute, so putting the folder in front would
    // change its meaning.
    if (directory.empty() || directory == "." || (!path.empty() && path[0] == '/')) return path;
    if (directory.back() == '/' || directory.back() == '\\') return directory + path;
    return directory + "/" + path;
}

namespace {
/** This machine's name as temporary files carry it; "host" when it has none. */
const std::string& hostName() {
    static const std::string name = [] {
        char buffer[256] = "";
        // One byte is held back and the buffer starts zeroed, so a name that gethostname cuts
        // short still ends in NUL.
        if (::gethostname(buffer, sizeof buffer - 1) != 0 || !buffer[0]) return std::string("host");
        std::string host(buffer);
        // A slash would split the temporary file's name into a folder and a file.
        std::replace(host.begin(), host.end(), '/', '_');
        return host;
    }();
    return name;
}

/** Creates an empty file of a fresh hidden name beside target, ".<name><tag>.<host>.<pid>.XXXXXX",
 * and returns its name; empty when none can be made (errno says why). The host and process
 * tell a later run whether the process that made it is gone. With descriptor, the file is left
 * open for writing there. */
std::string createFileBeside(const std::string& target, const std::string& tag, int* descriptor) {
    const fs::path path(target);
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::string tmpl = (dir / ("." + path.filename().string() + tag + "." + hostName() + "." +
                               std::to_string(::getpid()) + ".XXXXXX"))
                           .string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return "";
    if (descriptor)
        *descriptor = fd;
    else
        ::close(fd);
    return name.data();
}

// The temporary files of result files being written, for a signal handler to remove: fixed slots,
// so that the handler neither allocates nor locks. A slot is free (0), being filled (1) or holds
// a name (2).
constexpr int kTemporarySlots = 64;
constexpr std::size_t kTemporaryNameMax = 4096;
struct TemporarySlot {
    std::atomic<int> state{0};
    char name[kTemporaryNameMax];
};
TemporarySlot gTemporaries[kTemporarySlots];

void rememberTemporary(const std::string& name) {
    if (name.size() >= kTemporaryNameMax) return;  // a later run removes it, if it stays behind
    for (TemporarySlot& slot : gTemporaries) {
        int free = 0;
        // The exchange claims a free slot for one caller alone. A name that finds all slots taken
        // is not recorded.
        if (!slot.state.compare_exchange_strong(free, 1)) continue;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        // Set only after the copy, so a handler that interrupts it sees state 1 and skips a
        // half-written name.
        slot.state.store(2);
        return;
    }
}

void forgetTemporary(const std::string& name) {
    for (TemporarySlot& slot : gTemporaries)
        if (slot.state.load() == 2 && name == slot.name) slot.state.store(0);
}

}  // namespace

void IO::RemoveTemporaryFilesOfThisProcess() noexcept {
    for (TemporarySlot& slot : gTemporaries)
        if (slot.state.load() == 2) {
            ::unlink(slot.name);
            // Freed after the unlink, so the name cannot be overwritten while it is still being
            // used.
            slot.state.store(0);
        }
}

// Reads the name from its right end, because both the file name and the host may contain dots. For
// host "pc", ".a.sto.pc.123.Ab12Cd" loses its last 7 characters, then "123" is taken as the
// process id and ".pc." must stand just before it. Probe files and kept links follow the same
// pattern, so they are swept too.
void IO::RemoveStaleTemporaryFiles(const std::string& folder) {
    const std::string mark = "." + hostName() + ".";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? "." : folder, ec)) {
        const std::string name = entry.path().filename().string();
        // ".<name><tag>.<host>.<pid>.XXXXXX" of this host, its process gone.
        if (name.size() < mark.size() + 10 || name[0] != '.' || name[name.size() - 7] != '.') continue;
        const std::string head = name.substr(0, name.size() - 7);
        const std::size_t dot = head.rfind('.');
        // The lower bound on dot keeps the subtraction in the comparison below from wrapping
        // around.
        if (dot == std::string::npos || dot + 1 == head.size() || dot < mark.size() - 1 ||
            head.compare(dot + 1 - mark.size(), mark.size(), mark) != 0)
            continue;
        const std::string pidText = head.substr(dot + 1);
        // At most nine digits, so the number fits a 32-bit process id and stol cannot overflow.
        if (pidText.find_first_not_of("0123456789") != std::string::npos || pidText.size() > 9) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(pidText));
        // Signal 0 delivers nothing and only asks whether the process exists; EPERM means it does
        // but belongs to another user. Files of this process are skipped because they may still be
        // in use.
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM) continue;
        fs::remove(entry.path(), ec);
    }
}

void IO::WriteFileAtomically(const std::string& fileName,
                             const std::function<void(std::ostream&)>& writer) {
    const fs::path target(fileName);
    std::string tmpName;
    int descriptor = -1;
    {
        // A signal between making the file and remembering it would leave it behind.
        const SignalsHeldOff held;
        tmpName = createFileBeside(fileName, "", &descriptor);
        if (tmpName.empty())
            throw Exception("IO: cannot write file \"" + fileName + "\": " + std::strerror(errno));
        // By its full name: a set of result files may be committed from another folder.
        std::error_code ec;
        const fs::path absolute = fs::absolute(tmpName, ec);
        if (!ec) tmpName = absolute.lexically_normal().string();
        rememberTemporary(tmpName);
    }
    // Written through the descriptor it was made with (the buffer closes it): opened again by
    // name and truncated, the file would be written out to the disk at closing by some file
    // systems.
    __gnu_cxx::stdio_filebuf<char> buffer(descriptor, std::ios::out | std::ios::binary);
    try {
        {
            // The system's reason ("No space left on device") is errno's right after the failed
            // write; a failure at closing (a file system that reports late) counts as well.
            const auto failed = [&](const char* doing) {
                const int reason = errno;
                return Exception("IO: " + std::string(doing) + " file \"" + fileName + "\" failed" +
                                 (reason ? std::string(": ") + std::strerror(reason) : std::string()) + ".");
            };
            std::ostream out(&buffer);
            errno = 0;
            writer(out);
            out.flush();
            if (!out) throw failed("writing");
            // mkstemp creates the file readable by its owner only; results are ordinary files.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            if (::fchmod(descriptor, 0666 & ~mask) != 0) throw failed("setting the permissions of");
            errno = 0;
            if (!buffer.close()) throw failed("writing");
        }
        ResultFileSet* set = ResultFileSet::open();
        if (set && !WrittenAtOnce::open()) {
            set->add(tmpName, fileName);
            return;
        }
        std::error_code ec;
        fs::rename(tmpName, target, ec);
        if (ec)
            throw Exception("IO: cannot replace file \"" + fileName + "\": " + ec.message());
        forgetTemporary(tmpName);
        if (set) set->addWritten(fileName);
    } catch (...) {
        std::error_code ec;
        fs::remove(tmpName, ec);
        forgetTemporary(tmpName);
        throw;
    }
}

WorkingDirectoryGuard::WorkingDirectoryGuard() : _saved(IO::getCwd()) {}

WorkingDirectoryGuard::~WorkingDirectoryGuard() {
    // A destructor that let an exception out would end the process, so a failed return to the
    // folder is swallowed.
    try {
        IO::chDir(_saved);
    } catch (...) {
        // A folder removed meanwhile cannot be gone back to; the host learns of it where it looks.
    }
}

//=============================================================================
// Result file sets
//=============================================================================
namespace {
/** A fresh name beside target for a link to its previous file. */
std::string backupName(const std::string& target) {
    const std::string name = createFileBeside(target, ".kept");
    // Only the unused name is wanted: link refuses to create a name that already exists.
    if (!name.empty()) ::unlink(name.c_str());
    return name;
}
}  // namespace

ResultFileSet*& ResultFileSet::innermostSlot() {
    static ResultFileSet* innermost = nullptr;
    return innermost;
}

ResultFileSet::ResultFileSet() : _owner(outer() == nullptr) {}

ResultFileSet::~ResultFileSet() {
    if (!_owner) return;
    for (const Pending& file : _files) {
        ::unlink(file.temporary.c_str());
        forgetTemporary(file.temporary);
    }
}

ResultFileSet* ResultFileSet::open() { return outermost(); }

void ResultFileSet::addWritten(const std::string& fileName) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(fileName, ec);
    const std::string target = ec ? fileName : absolute.lexically_normal().string();
    if (std::find(_committed.begin(), _committed.end(), target) == _committed.end()) _committed.push_back(target);
}

void ResultFileSet::add(const std::string& temporaryFile, const std::string& fileName) {
    // Absolute now: the working directory may have moved by the time the set is committed.
    std::error_code ec;
    const fs::path absolute = fs::absolute(fileName, ec);
    const std::string target = ec ? fileName : absolute.lexically_normal().string();
    for (Pending& file : _files)
        if (file.target == target) {
            ::unlink(file.temporary.c_str());
            forgetTemporary(file.temporary);
            file.temporary = temporaryFile;
            return;
        }
    _files.push_back({temporaryFile, target});
}

void ResultFileSet::commit() {
    if (!_owner) return;
    const SignalsHeldOff whole;
    // Everything that can be checked is checked before the first rename.
    for (const Pending& file : _files) {
        std::error_code ec;
        if (fs::is_directory(file.target, ec))
            throw Exception("IO: cannot replace result file \"" + file.target +
                            "\": it is a folder; no result file of the run was replaced.");
    }
    // The previous files stay reachable under a second name until the whole set is in place.
    std::vector<std::string> kept(_files.size());
    auto forgetKept = [&] {
        for (const std::string& k : kept)
            if (!k.empty()) ::unlink(k.c_str());
    };
    for (std::size_t i = 0; i < _files.size(); ++i) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(_files[i].target, ec))) continue;
        kept[i] = backupName(_files[i].target);
        if (kept[i].empty() || ::link(_files[i].target.c_str(), kept[i].c_str()) != 0) {
            const std::string reason = std::strerror(errno);
            kept[i].clear();
            forgetKept();
            throw Exception("IO: cannot replace result file \"" + _files[i].target + "\": " + reason +
                            "; no result file of the run was replaced.");
        }
    }
    for (std::size_t i = 0; i < _files.size(); ++i) {
        if (::rename(_files[i].temporary.c_str(), _files[i].target.c_str()) == 0) {
            forgetTemporary(_files[i].temporary);
            continue;
        }
        const std::string reason = std::strerror(errno);
        // Put back what this set replaced so far.
        for (std::size_t j = 0; j < i; ++j) {
            if (!kept[j].empty()) {
                if (::rename(kept[j].c_str(), _files[j].target.c_str()) == 0) kept[j].clear();
            } else {
                ::unlink(_files[j].target.c_str());
            }
        }
        forgetKept();
        _files.erase(_files.begin(), _files.begin() + static_cast<std::ptrdiff_t>(i));
        throw Exception("IO: cannot replace result file \"" + _files.front().target + "\": " + reason +
                        "; the run's other result files were put back as they were.");
    }
    for (const Pending& file : _files)
        if (std::find(_committed.begin(), _committed.end(), file.target) == _committed.end())
            _committed.push_back(file.target);
    _files.clear();
    forgetKept();
}

std::string IO::Trim(const std::string& text) { return std::string(TrimView(text)); }

std::string_view IO::TrimView(std::string_view text) {
    const char* ws = " \t\r\n\f\v";
    const auto b = text.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    const auto e = text.find_last_not_of(ws);
    return text.substr(b, e - b + 1);
}

std::string IO::Lowercase(const std::string& text) {
    std::string out(text);
    // The cast matters because tolower is undefined for negative values, which a plain char may
    // hold for bytes above 127.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool IO::ParseDouble(std::string_view text, double& value) {
    text = TrimView(text);
    if (text.empty()) return false;
    // The common case, converted once; a leading '+' is allowed as strtod allows it.
    std::string_view digits = text;
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-' && digits[1] != '+') digits.remove_prefix(1);
    double v;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size()) {
        value = v;
        return true;
    }
    // The words settings files use, numbers out of a double's range and hexadecimal ones.
    const std::string l = Lowercase(std::string(text));
    if (l == "infinity" || l == "inf" || l == "+infinity" || l == "+inf") {
        value = std::numeric_limits<double>::infinity();
        return true;
    }
    if (l == "-infinity" || l == "-inf") {
        value = -std::numeric_limits<double>::infinity();
        return true;
    }
    if (l == "nan" || l == "-nan" || l == "+nan") {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    char* end = nullptr;
    errno = 0;
    const double s = std::strtod(l.c_str(), &end);
    // The whole text, not only what comes before a NUL byte inside it.
    if (end == l.c_str() || end != l.c_str() + l.size()) return false;
    value = s;
    return true;
}

std::string IO::FormatRoundTrip(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "infinity" : "-infinity";
    char buffer[64];
    // Tries 15, 16, then 17 significant digits and stops at the first that reads back equal. 0.1
    // is done at 15, one third needs 16, and 0.1 + 0.2 needs 17, giving 0.30000000000000004.
    // Seventeen digits are enough for any finite IEEE double.
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    return buffer;
}

}  // namespace OpenSim
