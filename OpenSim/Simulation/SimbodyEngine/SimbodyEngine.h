#ifndef OPENSIM_SIMBODYENGINE_H_
#define OPENSIM_SIMBODYENGINE_H_
/** @file
 * SimbodyEngine: the kinematics engine of a model, the model's kinematic operations on
 * storages and states.
 *
 * Every Model holds one and points it at itself; Model::getSimbodyEngine() reaches it. Motion
 * files give angles in degrees while the system works in radians: the engine converts the
 * columns of a storage that belong to rotational coordinates, and turns a storage of recorded
 * coordinates into complete coordinate and speed histories of the model (every coordinate,
 * ranges, locks and constraints honoured, speeds by differentiating splines of the motion).
 */
#include <Simbody.h>

#include <memory>
#include <vector>

#include "OpenSim/Common/Object.h"

namespace OpenSim {

class Model;
class Storage;

class SimbodyEngine : public Object {
public:
    SimbodyEngine() { setType("SimbodyEngine"); }
    Object* copy() const override { return new SimbodyEngine(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "SimbodyEngine") || Object::isKindOf(type);
    }
    /** The model this engine works on (null when none). */
    const Model* getModel() const { return _model; }
    Model* updModel() { return _model; }
    void setModel(Model& model) { _model = &model; }

    /** Multiplies by pi/180, in place, every column whose label is the name of a rotational
     * coordinate of the model or the name of its speed ("<name>_u"); labels match exactly.
     * Translational and coupled coordinates and all other columns are left alone, and so is
     * the storage's degrees flag. A storage without column labels is an Exception. */
    void convertDegreesToRadians(Storage& storage) const;
    /** The inverse of convertDegreesToRadians (factor 180/pi, same columns). */
    void convertRadiansToDegrees(Storage& storage) const;

    /** Forms the complete coordinate and speed histories of the model from qIn, a storage of
     * coordinates in degrees (translations in metres) labelled by coordinate name.
     *
     * Every coordinate of the model, in coordinate-set order, takes the column of exactly its
     * name; a coordinate without one is 0 throughout, with a warning. Speeds are the first time
     * derivative of quintic interpolating splines (GCV splines of degree 5, error variance 0)
     * of the coordinates in radians, at the rows' times. Each row is then set in a copy of s:
     * values of clamped coordinates are pulled into range, locked coordinates keep their
     * locked value (a warning, once per coordinate, when the motion asks otherwise), and the
     * model's constraints are enforced (Model::assemble, which also projects the speeds); the
     * coordinates and speeds are read back from that state.
     *
     * rQComplete and rUComplete receive new storages, owned by the caller, with qIn's times,
     * labelled "time" and the coordinate names (speeds too), in degrees (rotational columns;
     * speeds in degrees per second). s must be a state of the model's built system; it is not
     * changed. qIn needs at least six rows (the quintic splines). */
    void formCompleteStorages(const SimTK::State& s, const Storage& qIn, Storage*& rQComplete,
                              Storage*& rUComplete) const;
    /** The same, and in rSplined (a new storage, the caller's) per row of qIn the values the
     * coordinates were differentiated from, in radians, as the motion gives them (before
     * anything is projected, clamped or kept locked), then the splines' first derivatives and
     * then their second: 3 n values per row in coordinate-set order, without labels. columns
     * receives the data column of qIn each coordinate came from (-1: none, its values 0). */
    void formCompleteStorages(const SimTK::State& s, const Storage& qIn, Storage*& rQComplete,
                              Storage*& rUComplete, Storage*& rSplined, std::vector<int>& columns) const;

    /** The states history, in radians, that the analyze tool joins from formCompleteStorages's
     * coordinates and speeds of qIn once both are converted to radians (the states beyond them
     * 0), the same numbers, each row's speeds computed from the splines where the row is read
     * (Storage::setRowsFilledOnRead). Labelled "time" and the model's state names, named
     * "states"; a new storage, the caller's. Null, before anything is warned, where the speeds
     * cannot wait: a model with constraints to enforce at every row, a model whose states do not
     * begin with one coordinate and one speed per coordinate, times that do not increase. */
    Storage* formStatesFilledOnRead(const SimTK::State& s, const Storage& qIn) const;

private:
    const Model& checkModel(const char* operation) const;
    /** The data columns of storage that hold rotational coordinates or their speeds, once per
     * label that matches (a column matching twice is scaled twice). */
    std::vector<int> rotationalColumns(const Storage& storage, const char* operation) const;
    std::vector<int> rotationalColumns(const Array<std::string>& labels, const std::string& storageName,
                                       const char* operation) const;
    void scaleRotationalColumns(Storage& storage, double factor, const char* operation) const;
    /** What both ways of forming read of qIn, checked: the labels of the tables formed ("time",
     * the coordinates' names) and the data column of each coordinate (-1: none). */
    Array<std::string> coordinateColumns(const SimTK::State& s, const Storage& qIn, std::vector<int>& column) const;
    void formComplete(const SimTK::State& s, const Storage& qIn, Storage*& rQComplete, Storage*& rUComplete,
                      Storage** rSplined, std::vector<int>& columns) const;
    /** formStatesFilledOnRead's states: qIn's columns (-1: none, 0) labelled as labels. */
    std::unique_ptr<Storage> statesFilledOnRead(const SimTK::State& s, const Storage& qIn,
                                                const Array<std::string>& labels, const std::vector<int>& column) const;

    Model* _model = nullptr;
};

}  // namespace OpenSim
#endif
