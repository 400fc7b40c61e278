"""The tables of a gait report: spatiotemporal parameters against a plain threshold crossing of
the raw ground reactions, the tidy cycles frame against gait.cycles and its row count, and joint
work against closed-form integrals and the integral of the power from strike to strike."""

import os
import shutil

import numpy as np
import pytest

import torvane
from conftest import parse_storage_text
from torvane import gait

THRESHOLD = 20.0
PIPELINE = os.path.join("v4", "pipeline-gait10dof18musc")


def plain_crossings(time, force, threshold):
    """Rising and falling crossings, each interpolated linearly between its two samples."""
    rising, falling = [], []
    for i in range(len(time) - 1):
        f0, f1 = force[i], force[i + 1]
        at = time[i] + (threshold - f0) / (f1 - f0) * (time[i + 1] - time[i]) if f1 != f0 else None
        if f0 < threshold <= f1:
            rising.append(at)
        elif f0 >= threshold > f1:
            falling.append(at)
    return np.array(rising), np.array(falling)


@pytest.mark.parametrize("loads, datafile, columns", [
    (os.path.join("subject01_walk", "subject01_walk1_grf.xml"), os.path.join("subject01_walk", "subject01_walk1_grf.mot"),
     {"right": "ground_force_vy", "left": "1_ground_force_vy"}),
    (os.path.join(PIPELINE, "ExperimentalData", "subject01_walk_grf.xml"),
     os.path.join(PIPELINE, "ExperimentalData", "subject01_walk_grf.mot"),
     {"right": "ground_force_vy", "left": "1_ground_force_vy"}),
])
def test_spatiotemporal_parameters_are_those_of_a_plain_threshold_crossing(data, loads, datafile, columns):
    frame = gait.spatiotemporal(os.path.join(data, loads), threshold=THRESHOLD)
    assert list(frame.columns) == ["side", "cycle", "start", "stride_time", "stance_percent", "cadence"]
    labels, rows = parse_storage_text(os.path.join(data, datafile))
    rows = np.array(rows)
    expected = []
    for side, column in columns.items():
        strikes, offs = plain_crossings(rows[:, 0], rows[:, labels.index(column)], THRESHOLD)
        for k in range(len(strikes) - 1):
            a, b = strikes[k], strikes[k + 1]
            off = offs[(offs > a) & (offs < b)][0]
            expected.append((side, k + 1, a, b - a, off))
    assert len(frame) == len(expected) >= 2
    for (side, cycle, a, stride, off), row in zip(expected, frame.itertuples()):
        assert (row.side, row.cycle) == (side, cycle)
        assert abs(row.start - a) < 1e-6 and abs(row.stride_time - stride) < 1e-6
        # The toe-off the stance percentage stands for, to 1e-6 s.
        assert abs(row.start + row.stance_percent / 100 * row.stride_time - off) < 1e-6
        assert row.cadence == pytest.approx(120.0 / stride, rel=1e-12)
        # A walking adult: about a second per stride, about 60 % of it in stance.
        assert 0.8 < row.stride_time < 1.5 and 55 < row.stance_percent < 70


@pytest.fixture(scope="module")
def pipeline_run(tmp_path_factory):
    data = os.environ["TORVANE_DATA"]
    folder = tmp_path_factory.mktemp("pipeline")
    target = os.path.join(folder, "p")
    shutil.copytree(os.path.join(data, PIPELINE), target)
    settings = os.path.join(target, "ID", "walk_Setup_ID.xml")
    forces = torvane.run(settings)["subject01_walk_ID"]
    speeds = torvane.kinematics(settings)["speeds"]
    loads = os.path.join(target, "ExperimentalData", "subject01_walk_grf.xml")
    yield forces, speeds, loads, os.path.join(target, "subject01.osim")
    shutil.rmtree(folder, ignore_errors=True)


def test_the_cycles_frame_holds_every_point_of_each_sides_columns_and_the_side_less_ones(pipeline_run):
    forces, speeds, loads, _ = pipeline_run
    feet = gait.events(loads)
    frame = gait.cycles_frame(forces, feet, points=51)
    assert list(frame.columns) == ["trial", "side", "cycle", "percent", "variable", "value"]
    side_less = [label for label in forces.labels if not label[: -len("_moment")].endswith(("_r", "_l"))]
    assert side_less == ["pelvis_tilt_moment", "pelvis_tx_force", "pelvis_ty_force", "lumbar_extension_moment"]
    expected = 0
    for side, letter in (("right", "_r"), ("left", "_l")):
        own = [label for label in forces.labels if label.rsplit("_", 1)[0].endswith(letter)]
        assert len(own) == 3
        n = len(gait.cycle_bounds(forces, feet[side].strikes))
        expected += n * 51 * (len(own) + len(side_less))
        rows = frame[frame.side == side]
        assert set(rows.variable) == set(own) | set(side_less)
        resampled = gait.cycles(forces, feet[side].strikes, 51)
        for label in (own[1], "pelvis_tilt_moment"):
            values = rows[rows.variable == label].sort_values(["cycle", "percent"])["value"].to_numpy()
            np.testing.assert_array_equal(values, resampled[:, :, forces.labels.index(label)].reshape(-1))
    assert len(frame) == expected > 0
    assert set(frame.trial) == {"subject01_walk_ID"}
    np.testing.assert_array_equal(np.unique(frame.percent), np.linspace(0, 100, 51))

    # Two trials, the loads file for both: one after the other, each named.
    other = torvane.Table("second", forces.labels, forces.time, 2 * forces.data)
    both = gait.cycles_frame([forces, other], loads, points=51)
    assert len(both) == 2 * expected
    first, second = both[both.trial == "subject01_walk_ID"], both[both.trial == "second"]
    np.testing.assert_array_equal(second.value.to_numpy(), 2 * first.value.to_numpy())
    # A table whose times hold no full cycle has no rows, and the columns still.
    short = torvane.Table("short", forces.labels, forces.time[:20], forces.data[:20])
    empty = gait.cycles_frame(short, feet)
    assert len(empty) == 0 and list(empty.columns) == list(frame.columns)


