// _torvane: the compiled part of the Python package torvane.
//
// Everything that enters the library goes through intoLibrary(): the GIL is released, so other
// Python threads go on while a run computes, and one module-wide lock admits one call at a time,
// since the library's debug level, type registry, number format and working directory belong to
// the whole process. While a call is inside, the library's messages (std::cout) are forwarded
// line by line to Python's sys.stdout, where a notebook shows them.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <AnalyzeToolQar.h>
#include <InverseDynamicAnalysisQar.h>
#include <JointLoadAnalysis.h>
#include <JointLoads.h>
#include <ModelFacts.h>
#include <Run.h>
#include <RunKinematics.h>
#include <RunResults.h>
#include <SettingsFiles.h>
#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Object.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Common/Messages.h>
#include <OpenSim/Common/XmlFile.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>
#include <OpenSim/Simulation/Model/ExternalLoads.h>
#include <OpenSim/Simulation/Model/Model.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

namespace py = pybind11;
namespace fs = std::filesystem;

namespace {

// Lock order: this mutex first, then the GIL. A call inside the library takes the GIL for a moment
// whenever it forwards a message, so a thread that waited here while holding the GIL would
// deadlock with it. Both places that lock it, intoLibrary() and the fork binding, release the GIL
// before waiting. It is not recursive, so code already running under intoLibrary() must not enter
// it again.
std::mutex libraryLock;

/** Collects what the library writes to std::cout and hands every finished line to
 * sys.stdout.write, taking the GIL for it (the call that writes has released it). */
class PythonStdoutBuffer : public std::streambuf {
public:
    // Text that never got its newline would otherwise be lost. When CoutToPython has already
    // forwarded it, the pending text is empty and this does nothing.
    ~PythonStdoutBuffer() override { forward(); }

    /** Hands over what is buffered, a line not yet ended included. */
    void forward() {
        // Returning early also spares the GIL handover on a flush with nothing to say.
        if (_pending.empty()) return;
        py::gil_scoped_acquire gil;
        try {
            py::module_::import("sys").attr("stdout").attr("write")(_pending);
        } catch (py::error_already_set&) {
            // A closed or replaced sys.stdout must not fail the run whose messages these are.
        }
        // Cleared after a failed write as well, so that text Python refused is dropped and not
        // sent again with the next line.
        _pending.clear();
    }

protected:
    // No put area is ever set, so single characters arrive here one by one. An eof argument
    // carries no character: it is not stored, and not_eof reports success, since returning eof
    // would put the stream into a failed state.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        _pending.push_back(traits_type::to_char_type(c));
        if (c == '\n') forward();
        return c;
    }
    // Appends the whole chunk and forwards once if it holds a newline anywhere. What follows the
    // last newline goes along: with "a" pending, writing "b\nc" sends "ab\nc" in one write and
    // leaves nothing pending. A chunk without a newline waits for a later one or for a flush.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        _pending.append(s, static_cast<std::size_t>(n));
        if (std::find(s, s + n, '\n') != s + n) forward();
        return n;
    }
    // Reached by std::flush and std::endl, so flushed text shows up in Python even in the middle
    // of a line.
    int sync() override {
        forward();
        return 0;
    }

private:
    std::string _pending;
};

/** std::cout writes to sys.stdout while this lives. */
class CoutToPython {
public:
    // Exchanges the buffers in one step: rdbuf(&_buffer) installs the new one and returns the old
    // one, which is kept for the destructor. The object swaps a process-wide stream, so it may
    // only live while libraryLock is held.
    CoutToPython() : _previous(std::cout.rdbuf(&_buffer)) {}
    ~CoutToPython() {
        // Flush while the stream still points at _buffer, then put the old buffer back, then hand
        // over the rest. The old buffer must be back before _buffer is destroyed, or std::cout
        // would be left writing to a dead object.
        std::cout.flush();
        std::cout.rdbuf(_previous);
        _buffer.forward();
    }
    // A copy would put the old buffer back a second time, and its own _buffer would not be the one
    // std::cout writes to.
    CoutToPython(const CoutToPython&) = delete;
    CoutToPython& operator=(const CoutToPython&) = delete;

private:
    // Declared before _previous because members are built in this order: the buffer has to exist
    // when the initializer of _previous hands its address to std::cout.
    PythonStdoutBuffer _buffer;
    std::streambuf* _previous;
};

