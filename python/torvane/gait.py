"""Gait-lab results from the tables of a run: foot strikes and toe-offs from the ground reactions,
the gait cycles of a table resampled to 0–100 %, and joint powers. numpy only.

    import torvane
    from torvane import gait

    feet = gait.events("walk_grf.xml")                   # {"right": Events, "left": Events}
    forces = torvane.read_table("Results/InverseDynamics_walk.sto")
    speeds = torvane.read_table("Results/Qp_walk.sto")
    right = gait.cycles(forces, feet["right"].strikes)   # (cycles, 101, columns)
    power = gait.powers(forces, speeds)                  # W, columns <coordinate>_power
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
