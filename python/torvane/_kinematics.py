"""The kinematics a run solves its inverse dynamics with, and a model's body mass."""

import os
import shutil
import tempfile

from . import _torvane
from ._run import _issue
from ._tables import read_table


def kinematics(settings_file, debug_level=0, strict=False):
    """The positions, speeds and accelerations a run of the settings file computes its inverse
    dynamics from, at the run's result rows, as a dict of :class:`Table`: ``"coordinates"``
    (rad, m), ``"speeds"`` (rad/s, m/s, columns ``<coordinate>_Qp``) and ``"accelerations"``
    (rad/s², m/s², ``<coordinate>_Qpp``).

    Either kind of settings file serves. The tables are those the analyze tool writes as ``Q_``,
    ``Qp_`` and ``Qpp_<tag>.sto`` for the same settings, number for number; for a lab's
    ``InverseDynamicsTool`` file, which writes only the generalized forces, those of an analyze
    tool with its model, motion, time range and loads and its cut-off for both filters. So
    ``gait.powers(forces, kinematics(settings)["speeds"])`` gives the joint powers of the lab's
    own run. The settings file's run is repeated for it in a temporary folder; nothing of it is
    written where the settings say (at ``debug_level`` 3 and above the intermediate tables go to
    the settings file's folder, as with :func:`torvane.run`). Warnings and ``strict`` as for
    :func:`torvane.run`; a failed run raises :class:`torvane.Error`.
    """
    folder = tempfile.mkdtemp(prefix="torvane-kinematics-")
    try:
        *paths, lines = _torvane.run_kinematics(os.fspath(settings_file), int(debug_level), folder, bool(strict))
        tables = {}
        for key, path in zip(("coordinates", "speeds", "accelerations"), paths):
            table = read_table(path)
            # The file goes with the temporary folder.
            table.path = None
            tables[key] = table
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    _issue(lines)
    return tables


def model_mass(model_file):
    """The sum of the body masses of a model file (kg), read as a run reads the model. Raises
    :class:`torvane.Error` naming the file when it cannot be read."""
    return float(_torvane.model_mass(os.fspath(model_file)))