/** Runs f inside the library: GIL released, the module lock held, messages to sys.stdout. */
template <class F>
auto intoLibrary(F&& f) {
    // The order of these three locals matters. The GIL is released before the wait for the lock,
    // and std::cout is redirected only once the lock is held. They unwind in reverse, also when f
    // throws: std::cout is restored under the lock, the lock is freed, and the GIL is taken back
    // last. So f must not touch Python objects, while its result, returned by value, may be used
    // with them by the caller.
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> guard(libraryLock);
    CoutToPython messages;
    return f();
}

/** A run of a settings file as Python sees it: what it wrote and said, or why it failed. */
struct PythonRun {
    // Filled only when the run succeeds; after a failure it keeps its default state, and error and
    // file tell what happened instead.
    OpenSim::SettingsFileRun run;
    std::vector<std::string> warnings;
    bool failed = false;
    std::string error;
    std::string file;
};

/** Runs a settings file with a tool of its own, from the settings file's folder as the command
 * does; a strict run fails at its first warning. The run's error is kept, not thrown, so that
 * the warnings before it reach Python with it. */
PythonRun runSettings(const std::string& settingsFile, int debugLevel, bool strict, bool pythonArguments) {
    PythonRun result;
    // Declared outside the try so that it outlives a failure: the lines collected up to the error
    // are still there to be read after the catch.
    OpenSim::RunWarnings warnings(strict);
    try {
        // Passed on by address below, and only when pythonArguments is set; it lives until the end
        // of the try block, which covers the whole run.
        const OpenSim::SettingNames arguments = OpenSim::SettingNames::ofPythonInverseDynamics();
        result.run = OpenSim::runSettingsFile(settingsFile, debugLevel, "torvane.run", strict,
                                              pythonArguments ? &arguments : nullptr);
    } catch (...) {
        result.failed = true;
        const OpenSim::Exception error = OpenSim::caughtError("torvane.run");
        result.error = OpenSim::messageWithFiles(error);
        result.file = error.getAboutFile();
    }
    result.warnings = warnings.lines();
    return result;
}

// Reads the table into a Storage under the library lock, then copies it into new numpy arrays with
// the GIL held. The copy needs no lock, as the Storage belongs to this call alone.
py::dict readStorage(const std::string& path) {
    if (fs::is_directory(path))
        throw OpenSim::Exception("torvane.read_table: ERROR- \"" + path + "\" is a folder, not a table.");
    auto storage = intoLibrary([&] { return std::make_unique<OpenSim::Storage>(path); });
    const int nRows = storage->getSize();
    const OpenSim::Array<std::string>& labels = storage->getColumnLabels();
    // Rows may differ in length, so the shortest one sets the width and values[j] stays inside
    // each row. Without rows the labels decide, less the one for time: "time", "a", "b" give data
    // of shape (0, 2), and the max keeps a table without labels at 0 columns and not -1.
    int nColumns = nRows > 0 ? storage->getSmallestNumberOfStates() : std::max(0, labels.getSize() - 1);
    py::array_t<double> time(nRows);
    py::array_t<double> data({nRows, nColumns});
    // Unchecked access skips numpy's bounds tests; the loops below keep within the shapes given
    // just above.
    auto t = time.mutable_unchecked<1>();
    auto d = data.mutable_unchecked<2>();
    for (int i = 0; i < nRows; ++i) {
        const OpenSim::StateVector* row = storage->getStateVector(i);
        t(i) = row->getTime();
        const double* values = row->getData().get();
        for (int j = 0; j < nColumns; ++j) d(i, j) = values[j];
    }
    // The time label stays in the list, so for a regular table labels is one longer than data has
    // columns. writeStorage() and storageOf() expect the same layout.
    std::vector<std::string> names;
    for (int j = 0; j < labels.getSize(); ++j) names.push_back(labels[j]);
    py::dict table;
    table["name"] = storage->getName();
    table["description"] = storage->getDescription();
    table["labels"] = names;
    table["in_degrees"] = storage->isInDegrees();
    // Bytes: a header's free text need not be UTF-8.
    table["header_text"] = py::bytes(storage->getHeaderText());
    table["time"] = time;
    table["data"] = data;
    return table;
}

