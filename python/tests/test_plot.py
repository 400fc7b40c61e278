"""Figures of the moments: the walking trial of the data folder drawn over time and over its gait
cycles, made-up cycles of known mean and spread, and the positive direction every panel names."""

import os
import struct
import subprocess
import sys

import numpy as np
import pytest

import torvane
from conftest import panels_of, parse_storage_text, run_walk
from torvane import gait


@pytest.fixture(scope="module")
def walk():
    import shutil
    import tempfile
    folder = tempfile.mkdtemp(prefix="torvane-python-")
    try:
        forces = run_walk(folder)
        yield forces, folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def png_size(path):
    with open(path, "rb") as file:
        head = file.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR"
    return struct.unpack(">II", head[16:24])


PANELS = ["Pelvis rotations", "Pelvis translations", "Hip", "Knee", "Ankle", "Subtalar", "MTP", "Lumbar"]


def test_the_walking_trial_draws_as_a_gait_figure(walk):
    forces, folder = walk
    output = os.path.join(folder, "walk.png")
    figure = torvane.plot_moments(forces, output=output)
    panels = [ax for ax in figure.axes if ax.get_visible()]
    assert [ax.get_title(loc="left") for ax in panels] == PANELS
    # 8 panels in 4 rows of 2 at 5.5 × 2.6 inches each and 100 dots per inch, and a title row.
    width, height = png_size(output)
    assert (width, height) == (1100, int(round((2.6 * 4 + 0.9) * 100)))
    import matplotlib.image
    assert matplotlib.image.imread(output).shape[:2] == (height, width)

    by_title = {ax.get_title(loc="left"): ax for ax in panels}
    assert by_title["Pelvis translations"].get_ylabel() == "Force (N)"
    assert all(by_title[t].get_ylabel() == "Moment (N·m)" for t in PANELS if t != "Pelvis translations")
    assert all(ax.get_xlabel() in ("", "Time (s)") for ax in panels)
    assert by_title["Lumbar"].get_xlabel() == "Time (s)"
    # Left and right in one panel: dashed left, solid right, the same values as the table.
    hip = by_title["Hip"].get_lines()
    styles = {(line.get_label(), line.get_linestyle()) for line in hip if line.get_label() != "_child0"}
    assert {("flexion", "-"), ("flexion", "--"), ("adduction", "-"), ("adduction", "--"),
            ("rotation", "-"), ("rotation", "--")} <= styles
    knee = [line for line in by_title["Knee"].get_lines() if len(line.get_xdata()) == len(forces)]
    assert len(knee) == 2
    right = next(line for line in knee if line.get_linestyle() == "-")
    np.testing.assert_array_equal(right.get_xdata(), forces.time)
    np.testing.assert_array_equal(right.get_ydata(), forces["knee_angle_r_moment"])


