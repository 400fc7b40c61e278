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

    /** The input file the error is about, when the message names one ("" otherwise): set where
     * the error is raised, or where it leaves a reader of that file, so that no one has to look
     * for a file name in the message. */
    const std::string& getAboutFile() const { return _about; }
    Exception& setAboutFile(const std::string& fileName) {
        _about = fileName;
        return *this;
    }

    /** The message (the place that raised it is printed by print()). */
    const char* what() const noexcept override;

    /** Prints one block: a line "ERROR- <message>" followed, when a file is known, by an
     * indented line naming the file and line. The block ends with a newline. */
    void print(std::ostream& out) const;

private:
    std::string _msg;
    std::string _file;
    int _line;
    std::string _about;
};

/** The error, with the file it is about named after its message as ` (file "NAME")` and made its
 * about-file, unless it is about a file already (or the name is empty); the place that raised it
 * is kept. */
Exception namingFile(const Exception& error, const std::string& fileName);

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
