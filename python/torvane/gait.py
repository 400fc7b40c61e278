"""Gait-lab results from the tables of a run: foot strikes and toe-offs from the ground reactions,
the gait cycles of a table resampled to 0–100 %, joint powers (numpy only); spatiotemporal
parameters, a tidy frame of the cycles and joint work per phase (pandas DataFrames).

    import torvane
    from torvane import gait

    feet = gait.events("walk_grf.xml")                   # {"right": Events, "left": Events}
    forces = torvane.read_table("Results/InverseDynamics_walk.sto")
    speeds = torvane.read_table("Results/Qp_walk.sto")
    right = gait.cycles(forces, feet["right"].strikes)   # (cycles, 101, columns)
    power = gait.powers(forces, speeds)                  # W, columns <coordinate>_power
    gait.spatiotemporal("walk_grf.xml")                  # stride time, stance %, cadence per cycle
    gait.cycles_frame(forces, feet)                      # trial, side, cycle, percent, variable, value
    gait.work(forces, speeds, feet, body_mass=72.6)      # J/kg per joint, cycle and phase
"""

import math
import os
from typing import NamedTuple

import numpy as np

from ._tables import Table, read_table
from . import _torvane
from ._torvane import Error


class Events(NamedTuple):
    """The contacts of one external force: ``strikes`` (the vertical force rising through the
    threshold) and ``offs`` (falling through it), numpy arrays of times in s in increasing order;
    ``body`` is the body the force is applied to (``calcn_r``)."""
    strikes: np.ndarray
    offs: np.ndarray
    body: str = ""


def events(external_loads_file, threshold=20.0, vertical="y"):
    """Foot strikes and toe-offs of every external force of an external loads file (.xml), as a
    dict from the force's name ("right", "left") to :class:`Events`.

    The vertical force of each is the column of the loads' data file named by its
    ``force_identifier`` and the ``vertical`` axis letter (``ground_force_vy``); a strike is that
    force rising through ``threshold`` (N), a toe-off its falling through it, each at the time
    interpolated linearly between the two samples around the crossing. A force that is loaded
    when the recording starts has no strike there. Disabled forces are left out. The data file is
    taken from the loads file's folder when its name is relative.

    Raises :class:`torvane.Error` naming the file when the loads file or its data file is missing
    or malformed, and ValueError when a force's vertical column is missing or not finite.
    """
    path = os.fspath(external_loads_file)
    where = f"torvane.gait.events: ERROR- external loads file \"{path}\""
    if vertical not in ("x", "y", "z"):
        raise ValueError(f"vertical={vertical!r}: the vertical axis is x, y or z")
    threshold = float(threshold)
    if not math.isfinite(threshold):
        raise ValueError(f"threshold={threshold} N cannot tell contact from swing")
    if not os.path.exists(path):
        raise Error(f"{where} does not exist.")
    # Read as every run reads it, so that a file a run refuses is refused here too.
    loads = _torvane.read_external_loads(path)
    datafile = loads["datafile"]
    if not datafile:
        raise Error(f"{where} names no datafile, which its forces' columns come from.")
    datafile = os.path.abspath(datafile)
    forces = [force for force in loads["forces"] if not force["disabled"]]
    if not forces:
        raise Error(f"{where} holds no enabled ExternalForce.")
    try:
        table = read_table(datafile)
    except Error as error:
        raise Error(f"{where}: its data file could not be read: {error}") from None

    found = {}
    for force in forces:
        name = force["name"]
        identifier = force["force_identifier"]
        if not identifier:
            raise ValueError(f"external force {name!r} of \"{path}\" has no force_identifier, "
                             "so no vertical force to find its contacts from")
        column = identifier + vertical
        if column not in table.labels:
            raise ValueError(f"external force {name!r} of \"{path}\": data file \"{datafile}\" has no "
                             f"column {column!r} (force_identifier {identifier!r} and vertical axis {vertical!r})")
        force_values = table[column]
        bad = np.flatnonzero(~np.isfinite(force_values))
        if bad.size:
            raise ValueError(f"external force {name!r} of \"{path}\": column {column!r} of data file "
                             f"\"{datafile}\" holds {force_values[bad[0]]} at time {table.time[bad[0]]:g} s, "
                             "which is not a finite number")
        strikes, offs = _crossings(table.time, force_values, threshold)
        found[name] = Events(strikes, offs, force["applied_to_body"])
    return found


