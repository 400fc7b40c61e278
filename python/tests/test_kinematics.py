"""torvane.kinematics against the analyze tool's own Q, Qp and Qpp tables of the same settings
(a lab's planar pipeline and the embedded example), the powers of a lab's run from its settings
alone, and torvane.model_mass against the masses written in the model files."""

import os
import shutil
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest

import torvane
from conftest import parse_storage_text
from torvane import gait

PIPELINE = os.path.join("v4", "pipeline-gait10dof18musc")

# The lab's settings (ID/walk_Setup_ID.xml) as an analyze tool's: the same model, motion, time
# range and loads, and the lab's cut-off for both filters.
ANALYZE_TOOL = """<?xml version="1.0" encoding="UTF-8" ?>
<OpenSimDocument Version="20302">
  <AnalyzeToolQar name="walk">
    <model_file> subject01.osim </model_file>
    <results_directory> AnalyzeResults </results_directory>
    <initial_time> 0 </initial_time>
    <final_time> 2.5 </final_time>
    <external_loads_file> ExperimentalData/subject01_walk_grf.xml </external_loads_file>
    <coordinates_file> IK/subject01_walk_IK.mot </coordinates_file>
    <lowpass_cutoff_frequency_for_coordinates> 6 </lowpass_cutoff_frequency_for_coordinates>
    <AnalysisSet name="Analyses">
      <objects>
        <InverseDynamicAnalysisQar name="InverseDynamics">
          <input_kinematics_file> IK/subject01_walk_IK.mot </input_kinematics_file>
          <in_degrees> true </in_degrees>
          <lowpass_cutoff_frequency_for_kinematics> 6 </lowpass_cutoff_frequency_for_kinematics>
          <output_gen_force_file> walk </output_gen_force_file>
        </InverseDynamicAnalysisQar>
      </objects>
    </AnalysisSet>
  </AnalyzeToolQar>
</OpenSimDocument>
"""

KINDS = (("coordinates", "Q"), ("speeds", "Qp"), ("accelerations", "Qpp"))


def folder_listing(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, _, names in os.walk(folder) for name in names)


@pytest.fixture
def pipeline(data, scratch):
    target = os.path.join(scratch, "pipeline")
    shutil.copytree(os.path.join(data, PIPELINE), target)
    return target


def assert_tables_of_the_files(kinematics, folder, tag):
    for key, prefix in KINDS:
        labels, rows = parse_storage_text(os.path.join(folder, f"{prefix}_{tag}.sto"))
        rows = np.array(rows)
        table = kinematics[key]
        assert ["time"] + table.labels == labels
        assert not table.in_degrees
        np.testing.assert_array_equal(table.time, rows[:, 0])
        np.testing.assert_allclose(table.data, rows[:, 1:], rtol=0, atol=1e-9)


def test_a_labs_settings_give_the_analyze_tools_kinematics_and_the_powers_of_the_labs_run(pipeline):
    settings = os.path.join(pipeline, "ID", "walk_Setup_ID.xml")
    before = folder_listing(pipeline)
    kinematics = torvane.kinematics(settings)
    # Nothing of the repeated run lands beside the lab's files.
    assert folder_listing(pipeline) == before
    assert set(kinematics) == {"coordinates", "speeds", "accelerations"}

    with open(os.path.join(pipeline, "analyze.xml"), "w", encoding="utf-8") as file:
        file.write(ANALYZE_TOOL)
    tables = torvane.run(os.path.join(pipeline, "analyze.xml"))
    for key, prefix in KINDS:
        written = tables[f"{prefix}_walk"]
        assert written.labels == kinematics[key].labels
        assert np.array_equal(written.time, kinematics[key].time)
        assert np.array_equal(written.data, kinematics[key].data)
    assert_tables_of_the_files(kinematics, os.path.join(pipeline, "AnalyzeResults"), "walk")

    forces = torvane.run(settings)["subject01_walk_ID"]
    powers = gait.powers(forces, kinematics["speeds"])
    speeds = kinematics["speeds"]
    knee = powers["knee_angle_r_power"]
    np.testing.assert_array_equal(knee, forces["knee_angle_r_moment"] * speeds["knee_angle_r_Qp"])
    assert len(powers) == len(forces) == 151
    # The knee of a walking adult absorbs as well as generates power over a trial.
    assert knee.min() < -10 and knee.max() > 10


def test_an_analyze_tools_settings_give_its_own_tables_and_nothing_else_is_written(example):
    folder = os.path.dirname(example)
    kinematics = torvane.kinematics(example)
    assert not os.path.exists(os.path.join(folder, "Results"))
    torvane.run(example)
    assert_tables_of_the_files(kinematics, os.path.join(folder, "Results"), "planar_leg")
    # The motion is closed-form in degrees: hip_flexion = 30 sin(2 pi 0.8 t), filtered at 6 Hz.
    w = 2 * np.pi * 0.8
    t = kinematics["speeds"].time
    np.testing.assert_allclose(kinematics["speeds"]["hip_flexion_Qp"], np.radians(30 * w * np.cos(w * t)),
                               rtol=0, atol=0.02)


def test_settings_that_cannot_give_kinematics_raise_the_librarys_error(example, scratch):
    with pytest.raises(torvane.Error, match="does not exist"):
        torvane.kinematics(os.path.join(scratch, "no_such_setup.xml"))
    with open(example, encoding="utf-8") as file:
        text = file.read()
    off = os.path.join(os.path.dirname(example), "off.xml")
    with open(off, "w", encoding="utf-8") as file:
        file.write(text.replace("<on> true </on>", "<on> false </on>"))
    with pytest.raises(torvane.Error, match=r"off\.xml.*no inverse dynamics analysis"):
        torvane.kinematics(off)
    late = os.path.join(os.path.dirname(example), "late.xml")
    with open(late, "w", encoding="utf-8") as file:
        file.write(text.replace("<final_time> 2.2 </final_time>", "<final_time> 2.9 </final_time>"))
    with pytest.warns(torvane.TorvaneWarning, match="final_time"):
        torvane.kinematics(late)
    with pytest.raises(torvane.Error) as raised:
        torvane.kinematics(late, strict=True)
    assert raised.value.warnings and "final_time" in raised.value.warnings[0]


def masses_in_file(path):
    root = ElementTree.parse(path).getroot()
    return sum(float(body.findtext("mass")) for body in root.iter("Body") if body.findtext("mass"))


@pytest.mark.parametrize("model", [os.path.join(PIPELINE, "subject01.osim"),
                                   os.path.join("subject01_walk", "subject01.osim"),
                                   os.path.join("models", "double_pendulum.osim")])
def test_model_mass_is_the_sum_of_the_files_body_masses(data, model):
    path = os.path.join(data, model)
    assert torvane.model_mass(path) == pytest.approx(masses_in_file(path), rel=1e-12)


def test_model_mass_of_a_missing_model_names_it(scratch):
    missing = os.path.join(scratch, "missing.osim")
    with pytest.raises(torvane.Error, match="missing.osim"):
        torvane.model_mass(missing)
