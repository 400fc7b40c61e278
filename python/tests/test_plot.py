"""Figures of the moments: the walking trial of the shared data, drawn as a gait figure, and the
positive direction every panel names."""

import os
import struct
import subprocess
import sys

import numpy as np
import pytest

import torvane


@pytest.fixture(scope="module")
def walk():
    data = os.environ.get("TORVANE_SHARED_DATA", "")
    trial = os.path.join(data, "subject01_walk")
    if not os.path.isdir(trial):
        pytest.skip(f"walking trial not found in {data!r}")
    import shutil
    import tempfile
    folder = tempfile.mkdtemp(prefix="torvane-python-")
    try:
        forces = torvane.inverse_dynamics(os.path.join(trial, "subject01.osim"),
                                          os.path.join(trial, "subject01_walk1_ik.mot"),
                                          os.path.join(trial, "subject01_walk1_grf.xml"),
                                          time_range=(0.5, 1.6), results_dir=folder, name="walk")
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

