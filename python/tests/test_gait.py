"""Gait events, cycles and powers: the walking trial's ground reactions against a plain threshold
of their raw columns, made-up forces and tables of closed-form functions, and the powers of a run
against its moments times its speeds read from the files' text."""

import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import pytest

import torvane
from conftest import parse_storage_text
from torvane import gait

THRESHOLD = 20.0


def raw_column(path, label):
    labels, rows = parse_storage_text(path)
    rows = np.array(rows)
    return rows[:, 0], rows[:, labels.index(label)]


def test_walking_events_agree_with_a_plain_threshold_within_a_sample(data):
    trial = os.path.join(data, "subject01_walk")
    feet = gait.events(os.path.join(trial, "subject01_walk1_grf.xml"), threshold=THRESHOLD)
    assert list(feet) == ["right", "left"]
    assert (feet["right"].body, feet["left"].body) == ("calcn_r", "calcn_l")
    for name, column in (("right", "ground_force_vy"), ("left", "1_ground_force_vy")):
        time, force = raw_column(os.path.join(trial, "subject01_walk1_grf.mot"), column)
        above = force >= THRESHOLD
        first_above = time[1:][~above[:-1] & above[1:]]
        first_below = time[1:][above[:-1] & ~above[1:]]
        sample = np.max(np.diff(time))
        assert len(first_above) >= 1 and len(first_below) >= 1
        for found, plain in ((feet[name].strikes, first_above), (feet[name].offs, first_below)):
            assert found.shape == plain.shape
            assert np.all((found <= plain) & (plain - found <= sample))


LOADS = """<?xml version="1.0" encoding="UTF-8"?>
<OpenSimDocument Version="20302">
  <ExternalLoads name="made_up">
    <objects>
      <ExternalForce name="right">
        <applied_to_body> calcn_r </applied_to_body>
        <force_identifier> ground_force_v </force_identifier>
        <point_identifier> ground_force_p </point_identifier>
      </ExternalForce>
      <ExternalForce name="left">
        <applied_to_body> calcn_l </applied_to_body>
        <force_identifier> 1_ground_force_v </force_identifier>
      </ExternalForce>
      <ExternalForce name="spare">
        <isDisabled> true </isDisabled>
        <force_identifier> none_ </force_identifier>
      </ExternalForce>
    </objects>
    <datafile> data/grf.mot </datafile>
  </ExternalLoads>
</OpenSimDocument>
"""

# Vertical forces sampled at 0.1 s whose crossings of 20 N lie where linear interpolation puts
# them: right rises at 0.1 + 0.1 / 3 (15 → 30 N), is at 20 N at 0.3 s (above, so no crossing),
# falls at 0.45 and rises at 0.65; left, loaded from the start, falls at 0.25 and rises at
# 0.5375 (5 → 45 N).
TIME = np.round(np.arange(8) * 0.1, 10)
RIGHT = np.array([0.0, 15.0, 30.0, 20.0, 30.0, 10.0, 0.0, 40.0])
LEFT = np.array([50.0, 40.0, 30.0, 10.0, 0.0, 5.0, 45.0, 60.0])


def write_loads(folder, right=RIGHT, loads=LOADS):
    os.makedirs(os.path.join(folder, "data"), exist_ok=True)
    rows = [f"{t}\t1\t{r}\t2\t0.1\t0\t0.2\t3\t{l}\t4" for t, r, l in zip(TIME, right, LEFT)]
    with open(os.path.join(folder, "data", "grf.mot"), "w", encoding="utf-8") as file:
        file.write(f"grf\nversion=1\nnRows={len(TIME)}\nnColumns=10\ninDegrees=no\nendheader\n"
                   "time\tground_force_vx\tground_force_vy\tground_force_vz\tground_force_px\tground_force_py\t"
                   "ground_force_pz\t1_ground_force_vx\t1_ground_force_vy\t1_ground_force_vz\n" + "\n".join(rows) + "\n")
    path = os.path.join(folder, "grf.xml")
    with open(path, "w", encoding="utf-8") as file:
        file.write(loads)
    return path


