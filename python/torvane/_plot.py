"""Figures of net joint moments: over time, one panel per joint group, left and right overlaid;
over the gait cycle, mean ± SD per coordinate, moments and powers."""

import math
import os
import re

from ._tables import Table, read_table

# Joint groups of the lower-limb and trunk models of the field, in the order a gait figure shows
# them; a model's other joints follow in the order of its columns.
_KNOWN_GROUPS = ["pelvis", "hip", "knee", "ankle", "subtalar", "mtp", "lumbar"]
_TITLES = {"pelvis": "Pelvis rotations", "mtp": "MTP"}
_SIDES = {"r": "right", "l": "left"}
# Right solid, left dashed, as gait reports draw them; the coordinates of a group by colour.
_SIDE_STYLE = {"right": "-", "left": "--", None: "-"}
DPI = 100
# Words of a coordinate's name that say which way it turns; its positive moment is then named by
# the word (hip_flexion_r: flexion), otherwise by the coordinate's name, increasing.
_DIRECTION_WORDS = {"flexion", "extension", "adduction", "abduction", "rotation", "dorsiflexion",
                    "plantarflexion", "inversion", "eversion", "pronation", "supination", "elevation"}


# The positive direction of a lower-limb joint's rotation, named from the axis it turns about in
# the parent body's frame (x forward, y up, z to the right, as the gait models stand): about +z
# the distal segment swings forward or up; about +x a point below the joint moves to -z, about +y
# a point in front of it moves to -z, which is medial on the right and lateral on the left. Each
# pair is (word for that motion, word for the opposite).
_ANATOMY = {
    "hip": {"z": ("flexion", "extension"), "x": ("adduction", "abduction"),
            "y": ("internal rotation", "external rotation")},
    "knee": {"z": ("extension", "flexion"), "x": ("adduction", "abduction"),
             "y": ("internal rotation", "external rotation")},
    "ankle": {"z": ("dorsiflexion", "plantarflexion"), "x": ("inversion", "eversion"), "y": ("adduction", "abduction")},
    "subtalar": {"z": ("dorsiflexion", "plantarflexion"), "x": ("inversion", "eversion"),
                 "y": ("adduction", "abduction")},
    "mtp": {"z": ("extension", "flexion"), "x": ("inversion", "eversion"), "y": ("adduction", "abduction")},
}
# An axis within about 45 degrees of one of the parent's axes names the motion; a more oblique
# one is left to the coordinate's own name.
_DOMINANT = 0.7


def _anatomical_word(coordinate, angular):
    """The anatomical name of the positive direction of a right or left lower-limb coordinate
    turning about ``angular`` (its axis in the parent body's frame), or None."""
    side = coordinate[-1] if coordinate.endswith(("_r", "_l")) else None
    words = _ANATOMY.get(coordinate.split("_")[0])
    norm = math.sqrt(sum(a * a for a in angular))
    if side is None or words is None or norm == 0:
        return None
    d = max(range(3), key=lambda i: abs(angular[i]))
    if abs(angular[d]) / norm < _DOMINANT:
        return None
    positive = angular[d] > 0
    axis = "xyz"[d]
    first = positive if axis == "z" else positive == (side == "r")
    return words[axis][0 if first else 1]


def model_directions(model_file):
    """The anatomical name of each right and left lower-limb coordinate's positive direction in
    a model file (hip, knee, ankle, subtalar, mtp), derived from the axis the coordinate turns
    about in its parent body's frame: a dict from coordinate name to word (``knee_angle_r``:
    ``extension`` in the gait models, whose knee angle grows as the knee straightens)."""
    from . import _torvane

    found = {}
    for coordinate, motion, _parent, angular, _linear in _torvane.coordinate_axes(os.fspath(model_file)):
        if motion == "rotational":
            word = _anatomical_word(coordinate, angular)
            if word:
                found[coordinate] = word
    return found