def _crossings(time, values, threshold):
    """Times at which ``values`` rise through and fall through ``threshold``; a sample at the
    threshold counts as above it."""
    above = values >= threshold
    rising = np.flatnonzero(~above[:-1] & above[1:])
    falling = np.flatnonzero(above[:-1] & ~above[1:])

    def at(i):
        fraction = (threshold - values[i]) / (values[i + 1] - values[i])
        return time[i] + fraction * (time[i + 1] - time[i])

    return at(rising), at(falling)


def cycle_bounds(table, strikes):
    """(start, end) times of every cycle between consecutive ``strikes`` that lies inside the
    time range of ``table``, in order: the cycles :func:`cycles` resamples."""
    strikes = np.sort(np.asarray(strikes, dtype=float).reshape(-1))
    if not np.all(np.isfinite(strikes)):
        raise ValueError(f"strike times must be finite numbers, not {strikes[~np.isfinite(strikes)][0]}")
    if len(table.time) == 0:
        return []
    first, last = table.time[0], table.time[-1]
    return [(a, b) for a, b in zip(strikes[:-1], strikes[1:]) if first <= a and b <= last and a < b]


def cycles(table, strikes, points=101):
    """Every cycle of ``table`` between consecutive ``strikes`` (times in s) that lies inside the
    table's time range, resampled to ``points`` equally spaced points from 0 to 100 % of the cycle
    by a cubic spline (not-a-knot) through the table's rows. Returns a numpy array of shape
    (cycles, points, columns), the columns in the order of ``table.labels``; (0, points, columns)
    when no cycle fits.
    """
    if not isinstance(table, Table):
        table = read_table(table)
    points = int(points)
    if points < 2:
        raise ValueError(f"a cycle needs at least 2 points, not {points}")
    bounds = cycle_bounds(table, strikes)
    fraction = np.linspace(0.0, 1.0, points)
    if not bounds:
        return np.empty((0, points, len(table.labels)))
    _check_rows(table)
    spline = _Spline(table.time, table.data)
    return np.stack([spline(a + fraction * (b - a)) for a, b in bounds])


def _check_rows(table):
    if len(table.time) < 4:
        raise ValueError(f"table {table.name!r} has {len(table.time)} rows; a cubic spline through "
                         "its rows needs at least 4")
    steps = np.diff(table.time)
    if not np.all(steps > 0):
        row = int(np.flatnonzero(~(steps > 0))[0]) + 1
        raise ValueError(f"table {table.name!r}: the time {table.time[row]:g} s of row {row} does not "
                         "follow the row before it")
    bad = np.argwhere(~np.isfinite(table.data))
    if bad.size:
        row, column = bad[0]
        raise ValueError(f"table {table.name!r}: column {table.labels[column]!r} holds "
                         f"{table.data[row, column]} at time {table.time[row]:g} s, which is not a finite number")


class _Spline:
    """The not-a-knot cubic spline through rows (x, y) of every column of y at once: the third
    derivative continuous at the second and the last but one knot, so that a cubic is met
    exactly and no end condition bends the ends as a natural spline's zero curvature does."""

    def __init__(self, x, y):
        self.x, self.y = x, y
        h = np.diff(x)
        slopes = np.diff(y, axis=0) / h[:, None]
        # The second derivatives M at the knots: one equation per inner knot,
        # h[i-1] M[i-1] + 2 (h[i-1] + h[i]) M[i] + h[i] M[i+1] = 6 (slope[i] - slope[i-1]),
        # with M[0] and M[n-1] eliminated through the not-a-knot conditions, which keeps the
        # system tridiagonal and diagonally dominant (no pivoting needed).
        lower = h[:-1].copy()
        diagonal = 2.0 * (h[:-1] + h[1:])
        upper = h[1:].copy()
        right = 6.0 * np.diff(slopes, axis=0)
        h0, h1 = h[0], h[1]
        diagonal[0] = (h0 + h1) * (h0 + 2.0 * h1) / h1
        upper[0] = (h1 - h0) * (h1 + h0) / h1
        a, b = h[-2], h[-1]
        diagonal[-1] = (a + b) * (2.0 * a + b) / a
        lower[-1] = (a - b) * (a + b) / a
        inner = _tridiagonal(lower, diagonal, upper, right)
        m = np.empty_like(y)
        m[1:-1] = inner
        m[0] = ((h0 + h1) * inner[0] - h0 * inner[1]) / h1
        m[-1] = ((a + b) * inner[-1] - b * inner[-2]) / a
        self.m, self.h, self.slopes = m, h, slopes

    def __call__(self, at):
        i = np.clip(np.searchsorted(self.x, at, side="right") - 1, 0, len(self.x) - 2)
        t = (at - self.x[i])[:, None]
        h = self.h[i][:, None]
        m0, m1 = self.m[i], self.m[i + 1]
        b = self.slopes[i] - h * (2.0 * m0 + m1) / 6.0
        return self.y[i] + t * (b + t * (m0 / 2.0 + t * (m1 - m0) / (6.0 * h)))


