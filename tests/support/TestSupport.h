#ifndef TORVANE_TEST_SUPPORT_H_
#define TORVANE_TEST_SUPPORT_H_
// Helpers shared by the tests: where the real data files are, and temporary folders that
// clean up after themselves.
#include <gtest/gtest.h>

#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/Storage.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <stdexcept>
#include <stdlib.h>

/** 1 when built with AddressSanitizer, which reserves terabytes of address space for itself, so
 * that a limit on the address space cannot be used. */
#if defined(__SANITIZE_ADDRESS__)
#define TORVANE_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVANE_TEST_UNDER_ASAN 1
#endif
#endif
#ifndef TORVANE_TEST_UNDER_ASAN
#define TORVANE_TEST_UNDER_ASAN 0
#endif

namespace torvane_test {

/** Path of a file under the data folder (the checkout's data/ unless TORVANE_DATA says otherwise). */
inline std::string dataPath(const std::string& relative) {
    return std::string(TORVANE_DATA) + "/" + relative;
}

/** The whole content of a file, byte for byte; empty when it cannot be read. */
inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/** A fresh temporary folder, removed with everything in it when the object goes. */
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "torvane-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        _path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return _path; }
    std::string file(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

/** Writes a file byte for byte; returns its path. */
inline std::string writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

/** Writes a file of the folder byte for byte; returns its path. */
inline std::string writeFile(const TempDir& dir, const std::string& name, const std::string& text) {
    return writeFile(dir.file(name), text);
}

/** Puts `to` in place of the first `from` in a file; a test failure when `from` is not there. */
inline void editFile(const std::string& file, const std::string& from, const std::string& to) {
    std::string text = readText(file);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    writeFile(file, text);
}

/** A settings element on a line of its own. */
inline std::string element(const std::string& tag, const std::string& value) {
    return "\t\t<" + tag + ">" + value + "</" + tag + ">\n";
}

/** Copies a folder to target, everything in the copy writable (the source stays as it is). */
inline void copyWritable(const std::filesystem::path& source, const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    fs::copy(source, target, fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(target))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
}

/** Copies a folder of the data folder into dir as `as`, writable; returns the copy's path. */
inline std::string copyData(const std::string& relative, const TempDir& dir, const std::string& as) {
    const std::filesystem::path target = std::filesystem::path(dir.path()) / as;
    copyWritable(dataPath(relative), target);
    return target.string();
}

// Not every program that includes this knows where the source tree is.
#ifdef TORVANE_SOURCE_DIR
/** The embedded example (model, motion, settings) copied into dir; returns its settings file. */
inline std::string copyExample(const TempDir& dir) {
    for (const char* name : {"planar_leg.osim", "planar_leg_motion.mot", "planar_leg_setup.xml"})
        std::filesystem::copy_file(std::string(TORVANE_SOURCE_DIR) + "/examples/" + name, dir.file(name));
    return dir.file("planar_leg_setup.xml");
}
#endif

/** Number of times a text occurs in another. */
/** Every row of a the same as of b, to the bit (times included). */
inline void expectSameRows(const OpenSim::Storage& a, const OpenSim::Storage& b) {
    ASSERT_EQ(a.getSize(), b.getSize());
    for (int r = 0; r < a.getSize(); ++r) {
        const OpenSim::StateVector& x = *a.getStateVector(r);
        const OpenSim::StateVector& y = *b.getStateVector(r);
        const double tx = x.getTime(), ty = y.getTime();
        ASSERT_EQ(x.getSize(), y.getSize()) << "row " << r;
        ASSERT_EQ(std::memcmp(&tx, &ty, sizeof tx), 0) << "row " << r;
        ASSERT_EQ(std::memcmp(x.getData().get(), y.getData().get(), sizeof(double) * static_cast<std::size_t>(x.getSize())), 0)
            << "row " << r;
    }
}

inline int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

/** Collects what std::cout receives while the object lives. */
class CoutCapture {
public:
    CoutCapture() : _old(std::cout.rdbuf(_buffer.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(_old); }
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;
    std::string text() const { return _buffer.str(); }
    /** Number of times a text occurs in what was collected. */
    int count(const std::string& what) const { return occurrences(text(), what); }

private:
    std::ostringstream _buffer;
    std::streambuf* _old;
};

/** What std::cout receives while f runs (also when f throws). */
template <class F>
std::string captureStdout(F&& f) {
    CoutCapture capture;
    f();
    return capture.text();
}

/** The message of the OpenSim::Exception that f throws; a test failure when it throws none. */
template <class F>
std::string messageOf(F&& f) {
    try {
        f();
    } catch (const OpenSim::Exception& e) {
        return e.getMessage();
    }
    ADD_FAILURE() << "no exception";
    return "";
}

}  // namespace torvane_test
#endif
