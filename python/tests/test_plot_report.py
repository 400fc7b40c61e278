"""The gait report's figure: angles beside moments and powers, body masses per trial (numbers and
models), the anatomical direction each coordinate's axis in the model gives, and titles that fit;
the axes against the model files' own TransformAxis elements."""

import os
import shutil
import tempfile
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest

import torvane
from torvane import _torvane, gait
from torvane._plot import model_directions

WALK = "subject01_walk"
PIPELINE = os.path.join("v4", "pipeline-gait10dof18musc")


def file_axes(path):
    """The axis of the first rotation TransformAxis that names each coordinate, normalized."""
    axes = {}
    for axis in ElementTree.parse(path).getroot().iter("TransformAxis"):
        if not axis.get("name", "").startswith("rotation"):
            continue
        for name in (axis.findtext("coordinates") or "").split():
            vector = np.array([float(x) for x in axis.findtext("axis").split()])
            axes.setdefault(name, vector / np.linalg.norm(vector))
    return axes


def test_coordinate_axes_are_the_model_files_rotation_axes(data):
    path = os.path.join(data, WALK, "subject01.osim")
    expected = file_axes(path)
    found = {name: (motion, np.array(angular)) for name, motion, _, angular, _ in _torvane.coordinate_axes(path)}
    rotational = [name for name, (motion, _) in found.items() if motion == "rotational"]
    assert len(rotational) == 20 and set(rotational) <= set(expected)
    # The joints of this model stand in their parents unrotated: the axis in the parent's frame
    # is the file's.
    for name in rotational:
        np.testing.assert_allclose(found[name][1], expected[name], atol=1e-12)


def test_the_anatomical_direction_follows_the_coordinates_axis(data):
    directions = model_directions(os.path.join(data, WALK, "subject01.osim"))
    for side in ("r", "l"):
        assert {name[:-2]: word for name, word in directions.items() if name.endswith("_" + side)} == {
            "hip_flexion": "flexion", "hip_adduction": "adduction", "hip_rotation": "internal rotation",
            # This model's knee angle grows as the knee straightens, its ankle angle with dorsiflexion.
            "knee_angle": "extension", "ankle_angle": "dorsiflexion", "subtalar_angle": "inversion",
            "mtp_angle": "extension"}
    assert "lumbar_extension" not in directions and "pelvis_tilt" not in directions
    with pytest.raises(torvane.Error, match="missing.osim"):
        model_directions(os.path.join(data, "missing.osim"))


@pytest.mark.parametrize("coordinate, axis, word", [
    ("knee_angle_r", (0, 0, -1), "flexion"),             # a knee whose angle grows as it bends
    ("hip_adduction_r", (-1, 0, 0), "abduction"),
    ("hip_adduction_l", (1, 0, 0), "abduction"),         # a left hip on the right's axis
    ("hip_rotation_l", (0, 1, 0), "external rotation"),
    ("ankle_angle_l", (0, -1, 0), "adduction"),          # the toes turn medially about -y on the left
    ("ankle_angle_r", (0.1, 0.2, -0.97), "plantarflexion"),
    ("subtalar_angle_r", (0.6, 0.6, 0.5), None),         # too oblique to name
    ("lumbar_extension", (0, 0, 1), None),               # of neither side
    ("shoulder_elv_r", (0, 0, 1), None),                 # no lower-limb joint
])
def test_the_sign_of_the_axis_chooses_the_word(coordinate, axis, word):
    from torvane._plot import _anatomical_word

    assert _anatomical_word(coordinate, axis) == word


def made_up_trial():
    """Right knee moments (2 ∓ cos πp) sin 2πp over the cycles from 0.2 to 1.2 and 2.2 s (mean
    2 sin 2πp), left sin 2πp from 0.7 to 1.7 s, speeds 3 rad/s, and knee angles 0.5 sin 2πp rad."""
    time = np.round(np.arange(0.0, 2.4 + 1e-9, 0.005), 10)
    right = (2 - np.cos(np.pi * (time - 0.2))) * np.sin(2 * np.pi * (time - 0.2))
    left = np.sin(2 * np.pi * (time - 0.7))
    forces = torvane.Table("walk", ["knee_angle_r_moment", "knee_angle_l_moment"], time, np.column_stack([right, left]))
    speeds = torvane.Table("speeds", ["knee_angle_r_Qp", "knee_angle_l_Qp"], time, np.full((len(time), 2), 3.0))
    angles = torvane.Table("angles", ["knee_angle_r", "knee_angle_l"], time,
                           0.5 * np.column_stack([np.sin(2 * np.pi * (time - 0.2)), np.sin(2 * np.pi * (time - 0.7))]))
    return forces, speeds, angles