def _tridiagonal(lower, diagonal, upper, right):
    """Solves the tridiagonal system (``lower[i]`` multiplies unknown i-1 of row i, ``upper[i]``
    unknown i+1) for every column of ``right`` (Thomas' elimination)."""
    n = len(diagonal)
    c = np.empty(n)
    d = np.empty_like(right)
    c[0] = upper[0] / diagonal[0]
    d[0] = right[0] / diagonal[0]
    for i in range(1, n):
        pivot = diagonal[i] - lower[i] * c[i - 1]
        c[i] = upper[i] / pivot if i < n - 1 else 0.0
        d[i] = (right[i] - lower[i] * d[i - 1]) / pivot
    for i in range(n - 2, -1, -1):
        d[i] -= c[i] * d[i + 1]
    return d


def powers(forces, speeds):
    """Joint powers (W) of a generalized forces table and the speeds table of the same run
    (``Qp_<tag>.sto``, columns ``<coordinate>_Qp``, rad/s and m/s): every moment times its
    coordinate's angular speed and every force times its linear speed. Returns a :class:`Table`
    with the forces table's times and one column ``<coordinate>_power`` per generalized force.

    Positive power is generated by the joint's moment (it does work on the motion), negative is
    absorbed. Raises ValueError when the two tables' times differ or a coordinate has no speed.
    """
    if not isinstance(forces, Table):
        forces = read_table(forces)
    if not isinstance(speeds, Table):
        speeds = read_table(speeds)
    if speeds.in_degrees:
        raise ValueError(f"speeds table {speeds.name!r} is in degrees; powers in W need rad/s")
    if forces.time.shape != speeds.time.shape or not np.allclose(forces.time, speeds.time, rtol=0, atol=1e-9):
        raise ValueError(f"forces table {forces.name!r} ({len(forces)} rows) and speeds table "
                         f"{speeds.name!r} ({len(speeds)} rows) are not of the same times: give the speeds "
                         "the same run wrote (Qp_<tag>.sto beside InverseDynamics_<tag>.sto)")
    labels, columns = [], []
    for j, label in enumerate(forces.labels):
        for ending in ("_moment", "_force"):
            if label.endswith(ending):
                coordinate = label[: -len(ending)]
                break
        else:
            continue
        speed = coordinate + "_Qp"
        if speed not in speeds:
            raise ValueError(f"speeds table {speeds.name!r} has no column {speed!r} for {label!r}")
        labels.append(coordinate + "_power")
        columns.append(forces.data[:, j] * speeds[speed])
    if not labels:
        raise ValueError(f"table {forces.name!r} holds no moments or forces (columns ending in _moment "
                         "or _force)")
    return Table("Powers", labels, forces.time, np.column_stack(columns))


# What a gait report tabulates from these: the spatiotemporal parameters of every cycle, the
# cycles of any table as a tidy (long) DataFrame, and the work each joint does per phase. These
# return pandas DataFrames, so pandas is imported by them alone.

def _events_of(events, threshold=20.0, vertical="y"):
    """What :func:`events` returned, or the events of an external loads file."""
    if isinstance(events, dict):
        for name, foot in events.items():
            if not hasattr(foot, "strikes") or not hasattr(foot, "offs"):
                raise ValueError(f"events {name!r} has no strikes and offs: give what gait.events returned")
        return events
    return globals()["events"](events, threshold, vertical)


def _numbered_bounds(table, strikes):
    """(number, start, end) of every cycle of :func:`cycle_bounds`, numbered from 1 by its first
    strike among all ``strikes``, so that a cycle has one number in every table of the trial."""
    ordered = np.sort(np.asarray(strikes, dtype=float).reshape(-1))
    return [(int(np.searchsorted(ordered, a)) + 1, a, b) for a, b in cycle_bounds(table, ordered)]


def _toe_off(foot, a, b):
    off = foot.offs[(foot.offs > a) & (foot.offs < b)]
    return float(off[0]) if off.size else None


