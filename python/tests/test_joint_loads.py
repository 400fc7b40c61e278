"""Joint loads from Python: a lab's settings through torvane.run, the walking trial through
torvane.inverse_dynamics, re-expressed in the bodies' frames and per body weight, and drawn over
the gait cycle; each checked against something the code path does not compute."""

import os
import shutil
import tempfile
import warnings

import numpy as np
import pytest

import torvane

COMPONENTS = ("fx", "fy", "fz", "mx", "my", "mz")


@pytest.fixture(scope="module")
def walk():
    """The walking trial from 0.5 to 2.5 s with every joint's loads, strict."""
    trial = os.path.join(os.environ["TORVANE_DATA"], "subject01_walk")
    folder = tempfile.mkdtemp(prefix="torvane-python-")
    try:
        forces, loads = torvane.inverse_dynamics(
            os.path.join(trial, "subject01.osim"), os.path.join(trial, "subject01_walk1_ik.mot"),
            os.path.join(trial, "subject01_walk1_grf.xml"), time_range=(0.5, 2.5), results_dir=folder,
            name="walk", strict=True, joint_loads="All")
        yield trial, folder, forces, loads
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def test_a_labs_settings_run_returns_its_joint_loads_table(scratch, data):
    lab = os.path.join(scratch, "lab")
    shutil.copytree(os.path.join(data, "v4", "pipeline-gait10dof18musc"), lab)
    shutil.rmtree(os.path.join(lab, "ID", "Results"))
    settings = os.path.join(lab, "ID", "walk_Setup_ID.xml")
    with open(settings, encoding="utf-8") as file:
        text = file.read()
    with open(settings, "w", encoding="utf-8") as file:
        file.write(text.replace("<joints_to_report_body_forces />",
                                "<joints_to_report_body_forces>All</joints_to_report_body_forces>"))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        tables = torvane.run(settings, strict=True)
    assert sorted(tables) == ["subject01_walk_ID", "subject01_walk_ID_joint_loads"]
    forces, loads = tables["subject01_walk_ID"], tables["subject01_walk_ID_joint_loads"]
    assert loads.name == "Joint Loads" and len(loads.labels) == 12 * 6
    np.testing.assert_array_equal(loads.time, forces.time)
    # About the pins of this planar model (axes along ground's z) the moment is the joint's own.
    for joint, moment in (("hip_r_on_femur_r", "hip_flexion_r_moment"), ("back_on_torso", "lumbar_extension_moment")):
        peak = np.max(np.abs(forces[moment]))
        assert np.max(np.abs(loads[joint + "_in_ground_mz"] - forces[moment])) <= 1e-6 * peak