def test_per_kilogram_and_the_command_line(walk):
    forces, folder = walk
    figure = torvane.plot_moments(forces, body_mass=72.6)
    ankle = next(ax for ax in figure.axes if ax.get_title(loc="left") == "Ankle")
    assert ankle.get_ylabel() == "Moment (N·m/kg)"
    left = next(line for line in ankle.get_lines() if line.get_linestyle() == "--")
    np.testing.assert_allclose(left.get_ydata(), forces["ankle_angle_l_moment"] / 72.6, rtol=1e-15)
    with pytest.raises(ValueError, match="body mass"):
        torvane.plot_moments(forces, body_mass=0)

    svg = os.path.join(folder, "walk.svg")
    done = subprocess.run([sys.executable, "-m", "torvane", "plot", os.path.join(folder, "InverseDynamics_walk.sto"),
                           "-o", svg, "--per-kg", "72.6"], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    text = open(svg, encoding="utf-8").read()
    assert text.lstrip().startswith("<?xml") and "</svg>" in text
    done = subprocess.run([sys.executable, "-m", "torvane", "plot", os.path.join(folder, "missing.sto"),
                           "-o", svg], capture_output=True, text=True)
    assert done.returncode == 1 and "missing.sto" in done.stderr
    # The positions written beside the moments are angles, not moments: refused, not drawn in N·m.
    done = subprocess.run([sys.executable, "-m", "torvane", "plot", os.path.join(folder, "Q_walk.sto"),
                           "-o", os.path.join(folder, "q.png")], capture_output=True, text=True)
    assert done.returncode == 1 and "no moments or forces" in done.stderr
    assert not os.path.exists(os.path.join(folder, "q.png"))


def test_a_models_own_joints_get_panels_of_their_own():
    table = torvane.Table("arm", ["r_shoulder_elev_moment", "r_elbow_flex_moment", "slide_force"],
                          [0.0, 1.0], [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
    figure = torvane.plot_moments(table)
    assert [ax.get_title(loc="left") for ax in figure.axes if ax.get_visible()] == ["Shoulder", "Elbow",
                                                                                    "Slide translations"]
    assert figure.axes[2].get_ylabel() == "Force (N)"


@pytest.mark.parametrize("labels, positive", [
    (["hip_flexion_r_moment", "hip_adduction_r_moment", "hip_rotation_r_moment", "hip_flexion_l_moment"],
     "positive: flexion, adduction, rotation"),
    (["knee_angle_r_moment", "knee_angle_l_moment"], "positive: knee_angle_r, _l increasing"),
    (["knee_angle_l_moment"], "positive: knee_angle_l increasing"),
    (["ankle_dorsiflexion_r_moment"], "positive: dorsiflexion"),
    (["pelvis_tilt_moment", "pelvis_rotation_moment"], "positive: rotation; pelvis_tilt increasing"),
    (["r_elbow_flex_moment"], "positive: r_elbow_flex increasing"),
    (["pelvis_tx_force"], "positive: pelvis_tx increasing"),
])
def test_every_panel_names_its_positive_direction(labels, positive):
    table = torvane.Table("T", labels, [0.0, 1.0], np.ones((2, len(labels))))
    figure = torvane.plot_moments(table)
    assert [ax.get_title(loc="right") for ax in figure.axes if ax.get_visible()] == [positive]


def made_up_trial(first=0.0, last=2.4):
    """Knee moments whose right cycles (strikes at 0.2, 1.2 and 2.2 s) are (2 ∓ cos πp) sin 2πp at
    the fraction p of the cycle, of mean 2 sin 2πp and SD √2 |cos πp sin 2πp|, and whose one left
    cycle (0.7 to 1.7 s) is sin 2πp; the knees turn at 3 rad/s."""
    time = np.round(np.arange(first, last + 1e-9, 0.005), 10)
    right = (2 - np.cos(np.pi * (time - 0.2))) * np.sin(2 * np.pi * (time - 0.2))
    left = np.sin(2 * np.pi * (time - 0.7))
    forces = torvane.Table("InverseDynamics", ["knee_angle_r_moment", "knee_angle_l_moment", "pelvis_tilt_moment"],
                           time, np.column_stack([right, left, np.ones_like(time)]))
    speeds = torvane.Table("Speeds", ["knee_angle_r_Qp", "knee_angle_l_Qp", "pelvis_tilt_Qp"], time,
                           np.full((len(time), 3), 3.0))
    return forces, speeds


# Force plates named by number: the feet are told by the bodies the forces are applied to.
FEET = {"FP1": gait.Events(np.array([0.2, 1.2, 2.2]), np.array([0.8, 1.82]), "calcn_r"),
        "FP2": gait.Events(np.array([0.7, 1.7]), np.array([1.3]), "calcn_l")}


def means(ax):
    return {line.get_linestyle(): line for line in ax.get_lines() if len(line.get_xdata()) == 101}


def test_cycles_of_known_mean_and_spread_per_kg_with_their_toe_offs():
    forces, speeds = made_up_trial()
    figure = torvane.plot_cycles(forces, FEET, speeds=speeds, body_mass=2.0)
    moment, power = panels_of(figure)
    assert [ax.get_title(loc="left") for ax in (moment, power)] == ["Knee", "Knee"]
    assert (moment.get_title(loc="right"), power.get_title(loc="right")) == (
        "positive: knee_angle_r, _l increasing", "positive: generated")
    assert (moment.get_ylabel(), power.get_ylabel(), power.get_xlabel()) == (
        "Moment (N·m/kg)", "Power (W/kg)", "Gait cycle (%)")
    p = np.linspace(0.0, 1.0, 101)
    for ax, scale in ((moment, 0.5), (power, 1.5)):  # per 2 kg; the power at 3 rad/s
        lines = means(ax)
        np.testing.assert_allclose(lines["-"].get_xdata(), 100 * p)
        np.testing.assert_allclose(lines["-"].get_ydata(), scale * 2 * np.sin(2 * np.pi * p), atol=1e-6)
        np.testing.assert_allclose(lines["--"].get_ydata(), scale * np.sin(2 * np.pi * p), atol=1e-6)
        # One band, the right's: mean ± SD at every vertex; the left's one cycle has no spread.
        (band,) = ax.collections
        x, y = band.get_paths()[0].vertices.T
        q = x / 100
        mean = scale * 2 * np.sin(2 * np.pi * q)
        sd = scale * np.sqrt(2) * np.abs(np.cos(np.pi * q) * np.sin(2 * np.pi * q))
        assert np.all(np.minimum(np.abs(y - mean - sd), np.abs(y - mean + sd)) < 1e-6)
        assert np.ptp(y) > scale * 3
        toe_offs = sorted(line.get_xdata()[0] for line in ax.get_lines() if line.get_linestyle() == ":")
        np.testing.assert_allclose(toe_offs, [60.0, 61.0])
    legend = next(ax.get_legend() for ax in figure.axes if ax.get_legend())
    assert [text.get_text() for text in legend.get_texts()] == [
        "right (2 cycles)", "left (1 cycle)", "± 1 SD", "toe-off (mean)"]
    assert "mean ± 1 SD over cycles, per kg of 2 kg body mass" in figure._suptitle.get_text()


def test_trials_given_together_are_one_set_of_cycles():
    # The two right cycles in two trials; neither holds the left one.
    trials = [made_up_trial(0.0, 1.25), made_up_trial(1.15, 2.4)]
    figure = torvane.plot_cycles([forces for forces, _ in trials], FEET)
    (moment,) = panels_of(figure)
    p = np.linspace(0.0, 1.0, 101)
    lines = means(moment)
    assert set(lines) == {"-"}
    np.testing.assert_allclose(lines["-"].get_ydata(), 2 * np.sin(2 * np.pi * p), atol=1e-6)
    legend = next(ax.get_legend() for ax in figure.axes if ax.get_legend())
    assert [text.get_text() for text in legend.get_texts()][:2] == ["right (2 cycles)", "left (no full cycle)"]
    with pytest.raises(ValueError, match="one speeds table for 2 trials"):
        torvane.plot_cycles([forces for forces, _ in trials], FEET, speeds=trials[0][1])
    with pytest.raises(ValueError, match="'ankle_angle'.*the tables have knee_angle"):
        torvane.plot_cycles(trials[0][0], FEET, coordinates=["ankle_angle"])
    with pytest.raises(ValueError, match="under the right foot"):
        torvane.plot_cycles(trials[0][0], {"FP2": FEET["FP2"]})
    # Sides named in front: the panel names the coordinates as the model does.
    forces, _ = made_up_trial()
    prefixed = torvane.Table("T", ["r_knee_moment", "l_knee_moment"], forces.time, forces.data[:, :2])
    (moment,) = panels_of(torvane.plot_cycles(prefixed, FEET))
    assert moment.get_title(loc="right") == "positive: r_knee, l_knee increasing"


def plain_events(data, column):
    labels, rows = parse_storage_text(os.path.join(data, "subject01_walk", "subject01_walk1_grf.mot"))
    rows = np.array(rows)
    time, force = rows[:, 0], rows[:, labels.index(column)]
    above = force >= 20.0
    return time[1:][~above[:-1] & above[1:]], time[1:][above[:-1] & ~above[1:]], np.max(np.diff(time))


def test_the_walking_trials_gait_cycles_and_the_command_line(walk):
    forces, folder = walk
    data = os.environ["TORVANE_DATA"]
    loads = os.path.join(data, "subject01_walk", "subject01_walk1_grf.xml")
    figure = torvane.plot_cycles(forces, loads, speeds=os.path.join(folder, "Qp_walk.sto"), body_mass=72.6)
    panels = panels_of(figure)
    rows = ["Hip flexion", "Hip adduction", "Hip rotation", "Knee", "Ankle", "Subtalar", "MTP"]
    assert [ax.get_title(loc="left") for ax in panels] == [title for title in rows for _ in range(2)]
    moments, powers = panels[0::2], panels[1::2]
    assert [ax.get_title(loc="right") for ax in moments[:5]] == [
        "positive: flexion", "positive: adduction", "positive: rotation",
        "positive: knee_angle_r, _l increasing", "positive: ankle_angle_r, _l increasing"]
    assert {ax.get_ylabel() for ax in moments} == {"Moment (N·m/kg)"}
    assert {ax.get_ylabel() for ax in powers} == {"Power (W/kg)"}
    # Push-off: the ankle's plantarflexing moment, negative here, and the power it generates.
    assert np.min(means(moments[4])["-"].get_ydata()) < -1.5
    assert np.max(means(powers[4])["-"].get_ydata()) > 1.5
    # The toe-offs where a plain threshold of the raw forces puts them, within a sample.
    for style, column in (("-", "ground_force_vy"), ("--", "1_ground_force_vy")):
        strikes, offs, sample = plain_events(data, column)
        colour = means(moments[3])[style].get_color()
        (marked,) = [line.get_xdata()[0] for line in moments[3].get_lines()
                     if line.get_linestyle() == ":" and line.get_color() == colour]
        inside = (strikes[0] < offs) & (offs < strikes[1])
        expected = 100 * (offs[inside][0] - strikes[0]) / (strikes[1] - strikes[0])
        assert abs(marked - expected) < 100 * 2 * sample / (strikes[1] - strikes[0])

    png = os.path.join(folder, "cycles.png")
    done = subprocess.run([sys.executable, "-m", "torvane", "cycles", os.path.join(folder, "InverseDynamics_walk.sto"),
                           "--loads", loads, "-o", png, "--per-kg", "72.6", "--coordinates", "knee_angle"],
                          capture_output=True, text=True)
    assert done.returncode == 0 and done.stderr == "", done.stderr
    assert png_size(png) == (900, int(round((1.9 + 1.4) * 100)))  # a row of two panels
    # The run of the README, 0.5 to 1.6 s, holds no two strikes of one foot, and no speeds beside.
    short = os.path.join(folder, "short.sto")
    rows = forces.time <= 1.6
    torvane.write_table(short, torvane.Table("InverseDynamics", forces.labels, forces.time[rows], forces.data[rows]))
    done = subprocess.run([sys.executable, "-m", "torvane", "cycles", short, "--loads", loads, "-o",
                           os.path.join(folder, "short.png")], capture_output=True, text=True)
    assert done.returncode == 1
    assert "no powers" in done.stderr and "no gait cycle" in done.stderr and "0.618" in done.stderr
    assert not os.path.exists(os.path.join(folder, "short.png"))