def spatiotemporal(loads_file, threshold=20.0, vertical="y"):
    """The spatiotemporal parameters of every full cycle (a strike to the next strike of the same
    foot) in an external loads file, with the events as :func:`events` finds them: a pandas
    DataFrame of ``side`` (the external force's name), ``cycle`` (numbered from 1 by its strike,
    as :func:`cycles_frame` and :func:`work` number it), ``start`` (the strike, s),
    ``stride_time`` (s), ``stance_percent`` (the toe-off within the cycle, % of it) and ``cadence``
    (steps per minute, 120 / stride time: two steps per stride). A side with fewer than two
    strikes has no row.
    """
    import pandas

    rows = []
    for side, foot in events(loads_file, threshold, vertical).items():
        strikes = np.sort(foot.strikes)
        for k, (a, b) in enumerate(zip(strikes[:-1], strikes[1:])):
            off = _toe_off(foot, a, b)
            stride = b - a
            rows.append((side, k + 1, a, stride, np.nan if off is None else 100.0 * (off - a) / stride,
                         120.0 / stride))
    return pandas.DataFrame(rows, columns=["side", "cycle", "start", "stride_time", "stance_percent", "cadence"])


_SUFFIXES = ("_moment", "_force", "_power", "_Qpp", "_Qp")


def _coordinate_of(label):
    for suffix in _SUFFIXES:
        if label.endswith(suffix):
            return label[: -len(suffix)]
    return label


def _column_side(label):
    """"r", "l" or None: a column belongs to a side when its coordinate's name ends in _r or _l."""
    coordinate = _coordinate_of(label)
    return coordinate[-1] if coordinate.endswith(("_r", "_l")) else None


def _force_side(name, body):
    """"r" or "l" for an external force named right or left or applied to a body of that side."""
    import re

    for text in (name, body):
        words = re.split(r"[^a-z]+", (text or "").lower())
        for side in ("right", "left"):
            if side in words or side[0] in words:
                return side[0]
    return None


def _trials(tables, events, what):
    tables = list(tables) if isinstance(tables, (list, tuple)) else [tables]
    if not tables:
        raise ValueError(f"no {what} given")
    tables = [table if isinstance(table, Table) else read_table(table) for table in tables]
    if isinstance(events, (list, tuple)):
        if len(events) != len(tables):
            raise ValueError(f"{len(events)} events for {len(tables)} {what}: give one, or one per table")
        events = list(events)
    else:
        events = [events] * len(tables)
    return tables, [_events_of(e) for e in events]


def _trial_name(table):
    return os.path.splitext(os.path.basename(table.path))[0] if table.path else table.name


def cycles_frame(table, events, points=101):
    """The gait cycles of a table (moments, powers, angles: any) as a tidy pandas DataFrame, one
    row per point: ``trial`` (the table's file name without extension, else its name), ``side``
    (the external force's name as :func:`events` keys it: ``right``, ``left``), ``cycle``
    (numbered from 1 by its strike, as in :func:`spatiotemporal`), ``percent`` (0 to 100),
    ``variable`` (the column's label) and ``value``.

    ``events`` is what :func:`events` returned, or the external loads file. Every full cycle of
    each side that lies within the table's times is resampled as :func:`cycles` does, with every
    column that belongs to that side (its coordinate's name ends in ``_r`` for the force of the
    right foot, ``_l`` for the left; the foot is told by the force's name or its body) and every
    column of neither side (pelvis, lumbar). Lists of tables (and of events, one per table, or
    one for all) give the trials one after another.
    """
    import pandas

    tables, all_events = _trials(table, events, "tables")
    points = int(points)
    percent = np.linspace(0.0, 100.0, points) if points >= 2 else None
    frames = []
    for table, found in zip(tables, all_events):
        sides = [_column_side(label) for label in table.labels]
        for name, foot in found.items():
            letter = _force_side(name, getattr(foot, "body", ""))
            columns = [j for j, side in enumerate(sides) if side is None or side == letter]
            numbered = _numbered_bounds(table, foot.strikes)
            if not numbered or not columns:
                continue
            resampled = cycles(table, foot.strikes, points)[:, :, columns]
            n_cycles = len(numbered)
            frames.append(pandas.DataFrame({
                "trial": _trial_name(table),
                "side": name,
                "cycle": np.repeat([number for number, _, _ in numbered], len(columns) * points),
                "percent": np.tile(percent, n_cycles * len(columns)),
                "variable": np.tile(np.repeat([table.labels[j] for j in columns], points), n_cycles),
                # (cycles, points, columns) to cycle-major, then column, then point.
                "value": resampled.transpose(0, 2, 1).reshape(-1),
            }))
    if not frames:
        cycles(tables[0], [], points)  # the same check of points as a table with cycles gets
        return pandas.DataFrame({"trial": pandas.Series(dtype=object), "side": pandas.Series(dtype=object),
                                 "cycle": pandas.Series(dtype=int), "percent": pandas.Series(dtype=float),
                                 "variable": pandas.Series(dtype=object), "value": pandas.Series(dtype=float)})
    return pandas.concat(frames, ignore_index=True)