class _Column:
    def __init__(self, index, label):
        self.index = index
        self.label = label
        base, self.unit = label, "N·m"
        if base.endswith("_moment"):
            base = base[: -len("_moment")]
        elif base.endswith("_force"):
            base, self.unit = base[: -len("_force")], "N"
        self.side = None
        match = re.fullmatch(r"(.+)_([rl])", base) or re.fullmatch(r"([rl])_(.+)", base)
        if match:
            if match.group(2) in _SIDES:
                base, self.side = match.group(1), _SIDES[match.group(2)]
            else:
                base, self.side = match.group(2), _SIDES[match.group(1)]
        self.base = base
        first = base.split("_")[0]
        self.group = first if first in _KNOWN_GROUPS else base.split("_")[0]
        rest = base[len(first) + 1:] if base.startswith(first + "_") else base
        self.motion = rest or base

    @property
    def coordinate(self):
        return self.label.rsplit("_", 1)[0]

    def key(self):
        return (self.group, self.unit)


def _positive(coordinates, directions=None):
    """'positive: ...' for the generalized forces of these coordinates: the word ``directions``
    gives a coordinate (by its name, or its name without the side), else the direction word
    its name carries, or the names with "increasing" (a model's own names say nothing more)."""
    words, names = [], []
    directions = directions or {}
    for coordinate in coordinates:
        base = re.sub(r"_[rl]$", "", coordinate)
        word = directions.get(coordinate) or directions.get(base) or next(
            (w for w in coordinate.split("_") if w in _DIRECTION_WORDS), None)
        if word is None:
            # The left twin of the name before it, shortened: knee_angle_r, _l.
            twin = re.fullmatch(r"(.+_)l", coordinate)
            names.append("_l" if twin and names and names[-1] == twin.group(1) + "r" else coordinate)
        elif word not in words:
            words.append(word)
    parts = [", ".join(words)] if words else []
    if names:
        parts.append(", ".join(names) + " increasing")
    return "positive: " + "; ".join(parts)


def _title(ax, title, positive):
    # The positive direction beside the title, above the axes, where no curve hides it.
    ax.set_title(title, loc="left", fontsize=11)
    ax.set_title(positive, loc="right", fontsize=8.5, color="0.3")


def _group_title(group, unit):
    if group == "pelvis" and unit == "N":
        return "Pelvis translations"
    title = _TITLES.get(group, group.replace("_", " ").capitalize())
    return title + (" translations" if unit == "N" and group != "pelvis" else "")


def _panels(labels):
    """Panels as (title, unit, columns) in display order."""
    groups = {}
    for index, label in enumerate(labels):
        # Only generalized forces: a table of angles or speeds must not be drawn in N·m.
        if not label.endswith(("_moment", "_force")):
            continue
        column = _Column(index, label)
        groups.setdefault(column.key(), []).append(column)

    def order(key):
        group, unit = key
        known = _KNOWN_GROUPS.index(group) if group in _KNOWN_GROUPS else len(_KNOWN_GROUPS)
        return (known, min(c.index for c in groups[key]) if known == len(_KNOWN_GROUPS) else 0,
                unit == "N")

    return [(_group_title(*key), key[1], groups[key]) for key in sorted(groups, key=order)]


def _body_mass(body_mass):
    if body_mass is None:
        return None
    body_mass = float(body_mass)
    if not body_mass > 0 or math.isinf(body_mass):
        raise ValueError(f"a body mass of {body_mass} kg cannot scale moments")
    return body_mass


