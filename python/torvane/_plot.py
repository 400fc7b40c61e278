"""Figures of net joint moments: one panel per joint group, left and right overlaid."""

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


def _positive(coordinates):
    """'positive: ...' for the generalized forces of these coordinates: the direction word their
    names carry, or the names with "increasing" (a model's own names say nothing more)."""
    words, names = [], []
    for coordinate in coordinates:
        word = next((w for w in coordinate.split("_") if w in _DIRECTION_WORDS), None)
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

