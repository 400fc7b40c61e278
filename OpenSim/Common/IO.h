#ifndef OPENSIM_IO_H_
#define OPENSIM_IO_H_
/** @file
 * IO: process-wide output format of numbers, the working directory, and file helpers.
 *
 * Storage files print every number with one fixed format, "%<pad+P>.<P>lf" by default
 * (pad 8, precision P 8). SetPrecision(P) changes the decimals and so the width; a negative pad
 * drops the width; the scientific switch prints "%e"-style and the g-format switch "%g".
 */
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "InnermostScope.h"

namespace OpenSim {

class IO {
public:
    // Number format of storage files.
    static void SetPrecision(int precision);
    static int GetPrecision();
    static void SetDigitsPad(int pad);
    static int GetDigitsPad();
    static void SetScientific(bool scientific);
    static bool GetScientific();
    static void SetGFormatForDoubleOutput(bool gFormat);
    static bool GetGFormatForDoubleOutput();
    /** The printf format in force, e.g. "%16.8lf". */
    static std::string GetDoubleOutputFormat();
    /** One number in the format in force. */
    static std::string FormatDouble(double value);
    /** Writes value in fixed notation with precision decimals into [first, last), exactly the
     * characters std::to_chars(first, last, value, std::chars_format::fixed, precision) writes
     * (the exact binary value rounded half to even), and returns the end of what it wrote, or
     * nullptr when the room is too small. Most of a table's numbers take a short way there. */
    static char* ToCharsFixed(char* first, char* last, double value, int precision);

    /** Number of rows printResult writes for [t0, tN] at step dT (notes: ComputeNumberOfSteps). */
    static int ComputeNumberOfSteps(double tI, double tF, double dT);

    // Working directory and paths.
    static std::string getCwd();
    /** Changes the working directory; throws an Exception naming the folder on failure. */
    static void chDir(const std::string& directory);
    /** The folder part of a path, with its trailing separator ("a/b/c.xml" gives "a/b/"); empty
     * for a bare file name. */
    static std::string getParentDirectory(const std::string& fileName);
    /** The file part of a path ("a/b/c.xml" gives "c.xml"). */
    static std::string GetFileNameFromURI(const std::string& fileName);
    /** True when the path names an existing file or folder. */
    static bool FileExists(const std::string& fileName);
    /** For a message about a file that is not there: a relative name is looked for in the
     * working directory, which the message should then show (" in the current folder \"/a/b\""),
     * since a host program may stand elsewhere than the user thinks; empty for an absolute name. */
    static std::string WhereLookedFor(const std::string& fileName);
    /** The whole content of a regular file, no more bytes than its size when opened. A name
     * that is missing, or that is not a regular file (a folder, a FIFO, a device, a socket), is
     * refused before anything is opened: a FIFO would wait for a writer for ever, /dev/zero
     * never end. Errors are Exceptions whose message is errorStart followed by ": " and the
     * fault ("no such file ...", "it is a FIFO, not a regular file", ...). */
    static std::string ReadRegularFile(const std::string& fileName, const std::string& errorStart);
    /** Makes a folder and any missing parents; returns 0 on success, -1 otherwise. */
    static int makeDir(const std::string& directory);
    /** Makes a folder that results are to be written into, with any missing parents, and checks
     * that files can be made in it (by making and removing one). Returns the folders it made,
     * outermost first, for removeMadeDirectories. Throws an Exception naming the folder and the
     * system's reason when it cannot be made or written into. */
    static std::vector<std::string> makeWritableDirectory(const std::string& directory);
    /** Makes the folder and any missing parents, as makeWritableDirectory does, without
     * checking again that files can be made in it: for a folder that was checked already. */
    static std::vector<std::string> makeCheckedDirectory(const std::string& directory);
    /** Removes folders that makeWritableDirectory made, innermost first, as far as they are
     * still empty: what a failed run made is not left behind. */
    static void removeMadeDirectories(const std::vector<std::string>& made);
    /** Joins a folder and a relative path ("" or "." folder gives the path itself). */
    static std::string joinPath(const std::string& directory, const std::string& path);

