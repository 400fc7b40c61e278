"""Runs of settings files in this process, and inverse dynamics straight from a model and motion."""

import math
import os
import warnings

from . import _torvane
from ._tables import fspath, read_table


class TorvaneWarning(UserWarning):
    """A warning of a run: a mistake that may give wrong moments without failing (a unit, a time
    range, a force left out). The message is the run's "WARNING: " line."""


def _issue(lines):
    for line in lines:
        warnings.warn(line, TorvaneWarning, stacklevel=4)


def run(settings_file, debug_level=0, strict=False):
    """Runs a tool settings file (element ``AnalyzeToolQar``) in this process and returns the
    run's result tables as a dict from table name (the file name without ``.sto``) to
    :class:`Table`. A lab's inverse dynamics settings file (element ``InverseDynamicsTool``)
    runs as it is: its one table is keyed by its ``output_gen_force_file`` without the extension
    (``subject01_walk_ID`` for ``subject01_walk_ID.sto``), and with ``joints_to_report_body_forces``
    its joint loads table beside it (``subject01_walk_ID_joint_loads``).

    Relative file names in the settings (model, motions, results directory) are taken from the
    settings file's folder, as the ``torvane`` command takes them. Every call builds a tool of its
    own. The run's messages go to ``sys.stdout``; ``debug_level`` (0 to 4) sets how many. Other
    Python threads go on while the run computes, but runs enter the library one at a time, and
    during a run the process's working directory is the settings file's folder.

    Each warning of a run that finished is also issued through Python's :mod:`warnings`, as a
    :class:`torvane.TorvaneWarning` (so ``warnings.simplefilter("error")`` makes it an exception).
    With ``strict``, the run fails at its first warning and writes nothing.

    Raises :class:`torvane.Error` with the library's message when the run fails (its ``warnings``
    attribute holds the run's warning lines); the results of an earlier run stay as they were.
    """
    return _run(settings_file, debug_level, strict, False)


def _run(settings_file, debug_level, strict, python_arguments):
    _, files, lines = _torvane.run_settings(fspath(settings_file, "settings_file"), int(debug_level), bool(strict),
                                            bool(python_arguments))
    _issue(lines)
    tables = {}
    for path in files:
        # A lab's settings may name a result file without an extension.
        if path.endswith((".sto", ".mot")) or not os.path.splitext(path)[1]:
            tables[os.path.splitext(os.path.basename(path))[0]] = read_table(path)
    return tables


def _number(value):
    if value is None:
        return -1.0
    value = float(value)
    if math.isnan(value) or math.isinf(value):
        raise ValueError(f"cutoff={value} Hz is not a frequency")
    return value


def inverse_dynamics(model, coordinates, external_loads=None, cutoff=6.0, time_range=None,
                     results_dir=None, name=None, debug_level=0, strict=False, joint_loads=None):
    """Net joint moments and forces of a model along a motion; returns the generalized forces
    table (``InverseDynamics_<name>``, N·m about rotational and N along translational
    coordinates). With ``joint_loads`` (``"All"``, a joint's name or a list of them) it returns
    the generalized forces and the joints' loads in ground (``<name>_JointLoads``, see
    :func:`torvane.joint_loads_in`) as a pair.

    ``model`` is a model file (.osim), ``coordinates`` its coordinates' motion (.mot or .sto, in
    degrees unless its header says otherwise), ``external_loads`` an external loads file (.xml)
    or None. ``cutoff`` is the low-pass cut-off in Hz of both the coordinates and the kinematics
    the moments are computed from (None: no filtering). ``time_range`` is (first, last) in s, by
    default the whole motion. The results go to ``results_dir`` (default ``Results`` in the
    current folder) with the tag ``name`` (default the motion file's name), together with the
    settings file of the run, ``<name>_setup.xml``, from which the same run can be repeated
    (``torvane.run`` or the ``torvane`` command). Warnings and ``strict`` as for :func:`run`. A run
    that fails raises :class:`torvane.Error` and leaves the results folder as it was: the tables
    and the settings file of an earlier run, or no folder when it made one.
    """
    made = _missing_folders(os.path.abspath(fspath(results_dir, "results_dir") if results_dir is not None else "Results"))
    try:
        settings, settings_file, results_dir, name = _settings(model, coordinates, external_loads, cutoff,
                                                               time_range, results_dir, name, joint_loads)
    except BaseException:
        _remove_empty(made)
        raise
    # A failed run leaves the results folder as it was: the settings file of an earlier good run
    # stays beside the tables it made.
    try:
        with open(settings_file, "rb") as file:
            earlier = file.read()
    except FileNotFoundError:
        earlier = None
    _write_whole(settings_file, settings)
    try:
        tables = _run(settings_file, debug_level, strict, True)
    except BaseException:
        if earlier is None:
            os.remove(settings_file)
        else:
            _write_whole(settings_file, earlier)
        _remove_empty(made)
        raise
    forces = tables[f"InverseDynamics_{name}"]
    return forces if joint_loads is None else (forces, tables[f"{name}_JointLoads"])