/** An external loads file's settings as the library reads them (no data, no model): its data
 * file, resolved against the loads file's folder, and its forces. */
py::dict readExternalLoads(const std::string& path) {
    if (fs::is_directory(path))
        throw OpenSim::Exception("torvane.gait.events: ERROR- \"" + path + "\" is a folder, not an external loads file.");
    // Only the reading of the file needs the lock. The dicts below are Python objects and have to
    // be built after intoLibrary() has given the GIL back.
    auto loads = intoLibrary([&] { return std::make_unique<OpenSim::ExternalLoads>(path); });
    py::list forces;
    for (int i = 0; i < loads->getSize(); ++i) {
        const OpenSim::ExternalForce& force = loads->get(i);
        py::dict entry;
        entry["name"] = force.getName();
        entry["force_identifier"] = OpenSim::IO::Trim(force.getForceIdentifier());
        entry["applied_to_body"] = OpenSim::IO::Trim(force.getAppliedToBodyName());
        entry["disabled"] = force.isDisabled();
        forces.append(entry);
    }
    py::dict result;
    result["datafile"] = loads->resolveFileName(loads->getDataFileName());
    result["forces"] = forces;
    return result;
}

// Checks the arrays and copies them into a Storage while the GIL is held, then prints it under the
// library lock. The c_style and forcecast flags make pybind11 convert other layouts and number
// types first, so each row lies contiguous in memory as doubles.
void writeStorage(const std::string& path, const std::string& name, const std::string& description,
                  const std::vector<std::string>& labels, bool inDegrees,
                  py::array_t<double, py::array::c_style | py::array::forcecast> time,
                  py::array_t<double, py::array::c_style | py::array::forcecast> data, int precision) {
    // The dimension tests come first because the shape(0) calls are only valid once both arrays
    // have the expected number of dimensions.
    if (time.ndim() != 1 || data.ndim() != 2 || data.shape(0) != time.shape(0))
        throw OpenSim::Exception("torvane.write_table: ERROR- table \"" + name + "\" for \"" + path +
                                 "\" needs one time per row of data.");
    if (precision < 1 || precision > 20)
        throw OpenSim::Exception("torvane.write_table: ERROR- precision " + std::to_string(precision) +
                                 " for \"" + path + "\" is outside 1 to 20.");
    const auto nRows = static_cast<int>(data.shape(0));
    const auto nColumns = static_cast<int>(data.shape(1));
    // labels counts the time column and data does not: 3 data columns need 4 labels. In the
    // message, the test for an empty list keeps the unsigned size from wrapping round when 1 is
    // taken off.
    if (static_cast<int>(labels.size()) != nColumns + 1)
        throw OpenSim::Exception("torvane.write_table: ERROR- table \"" + name + "\" for \"" + path + "\" has " +
                                 std::to_string(nColumns) + " data columns but " +
                                 std::to_string(labels.size() > 0 ? labels.size() - 1 : 0) + " labels.");
    OpenSim::Storage storage(std::max(1, nRows), name);
    storage.setDescription(description);
    storage.setInDegrees(inDegrees);
    OpenSim::Array<std::string> columnLabels;
    for (const std::string& label : labels) columnLabels.append(label);
    storage.setColumnLabels(columnLabels);
    auto t = time.unchecked<1>();
    auto d = data.unchecked<2>();
    // d.data(i, 0) points at the start of row i, from which append takes nColumns values; this
    // relies on the contiguous rows that c_style gives.
    for (int i = 0; i < nRows; ++i) storage.append(t(i), nColumns, d.data(i, 0), false);
    const bool written = intoLibrary([&] {
        // The number of decimals is one setting for the whole process. It is read, changed and set
        // back within a single hold of the lock, so that no other call through intoLibrary()
        // prints with this table's precision.
        const int previous = OpenSim::IO::GetPrecision();
        OpenSim::IO::SetPrecision(precision);
        const bool ok = storage.print(path);
        OpenSim::IO::SetPrecision(previous);
        return ok;
    });
    if (!written) throw OpenSim::Exception("torvane.write_table: ERROR- could not write \"" + path + "\".");
}

}  // namespace