    /** Writes a file whole: the writer fills a temporary file beside the target, which then
     * replaces the target by rename. On any failure the target is left as it was and an
     * Exception naming the file is thrown. While a ResultFileSet is open, the temporary file is
     * handed to it instead of being renamed. */
    static void WriteFileAtomically(const std::string& fileName,
                                    const std::function<void(std::ostream&)>& writer);

    /** Removes the temporary files of the result files this process is writing: for a signal
     * handler that ends the process, so that a run stopped by a signal leaves none behind.
     * Async-signal-safe: it neither allocates nor locks. */
    static void RemoveTemporaryFilesOfThisProcess() noexcept;
    /** Removes from a folder the temporary files that processes of this machine left there and
     * that are gone (killed while writing); another live process's are left alone. */
    static void RemoveStaleTemporaryFiles(const std::string& folder);

    // Text helpers.
    static std::string Trim(const std::string& text);
    /** The text without the white space around it, as a view into it. */
    static std::string_view TrimView(std::string_view text);
    static std::string Lowercase(const std::string& text);
    /** Parses a double the way settings and storage files write them ("infinity", "-inf",
     * "NaN" included), white space around it allowed; returns false when the text is not one
     * number. */
    static bool ParseDouble(std::string_view text, double& value);
    /** A double that reads back exactly (shortest round-trip form, "infinity", "NaN"). */
    static std::string FormatRoundTrip(double value);
};

/** Puts the working directory back where it was when the guard was made, however the scope is
 * left (a return, an exception of any type), so that a host's relative paths still mean after a
 * run what they meant before it. */
class WorkingDirectoryGuard {
public:
    WorkingDirectoryGuard();
    ~WorkingDirectoryGuard();
    WorkingDirectoryGuard(const WorkingDirectoryGuard&) = delete;
    WorkingDirectoryGuard& operator=(const WorkingDirectoryGuard&) = delete;

private:
    std::string _saved;
};

/** The result files of one run, written as one set: while the set is open, every file written
 * with IO::WriteFileAtomically stays in its temporary file beside its target; commit() renames
 * them all into place, and a set that goes uncommitted (an error on the way) removes them. So a
 * failed run leaves the previous run's files as they were, byte for byte, and no temporary file
 * behind. The outermost set open is the run's: a set opened within it joins it, and its own
 * commit() does nothing.
 *
 *     ResultFileSet results;
 *     ... write every file ...
 *     results.commit();
 *     results.committed();   // what was renamed into place
 */
class ResultFileSet : public InnermostScope<ResultFileSet> {
public:
    ResultFileSet();
    ~ResultFileSet();

    /** Renames every file of the set into place. When one cannot be (its target is a folder, a
     * rename fails), the files already renamed are put back as they were, every temporary file
     * is removed and an Exception naming the file is thrown. */
    void commit();

    /** The files this set's commits renamed into place, absolute, in the order they were first
     * written (a file written twice counts once); none for a set that joined another. */
    const std::vector<std::string>& committed() const { return _committed; }

    /** Used by IO::WriteFileAtomically: the set files are added to (the outermost open), or null. */
    static ResultFileSet* open();
    /** Used by IO::WriteFileAtomically: adds a written temporary file for target. A target
     * written twice keeps its later file. */
    void add(const std::string& temporaryFile, const std::string& target);
    /** Used by IO::WriteFileAtomically: target was put in place at once (see WrittenAtOnce);
     * it counts among the committed files. */
    void addWritten(const std::string& target);

private:
    friend class InnermostScope<ResultFileSet>;
    static ResultFileSet*& innermostSlot();
    struct Pending {
        std::string temporary, target;
    };
    bool _owner;
    std::vector<Pending> _files;
    std::vector<std::string> _committed;
};

/** While one lives, IO::WriteFileAtomically puts each file in place at once, also while a
 * ResultFileSet is open, and the open set counts it among its committed files: for the files a run
 * writes to help find why it fails (the intermediate tables of debug level 3), which must be there
 * when it does. */
class WrittenAtOnce {
public:
    WrittenAtOnce() { ++_open; }
    ~WrittenAtOnce() { --_open; }
    WrittenAtOnce(const WrittenAtOnce&) = delete;
    WrittenAtOnce& operator=(const WrittenAtOnce&) = delete;

    /** Whether one lives. */
    static bool open() { return _open > 0; }

private:
    static inline int _open = 0;
};

}  // namespace OpenSim
#endif