def test_made_up_crossings_are_interpolated_exactly_from_the_loads_files_folder(scratch):
    path = write_loads(os.path.join(scratch, "trial"))
    cwd = os.getcwd()
    os.chdir(scratch)  # the data file is found beside the loads file, not in the current folder
    try:
        feet = gait.events(os.path.join("trial", "grf.xml"), threshold=20)
    finally:
        os.chdir(cwd)
    assert list(feet) == ["right", "left"]  # the disabled force is left out
    np.testing.assert_allclose(feet["right"].strikes, [0.1 + 0.1 / 3, 0.65], rtol=1e-12)
    np.testing.assert_allclose(feet["right"].offs, [0.45], rtol=1e-12)
    np.testing.assert_allclose(feet["left"].strikes, [0.5375], rtol=1e-12)
    np.testing.assert_allclose(feet["left"].offs, [0.25], rtol=1e-12)
    # A higher threshold moves every crossing: 40 N is met at 0.7 s exactly.
    right = gait.events(path, threshold=40)["right"]
    np.testing.assert_allclose(right.strikes, [0.7], rtol=1e-12)
    assert right.offs.size == 0


@pytest.mark.parametrize("old, new, error, says", [
    pytest.param(None, None, torvane.Error, r"grf\.xml.*does not exist", id="no loads file"),
    pytest.param("</ExternalLoads>", "", torvane.Error, r"grf\.xml.*not well-formed", id="malformed"),
    # A run refuses a DOCTYPE (and the entities it could declare): so do the events.
    pytest.param('<OpenSimDocument Version="20302">',
                 '<!DOCTYPE OpenSimDocument [<!ENTITY force "ground_force_v">]>\n<OpenSimDocument Version="20302">',
                 torvane.Error, r"grf\.xml.*DOCTYPE", id="DOCTYPE"),
    pytest.param("<datafile> data/grf.mot </datafile>", "", torvane.Error, r"grf\.xml.*no datafile",
                 id="no datafile"),
    pytest.param("data/grf.mot", "data/missing.mot", torvane.Error, r"grf\.xml.*missing\.mot",
                 id="no data file"),
    pytest.param("<force_identifier> 1_ground_force_v </force_identifier>", "", ValueError,
                 r"'left' of .*grf\.xml.*no force_identifier", id="no identifier"),
    pytest.param("1_ground_force_v <", "1_ground_force <", ValueError,
                 r"'left' of .*grf\.xml.*grf\.mot.*no column '1_ground_forcey'", id="no column"),
    pytest.param("nan", None, ValueError, r"'right' of .*grf\.xml.*'ground_force_vy'.*nan at time 0\.4 s",
                 id="not a number"),
])
def test_bad_loads_are_errors_naming_the_file_and_what_is_wrong(scratch, old, new, error, says):
    right = RIGHT.copy()
    if old == "nan":
        right[4] = np.nan
    path = write_loads(scratch, right, LOADS.replace(old, new) if new is not None else LOADS)
    if old is None:
        os.remove(path)
    with pytest.raises(error, match=says):
        gait.events(path)


def known(t):
    """A smooth function and a cubic, which a not-a-knot spline meets exactly."""
    return np.column_stack([np.sin(2 * np.pi * t / 1.3) + 0.2 * t, t ** 3 - 2 * t ** 2 + 0.5])


def test_cycles_of_a_known_function_are_that_function_at_the_cycles_percentages():
    # Unevenly spaced rows, as the ground reactions' alternating steps are.
    steps = np.where(np.arange(300) % 2 == 0, 0.0085, 0.0065)
    time = 0.1 + np.concatenate([[0.0], np.cumsum(steps)])
    table = torvane.Table("known", ["a", "b"], time, known(time))
    # The first cycle starts at the first row (where a natural spline would bend); the last one
    # ends after the table's last time and is left out; the strikes come in any order.
    strikes = [0.95, time[0], 1.77, time[-1] + 0.01]
    for points in (101, 51):
        cycles = gait.cycles(table, strikes, points=points)
        assert cycles.shape == (2, points, 2)
        for cycle, (a, b) in zip(cycles, [(time[0], 0.95), (0.95, 1.77)]):
            at = a + np.linspace(0.0, 100.0, points) / 100.0 * (b - a)
            np.testing.assert_allclose(cycle, known(at), rtol=0, atol=1e-6)
            np.testing.assert_allclose(cycle[:, 1], known(at)[:, 1], rtol=0, atol=1e-12)
    assert gait.cycles(table, [0.5]).shape == (0, 101, 2)

    table.data[200, 1] = np.nan
    with pytest.raises(ValueError, match=r"'known'.*'b'.*nan at time"):
        gait.cycles(table, strikes)