def test_the_walks_loads_in_the_bodies_frames_and_per_body_weight(walk):
    trial, folder, forces, loads = walk
    model = os.path.join(trial, "subject01.osim")
    positions = os.path.join(folder, "Q_walk.sto")
    np.testing.assert_array_equal(loads.time, forces.time)
    assert loads.path == os.path.join(folder, "walk_JointLoads.sto")
    joints = sorted({label.rsplit("_in_ground_", 1)[0] for label in loads.labels})
    assert len(loads.labels) == 6 * len(joints) and "knee_r_on_tibia_r" in joints

    child = torvane.joint_loads_in(loads, "child", model=model, kinematics=positions)
    parent = torvane.joint_loads_in(loads.path, "Parent", model=model, kinematics=torvane.read_table(positions))
    assert "knee_r_on_tibia_r_in_tibia_r_fy" in child and "knee_r_on_tibia_r_in_femur_r_fy" in parent
    for joint in joints:
        child_body = joint.split("_on_", 1)[1]
        for part in ("f", "m"):
            ground = np.column_stack([loads[f"{joint}_in_ground_{part}{a}"] for a in "xyz"])
            turned = np.column_stack([child[f"{joint}_in_{child_body}_{part}{a}"] for a in "xyz"])
            # A rotation keeps every vector's length, and turns it unless the body is aligned.
            np.testing.assert_allclose(np.linalg.norm(turned, axis=1), np.linalg.norm(ground, axis=1),
                                       rtol=1e-9, atol=1e-9)
    # The pelvis's parent is ground: its loads in the parent's frame are those in ground.
    for c in COMPONENTS:
        np.testing.assert_array_equal(parent[f"ground_pelvis_on_pelvis_in_ground_{c}"],
                                      loads[f"ground_pelvis_on_pelvis_in_ground_{c}"])
    assert np.max(np.abs(child["knee_r_on_tibia_r_in_tibia_r_fy"] - loads["knee_r_on_tibia_r_in_ground_fy"])) > 1.0

    per_weight = torvane.joint_loads_in(child, "ground", body_mass=72.6)
    np.testing.assert_allclose(per_weight.data, child.data / (72.6 * 9.80665), rtol=1e-15)
    assert per_weight.labels == child.labels and "BW" in per_weight.description
    # Over stance the tibia carries about its body weight's worth along its axis, downwards.
    assert -2.0 < np.min(per_weight["knee_r_on_tibia_r_in_tibia_r_fy"]) < -0.8

    with pytest.raises(ValueError, match="need the model and the kinematics"):
        torvane.joint_loads_in(loads, "child")
    with pytest.raises(ValueError, match="ground, child or parent"):
        torvane.joint_loads_in(loads, "world")
    with pytest.raises(ValueError, match="give no body weight"):
        torvane.joint_loads_in(loads, "ground", body_mass=0)
    angles = torvane.read_table(positions)
    angles.labels[angles.labels.index("knee_angle_r")] = "knee"
    with pytest.raises(torvane.Error, match="no column for coordinate \"knee_angle_r\""):
        torvane.joint_loads_in(loads, "child", model=model, kinematics=angles)
    with pytest.raises(ValueError, match="names no joint"):
        torvane.inverse_dynamics(model, os.path.join(trial, "subject01_walk1_ik.mot"), joint_loads=[],
                                 results_dir=os.path.join(folder, "none"))


def test_joint_loads_are_drawn_over_the_gait_cycle_per_body_weight(walk):
    trial, folder, forces, loads = walk
    feet = os.path.join(trial, "subject01_walk1_grf.xml")
    figure = torvane.plot_cycles(forces, feet, body_mass=72.6, coordinates=["knee_angle"], joint_loads=loads,
                                 load_components="fy")
    panels = [ax for ax in figure.axes if ax.get_title(loc="left")]
    assert [ax.get_title(loc="left") for ax in panels] == [
        "Knee", "Hip load fy", "Knee load fy", "Ankle load fy", "Subtalar load fy", "MTP load fy"]
    knee = panels[2]
    assert knee.get_ylabel() == "Force (BW)" and knee.get_title(loc="right") == "in ground"
    # The right knee's mean over its one cycle is the table's column over that cycle, per weight.
    strikes = torvane.gait.events(feet)["right"].strikes
    (cycle,) = torvane.gait.cycles(loads, strikes)[:, :, loads.labels.index("knee_r_on_tibia_r_in_ground_fy")]
    right = next(line for line in knee.get_lines() if line.get_linestyle() == "-" and len(line.get_xdata()) == 101)
    np.testing.assert_allclose(right.get_ydata(), cycle / (72.6 * 9.80665), rtol=1e-12)
    assert "joint loads" in figure._suptitle.get_text()
    with pytest.raises(ValueError, match="load components"):
        torvane.plot_cycles(forces, feet, joint_loads=loads, load_components=["fw"])
    with pytest.raises(ValueError, match="hold no loads of a right or left joint"):
        torvane.plot_cycles(forces, feet, joint_loads=torvane.Table("T", ["x"], loads.time, loads.data[:, :1]))