def plot_moments(table, body_mass=None, output=None):
    """Draws a generalized forces table (``InverseDynamics_*.sto``, a :class:`Table` or its
    file name) with matplotlib and returns the figure.

    One panel per joint group of the model: pelvis rotations, pelvis translations (in N, on a
    panel of their own), hip, knee, ankle, subtalar, mtp, lumbar, or whatever joints the model
    has; the coordinates of a joint in colours, the right side solid and the left dashed in the
    same panel; moments in N·m and forces in N, per kilogram of ``body_mass`` when it is given;
    time in s. ``output`` (.png, .svg, .pdf) writes the figure there as well.
    """
    from matplotlib.figure import Figure
    from matplotlib.lines import Line2D

    if not isinstance(table, Table):
        table = read_table(table)
    body_mass = _body_mass(body_mass)
    panels = _panels(table.labels)
    if not panels:
        raise ValueError(f"table {table.name!r} holds no moments or forces (columns ending in _moment or _force): "
                         "draw a generalized forces table, InverseDynamics_<tag>.sto")

    columns = 2 if len(panels) > 3 else len(panels)
    rows = math.ceil(len(panels) / columns)
    figure = Figure(figsize=(5.5 * columns, 2.6 * rows + 0.9), dpi=DPI, layout="constrained")
    axes = figure.subplots(rows, columns, sharex=True, squeeze=False)
    per_kg = "/kg" if body_mass else ""
    scale = 1.0 / body_mass if body_mass else 1.0
    colours = [f"C{i}" for i in range(10)]
    sides_seen = set()

    for n, (title, unit, members) in enumerate(panels):
        ax = axes[n // columns][n % columns]
        motions = list(dict.fromkeys(c.motion for c in members))
        for column in members:
            colour = colours[motions.index(column.motion) % len(colours)]
            ax.plot(table.time, table.data[:, column.index] * scale, color=colour,
                    linestyle=_SIDE_STYLE[column.side], linewidth=1.4,
                    label=column.motion)
            sides_seen.add(column.side)
        ax.axhline(0.0, color="0.6", linewidth=0.6, zorder=0)
        _title(ax, title, _positive(list(dict.fromkeys(c.coordinate for c in members))))
        ax.set_ylabel(("Force" if unit == "N" else "Moment") + f" ({unit}{per_kg})")
        ax.grid(True, color="0.92", linewidth=0.6)
        ax.margins(x=0)
        if len(motions) > 1:
            handles = [Line2D([], [], color=colours[i % len(colours)], linewidth=1.4, label=m.replace("_", " "))
                       for i, m in enumerate(motions)]
            ax.legend(handles=handles, fontsize=8, loc="best", frameon=False)
    for n in range(len(panels), rows * columns):
        axes[n // columns][n % columns].set_visible(False)
    for n in range(len(panels)):
        r, c = divmod(n, columns)
        if r == rows - 1 or (r + 1) * columns + c >= len(panels):
            axes[r][c].set_xlabel("Time (s)")
            axes[r][c].xaxis.set_tick_params(labelbottom=True)

    title = os.path.splitext(os.path.basename(table.path))[0] if table.path else table.name
    if body_mass:
        title += f", per kg of {body_mass:g} kg body mass"
    figure.suptitle(title, fontsize=12)
    if {"right", "left"} <= sides_seen:
        figure.legend(handles=[Line2D([], [], color="0.2", linestyle="-", label="right"),
                               Line2D([], [], color="0.2", linestyle="--", label="left")],
                      loc="upper right", ncols=2, frameon=False, fontsize=9)
    if output is not None:
        figure.savefig(os.fspath(output), dpi=DPI)
    return figure


# Over the gait cycle a panel holds one coordinate, so the sides differ by colour as well.
_CYCLE_STYLE = {"right": ("C3", "-"), "left": ("C0", "--")}
_LOAD_COMPONENTS = ("fx", "fy", "fz", "mx", "my", "mz")
_GRAVITY = 9.80665


def _load_column(label):
    """(joint without side, side, frame: ground, child or parent, component) of a joint load column
    of a right or left joint, else None."""
    match = re.fullmatch(r"(.+?)_on_(.+)_in_(.+)_(fx|fy|fz|mx|my|mz)", label)
    if not match:
        return None
    joint = _Column(0, match.group(1) + "_moment")
    if joint.side is None:
        return None
    frame = match.group(3)
    if frame != "ground":
        frame = "child" if frame == match.group(2) else "parent"
    return joint.base, joint.side, frame, match.group(4)


def _group_order(base):
    first = base.split("_")[0]
    return _KNOWN_GROUPS.index(first) if first in _KNOWN_GROUPS else len(_KNOWN_GROUPS)


def _side_of_force(name, body):
    """"right" or "left" for an external force named so or applied to a body of that side
    (``calcn_r``); None when neither tells."""
    for text in (name, body):
        words = re.split(r"[^a-z]+", text.lower())
        for side in ("right", "left"):
            if side in words or side[0] in words:
                return side
    return None


def _feet(loads, threshold):
    """The :class:`~torvane.gait.Events` of the right and the left foot, by side, from an external
    loads file or from what :func:`torvane.gait.events` returned."""
    from . import gait

    where = "the events given" if isinstance(loads, dict) else f"\"{os.fspath(loads)}\""
    found = loads if isinstance(loads, dict) else gait.events(loads, threshold)
    feet, names = {}, {}
    for name, foot in found.items():
        side = _side_of_force(name, getattr(foot, "body", ""))
        if side is None:
            continue
        if side in feet:
            raise ValueError(f"external forces {names[side]!r} and {name!r} of {where} are both under the "
                             f"{side} foot: give one force per foot")
        feet[side], names[side] = foot, name
    return feet, where


def _per_trial(value, count, what):
    if isinstance(value, (list, tuple)):
        if len(value) != count:
            raise ValueError(f"{len(value)} {what} for {count} trials: give one, or one per trial")
        return list(value)
    return [value] * count


def _trial_name(table):
    return os.path.splitext(os.path.basename(table.path))[0] if table.path else table.name


def _trial_masses(body_mass, count):
    """One body mass (kg) or None per trial: a number or a model file for all, or a list of
    them, one per trial."""
    if isinstance(body_mass, (list, tuple)):
        if len(body_mass) != count:
            raise ValueError(f"{len(body_mass)} body masses for {count} trials: give one, or one per trial")
        values = list(body_mass)
    else:
        values = [body_mass] * count
    masses = []
    for value in values:
        if isinstance(value, (str, os.PathLike)):
            from ._kinematics import model_mass
            value = model_mass(value)
        elif value is not None and not isinstance(value, (int, float)) and not hasattr(value, "__float__"):
            raise ValueError(f"a body mass is a number of kg or a model file, not {value!r}")
        masses.append(_body_mass(value))
    if any(m is None for m in masses) and not all(m is None for m in masses):
        raise ValueError("give a body mass for every trial or for none: moments per kg and in N·m cannot be pooled")
    return masses


def _fitted(text, width_inches, fontsize):
    """The text wrapped at words so that each line fits the width (an average character of the
    default font is about half its size wide)."""
    import textwrap

    chars = max(20, int(width_inches * 72 / (0.52 * fontsize)))
    return "\n".join(textwrap.fill(line, chars) for line in text.split("\n"))


def _angle_cycles(angles, column, bounds, points, table_name):
    """The cycles of a coordinate's angle (degrees for a rotation, m for a translation) over the
    moments' cycles."""
    from . import gait
    import numpy as np

    label = column.coordinate
    if label not in angles:
        raise ValueError(f"angles table {angles.name!r} has no column {label!r} for the moments of "
                         f"{table_name!r}: give the coordinates of the same trial (torvane.kinematics(...)"
                         "[\"coordinates\"], Q_<tag>.sto or the motion)")
    strikes = [a for a, _ in bounds] + [bounds[-1][1]]
    values = gait.cycles(angles, strikes, points)
    if len(values) != len(bounds):
        raise ValueError(f"angles table {angles.name!r} ({angles.time[0]:g} to {angles.time[-1]:g} s) does not "
                         f"hold the cycles of {table_name!r} ({bounds[0][0]:g} to {bounds[-1][1]:g} s)")
    values = values[:, :, len(angles.labels) - 1 - angles.labels[::-1].index(label)]
    if column.unit == "N·m" and not angles.in_degrees:
        values = np.degrees(values)
    return values


def plot_cycles(forces, loads, speeds=None, body_mass=None, coordinates=None, points=101, threshold=20.0,
                output=None, angles=None, model=None, directions=None, joint_loads=None,
                load_components=("fx", "fy", "fz")):
    """Draws joint angles (with ``angles``), net joint moments, and powers (with ``speeds``) over
    the gait cycle, the three columns of a gait report, and joint loads below them (with
    ``joint_loads``): mean ± one standard deviation over every cycle of every trial given, right
    and left, and returns the figure (matplotlib).

    ``forces`` is a generalized forces table (``InverseDynamics_<tag>.sto``, a :class:`Table` or
    its file name), or a list of them, one per trial. ``loads`` is the external loads file (.xml)
    of the trials, or a list of them, one per trial; what :func:`torvane.gait.events` returned
    serves as well. ``speeds`` is the speeds table of each trial's run (``Qp_<tag>.sto``,
    ``torvane.kinematics(settings)["speeds"]``), or a list of them; ``angles`` the coordinates
    (``torvane.kinematics(settings)["coordinates"]``, ``Q_<tag>.sto``, or the motion), or a list
    of them, drawn in degrees. The feet are the external forces named right and left, or applied
    to bodies ending in ``_r`` and ``_l``; a right coordinate is drawn over the right foot's
    cycles, from one strike (the vertical force rising through ``threshold`` N) to the next,
    resampled to ``points`` points from 0 to 100 %, and its left twin over the left foot's.
    Coordinates of neither side (pelvis, lumbar) are left out; ``coordinates``, names without the
    side (``["hip_flexion", "knee_angle", "ankle_angle"]``), draws only those, in that order. The
    mean toe-off of each foot is marked.

    ``joint_loads`` is each trial's joint loads table (``<tag>_JointLoads.sto``, or one re-expressed
    by :func:`torvane.joint_loads_in`), or a list of them: below the moments, one panel per
    right/left joint and component of ``load_components`` (of fx, fy, fz, mx, my, mz), the load
    its parent applies to its child drawn as the moments are, in N and N·m (× body weight, BW and
    BW·m, with a ``body_mass``).

    One row per coordinate, in the order of its joint group (hip, knee, ankle, subtalar, mtp, the
    model's own joints after them). Every angle and moment panel names the direction in which
    they are positive: ``directions`` (a dict from a coordinate's name, with or without the side,
    to a word: ``{"knee_angle": "extension"}``), else the anatomical name that the axis of the
    coordinate in ``model`` (a model file) gives (flexion, extension, dorsiflexion, adduction,
    internal rotation, inversion...), else the word the coordinate's name carries, else its name
    with "increasing". Moments in N·m, powers in W, per kilogram with a ``body_mass`` in kg: a
    number or a model file (its bodies' masses summed) for all trials, or a list of them, one per
    trial, each trial scaled by its own before the cycles are pooled. Powers are positive where
    generated and negative where absorbed. With one cycle of a side there is no spread to draw:
    the legend says how many cycles each mean is of. ``output`` (.png, .svg, .pdf) writes the
    figure there as well.
    """
    import numpy as np
    from matplotlib.figure import Figure
    from matplotlib.lines import Line2D
    from matplotlib.patches import Patch

    from . import gait

    trials = list(forces) if isinstance(forces, (list, tuple)) else [forces]
    if not trials:
        raise ValueError("no trials to draw")
    trials = [table if isinstance(table, Table) else read_table(table) for table in trials]
    loads = _per_trial(loads, len(trials), "external loads")
    if speeds is not None:
        if len(trials) > 1 and not isinstance(speeds, (list, tuple)):
            raise ValueError(f"one speeds table for {len(trials)} trials: give each trial's own")
        speeds = _per_trial(speeds, len(trials), "speeds tables")
    if angles is not None:
        if len(trials) > 1 and not isinstance(angles, (list, tuple)):
            raise ValueError(f"one angles table for {len(trials)} trials: give each trial's own")
        angles = [table if isinstance(table, Table) else read_table(table)
                  for table in _per_trial(angles, len(trials), "angles tables")]
    masses = _trial_masses(body_mass, len(trials))
    named_directions = {}
    for one in ([model] if not isinstance(model, (list, tuple)) else model):
        if one is not None:
            for coordinate, word in model_directions(one).items():
                named_directions.setdefault(coordinate, word)
    if directions:
        named_directions.update({str(k): str(v) for k, v in dict(directions).items()})
    load_tables = None
    if joint_loads is not None:
        if len(trials) > 1 and not isinstance(joint_loads, (list, tuple)):
            raise ValueError(f"one joint loads table for {len(trials)} trials: give each trial's own")
        load_tables = [table if isinstance(table, Table) else read_table(table)
                       for table in _per_trial(joint_loads, len(trials), "joint loads tables")]
        load_components = [load_components] if isinstance(load_components, str) else list(load_components)
        unknown = [c for c in load_components if c not in _LOAD_COMPONENTS]
        if unknown or not load_components:
            raise ValueError(f"load components {unknown or load_components!r}: choose from "
                             f"{', '.join(_LOAD_COMPONENTS)}")
    load_rows = {}         # (joint without side, component) -> (frame, order)

    curves = {}            # (quantity, coordinate without side, side) -> [array (cycles, points)]
    rows = {}              # coordinate without side -> its first _Column
    named = {}             # (coordinate without side, side) -> the coordinate's name
    counts = {"right": 0, "left": 0}
    toe_offs = {"right": [], "left": []}
    strikes_seen = []
    for k, table in enumerate(trials):
        scale = 1.0 / masses[k] if masses[k] else 1.0
        sided = [_Column(j, label) for j, label in enumerate(table.labels) if label.endswith(("_moment", "_force"))]
        sided = [column for column in sided if column.side]
        if not sided:
            raise ValueError(f"table {table.name!r} holds no moments or forces of a right or left coordinate "
                             "(columns such as knee_angle_r_moment)")
        feet, where = _feet(loads[k], threshold)
        power = gait.powers(table, speeds[k]) if speeds is not None else None
        for side in ("right", "left"):
            columns = [column for column in sided if column.side == side]
            if not columns:
                continue
            if side not in feet:
                raise ValueError(f"no external force of {where} is under the {side} foot (named {side} or "
                                 f"applied to a body ending in _{side[0]}), which the {side} coordinates of "
                                 f"{_trial_name(table)!r} need")
            foot = feet[side]
            strikes_seen.append(f"{side} {', '.join(f'{t:.3f}' for t in foot.strikes) or 'none'}")
            bounds = gait.cycle_bounds(table, foot.strikes)
            if not bounds:
                continue
            counts[side] += len(bounds)
            for a, b in bounds:
                off = foot.offs[(foot.offs > a) & (foot.offs < b)]
                if off.size:
                    toe_offs[side].append(100.0 * (off[0] - a) / (b - a))
            if load_tables is not None:
                load_cycles = gait.cycles(load_tables[k], foot.strikes, points)
                for j, label in enumerate(load_tables[k].labels):
                    load = _load_column(label)
                    if load is None or load[1] != side or load[3] not in load_components:
                        continue
                    base, _, frame, component = load
                    row = (base, component)
                    load_rows.setdefault(row, (frame, j))
                    weight = masses[k] * _GRAVITY if masses[k] else 1.0
                    curves.setdefault(("load", row, side), []).append(load_cycles[:, :, j] / weight)
            moments = gait.cycles(table, foot.strikes, points)
            powers = gait.cycles(power, foot.strikes, points) if power is not None else None
            for column in columns:
                rows.setdefault(column.base, column)
                named[(column.base, side)] = column.coordinate
                curves.setdefault(("moment", column.base, side), []).append(moments[:, :, column.index] * scale)
                if powers is not None:
                    j = power.labels.index(column.coordinate + "_power")
                    curves.setdefault(("power", column.base, side), []).append(powers[:, :, j] * scale)
                if angles is not None:
                    curves.setdefault(("angle", column.base, side), []).append(
                        _angle_cycles(angles[k], column, bounds, points, _trial_name(table)))
    if not any(counts.values()):
        span = ", ".join(f"{table.time[0]:g} to {table.time[-1]:g} s" for table in trials)
        raise ValueError(f"no gait cycle (two strikes of one foot) lies within the times of the table ({span}); "
                         f"strikes at {'; '.join(strikes_seen)} s: run the inverse dynamics over a time range "
                         "that holds two strikes of a foot")

    def order(base):
        group = rows[base].group
        known = _KNOWN_GROUPS.index(group) if group in _KNOWN_GROUPS else len(_KNOWN_GROUPS)
        return (known, rows[base].index)

    bases = sorted(rows, key=order)
    if coordinates is not None:
        coordinates = [coordinates] if isinstance(coordinates, str) else list(coordinates)
        unknown = [name for name in coordinates if name not in rows]
        if unknown or not coordinates:
            raise ValueError(f"no right or left moments of {', '.join(map(repr, unknown)) or 'any coordinate'} "
                             f"to draw; the tables have {', '.join(bases)}")
        bases = coordinates
    if load_tables is not None and not load_rows:
        raise ValueError("the joint loads tables hold no loads of a right or left joint in "
                         f"{', '.join(load_components)} (columns such as knee_r_on_tibia_r_in_ground_fy)")
    loads_in_order = sorted(load_rows, key=lambda row: (_group_order(row[0]), load_rows[row][1]))
    quantities = (["angle"] if angles is not None else []) + ["moment"] + (["power"] if speeds is not None else [])
    n_rows = len(bases) + len(loads_in_order)
    # A single column is widened a little, so that its title and key fit beside each other.
    width = 4.5 * len(quantities) + (0.7 if len(quantities) == 1 else 0.0)
    if loads_in_order:
        width = max(width, 6.5)
    spread = any(sum(len(c) for c in drawn) > 1 for (quantity, base, _), drawn in curves.items()
                 if base in bases or (quantity == "load" and base in loads_in_order))
    names = [_trial_name(table) for table in trials]
    shown = {"angle": "joint angles", "moment": "net joint moments", "power": "powers"}
    what = [shown[quantity] for quantity in quantities] + (["joint loads"] if loads_in_order else [])
    what = what[0] if len(what) == 1 else ", ".join(what[:-1]) + " and " + what[-1]
    heading = (", ".join(names) if len(names) <= 3 else f"{len(names)} trials") + ": " + what
    heading += " over the gait cycle\nfrom foot strike to foot strike of each foot, mean"
    heading += " ± 1 SD over cycles" if spread else " over cycles"
    if masses[0]:
        distinct = list(dict.fromkeys(masses))
        heading += (f", per kg of {distinct[0]:g} kg body mass" if len(distinct) == 1 else
                    ", per kg of each trial's body mass (" + ", ".join(f"{m:g}" for m in masses) + " kg)")
    heading = _fitted(heading, width, 11.5)
    # Two lines of title fit the space above the key; each further line gets its own.
    extra = 0.2 * max(0, heading.count("\n") - 1)
    figure = Figure(figsize=(width, 1.9 * n_rows + 1.4 + extra), dpi=DPI, layout="constrained")
    # A row of its own for the legend: the layout keeps it clear of the title and the panels.
    grid = figure.add_gridspec(n_rows + 1, len(quantities), height_ratios=[0.16] + [1.0] * n_rows)
    key = figure.add_subplot(grid[0, :])
    key.axis("off")
    axes = [[figure.add_subplot(grid[r + 1, q]) for q in range(len(quantities))] for r in range(len(bases))]
    # A joint's load has no power: its panels span the figure's width.
    axes += [[figure.add_subplot(grid[len(bases) + r + 1, :])] for r in range(len(loads_in_order))]
    for row in axes[:-1]:
        for ax in row:
            ax.tick_params(labelbottom=False)
    percent = np.linspace(0.0, 100.0, int(points))
    per_kg = "/kg" if masses[0] else ""
    for r, base in enumerate(bases):
        column = rows[base]
        title = _group_title(column.group, column.unit)
        if column.motion not in (base, "angle"):
            title += " " + column.motion.replace("_", " ")
        for q, quantity in enumerate(quantities):
            ax = axes[r][q]
            drawn_coordinates = []
            for side in ("right", "left"):
                drawn = curves.get((quantity, base, side))
                if not drawn:
                    continue
                values = np.concatenate(drawn)
                mean = values.mean(axis=0)
                colour, style = _CYCLE_STYLE[side]
                if len(values) > 1:
                    sd = values.std(axis=0, ddof=1)
                    ax.fill_between(percent, mean - sd, mean + sd, color=colour, alpha=0.18, linewidth=0)
                ax.plot(percent, mean, color=colour, linestyle=style, linewidth=1.5)
                if toe_offs[side]:
                    ax.axvline(float(np.mean(toe_offs[side])), color=colour, linestyle=":", linewidth=1.1)
                drawn_coordinates.append(named[(base, side)])
            ax.axhline(0.0, color="0.6", linewidth=0.6, zorder=0)
            if quantity == "power":
                _title(ax, title, "positive: generated")
                ax.set_ylabel(f"Power (W{per_kg})")
            else:
                _title(ax, title, _positive(drawn_coordinates, named_directions))
                if quantity == "angle":
                    ax.set_ylabel("Position (m)" if column.unit == "N" else "Angle (°)")
                else:
                    ax.set_ylabel(("Force" if column.unit == "N" else "Moment") + f" ({column.unit}{per_kg})")
            ax.grid(True, color="0.92", linewidth=0.6)
            ax.set_xlim(0.0, 100.0)
            ax.set_xticks(range(0, 101, 20))
    per_weight = bool(masses[0])
    for r, row in enumerate(loads_in_order):
        ax = axes[len(bases) + r][0]
        base, component = row
        joints = []
        for side in ("right", "left"):
            drawn = curves.get(("load", row, side))
            if not drawn:
                continue
            values = np.concatenate(drawn)
            mean = values.mean(axis=0)
            colour, style = _CYCLE_STYLE[side]
            if len(values) > 1:
                sd = values.std(axis=0, ddof=1)
                ax.fill_between(percent, mean - sd, mean + sd, color=colour, alpha=0.18, linewidth=0)
            ax.plot(percent, mean, color=colour, linestyle=style, linewidth=1.5)
            if toe_offs[side]:
                ax.axvline(float(np.mean(toe_offs[side])), color=colour, linestyle=":", linewidth=1.1)
            joints.append(side)
        frame = load_rows[row][0]
        _title(ax, f"{_group_title(base, 'N·m')} load {component}",
               "in ground" if frame == "ground" else f"in the {frame}'s frame")
        force = component.startswith("f")
        unit = ("BW" if force else "BW·m") if per_weight else ("N" if force else "N·m")
        ax.set_ylabel(("Force" if force else "Moment") + f" ({unit})")
        ax.axhline(0.0, color="0.6", linewidth=0.6, zorder=0)
        ax.grid(True, color="0.92", linewidth=0.6)
        ax.set_xlim(0.0, 100.0)
        ax.set_xticks(range(0, 101, 20))
    for ax in axes[-1]:
        ax.set_xlabel("Gait cycle (%)")

    figure.suptitle(heading, fontsize=11.5)

    def cycles_of(side):
        n = counts[side]
        return "no full cycle" if n == 0 else f"{n} cycle" + ("s" if n > 1 else "")

    handles = [Line2D([], [], color=_CYCLE_STYLE[side][0], linestyle=_CYCLE_STYLE[side][1], linewidth=1.5,
                      label=f"{side} ({cycles_of(side)})") for side in ("right", "left")]
    if spread:
        handles.append(Patch(color="0.5", alpha=0.3, linewidth=0, label="± 1 SD"))
    if any(toe_offs.values()):
        handles.append(Line2D([], [], color="0.3", linestyle=":", linewidth=1.1, label="toe-off (mean)"))
    key.legend(handles=handles, loc="center", ncols=len(handles) if len(quantities) > 1 else 2, frameon=False,
               fontsize=9)
    if output is not None:
        figure.savefig(os.fspath(output), dpi=DPI)
    return figure