FEET = {"right": gait.Events(np.array([0.2, 1.2, 2.2]), np.array([0.8, 1.82]), "calcn_r"),
        "left": gait.Events(np.array([0.7, 1.7]), np.array([1.3]), "calcn_l")}


def drawn(figure):
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    canvas = FigureCanvasAgg(figure)
    canvas.draw()
    return canvas.get_renderer()


def panels_of(figure):
    return [ax for ax in figure.axes if ax.get_title(loc="left")]


def mean_line(ax, style):
    (line,) = [line for line in ax.get_lines() if len(line.get_xdata()) == 101 and line.get_linestyle() == style]
    return line.get_ydata()


def test_two_trials_of_different_body_masses_pool_per_kilogram_beside_their_angles():
    forces, speeds, angles = made_up_trial()
    figure = torvane.plot_cycles([forces, forces], FEET, speeds=[speeds, speeds], angles=[angles, angles],
                                 body_mass=[2.0, 4.0], directions={"knee_angle": "extension"})
    angle, moment, power = panels_of(figure)
    assert [ax.get_title(loc="right") for ax in (angle, moment, power)] == [
        "positive: extension", "positive: extension", "positive: generated"]
    assert (angle.get_ylabel(), moment.get_ylabel(), power.get_ylabel()) == ("Angle (°)", "Moment (N·m/kg)",
                                                                              "Power (W/kg)")
    p = np.linspace(0.0, 1.0, 101)
    # Two cycles per trial, scaled by 1/2 and 1/4 kg: the pooled mean is 3/8 of a trial's.
    np.testing.assert_allclose(mean_line(moment, "-"), 0.375 * 2 * np.sin(2 * np.pi * p), atol=1e-6)
    np.testing.assert_allclose(mean_line(moment, "--"), 0.375 * np.sin(2 * np.pi * p), atol=1e-6)
    np.testing.assert_allclose(mean_line(power, "-"), 3 * 0.375 * 2 * np.sin(2 * np.pi * p), atol=1e-6)
    # Angles are no quantity per kg: in degrees, the radians of the table.
    np.testing.assert_allclose(mean_line(angle, "-"), np.degrees(0.5 * np.sin(2 * np.pi * p)), atol=1e-6)
    heading = figure._suptitle.get_text()
    assert "joint angles, net joint moments and powers" in heading
    assert "per kg of each trial's body mass (2, 4 kg)" in heading.replace("\n", " ")

    with pytest.raises(ValueError, match="3 body masses for 2 trials"):
        torvane.plot_cycles([forces, forces], FEET, body_mass=[1.0, 2.0, 3.0])
    with pytest.raises(ValueError, match="a body mass is a number of kg or a model file"):
        torvane.plot_cycles(forces, FEET, body_mass=[{"kg": 70}])
    with pytest.raises(ValueError, match="for every trial or for none"):
        torvane.plot_cycles([forces, forces], FEET, body_mass=[70.0, None])
    with pytest.raises(ValueError, match="one angles table for 2 trials"):
        torvane.plot_cycles([forces, forces], FEET, angles=angles)
    short = torvane.Table("angles", angles.labels, angles.time[:300], angles.data[:300])
    with pytest.raises(ValueError, match="does not hold the cycles"):
        torvane.plot_cycles(forces, FEET, angles=short)
    renamed = torvane.Table("angles", ["hip_r", "hip_l"], angles.time, angles.data)
    with pytest.raises(ValueError, match="no column 'knee_angle_r'"):
        torvane.plot_cycles(forces, FEET, angles=renamed)


