"""Joint loads re-expressed along the motion and per body weight."""

import math
import os

from . import _torvane
from ._tables import Table, read_table

STANDARD_GRAVITY = 9.80665


def _table(value, what):
    if isinstance(value, Table):
        return value
    if isinstance(value, (str, os.PathLike)):
        return read_table(value)
    raise TypeError(f"{what} must be a torvane.Table or a file name, not {type(value).__name__}")


def _raw(table):
    return {"name": table.name, "labels": [table.time_label] + list(table.labels), "in_degrees": table.in_degrees,
            "time": table.time, "data": table.data.reshape(len(table.time), len(table.labels))}


def joint_loads_in(table, frame="child", model=None, kinematics=None, body_mass=None, gravity=STANDARD_GRAVITY):
    """A joint loads table in ground (columns ``<joint>_on_<child>_in_ground_<fx|fy|fz|mx|my|mz>``,
    as a run writes it) expressed in another frame along the motion, and/or per body weight.

    ``frame`` is ``"ground"`` (as it is), ``"child"`` or ``"parent"``: each joint's force and
    moment in the axes of its child's or parent's body, which turn with the motion; the columns
    are then named ``..._in_<body>_<..>``. Any frame but ground needs the ``model`` file (.osim)
    and the ``kinematics`` the loads were computed with: the run's positions (``Q_<tag>.sto``, in
    radians) or a motion with a column per coordinate (in degrees when its header says so), as a
    :class:`Table` or a file name; the row at or before each time of the loads is taken.

    With ``body_mass`` (kg) every value is divided by the body weight ``body_mass * gravity``:
    forces in multiples of body weight (× BW), moments in BW·m. Columns that are not joint loads in
    ground pass unchanged through the change of frame. Returns a new :class:`Table`; raises
    :class:`torvane.Error` naming a coordinate or column that is missing.
    """
    loads = _table(table, "table")
    frame = str(frame).strip().lower()
    if frame not in ("ground", "child", "parent"):
        raise ValueError(f"frame {frame!r}: joint loads are expressed in ground, child or parent")
    labels, data = list(loads.labels), loads.data.copy()
    if frame != "ground":
        if model is None or kinematics is None:
            raise ValueError(f"joint loads in the {frame}'s frame need the model and the kinematics they were "
                             "computed with (model=..., kinematics=...)")
        motion = _table(kinematics, "kinematics")
        labels, data = _torvane.express_joint_loads(os.path.abspath(os.fspath(model)), _raw(loads), _raw(motion),
                                                    frame)
    name, description = loads.name, loads.description
    if body_mass is not None:
        weight = float(body_mass) * float(gravity)
        if not weight > 0 or math.isinf(weight):
            raise ValueError(f"a body mass of {body_mass} kg and gravity of {gravity} m/s² give no body weight")
        data = data / weight
        description = (description.rstrip("\n") + "\n" if description.strip() else "") + \
            f"Per body weight ({float(body_mass):g} kg × {float(gravity):g} m/s²): forces in BW, moments in BW·m.\n"
    result = Table(name, labels, loads.time, data, False, description, loads.time_label)
    return result