// Turns a dict laid out as readStorage() returns it back into a Storage, using only name, labels,
// in_degrees, time and data. It reads Python objects, so it has to run with the GIL held and
// before intoLibrary(). A missing key surfaces as Python's own KeyError.
OpenSim::Storage storageOf(const py::dict& table) {
    const auto labels = table["labels"].cast<std::vector<std::string>>();
    const auto time = table["time"].cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
    const auto data = table["data"].cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
    const std::string name = table["name"].cast<std::string>();
    if (time.ndim() != 1 || data.ndim() != 2 || data.shape(0) != time.shape(0) ||
        static_cast<py::ssize_t>(labels.size()) != data.shape(1) + 1)
        throw OpenSim::Exception("torvane.joint_loads_in: ERROR- table \"" + name +
                                 "\" needs one time per row of data and a label per column.");
    OpenSim::Storage storage(std::max<int>(1, static_cast<int>(time.shape(0))), name);
    storage.setInDegrees(table["in_degrees"].cast<bool>());
    OpenSim::Array<std::string> columnLabels;
    for (const std::string& label : labels) columnLabels.append(label);
    storage.setColumnLabels(columnLabels);
    auto t = time.unchecked<1>();
    auto d = data.unchecked<2>();
    // With time as the only column there is no first element to point at, so a null pointer goes
    // with the count of 0.
    for (py::ssize_t i = 0; i < time.shape(0); ++i)
        storage.append(t(i), static_cast<int>(data.shape(1)), data.shape(1) ? d.data(i, 0) : nullptr, false);
    return storage;
}

// Takes both tables out of Python first, computes on a model built for this call alone, and turns
// the result into Python objects once the GIL is back. The returned labels leave out time, so they
// match the columns of data one to one, unlike the labels of readStorage().
py::tuple expressJointLoads(const std::string& model, const py::dict& loads, const py::dict& positions,
                            const std::string& frame) {
    const OpenSim::Storage inGround = storageOf(loads), along = storageOf(positions);
    const OpenSim::Storage expressed = intoLibrary([&] {
        // The model lives only inside this lambda; the table leaves it by value. initSystem() has
        // to come before the model is used to express the loads, because it builds the system the
        // computation works on.
        OpenSim::Model built(model);
        built.initSystem();
        return OpenSim::expressJointLoads(built, inGround, along,
                                          OpenSim::jointLoadFrameNamed(frame, "torvane.joint_loads_in"));
    });
    std::vector<std::string> labels;
    const OpenSim::Array<std::string>& all = expressed.getColumnLabels();
    // Starts at 1 to skip the time label; the number of labels left is also the number of values
    // read from each row below.
    for (int j = 1; j < all.getSize(); ++j) labels.push_back(all[j]);
    const int nRows = expressed.getSize(), nColumns = static_cast<int>(labels.size());
    py::array_t<double> data({nRows, nColumns});
    auto d = data.mutable_unchecked<2>();
    for (int i = 0; i < nRows; ++i)
        for (int j = 0; j < nColumns; ++j) d(i, j) = expressed.getStateVector(i)->getData()[j];
    return py::make_tuple(labels, data);
}

/** The settings file of torvane.inverse_dynamics: an analyze tool with the inverse dynamics
 * analysis on one motion, the objects themselves written as every settings file is. */