def _parts(time, values, a, b):
    """The integrals from a to b of the positive and of the negative part of the function that
    is linear between the rows (time, values), each column of values at once."""
    inside = (time > a) & (time < b)
    t = np.concatenate([[a], time[inside], [b]])
    v = np.vstack([_linear(time, values, a), values[inside], _linear(time, values, b)])
    v0, v1, h = v[:-1], v[1:], np.diff(t)[:, None]
    same = (v0 >= 0) == (v1 >= 0)
    # A segment that crosses zero splits where its line does: the part before has v0's sign.
    with np.errstate(divide="ignore", invalid="ignore"):
        before = np.where(same, 1.0, v0 / (v0 - v1))
    positive = np.where(same, h * np.maximum(v0 + v1, 0) / 2 * ((v0 >= 0) & (v1 >= 0)),
                        h * (before * np.maximum(v0, 0) + (1 - before) * np.maximum(v1, 0)) / 2)
    negative = np.where(same, h * np.minimum(v0 + v1, 0) / 2 * ((v0 <= 0) & (v1 <= 0)),
                        h * (before * np.minimum(v0, 0) + (1 - before) * np.minimum(v1, 0)) / 2)
    return positive.sum(axis=0), negative.sum(axis=0)


def _linear(time, values, at):
    i = int(np.clip(np.searchsorted(time, at, side="right") - 1, 0, len(time) - 2))
    fraction = (at - time[i]) / (time[i + 1] - time[i])
    return values[i] + fraction * (values[i + 1] - values[i])


def work(forces, speeds, events, body_mass=None):
    """The work of each joint per gait cycle and phase: a pandas DataFrame of ``side``,
    ``cycle`` (numbered from 1 by its strike, as in :func:`spatiotemporal`), ``phase``
    (``stance`` from the strike to the toe-off, ``swing`` from there to the next strike),
    ``variable`` (the coordinate), ``positive`` and ``negative``: the integrals over the phase of
    the positive and of the negative part of the coordinate's power (:func:`powers` of the
    generalized forces and the speeds of the same run), linear between the rows. ``negative`` is
    never above 0, so ``positive + negative`` is the net work, and stance and swing add up to the
    integral of the power from strike to strike.

    In J (N·m·rad for a rotation, N·m for a translation), or J/kg with a ``body_mass`` in kg (a
    model file's name serves: :func:`torvane.model_mass`). ``events`` is what :func:`events`
    returned or the external loads file; the sides and the columns of each are those of
    :func:`cycles_frame`. A cycle without a toe-off raises ValueError.
    """
    import pandas

    power = powers(forces, speeds)
    found = _events_of(events)
    scale = 1.0 / _mass(body_mass) if body_mass is not None else 1.0
    _check_rows(power)
    coordinates = [label[: -len("_power")] for label in power.labels]
    sides = [_column_side(label) for label in coordinates]
    rows = []
    for name, foot in found.items():
        letter = _force_side(name, getattr(foot, "body", ""))
        columns = [j for j, side in enumerate(sides) if side is None or side == letter]
        for number, a, b in _numbered_bounds(power, foot.strikes):
            off = _toe_off(foot, a, b)
            if off is None:
                raise ValueError(f"cycle {number} of {name!r} ({a:g} to {b:g} s) holds no toe-off: "
                                 "its stance and swing cannot be told apart")
            for phase, start, end in (("stance", a, off), ("swing", off, b)):
                positive, negative = _parts(power.time, power.data[:, columns], start, end)
                for k, j in enumerate(columns):
                    rows.append((name, number, phase, coordinates[j], positive[k] * scale, negative[k] * scale))
    return pandas.DataFrame(rows, columns=["side", "cycle", "phase", "variable", "positive", "negative"])


def _mass(body_mass):
    if isinstance(body_mass, (str, os.PathLike)):
        from ._kinematics import model_mass
        body_mass = model_mass(body_mass)
    body_mass = float(body_mass)
    if not body_mass > 0 or math.isinf(body_mass):
        raise ValueError(f"a body mass of {body_mass} kg cannot scale work")
    return body_mass
