// A run's result files are one set: a run that fails while writing them leaves the previous
// run's files byte for byte and no temporary file behind. Shown with the embedded example (two
// analyses, seven files) whose last file cannot be written: a folder stands in its place, or the
// disk is full (a small tmpfs; where mounting is refused the case is skipped with the reason).
#include <gtest/gtest.h>

#include <AnalyzeToolQar.h>
#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/IO.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::CoutCapture;
using torvane_test::TempDir;
namespace fs = std::filesystem;

namespace {

/** Every file of a folder with its contents. */
std::map<std::string, std::string> contentsOf(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            files[entry.path().filename().string()] = "(folder)";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        files[entry.path().filename().string()] = text.str();
    }
    return files;
}

/** The example's files in dir, with the results directory set to results. */
std::string exampleIn(const TempDir& dir, const std::string& results) {
    for (const char* name : {"planar_leg.osim", "planar_leg_motion.mot"})
        fs::copy_file(std::string(TORVANE_SOURCE_DIR) + "/examples/" + name, dir.file(name));
    std::ifstream in(std::string(TORVANE_SOURCE_DIR) + "/examples/planar_leg_setup.xml");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string from = "<results_directory> Results </results_directory>";
    text.replace(text.find(from), from.size(), "<results_directory> " + results + " </results_directory>");
    std::ofstream(dir.file("setup.xml")) << text;
    return dir.file("setup.xml");
}

/** Runs the example to its final time; the message of the Exception it ends in, or "". */
std::string runUntil(AnalyzeToolQar& tool, double finalTime) {
    tool.setFinalTime(finalTime);
    CoutCapture quiet;
    try {
        tool.run();
    } catch (const Exception& e) {
        return e.getMessage();
    }
    return "";
}

/** Works in a folder while it lives: the tool reads its motion from the working directory. */
class InFolder {
public:
    explicit InFolder(const std::string& folder) : _old(IO::getCwd()) { IO::chDir(folder); }
    ~InFolder() { IO::chDir(_old); }

private:
    std::string _old;
};

/** A tmpfs of the given size, unmounted when the object goes. */
class SmallDisk {
public:
    SmallDisk(const std::string& where, const std::string& size) : _where(where) {
        fs::create_directory(where);
        if (::mount("tmpfs", where.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0)
            _mounted = true;
        else
            _why = std::strerror(errno);
    }
    ~SmallDisk() {
        if (_mounted) ::umount2(_where.c_str(), MNT_DETACH);
    }
    bool mounted() const { return _mounted; }
    const std::string& why() const { return _why; }
    /** Fills the disk until only bytes are free. */
    void leaveFree(unsigned long bytes) const {
        struct statvfs s;
        ASSERT_EQ(::statvfs(_where.c_str(), &s), 0);
        const unsigned long freeBytes = s.f_bavail * s.f_frsize;
        ASSERT_GT(freeBytes, bytes);
        std::ofstream(_where + "/filler", std::ios::binary) << std::string(freeBytes - bytes, 'x');
    }

private:
    std::string _where;
    bool _mounted = false;
    std::string _why;
};

}  // namespace

TEST(ResultSet, AFolderInPlaceOfTheLastFileLeavesTheEarlierSetAndNoTemporaryFile) {
    TempDir dir;
    InFolder inDir(dir.path());
    AnalyzeToolQar tool(exampleIn(dir, "Results"), true);
    ASSERT_EQ(runUntil(tool, 2.2), "");
    const std::string last = dir.file("Results/Qpp_planar_leg.sto");
    ASSERT_TRUE(fs::exists(last));
    fs::remove(last);
    fs::create_directory(last);
    const auto before = contentsOf(dir.file("Results"));
    ASSERT_EQ(before.size(), 7u);

    const std::string message = runUntil(tool, 1.2);
    EXPECT_NE(message.find("Results/Qpp_planar_leg.sto\": it is a folder"), std::string::npos) << message;
    EXPECT_EQ(contentsOf(dir.file("Results")), before);

    // Without the folder the same run writes its own set, as one.
    fs::remove(last);
    ASSERT_EQ(runUntil(tool, 1.2), "");
    const auto after = contentsOf(dir.file("Results"));
    EXPECT_EQ(after.size(), 7u);
    EXPECT_NE(after.at("planar_leg_Kinematics_q.sto"), before.at("planar_leg_Kinematics_q.sto"));
}

TEST(ResultSet, AFullDiskLeavesTheEarlierSetAndNoTemporaryFile) {
    TempDir dir;
    SmallDisk disk(dir.file("disk"), "1m");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.why() << ")";
    InFolder inDir(dir.path());
    AnalyzeToolQar tool(exampleIn(dir, dir.file("disk")), true);
    ASSERT_EQ(runUntil(tool, 2.2), "");
    auto before = contentsOf(dir.file("disk"));
    ASSERT_EQ(before.size(), 7u);
    unsigned long setSize = 0;
    for (const auto& [name, text] : before) setSize += text.size();
    // Room for the first few files of the next set, not for all of them.
    disk.leaveFree(setSize / 2);
    before = contentsOf(dir.file("disk"));

    const std::string message = runUntil(tool, 2.2);
    EXPECT_NE(message.find(dir.file("disk")), std::string::npos) << message;
    // With the system's own reason.
    EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
    EXPECT_EQ(contentsOf(dir.file("disk")), before);
}