@pytest.fixture(scope="module")
def walk():
    """The walking trial's run from 0.5 to 2.5 s, the time of its ground reactions: one gait cycle
    of each foot."""
    trial = os.path.join(os.environ["TORVANE_DATA"], "subject01_walk")
    folder = tempfile.mkdtemp(prefix="torvane-python-")
    try:
        torvane.inverse_dynamics(os.path.join(trial, "subject01.osim"), os.path.join(trial, "subject01_walk1_ik.mot"),
                                 os.path.join(trial, "subject01_walk1_grf.xml"), time_range=(0.5, 2.5),
                                 results_dir=folder, name="walk")
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def test_powers_are_moments_times_speeds(walk):
    forces_file, speeds_file = (os.path.join(walk, name) for name in ("InverseDynamics_walk.sto", "Qp_walk.sto"))
    power = gait.powers(torvane.read_table(forces_file), speeds_file)
    force_labels, force_rows = parse_storage_text(forces_file)
    speed_labels, speed_rows = parse_storage_text(speeds_file)
    force_rows, speed_rows = np.array(force_rows), np.array(speed_rows)
    assert len(power.labels) == len(force_labels) - 1 == 23
    np.testing.assert_array_equal(power.time, force_rows[:, 0])
    for label, column in zip(force_labels[1:], force_rows[:, 1:].T):
        coordinate = label.rsplit("_", 1)[0]
        expected = column * speed_rows[:, speed_labels.index(coordinate + "_Qp")]
        np.testing.assert_allclose(power[coordinate + "_power"], expected, rtol=1e-12, atol=0)
    assert np.ptp(power["knee_angle_r_power"]) > 10  # W: a walking knee's, not zeros


def test_powers_need_the_speeds_of_the_same_run(walk):
    forces = torvane.read_table(os.path.join(walk, "InverseDynamics_walk.sto"))
    speeds = torvane.read_table(os.path.join(walk, "Qp_walk.sto"))
    later = torvane.Table("Speeds", speeds.labels, speeds.time + 0.01, speeds.data)
    with pytest.raises(ValueError, match="not of the same times"):
        gait.powers(forces, later)
    without_knee = torvane.Table("Speeds", [l for l in speeds.labels if l != "knee_angle_l_Qp"], speeds.time,
                                 speeds.data[:, [l != "knee_angle_l_Qp" for l in speeds.labels]])
    with pytest.raises(ValueError, match="knee_angle_l_Qp"):
        gait.powers(forces, without_knee)
    with pytest.raises(ValueError, match="no moments or forces"):
        gait.powers(speeds, speeds)


# What a function needs is imported when it is first used: Dask by batches on a cluster,
# matplotlib by figures, pandas by to_pandas; XML helpers would bring urllib and http along.
HEAVY = ("distributed", "dask", "matplotlib", "pandas", "scipy", "xml", "urllib", "http")


@pytest.mark.parametrize("statement", ["import torvane", "import torvane.gait"])
def test_the_package_imports_without_what_only_some_functions_need(statement):
    # numpy brings some of them itself (urllib here): what comes in after it is the package's.
    code = (f"import sys, numpy; before = set(sys.modules); {statement}; import torvane\n"
            "print(' '.join(sorted(set(sys.modules) - before)))\n"
            "print(' '.join(type(getattr(torvane, name)).__name__ for name in torvane.__all__))")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    added, kinds = done.stdout.splitlines()
    assert "torvane._torvane" in added.split()
    assert [name for name in added.split() if name.split(".")[0] in HEAVY] == []
    # Every public name is there on first use.
    assert "NoneType" not in kinds.split() and len(kinds.split()) == len(torvane.__all__)