std::string inverseDynamicsSettings(const std::string& name, const std::string& model, const std::string& coordinates,
                                    const std::string& externalLoads, double cutoff, double first, double last,
                                    bool inDegrees, const std::vector<std::string>& joints) {
    // The tool is only filled in and written out as text here; it is never run, and the models
    // passed to the analyses are null. Running the text is a separate call.
    OpenSim::AnalyzeToolQar tool;
    tool.setName(name);
    tool.setModelFilename(model);
    tool.setResultsDir(".");
    tool.setOutputPrecision(8);
    tool.setInitialTime(first);
    tool.setFinalTime(last);
    // Muscles apply no force here; their equilibrium changes no result.
    tool.setSolveForEquilibrium(false);
    tool.setExternalLoadsFileName(externalLoads);
    // The motion and its cut-off are set twice, here on the tool and below on the analysis. The
    // two must stay equal, or the tool's coordinates and the analysis's kinematics would be
    // filtered differently.
    tool.setCoordinatesFileName(coordinates);
    tool.setLowpassCutoffFrequency(cutoff);
    auto analysis = std::make_unique<OpenSim::InverseDynamicAnalysisQar>(nullptr);
    analysis->setName("InverseDynamics");
    analysis->setOn(true);
    analysis->setStepInterval(1);
    analysis->setInDegrees(inDegrees);
    // name serves both as the tool's name and as the name of the generalized forces file.
    analysis->setOutputGenForceFileName(name);
    analysis->setInputKinematicsFileName(coordinates);
    analysis->setLowpassCutoffFrequencyForKinematics(cutoff);
    // release() hands the analysis to the set, which owns it from here on; keeping the unique_ptr
    // as owner would delete it twice.
    tool.getAnalysisSet().adoptAndAppend(analysis.release());
    // Without joints the file holds the inverse dynamics analysis alone. The second analysis
    // reports in ground, the frame expressJointLoads() requires of its input table.
    if (!joints.empty()) {
        auto loads = std::make_unique<OpenSim::JointLoadAnalysis>(nullptr);
        loads->setName("JointLoads");
        OpenSim::Array<std::string> names;
        for (const std::string& joint : joints) names.append(joint);
        loads->setJoints(names);
        loads->setFrame("ground");
        tool.getAnalysisSet().adoptAndAppend(loads.release());
    }

    pugi::xml_document document;
    OpenSim::startDocument(document);
    OpenSim::appendComment(document, " Written by torvane.inverse_dynamics; run it again with torvane.run or the "
                                     "torvane command. ");
    pugi::xml_node root = OpenSim::appendElement(document, "OpenSimDocument");
    root.append_attribute("Version") = "20302";
    tool.writeToXml(root);
    return OpenSim::documentText(document);
}

