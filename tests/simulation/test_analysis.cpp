// The analysis base and the analysis set: settings read from files, the step test, the states
// store, which analyses the set passes its calls to, and the errors for analyses a settings file
// names but the registry does not know.
#include <gtest/gtest.h>

#include <SimTKcommon.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "OpenSim/Common/IO.h"
#include "OpenSim/Common/Storage.h"
#include "OpenSim/Simulation/Model/Analysis.h"
#include "OpenSim/Simulation/Model/AnalysisSet.h"
#include "OpenSim/Simulation/Model/Model.h"
#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::writeFile;

namespace {

/** Every hook call, as "<name>:<hook>[:<step>]". */
std::vector<std::string>& calls() {
    // A function-local static is built on first use, so a Probe can log whatever the order of
    // static initialisation. The one log is shared by all probes and tests, so a test must clear
    // it before the calls it wants to check. An entry reads, for example, "a:step:4".
    static std::vector<std::string> log;
    return log;
}

// An analysis that logs its hooks; registered so that settings files can name it.
class Probe : public Analysis {
public:
    // The type set here is the element name under which settings files name a probe, so the two
    // must stay equal. The default name lets registration build one without arguments.
    explicit Probe(const std::string& name = "probe") {
        setType("Probe");
        setName(name);
    }
    // The copy is allocated with new and returned as a raw pointer, so whoever calls this must
    // take ownership.
    Object* copy() const override { return new Probe(*this); }
    int begin(SimTK::State&) override { return log("begin"); }
    int step(const SimTK::State&, int stepNumber) override { return log("step:" + std::to_string(stepNumber)); }
    int end(SimTK::State&) override { return log("end"); }
    // Logs without looking at getOn(), which lets a test see that printing also reaches a probe
    // that is off.
    int printResults(const std::string&, const std::string&, double, const std::string&) override {
        return log("print");
    }

private:
    // The name is read at the time of the call, so an entry carries the name the probe has then.
    // The 0 becomes the return value of every hook.
    int log(const std::string& what) {
        calls().push_back(getName() + ":" + what);
        return 0;
    }
};

// The constructor of this namespace-scope object registers the type during static initialisation,
// before main runs the tests, so every test can read Probe elements.
struct ProbeRegistered {
    ProbeRegistered() { Object::RegisterType(Probe()); }
} probeRegistered;

// The elements are pasted in unescaped, so they must already be well-formed XML.
std::string analysisSetDocument(const std::string& objects) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"20302\">\n"
           "<AnalysisSet name=\"Analyses\"><objects>" + objects + "</objects><groups/></AnalysisSet>\n"
           "</OpenSimDocument>\n";
}

}  // namespace

