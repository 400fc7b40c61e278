"""Torvane from Python: net joint moments of musculoskeletal models, as numpy arrays.

    import torvane
    forces = torvane.inverse_dynamics("subject01.osim", "walk_ik.mot", "walk_grf.xml",
                                      results_dir="Results", name="walk")
    forces["knee_angle_r_moment"]          # N·m, one value per row of forces.time (s)
    torvane.plot_moments(forces, body_mass=72.6, output="walk.png")
    forces, loads = torvane.inverse_dynamics(..., joint_loads="All")   # and each joint's load in ground
    knee = torvane.joint_loads_in(loads, "child", model="subject01.osim", kinematics="Results/Q_walk.sto",
                                  body_mass=72.6)["knee_r_on_tibia_r_in_tibia_r_fy"]   # × body weight

    feet = torvane.gait.events("walk_grf.xml")     # foot strikes and toe-offs, by force name
    torvane.plot_cycles(forces, "walk_grf.xml", speeds="Results/Qp_walk.sto", body_mass=72.6)
    frame = forces.to_pandas()                     # pandas DataFrame indexed by time

    tables = torvane.run("setup.xml")      # any settings file, as the torvane command runs it
    speeds = torvane.kinematics("ID/walk_Setup_ID.xml")["speeds"]   # rad/s of the run's rows
    torvane.model_mass("subject01.osim")   # kg, the sum of the model's body masses
    table = torvane.read_table("Results/InverseDynamics_walk.sto")
    records = torvane.batch(["trial1.xml", "trial2.xml"], workers=8)   # worker processes, or Dask
    torvane.__version__                    # as the torvane command's --version

Errors of the library (a missing or malformed file, a motion that does not fit the model) raise
:class:`torvane.Error` with the library's message (followed by the file it is about, on a line
of its own, when the message does not name it; the ``file`` attribute holds it, or None); the
interpreter goes on. Warnings of a run
(a unit, a time range, a force left out) are issued as :class:`torvane.TorvaneWarning`; with
``strict=True`` a run fails at its first warning instead and writes nothing.
"""

from ._torvane import Error, __version__
from ._tables import Table, read_table, write_table
from ._run import TorvaneWarning, inverse_dynamics, run
from ._kinematics import kinematics, model_mass

__all__ = ["Error", "TorvaneWarning", "Table", "read_table", "write_table", "run", "inverse_dynamics",
           "kinematics", "model_mass", "joint_loads_in",
           "plot_moments", "plot_cycles", "gait", "batch", "TrialResult", "__version__"]

# Imported on first use, so that importing the package costs numpy and the library only.
_ON_FIRST_USE = {"gait": ".gait", "joint_loads_in": "._joint_loads", "plot_moments": "._plot", "plot_cycles": "._plot",
                 "batch": "._batch", "TrialResult": "._batch"}


def __getattr__(name):
    if name not in _ON_FIRST_USE:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    import importlib
    module = importlib.import_module(_ON_FIRST_USE[name], __name__)
    value = module if name == "gait" else getattr(module, name)
    globals()[name] = value
    return value


def __dir__():
    return sorted(set(globals()) | set(__all__))