def write_settings(model, coordinates, external_loads=None, cutoff=6.0, time_range=None,
                   results_dir=None, name=None):
    """Writes the settings file that :func:`inverse_dynamics` runs, with the same arguments, and
    returns its path, the results folder and the result tag."""
    settings, settings_file, results_dir, name = _settings(model, coordinates, external_loads, cutoff,
                                                           time_range, results_dir, name)
    _write_whole(settings_file, settings)
    return settings_file, results_dir, name


def _missing_folders(folder):
    """The folders that making ``folder`` would create, innermost first."""
    missing = []
    while folder and not os.path.exists(folder):
        missing.append(folder)
        parent = os.path.dirname(folder)
        if parent == folder:
            break
        folder = parent
    return missing


def _remove_empty(folders):
    """Removes the folders a failed run made, innermost first, as far as they are empty."""
    for folder in folders:
        try:
            os.rmdir(folder)
        except OSError:
            pass


def _write_whole(path, content):
    temporary = path + ".tmp"
    with open(temporary, "wb") as file:
        file.write(content.encode("utf-8") if isinstance(content, str) else content)
    os.replace(temporary, path)


def _joints(joint_loads):
    if joint_loads is None:
        return []
    joints = [joint_loads] if isinstance(joint_loads, str) else [str(joint) for joint in joint_loads]
    joints = [joint for name in joints for joint in name.split()]
    if not joints:
        raise ValueError("joint_loads names no joint: give \"All\", a joint's name or a list of them")
    return joints


def _settings(model, coordinates, external_loads, cutoff, time_range, results_dir, name, joint_loads=None):
    """The text of the settings file of :func:`write_settings`, its path (its folder made), the
    results folder and the result tag."""
    model = os.path.abspath(fspath(model, "model"))
    coordinates = os.path.abspath(fspath(coordinates, "coordinates"))
    if external_loads is not None and not fspath(external_loads, "external_loads").strip():
        raise ValueError("external_loads is an empty name: give None for a run without external loads")
    if name is None:
        name = os.path.splitext(os.path.basename(coordinates))[0]
    name = str(name)
    if not name or any(c in name for c in "/\\\0"):
        raise ValueError(f"name={name!r} cannot be part of a file name")
    results_dir = os.path.abspath(fspath(results_dir, "results_dir") if results_dir is not None else "Results")
    motion = read_table(coordinates)
    if time_range is None:
        if len(motion) == 0:
            raise _torvane.Error(f"torvane.inverse_dynamics: ERROR- coordinates \"{coordinates}\" has no rows.")
        time_range = (motion.time[0], motion.time[-1])
    first, last = _time_range(time_range)
    loads = os.path.abspath(fspath(external_loads)) if external_loads is not None else "Unassigned"
    frequency = _number(cutoff)

    settings = _torvane.inverse_dynamics_settings(
        name=name, model=model, coordinates=coordinates, external_loads=loads, cutoff=frequency,
        first=first, last=last, in_degrees=bool(motion.in_degrees), joints=_joints(joint_loads))

    settings_file = os.path.join(results_dir, f"{name}_setup.xml")
    # The settings file is written before the run checks its results: it must not replace an input.
    for what, path in (("model", model), ("coordinates", coordinates), ("external_loads", loads)):
        if path != "Unassigned" and os.path.exists(path) and os.path.exists(settings_file) and \
                os.path.samefile(path, settings_file):
            raise ValueError(f"the settings file of the run, \"{settings_file}\", would replace {what} \"{path}\": "
                             "give another name or results_dir")
    os.makedirs(results_dir, exist_ok=True)
    return settings, settings_file, results_dir, name


def _time_range(time_range):
    """(first, last) of a time range given as a pair of numbers."""
    if isinstance(time_range, (str, bytes)) or not hasattr(time_range, "__len__") or len(time_range) != 2:
        raise ValueError(f"time_range must be a pair of numbers (first, last) in s, not {time_range!r}")
    try:
        first, last = (float(t) for t in time_range)
    except (TypeError, ValueError):
        raise ValueError(f"time_range must be a pair of numbers (first, last) in s, not {time_range!r}") from None
    return first, last