TEST(Analysis, DefaultsAreThoseOfTheSettingsFiles) {
    Analysis a;
    EXPECT_EQ(a.getType(), "Analysis");
    EXPECT_TRUE(a.getOn());
    EXPECT_EQ(a.getStartTime(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(a.getEndTime(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(a.getStepInterval(), 1);
    EXPECT_TRUE(a.getInDegrees());
    EXPECT_EQ(a.getModel(), nullptr);
    EXPECT_TRUE(a.isKindOf("Analysis"));
    EXPECT_TRUE(a.isKindOf("Object"));
    EXPECT_FALSE(a.isKindOf("AnalysisSet"));
    // The settings are written under their file names, in this order.
    const char* names[] = {"on", "start_time", "end_time", "step_interval", "in_degrees"};
    // An assertion rather than an expectation: with fewer than five properties the loop below
    // would index past the end.
    ASSERT_EQ(a.getPropertySet().getSize(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.getPropertySet().get(i)->getName(), names[i]);
}

TEST(Analysis, SettingsFileReadOnlyWhenAsked) {
    torvane_test::TempDir dir;
    const std::string file = writeFile(dir, "a.xml",
        "<OpenSimDocument Version=\"20302\"><Analysis name=\"mine\">"
        "<on>false</on><start_time>0.25</start_time><end_time>1.5</end_time>"
        "<step_interval>4</step_interval><in_degrees>false</in_degrees>"
        "</Analysis></OpenSimDocument>");
    // The file sets on to false and the interval to 4, so seeing true and 1 shows that only the
    // file name was taken.
    Analysis deferred(file);
    EXPECT_TRUE(deferred.getOn());
    EXPECT_EQ(deferred.getStepInterval(), 1);
    EXPECT_EQ(deferred.getDocumentFileName(), file);

    Analysis read(file, true);
    EXPECT_EQ(read.getName(), "mine");
    EXPECT_FALSE(read.getOn());
    EXPECT_EQ(read.getStartTime(), 0.25);
    EXPECT_EQ(read.getEndTime(), 1.5);
    EXPECT_EQ(read.getStepInterval(), 4);
    EXPECT_FALSE(read.getInDegrees());
}

TEST(Analysis, CopiesTakeSettingsModelAndStatesStoreButNotTables) {
    // Declared before the analyses that refer to them, the model and both storages are destroyed
    // after them.
    Model model;
    Storage states(4, "states");
    Storage table(4, "table");
    Analysis a(&model);
    a.setName("source");
    a.setOn(false);
    a.setStartTime(2.0);
    a.setEndTime(3.0);
    a.setStepInterval(5);
    a.setInDegrees(false);
    a.setStatesStore(states);
    a.getStorageList().append(&table);

    Analysis copy(a);
    Analysis assigned;
    assigned = a;
    // The copy constructor and the assignment operator are separate code paths, so both results go
    // through the same checks.
    for (Analysis* c : {&copy, &assigned}) {
        EXPECT_EQ(c->getName(), "source");
        EXPECT_FALSE(c->getOn());
        EXPECT_EQ(c->getStartTime(), 2.0);
        EXPECT_EQ(c->getEndTime(), 3.0);
        EXPECT_EQ(c->getStepInterval(), 5);
        EXPECT_FALSE(c->getInDegrees());
        EXPECT_EQ(c->getModel(), &model);
        // Addresses are compared, not contents: the copies must refer to the very same storage.
        EXPECT_EQ(&c->getStatesStore(), &states);
        EXPECT_EQ(c->getStorageList().getSize(), 0);
        // Equality holds although the source lists one table and the copies none, so the
        // comparison must not depend on the table list.
        EXPECT_TRUE(*c == a);
    }
    // The base's list does not own what it is given: the table outlives the analysis.
    EXPECT_FALSE(a.getStorageList().getMemoryOwner());
}

TEST(Analysis, ProceedAtMultiplesOfTheStepInterval) {
    struct Case {
        int interval;
        bool on;
        std::vector<int> steps;  // the steps 0..9 that proceed
    };
    // With interval 3, steps 0, 3, 6 and 9 are multiples and proceed; switching the analysis off
    // suppresses even those. Interval 0 needs its own case because a remainder by zero is
    // undefined.
    const Case cases[] = {
        {1, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {3, true, {0, 3, 6, 9}},
        {3, false, {}},
        {0, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},  // no interval counts as every step
    };
    for (const Case& c : cases) {
        Analysis a;
        a.setStepInterval(c.interval);
        a.setOn(c.on);
        std::vector<int> proceeded;
        for (int step = 0; step < 10; ++step)
            if (a.proceed(step)) proceeded.push_back(step);
        EXPECT_EQ(proceeded, c.steps) << "interval " << c.interval << (c.on ? " on" : " off");
    }
}

TEST(Analysis, StatesStoreIsTheCallersStorage) {
    Analysis a;
    EXPECT_FALSE(a.hasStatesStore());
    // Asking for a store before one is set throws, so callers can test hasStatesStore() first.
    EXPECT_THROW(a.getStatesStore(), Exception);
    Storage first(4, "first");
    Storage second(4, "second");
    a.setStatesStore(first);
    EXPECT_EQ(&a.getStatesStore(), &first);
    // A second call replaces the first store; nothing is merged.
    a.setStatesStore(second);
    EXPECT_EQ(&a.getStatesStore(), &second);
}

TEST(Analysis, BasePrintsEveryTableOfItsList) {
    torvane_test::TempDir dir;
    Analysis a;
    a.setName("base");
    Storage forces(4, "forces");
    Array<std::string> labels;
    labels.append("time");
    labels.append("f");
    forces.setColumnLabels(labels);
    // The row has a single value besides its time, so the address of one double serves as the data
    // array of length 1.
    const double v = 1.25;
    forces.append(0.5, 1, &v);
    a.getStorageList().append(&forces);
    a.printResults("run", dir.path(), -1.0, ".sto");
    // The file name joins the base name, the analysis name and the storage name with underscores:
    // run, base and forces.
    Storage back(dir.file("run_base_forces.sto"));
    ASSERT_EQ(back.getSize(), 1);
    double t = 0, f = 0;
    back.getTime(0, t);
    // Data columns are counted without time, so column 0 is "f".
    back.getData(0, 0, f);
    EXPECT_EQ(t, 0.5);
    EXPECT_EQ(f, 1.25);

    a.setOn(false);
    // A fresh folder is needed, since the first one already holds a file of this name.
    torvane_test::TempDir other;
    a.printResults("run", other.path(), -1.0, ".sto");
    EXPECT_FALSE(IO::FileExists(other.file("run_base_forces.sto")));
}

TEST(AnalysisSet, HooksReachTheAnalysesThatAreOn) {
    AnalysisSet set;
    set.append(new Probe("a"));
    set.append(new Probe("b"));
    set.append(new Probe("c"));
    set.get("b").setOn(false);
    SimTK::State s;

    calls().clear();
    set.begin(s);
    set.step(s, 4);
    set.end(s);
    // Each hook goes through the analyses in the order they were appended, before the next hook
    // starts; "b" is skipped throughout.
    EXPECT_EQ(calls(), (std::vector<std::string>{"a:begin", "c:begin", "a:step:4", "c:step:4", "a:end", "c:end"}));

    // Printing goes to every analysis; one that is off answers for itself.
    calls().clear();
    set.printResults("base", "dir");
    EXPECT_EQ(calls(), (std::vector<std::string>{"a:print", "b:print", "c:print"}));

    // The set's own switch overrides its members: "a" and "c" are still on, yet nothing is logged.
    set.setOn(false);
    calls().clear();
    set.begin(s);
    set.step(s, 1);
    set.end(s);
    EXPECT_TRUE(calls().empty());
}

TEST(AnalysisSet, ReadsAnalysesByTypeName) {
    torvane_test::TempDir dir;
    const std::string file = writeFile(dir, "set.xml", analysisSetDocument(
        "<Probe name=\"first\"><step_interval>3</step_interval></Probe>"
        "<Probe name=\"second\"><on>false</on></Probe>"));
    // Unlike the Analysis constructor given only a file name, this one reads the file at once.
    AnalysisSet set(file);
    EXPECT_EQ(set.getType(), "AnalysisSet");
    EXPECT_EQ(set.getName(), "Analyses");
    ASSERT_EQ(set.getSize(), 2);
    EXPECT_EQ(set.get(0).getType(), "Probe");
    EXPECT_EQ(set.get(0).getName(), "first");
    EXPECT_EQ(set.get(0).getStepInterval(), 3);
    EXPECT_FALSE(set.get(1).getOn());

    AnalysisSet copy(set);
    ASSERT_EQ(copy.getSize(), 2);
    // Different addresses with equal settings show that the set clones its analyses, so changing a
    // copy's member leaves the original alone.
    EXPECT_NE(&copy.get(0), &set.get(0));
    EXPECT_EQ(copy.get(0).getStepInterval(), 3);
}

TEST(AnalysisSet, UnknownOrForeignTypesAreErrorsNamingThem) {
    torvane_test::TempDir dir;
    struct Case {
        const char* objects;
        const char* type;
    };
    // In the first case a valid Probe precedes the unknown type, so one good entry must not hide a
    // later bad one.
    const Case cases[] = {
        {"<Probe name=\"p\"/><NoSuchAnalysis name=\"x\"/>", "NoSuchAnalysis"},
        // Registered, but not an analysis.
        {"<AnalysisSet name=\"nested\"/>", "AnalysisSet"},
    };
    for (const Case& c : cases) {
        const std::string file = writeFile(dir, "bad.xml", analysisSetDocument(c.objects));
        try {
            AnalysisSet set(file);
            // Reached only when the constructor did not throw; the failure is recorded and the
            // loop goes on to the next case.
            ADD_FAILURE() << "no error for " << c.type;
        } catch (const Exception& e) {
            const std::string message = e.getMessage();
            // The quotes are part of the search, so the type must appear as a quoted name and not
            // merely inside other wording.
            EXPECT_NE(message.find(std::string("\"") + c.type + "\""), std::string::npos) << message;
            EXPECT_NE(message.find(file), std::string::npos) << message;
        }
    }
}