@pytest.fixture(scope="module")
def two_labs():
    data = os.environ["TORVANE_DATA"]
    folder = tempfile.mkdtemp(prefix="torvane-python-")
    try:
        walk = os.path.join(data, WALK)
        forces = torvane.inverse_dynamics(os.path.join(walk, "subject01.osim"),
                                          os.path.join(walk, "subject01_walk1_ik.mot"),
                                          os.path.join(walk, "subject01_walk1_grf.xml"),
                                          time_range=(0.5, 2.5), results_dir=folder, name="walk")
        first = (forces, torvane.read_table(os.path.join(folder, "Qp_walk.sto")),
                 os.path.join(walk, "subject01_walk1_ik.mot"), os.path.join(walk, "subject01_walk1_grf.xml"),
                 os.path.join(walk, "subject01.osim"))
        pipeline = os.path.join(folder, "pipeline")
        shutil.copytree(os.path.join(data, PIPELINE), pipeline)
        settings = os.path.join(pipeline, "ID", "walk_Setup_ID.xml")
        kinematics = torvane.kinematics(settings)
        second = (torvane.run(settings)["subject01_walk_ID"], kinematics["speeds"], kinematics["coordinates"],
                  os.path.join(pipeline, "ExperimentalData", "subject01_walk_grf.xml"),
                  os.path.join(pipeline, "subject01.osim"))
        yield first, second, folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def test_a_report_of_two_labs_trials_draws_angles_moments_and_powers_with_titles_that_fit(two_labs):
    first, second, folder = two_labs
    png = os.path.join(folder, "report.png")
    # The second trial's body mass given as another subject's, so that the two differ.
    figure = torvane.plot_cycles([first[0], second[0]], [first[3], second[3]], speeds=[first[1], second[1]],
                                 angles=[first[2], second[2]], body_mass=[first[4], 60.0], model=second[4],
                                 coordinates=["hip_flexion", "knee_angle", "ankle_angle"], output=png)
    panels = panels_of(figure)
    assert [ax.get_title(loc="left") for ax in panels] == [t for t in ("Hip flexion", "Knee", "Ankle") for _ in range(3)]
    assert [ax.get_title(loc="right") for ax in panels[0::3]] == [
        "positive: flexion", "positive: extension", "positive: dorsiflexion"]
    assert [ax.get_ylabel() for ax in panels[:3]] == ["Angle (°)", "Moment (N·m/kg)", "Power (W/kg)"]
    heading = figure._suptitle.get_text().replace("\n", " ")
    assert "per kg of each trial's body mass (72.6, 60 kg)" in heading
    # The knee of both trials flexes to about 60-70 degrees in swing (the motion's own degrees).
    assert -75 < np.min(mean_line(panels[3], "-")) < -55
    # Each pooled moment is the mean of the trials' cycles, each per its own kilogram.
    feet = [gait.events(first[3]), gait.events(second[3])]
    pooled = np.concatenate([gait.cycles(trial[0], foot["right"].strikes)[:, :, trial[0].labels.index(
        "knee_angle_r_moment")] / mass for trial, foot, mass in ((first, feet[0], 72.6), (second, feet[1], 60.0))])
    np.testing.assert_allclose(mean_line(panels[4], "-"), pooled.mean(axis=0), rtol=1e-12)
    # Every text lies within the figure: the title and the panels' titles are not clipped.
    renderer = drawn(figure)
    width, height = figure.bbox.width, figure.bbox.height
    texts = [figure._suptitle] + [ax.title for ax in panels] + [ax._right_title for ax in panels]
    for text in texts:
        box = text.get_window_extent(renderer)
        assert box.x0 >= 0 and box.x1 <= width and box.y1 <= height, text.get_text()
    for ax in panels:
        left, right = ax._left_title.get_window_extent(renderer), ax._right_title.get_window_extent(renderer)
        assert left.x1 < right.x0, ax.get_title(loc="left")
    assert os.path.getsize(png) > 10000


def test_a_single_column_titles_fit_and_the_mass_comes_from_the_model(two_labs):
    first, _, _ = two_labs
    figure = torvane.plot_cycles(first[0], first[3], body_mass=first[4], model=first[4],
                                 coordinates=["knee_angle", "ankle_angle"])
    renderer = drawn(figure)
    box = figure._suptitle.get_window_extent(renderer)
    assert box.x0 >= 0 and box.x1 <= figure.bbox.width
    assert "per kg of 72.6 kg body mass" in figure._suptitle.get_text().replace("\n", " ")
    assert [ax.get_title(loc="right") for ax in panels_of(figure)] == ["positive: extension", "positive: dorsiflexion"]


def test_the_command_line_draws_the_angles_beside_and_names_directions_from_the_model(two_labs, data):
    import struct
    import subprocess
    import sys

    first, _, folder = two_labs
    result = os.path.join(folder, "InverseDynamics_walk.sto")
    png = os.path.join(folder, "command.png")
    done = subprocess.run([sys.executable, "-m", "torvane", "cycles", result, "--loads", first[3], "-o", png,
                           "--per-kg", "72.6", "--coordinates", "knee_angle", "--angles", "--model", first[4]],
                          capture_output=True, text=True)
    assert done.returncode == 0 and done.stderr == "", done.stderr
    with open(png, "rb") as file:
        head = file.read(24)
    assert struct.unpack(">II", head[16:24])[0] == 3 * 450  # angles, moments and powers
    lonely = os.path.join(folder, "lonely")
    os.makedirs(lonely, exist_ok=True)
    shutil.copy(result, lonely)
    done = subprocess.run([sys.executable, "-m", "torvane", "cycles", os.path.join(lonely, "InverseDynamics_walk.sto"),
                           "--loads", first[3], "-o", os.path.join(lonely, "x.png"), "--angles"],
                          capture_output=True, text=True)
    assert done.returncode == 1 and "no positions table (Q_<tag>.sto)" in done.stderr
    assert not os.path.exists(os.path.join(lonely, "x.png"))
