#ifndef OPENSIM_EXCEPTION_H_
#define OPENSIM_EXCEPTION_H_
/** @file
 * The one error type of the layer and of everything built on it.
 *
 * An Exception carries a message and, optionally, the source file and line that raised it.
 * Errors of Simbody or of the standard library that occur inside a layer operation are turned
 * into an Exception that says what was being done (see OPENSIM_RETHROW_AS below), so that a
 * host only ever has to catch this one type.
 */
#include <exception>
#include <iosfwd>
#include <string>
#include <vector>

namespace OpenSim {

class Exception : public std::exception {
public:
    /** An error with a message, the source file that raised it and the line there. An empty
     * file name and a line of -1 mean "message only". */
    explicit Exception(const std::string& message = "", const std::string& fileName = "",
                       int lineNumber = -1);
    ~Exception() noexcept override = default;

    void setMessage(const std::string& message);
    const std::string& getMessage() const { return _msg; }
    const std::string& getFileName() const { return _file; }
    int getLineNumber() const { return _line; }

    /** The input file the error is about ("" when it is about none): set where the error is
     * raised, or where it leaves a reader of that file, so that no one has to look for a file
     * name in the message, which stays as it has always been worded. */
    const std::string& getAboutFile() const;
    /** Every file the error is about, the first one getAboutFile's (a motion given as a
     * coordinates and a speeds file is about both). */
    const std::vector<std::string>& getAboutFiles() const { return _about; }
    Exception& setAboutFile(const std::string& fileName);
    Exception& setAboutFiles(const std::vector<std::string>& fileNames);

    /** Lines that say more than the message, which stays as it has always been worded (what a
     * file holds instead of what was looked for, say). */
    const std::vector<std::string>& getNotes() const { return _notes; }
    Exception& addNote(const std::string& note);

    /** Whether the error has been printed already on its way to the caller (a run prints the
     * errors of its guarded section before it throws them on), so that a host that prints what
     * reaches it can print it once. */
    bool wasPrinted() const { return _printed; }
    Exception& setPrinted(bool printed) {
        _printed = printed;
        return *this;
    }

    /** The message (the place that raised it is printed by print()). */
    const char* what() const noexcept override;

    /** Prints one block: a line "ERROR- <message>" (the message as it stands when it carries
     * its own tag); an indented line 'file "NAME"' for each file the error is about that the
     * message does not name already; an indented line for each note; and, when the source file
     * is known, an indented line naming it and the line. The block ends with a newline. */
    void print(std::ostream& out) const;

private:
    std::string _msg;
    std::string _file;
    int _line;
    std::vector<std::string> _about;
    std::vector<std::string> _notes;
    bool _printed = false;
};

/** The error made about the file, unless it is about one already (or the name is empty); its
 * message and the place that raised it are kept. */
Exception namingFile(const Exception& error, const std::string& fileName);

/** The message followed by a line 'file "NAME"' for each file the error is about that the
 * message does not name already, and a line for each note: how a host that shows only text
 * tells the user which file. */
std::string messageWithFiles(const Exception& error);

/** An error about a file whose message names it: rethrows what f throws with its about-file set
 * when it has none, so that a caller does not name the file again. */
template <class F>
void raisingAbout(const std::string& fileName, F&& f) {
    try {
        f();
    } catch (Exception& e) {
        if (e.getAboutFile().empty()) e.setAboutFile(fileName);
        throw;
    }
}

}  // namespace OpenSim

/** Runs a statement and turns any foreign exception that leaves it into an OpenSim::Exception
 * whose message says what was being done. OpenSim::Exception passes unchanged. */
#define OPENSIM_RETHROW_AS(doing, statement)                                              \
    do {                                                                                  \
        try {                                                                             \
            statement;                                                                    \
        } catch (const OpenSim::Exception&) {                                             \
            throw;                                                                        \
        } catch (const std::exception& opensimForeignError) {                             \
            throw OpenSim::Exception(std::string(doing) + ": " + opensimForeignError.what(), \
                                     __FILE__, __LINE__);                                 \
        }                                                                                 \
    } while (0)

#endif