PYBIND11_MODULE(_torvane, m) {
    m.doc() = "The compiled part of torvane: storage files, runs of settings files, result file checks.";

    // Static because the translator below captures nothing and yet needs the exception type for as
    // long as the module is loaded. It derives from RuntimeError, so a caller's except
    // RuntimeError catches it too.
    static py::exception<OpenSim::Exception> error(m, "Error", PyExc_RuntimeError);
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const py::error_already_set&) {
            // Throwing on from a translator passes the exception to the next one, in the end to
            // pybind11's own. Errors that are already Python's, such as a KeyError or the Error
            // raised by run_settings, thus keep their type and attributes.
            throw;
        } catch (const py::builtin_exception&) {
            throw;
        } catch (...) {
            // Simbody's and the standard library's errors reach Python as the library's own.
            const OpenSim::Exception e = OpenSim::caughtError("torvane");
            // The instance is made by hand, and not from a message alone, so that the file
            // attribute can be set before it is raised. The GIL is held at this point, since
            // intoLibrary() has unwound by the time a translator runs.
            py::object failure = py::reinterpret_borrow<py::object>(error)(OpenSim::messageWithFiles(e));
            failure.attr("file") = e.getAboutFile().empty() ? py::object(py::none()) : py::cast(e.getAboutFile());
            PyErr_SetObject(error.ptr(), failure.ptr());
        }
    });

    m.def("read_storage", &readStorage, py::arg("path"),
          "Reads a storage file (.sto, .mot) as a dict of name, description, labels (time first), "
          "in_degrees, time and data.");
    m.def("read_external_loads", &readExternalLoads, py::arg("path"),
          "Reads an external loads file's settings as a dict of datafile (resolved against the file's folder; "
          "\"\" when it names none) and forces (a list of dicts of name, force_identifier, applied_to_body "
          "and disabled).");
    m.def("write_storage", &writeStorage, py::arg("path"), py::arg("name"), py::arg("description"),
          py::arg("labels"), py::arg("in_degrees"), py::arg("time"), py::arg("data"), py::arg("precision"),
          "Writes a storage file whole, numbers with the given number of decimals.");
    m.def(
        "run_settings",
        [](const std::string& settingsFile, int debugLevel, bool strict, bool pythonArguments) {
            // runSettings() returns a failure as data, so the exception object can be built after
            // the lock is free and the GIL is back.
            const PythonRun result =
                intoLibrary([&] { return runSettings(settingsFile, debugLevel, strict, pythonArguments); });
            if (result.failed) {
                // The warnings travel with the error: a batch's record keeps them.
                py::object failure = py::reinterpret_borrow<py::object>(error)(result.error);
                failure.attr("warnings") = result.warnings;
                failure.attr("file") = result.file.empty() ? py::object(py::none()) : py::cast(result.file);
                // Sets the Python error; the error_already_set thrown next picks it up and carries
                // it out unchanged past the module's translator.
                PyErr_SetObject(error.ptr(), failure.ptr());
                throw py::error_already_set();
            }
            return py::make_tuple(result.run.resultsDirectory, result.run.files, result.warnings);
        },
        py::arg("settings_file"), py::arg("debug_level"), py::arg("strict") = false,
        py::arg("python_arguments") = false,
        "Runs a settings file with a tool of its own; returns the results folder, the files written and the "
        "run's warning lines. A strict run fails at its first warning. A failed run raises Error, whose "
        "warnings attribute holds the lines. With python_arguments, the settings file is the one "
        "torvane.inverse_dynamics wrote: messages name its arguments.");
    m.def(
        "run_kinematics",
        [](const std::string& settingsFile, int debugLevel, const std::string& folder, bool strict) {
            // Both are filled from inside the lambda by reference, since its return value is taken
            // up by the tables.
            std::vector<std::string> warnings;
            std::string failure;
            const OpenSim::RunKinematics tables = intoLibrary([&] {
                OpenSim::RunWarnings collected(strict);
                OpenSim::RunKinematics written;
                // Caught inside the lambda, while collected still exists, so that the warnings
                // before the error can be copied out. An empty failure afterwards means that the
                // run went through.
                try {
                    written = OpenSim::writeRunKinematics(settingsFile, debugLevel, folder, "torvane.kinematics");
                } catch (const std::exception& e) {
                    failure = e.what();
                }
                warnings = collected.lines();
                return written;
            });
            if (!failure.empty()) {
                py::object raised = py::reinterpret_borrow<py::object>(error)(failure);
                raised.attr("warnings") = warnings;
                PyErr_SetObject(error.ptr(), raised.ptr());
                throw py::error_already_set();
            }
            return py::make_tuple(tables.coordinates, tables.speeds, tables.accelerations, warnings);
        },
        py::arg("settings_file"), py::arg("debug_level"), py::arg("folder"), py::arg("strict") = false,
        "Runs a settings file writing only its inverse dynamics analysis's Q, Qp and Qpp tables into folder; "
        "returns their paths and the run's warning lines.");
    m.def(
        "model_mass",
        [](const std::string& modelFile) { return intoLibrary([&] { return OpenSim::modelMass(modelFile); }); },
        py::arg("model_file"), "The sum of the model file's body masses (kg).");
    m.def(
        "coordinate_axes",
        [](const std::string& modelFile) {
            // The axes are copied out as plain C++ values under the lock; the nested Python tuples
            // are made from them after the GIL is back.
            const std::vector<OpenSim::CoordinateAxis> axes =
                intoLibrary([&] { return OpenSim::coordinateAxes(modelFile); });
            py::list found;
            for (const OpenSim::CoordinateAxis& axis : axes)
                found.append(py::make_tuple(axis.coordinate, axis.motionType, axis.parent,
                                            py::make_tuple(axis.angular[0], axis.angular[1], axis.angular[2]),
                                            py::make_tuple(axis.linear[0], axis.linear[1], axis.linear[2])));
            return found;
        },
        py::arg("model_file"),
        "Per coordinate: name, motion type, parent body, and the child's angular and linear velocity relative to "
        "the parent per unit speed at the default pose, in the parent's frame.");
    // The text is meant for run_settings with python_arguments set, which makes messages name the
    // Python arguments and not the file's elements.
    m.def("inverse_dynamics_settings", &inverseDynamicsSettings, py::arg("name"), py::arg("model"),
          py::arg("coordinates"), py::arg("external_loads"), py::arg("cutoff"), py::arg("first"), py::arg("last"),
          py::arg("in_degrees"), py::arg("joints") = std::vector<std::string>(),
          "The text of the settings file that torvane.inverse_dynamics writes and runs; with joints, it also "
          "reports their loads.");
    m.def("express_joint_loads", &expressJointLoads, py::arg("model"), py::arg("loads"), py::arg("positions"),
          py::arg("frame"),
          "The joint loads in ground of the table loads (a dict as read_storage gives) in the child's or "
          "parent's frame along the positions (another such dict): the new labels and data.");
    m.def(
        "result_files_of",
        [](const std::string& settingsFile) {
            return intoLibrary([&] { return OpenSim::resultFilesOf(settingsFile); });
        },
        py::arg("settings_file"), "The result files a settings file's run writes, known from its settings.");
    m.def(
        "shared_result_file",
        [](const std::vector<std::string>& settingsFiles) {
            return intoLibrary([&] { return OpenSim::findSharedResultFile(settingsFiles); });
        },
        py::arg("settings_files"), "\"\" when no two settings files would write the same result file, else "
                                   "a message naming them and the file.");
    m.def(
        "fork",
        [] {
            // A child forked while another thread is inside the library would find its lock held
            // for ever: the fork waits until no call is inside. Waiting callers hold no GIL.
            std::unique_lock<std::mutex> guard(libraryLock, std::defer_lock);
            {
                // When this block ends the GIL is taken back with the library lock still held. The
                // fork then happens with both held by this thread, the only one that exists in the
                // child, so guard can unlock the mutex in parent and child alike, and also when
                // the fork fails with a Python exception.
                py::gil_scoped_release release;
                guard.lock();
            }
            // Taken before the fork, as the child needs its parent's pid for the comparison below
            // and could no longer learn it if the parent were gone.
            const pid_t parent = ::getpid();
            // Goes through Python's os.fork and not the system call, so that the interpreter runs
            // its own steps around a fork and puts its state in order in the child.
            py::object pid = py::module_::import("os").attr("fork")();
            if (pid.cast<long>() == 0) {
                // A worker outlives no batch: a hard kill of the batch's process ends its workers
                // too (SIGTERM, which a worker leaves at its default); a parent gone before this
                // line is seen by its pid.
                ::prctl(PR_SET_PDEATHSIG, SIGTERM);
                // The death signal is sent only for a parent that ends after the request. If it
                // ended earlier, the child already has another parent and getppid() differs. _exit
                // leaves at once, without running exit handlers or flushing buffers copied from
                // the parent.
                if (::getppid() != parent) ::_exit(1);
            }
            return pid;
        },
        "os.fork() once no other thread is inside the library; the lock is free again in parent and child. "
        "The child is sent SIGTERM when the thread that forked it ends.");
    m.attr("__version__") = TORVANE_VERSION;
}