def test_work_of_a_known_power_is_its_closed_form_integral_per_phase():
    # power = 3 sin(w t) cos(w t) = 1.5 sin(2 w t): zero at every quarter period of w.
    w = 2 * np.pi
    time = np.linspace(0.0, 2.0, 4001)
    forces = torvane.Table("forces", ["knee_angle_r_moment", "pelvis_tilt_moment", "knee_angle_l_moment"], time,
                           np.column_stack([3 * np.sin(w * time), np.ones_like(time), np.ones_like(time)]))
    speeds = torvane.Table("speeds", ["knee_angle_r_Qp", "pelvis_tilt_Qp", "knee_angle_l_Qp"], time,
                           np.column_stack([np.cos(w * time), 0.5 * np.ones_like(time), np.ones_like(time)]))
    feet = {"right": gait.Events(np.array([0.1, 1.1]), np.array([0.6]), "calcn_r")}
    frame = gait.work(forces, speeds, feet)
    assert list(frame.columns) == ["side", "cycle", "phase", "variable", "positive", "negative"]
    assert set(frame.variable) == {"knee_angle_r", "pelvis_tilt"}
    knee = frame[frame.variable == "knee_angle_r"].set_index("phase")

    def integral(a, b):  # of 1.5 sin(2 w t)
        return 1.5 / (2 * w) * (np.cos(2 * w * a) - np.cos(2 * w * b))

    # Stance 0.1 to 0.6 s: positive from 0.1 to 0.25, negative to 0.5, positive to 0.6.
    for phase, positive, negative in (("stance", integral(0.1, 0.25) + integral(0.5, 0.6), integral(0.25, 0.5)),
                                      ("swing", integral(0.6, 0.75) + integral(1.0, 1.1), integral(0.75, 1.0))):
        assert knee.loc[phase, "positive"] == pytest.approx(positive, abs=1e-6)
        assert knee.loc[phase, "negative"] == pytest.approx(negative, abs=1e-6)
    pelvis = frame[frame.variable == "pelvis_tilt"].set_index("phase")
    assert pelvis.loc["stance", "positive"] == pytest.approx(0.25, rel=1e-12)
    assert pelvis.loc["swing", "negative"] == 0.0
    per_kg = gait.work(forces, speeds, feet, body_mass=50.0)
    np.testing.assert_allclose(per_kg[["positive", "negative"]].to_numpy(), frame[["positive", "negative"]].to_numpy() / 50)

    with pytest.raises(ValueError, match="holds no toe-off"):
        gait.work(forces, speeds, {"right": gait.Events(np.array([0.1, 1.1]), np.array([1.5]), "calcn_r")})
    with pytest.raises(ValueError, match="body mass"):
        gait.work(forces, speeds, feet, body_mass=0)


def test_a_joints_work_over_a_cycle_is_the_integral_of_its_power_from_strike_to_strike(pipeline_run):
    forces, speeds, loads, model = pipeline_run
    feet = gait.events(loads)
    frame = gait.work(forces, speeds, loads, body_mass=model)
    assert (frame.positive >= 0).all() and (frame.negative <= 0).all()
    mass = torvane.model_mass(model)
    power = gait.powers(forces, speeds)
    checked = 0
    for (side, cycle, variable), rows in frame.groupby(["side", "cycle", "variable"]):
        assert sorted(rows.phase) == ["stance", "swing"]
        strikes = np.sort(feet[side].strikes)
        a, b = strikes[cycle - 1], strikes[cycle]
        # The trapezoid rule on the rows between the strikes and the power at the strikes.
        t = power.time
        inside = (t > a) & (t < b)
        grid = np.concatenate([[a], t[inside], [b]])
        values = np.interp(grid, t, power[variable + "_power"])
        net = np.sum((values[1:] + values[:-1]) / 2 * np.diff(grid)) / mass
        assert rows.positive.sum() + rows.negative.sum() == pytest.approx(net, rel=1e-10, abs=1e-12)
        checked += 1
    assert checked == 2 * 7
    knee = frame[(frame.variable == "knee_angle_r") & (frame.phase == "swing")]
    # The knee brakes the swinging shank: it absorbs more than it generates in swing.
    assert float(knee.negative.iloc[0]) < -abs(float(knee.positive.iloc[0]))
