"""Runs from Python: settings files with a tool of their own, inverse dynamics from a model and a
motion against the arm's reference results, errors as torvane.Error, messages on sys.stdout, the
GIL released and one run at a time in the library."""

import os
import shutil
import subprocess
import threading
import warnings
import time

import numpy as np
import pytest

import torvane
from conftest import COMMAND


def worst_difference_at_reference_times(result, reference, tolerance=5.1e-9):
    worst, matched = 0.0, 0
    for r, t in enumerate(reference.time):
        i = int(np.argmin(np.abs(result.time - t)))
        if abs(result.time[i] - t) <= tolerance:
            matched += 1
            worst = max(worst, float(np.max(np.abs(result.data[i] - reference.data[r]))))
    return worst, matched


def test_run_takes_relative_names_from_the_settings_folder_and_returns_every_table(example, scratch, capsys):
    cwd = os.getcwd()
    os.chdir(scratch)  # not the settings file's folder
    try:
        tables = torvane.run(os.path.join("example", "planar_leg_setup.xml"), debug_level=1)
        assert os.getcwd() == scratch
    finally:
        os.chdir(cwd)
    assert sorted(tables) == sorted(
        ["InverseDynamics_planar_leg", "Q_planar_leg", "Qp_planar_leg", "Qpp_planar_leg",
         "planar_leg_Kinematics_q", "planar_leg_Kinematics_u", "planar_leg_Kinematics_dudt"])
    results = os.path.join(scratch, "example", "Results")
    for name, table in tables.items():
        assert table.path == os.path.join(results, name + ".sto")
    # The messages reached sys.stdout (here pytest's capture), not the process's own output.
    out = capsys.readouterr().out
    assert "InverseDynamicAnalysisQar : Loading kinematics from file planar_leg_motion.mot" in out

    # A second run in the same process gives the same numbers: a tool of its own each time.
    again = torvane.run(example)
    np.testing.assert_array_equal(again["InverseDynamics_planar_leg"].data,
                                  tables["InverseDynamics_planar_leg"].data)


@pytest.mark.parametrize("cutoff, reference", [
    (6.0, "FilteredResults"),
    (None, "UnfilteredResults"),
])
def test_inverse_dynamics_of_the_arm_reproduces_its_reference(data, scratch, cutoff, reference):
    arm = os.path.join(data, "arm26")
    results = os.path.join(scratch, "out")
    forces = torvane.inverse_dynamics(os.path.join(arm, "arm26.osim"),
                                      os.path.join(arm, "arm26_InverseKinematics.mot"),
                                      cutoff=cutoff, time_range=(0, 1), results_dir=results, name="arm")
    expected = torvane.read_table(os.path.join(arm, reference, "arm26_InverseDynamics.sto"))
    assert forces.labels == expected.labels == ["r_shoulder_elev_moment", "r_elbow_flex_moment"]
    worst, matched = worst_difference_at_reference_times(forces, expected)
    assert matched == len(expected) == 121
    assert worst <= 1e-4
    print(f"[ figures ] arm, cut-off {cutoff}: worst difference {worst:.2e} N·m over {matched} rows")

    # The settings file of the run repeats it, from the command line too.
    assert sorted(os.listdir(results)) == sorted(
        ["arm_setup.xml", "InverseDynamics_arm.sto", "Q_arm.sto", "Qp_arm.sto", "Qpp_arm.sto"])
    first = open(os.path.join(results, "InverseDynamics_arm.sto"), "rb").read()
    again = os.path.join(scratch, "again")
    shutil.copytree(results, again)
    os.remove(os.path.join(again, "InverseDynamics_arm.sto"))
    if COMMAND:
        done = subprocess.run([COMMAND, os.path.join(again, "arm_setup.xml"), "0"],
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr
        assert open(os.path.join(again, "InverseDynamics_arm.sto"), "rb").read() == first


def test_cutoff_sets_both_the_tools_and_the_analysiss(data, scratch):
    arm = os.path.join(data, "arm26")
    torvane.inverse_dynamics(os.path.join(arm, "arm26.osim"), os.path.join(arm, "arm26_InverseKinematics.mot"),
                             cutoff=4.5, results_dir=scratch, name="arm")
    import xml.etree.ElementTree as ElementTree
    tool = ElementTree.parse(os.path.join(scratch, "arm_setup.xml")).getroot().find("AnalyzeToolQar")
    assert float(tool.findtext("lowpass_cutoff_frequency_for_coordinates")) == 4.5
    assert float(tool.findtext(".//InverseDynamicAnalysisQar/lowpass_cutoff_frequency_for_kinematics")) == 4.5


def test_names_and_paths_with_markup_characters_reach_the_run_as_given(example, scratch):
    import xml.etree.ElementTree as ElementTree
    folder = os.path.join(scratch, "R&D <leg's> \"copy\"")
    shutil.copytree(os.path.dirname(example), folder)
    model, motion = os.path.join(folder, "planar_leg.osim"), os.path.join(folder, "planar_leg_motion.mot")
    name = "leg & \"knee\" <1> 'a'"
    forces = torvane.inverse_dynamics(model, motion, results_dir=os.path.join(folder, "Results"), name=name)
    assert forces.path == os.path.join(folder, "Results", f"InverseDynamics_{name}.sto")
    tool = ElementTree.parse(os.path.join(folder, "Results", f"{name}_setup.xml")).getroot().find("AnalyzeToolQar")
    assert tool.get("name") == name
    assert [tool.findtext(tag).strip() for tag in ("model_file", "coordinates_file", ".//output_gen_force_file")] == [
        model, motion, name]


def test_a_bad_model_path_raises_an_error_naming_it(data, scratch):
    motion = os.path.join(data, "arm26", "arm26_InverseKinematics.mot")
    missing = os.path.join(scratch, "no_such_model.osim")
    with pytest.raises(torvane.Error, match="no_such_model.osim"):
        torvane.inverse_dynamics(missing, motion, results_dir=scratch, name="arm")
    with pytest.raises(torvane.Error, match="missing_setup.xml"):
        torvane.run(os.path.join(scratch, "missing_setup.xml"))


def test_a_failed_run_leaves_the_settings_file_of_the_earlier_run_beside_its_tables(data, scratch):
    arm = os.path.join(data, "arm26")
    motion = os.path.join(arm, "arm26_InverseKinematics.mot")
    torvane.inverse_dynamics(os.path.join(arm, "arm26.osim"), motion, results_dir=scratch, name="arm")
    before = {name: open(os.path.join(scratch, name), "rb").read() for name in os.listdir(scratch)}
    assert "arm_setup.xml" in before
    with pytest.raises(torvane.Error, match="no_such_model.osim"):
        torvane.inverse_dynamics(os.path.join(scratch, "no_such_model.osim"), motion, results_dir=scratch, name="arm")
    assert {name: open(os.path.join(scratch, name), "rb").read() for name in os.listdir(scratch)} == before
    # A first run that fails leaves no settings file that would name its mistake.
    with pytest.raises(torvane.Error):
        torvane.inverse_dynamics(os.path.join(scratch, "no_such_model.osim"), motion, results_dir=scratch, name="new")
    assert sorted(os.listdir(scratch)) == sorted(before)


@pytest.mark.parametrize("cut", ["half", "tag", "declaration", "attribute value"])
def test_a_malformed_model_file_raises_and_the_interpreter_goes_on(data, scratch, cut):
    arm = os.path.join(data, "arm26")
    text = open(os.path.join(arm, "arm26.osim"), encoding="utf-8").read()
    broken = os.path.join(scratch, "broken.osim")
    with open(broken, "w", encoding="utf-8") as file:
        if cut == "half":
            file.write(text[: len(text) // 2])
        elif cut == "tag":
            file.write(text.replace("</BodySet>", "</BodySetx>", 1))
        elif cut == "declaration":  # once an assertion in the XML reader that ended the process
            file.write("<?xml ")
        else:
            file.write('<OpenSimDocument Version="30000"><Model name="x')
    motion = os.path.join(arm, "arm26_InverseKinematics.mot")
    with pytest.raises(torvane.Error):
        torvane.inverse_dynamics(broken, motion, results_dir=os.path.join(scratch, "bad"), name="arm")
    # The folder the failed run made goes with it.
    assert not os.path.exists(os.path.join(scratch, "bad"))
    forces = torvane.inverse_dynamics(os.path.join(arm, "arm26.osim"), motion,
                                      results_dir=os.path.join(scratch, "good"), name="arm")
    assert forces.data.shape == (121, 2)


def count_for(seconds):
    """Iterations of a plain Python loop in the given time: how much this thread gets to run."""
    count, end = 0, time.perf_counter() + seconds
    while time.perf_counter() < end:
        count += 1
    return count


def test_the_gil_is_released_while_a_run_computes_and_runs_take_turns(data, scratch):
    from torvane import _run, _torvane
    trial = os.path.join(data, "subject01_walk")
    settings = [_run.write_settings(os.path.join(trial, "subject01.osim"), os.path.join(trial, "subject01_walk1_ik.mot"),
                                    os.path.join(trial, "subject01_walk1_grf.xml"), time_range=(0.5, 1.6),
                                    results_dir=os.path.join(scratch, f"trial{i}"), name="walk")[0]
                for i in range(6)]
    # Runs change the working directory and the debug level: without the module lock, runs in
    # several threads would trip over each other.
    files, errors = {}, []

    def work(path, level):
        try:
            files[path] = _torvane.run_settings(path, level)[1]
        except Exception as error:  # reported below
            errors.append(error)

    idle = count_for(0.2) / 0.2
    threads = [threading.Thread(target=work, args=(path, i % 2)) for i, path in enumerate(settings)]
    started = time.perf_counter()
    for thread in threads:
        thread.start()
    # This thread keeps running Python while the others compute (in the library, with the GIL
    # released): about as fast as when idle, where a held GIL would leave it almost nothing.
    count = 0
    while any(thread.is_alive() for thread in threads):
        count += count_for(0.005)
    busy = count / (time.perf_counter() - started)
    for thread in threads:
        thread.join()
    assert not errors
    assert busy > 0.3 * idle, (busy, idle)
    reference = open(os.path.join(os.path.dirname(settings[0]), "InverseDynamics_walk.sto"), "rb").read()
    for path in settings:
        assert sorted(os.path.basename(f) for f in files[path]) == [
            "InverseDynamics_walk.sto", "Q_walk.sto", "Qp_walk.sto", "Qpp_walk.sto"]
        assert open(os.path.join(os.path.dirname(path), "InverseDynamics_walk.sto"), "rb").read() == reference


def copy_writable(source, target):
    """A copy of the data folder that runs may write into (the data folder stays as it is)."""
    shutil.copytree(source, target, copy_function=shutil.copyfile)
    for folder, _, _ in os.walk(target):
        os.chmod(folder, 0o755)
    return target


def test_a_labs_inverse_dynamics_settings_file_runs_as_it_is_and_returns_its_one_table(data, scratch):
    lab = copy_writable(os.path.join(data, "v4", "pipeline-gait10dof18musc"), os.path.join(scratch, "lab"))
    shutil.rmtree(os.path.join(lab, "ID", "Results"))
    tables = torvane.run(os.path.join(lab, "ID", "walk_Setup_ID.xml"))
    assert list(tables) == ["subject01_walk_ID"]
    moments = tables["subject01_walk_ID"]
    reference = torvane.read_table(os.path.join(data, "v4", "pipeline-gait10dof18musc", "ID", "Results",
                                                "subject01_walk_ID.sto"))
    assert moments.labels == reference.labels
    np.testing.assert_array_equal(moments.time, reference.time)
    peaks = np.max(np.abs(reference.data), axis=0)
    assert np.max(np.abs(moments.data - reference.data) / peaks) <= 1e-5


def test_warnings_of_a_run_reach_python_and_a_strict_run_fails_writing_nothing(data, scratch):
    arm = copy_writable(os.path.join(data, "arm26"), os.path.join(scratch, "arm"))
    settings = os.path.join(arm, "arm26_Setup_InverseDynamics.xml")
    with open(settings, encoding="utf-8") as file:
        text = file.read()
    past = os.path.join(arm, "past_the_end.xml")
    with open(past, "w", encoding="utf-8") as file:
        file.write(text.replace("<time_range>0 1</time_range>", "<time_range>0 1.5</time_range>"))
    result = os.path.join(arm, "Results", "arm26_InverseDynamics.sto")

    with pytest.warns(torvane.TorvaneWarning, match="the run ends at 1.5, after the last time 1") as caught:
        torvane.run(past)
    assert all(str(w.message).startswith("WARNING: ") for w in caught)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        torvane.run(settings)  # no warning: nothing raised
        with pytest.raises(torvane.TorvaneWarning):
            torvane.run(past)

    before = open(result, "rb").read()
    with pytest.raises(torvane.Error, match="Strict run: ERROR- the run stops at its first warning") as failure:
        torvane.run(past, strict=True)
    assert len(failure.value.warnings) == 1 and "the run ends at 1.5" in failure.value.warnings[0]
    assert open(result, "rb").read() == before

    # inverse_dynamics takes strict too, and a folder it made for a failed run goes with it.
    out = os.path.join(scratch, "made", "here")
    with pytest.raises(torvane.Error, match="Strict run"):
        torvane.inverse_dynamics(os.path.join(arm, "arm26.osim"), os.path.join(arm, "arm26_InverseKinematics.mot"),
                                 time_range=(0, 1.5), results_dir=out, name="arm", strict=True)
    assert not os.path.exists(os.path.join(scratch, "made"))


def test_a_ten_minute_trial_at_100_hz_gives_every_one_of_its_60001_rows(example):
    from conftest import write_long_motion
    folder = os.path.dirname(example)
    write_long_motion(os.path.join(folder, "long.mot"), 600)
    with open(example, encoding="utf-8") as file:
        text = file.read()
    text = (text.replace("planar_leg_motion.mot", "long.mot").replace("<initial_time> 0.2 </initial_time>",
                                                                      "<initial_time> 0 </initial_time>")
            .replace("<final_time> 2.2 </final_time>", "<final_time> 600 </final_time>"))
    with open(example, "w", encoding="utf-8") as file:
        file.write(text)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no step changed with a warning
        moments = torvane.run(example)["InverseDynamics_planar_leg"]
    assert len(moments) == 60001
    steps = np.diff(moments.time)
    assert np.all(np.abs(steps - 0.01) < 1e-9)


def tree(folder):
    """Every file under a folder with its bytes."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(root, name), "rb") as file:
                files[os.path.join(root, name)] = file.read()
    return files


def test_results_that_would_replace_an_input_are_refused_before_the_run(data, scratch):
    lab = copy_writable(os.path.join(data, "v4", "pipeline-gait10dof18musc"), os.path.join(scratch, "lab"))
    settings = os.path.join(lab, "ID", "walk_Setup_ID.xml")
    with open(settings, encoding="utf-8") as file:
        text = file.read()
    for output, says in [("../../IK/subject01_walk_IK.mot", "which has a folder part"),
                         ("../walk_Setup_ID.xml", "which has a folder part")]:
        with open(settings, "w", encoding="utf-8") as file:
            file.write(text.replace("subject01_walk_ID.sto", output))
        before = tree(scratch)
        with pytest.raises(torvane.Error, match="<output_gen_force_file> holds") as error:
            torvane.run(settings)
        assert says in str(error.value) and settings in str(error.value)
        assert tree(scratch) == before
    # inverse_dynamics writes its own settings file first: never over the motion.
    motion = os.path.join(lab, "IK", "subject01_walk_IK.mot")
    os.symlink(motion, os.path.join(lab, "IK", "x_setup.xml"))
    before = tree(scratch)
    with pytest.raises(ValueError, match="would replace coordinates"):
        torvane.inverse_dynamics(os.path.join(lab, "subject01.osim"), motion, results_dir=os.path.join(lab, "IK"),
                                 name="x")
    assert tree(scratch) == before


@pytest.mark.parametrize("arguments, says", [
    ({"time_range": (1,)}, r"time_range must be a pair of numbers \(first, last\) in s, not \(1,\)"),
    ({"time_range": "0 1"}, r"time_range must be a pair of numbers \(first, last\) in s, not '0 1'"),
    ({"time_range": (0, "a")}, r"not \(0, 'a'\)"),
    ({"external_loads": ""}, "external_loads is an empty name: give None for a run without external loads"),
    ({"coordinates": "walk\0.mot"}, r"coordinates 'walk\\x00.mot': embedded null byte"),
])
def test_arguments_that_are_no_run_are_value_errors_naming_the_argument(example, scratch, arguments, says):
    folder = os.path.dirname(example)
    given = {"model": os.path.join(folder, "planar_leg.osim"),
             "coordinates": os.path.join(folder, "planar_leg_motion.mot"),
             "results_dir": os.path.join(scratch, "out")}
    given.update(arguments)
    with pytest.raises(ValueError, match=says):
        torvane.inverse_dynamics(**given)
    assert not os.path.exists(os.path.join(scratch, "out"))


def test_a_settings_file_name_with_a_nul_is_a_value_error_as_open_gives(example):
    with pytest.raises(ValueError, match="embedded null byte"):
        open(example + "\0.xml")
    with pytest.raises(ValueError, match="embedded null byte"):
        torvane.run(example + "\0.xml")


def test_inverse_dynamics_speaks_of_its_own_arguments(data, scratch):
    arm = os.path.join(data, "arm26")
    model, motion = os.path.join(arm, "arm26.osim"), os.path.join(arm, "arm26_InverseKinematics.mot")
    with pytest.warns(torvane.TorvaneWarning) as caught:
        torvane.inverse_dynamics(model, motion, cutoff=6, time_range=(0, 1.5), results_dir=scratch, name="arm")
    said = [str(w.message) for w in caught]
    assert said and all("time_range (an argument of torvane.inverse_dynamics)" in line for line in said), said
    for line in said:
        # Not the names of the settings file it wrote for the run, which its user never saw.
        assert "initial_time" not in line and "final_time" not in line and "arm_setup.xml" not in line, line
    with pytest.raises(torvane.Error) as error:
        torvane.inverse_dynamics(model, motion, time_range=(500, 1000), results_dir=scratch, name="ms")
    assert "time_range, an argument of torvane.inverse_dynamics" in str(error.value)
    assert "ms_setup.xml" not in str(error.value) and "initial_time" not in str(error.value)
    with pytest.raises(ValueError, match=r"cutoff=nan Hz"):
        torvane.inverse_dynamics(model, motion, cutoff=float("nan"), results_dir=scratch, name="nan")


def test_an_error_keeps_its_words_and_names_its_file_beside_them(example, scratch):
    folder = os.path.dirname(example)
    with open(os.path.join(folder, "kinematics.sto"), "w") as file:
        file.write("k\nnRows=3\nnColumns=4\ninDegrees=yes\nendheader\ntime\thip_flexion\tknee_angle\thip_flexion_u\n"
                   "0 1 2 3\n1 1 2 3\n3 1 2 3\n")
    with open(example, encoding="utf-8") as file:
        text = file.read()
    with open(example, "w", encoding="utf-8") as file:
        file.write(text.replace("<input_kinematics_file> planar_leg_motion.mot </input_kinematics_file>",
                                "<input_kinematics_file> kinematics.sto </input_kinematics_file>"))
    with pytest.raises(torvane.Error) as error:
        torvane.run(example)
    message = ("InverseDynamicAnalysisQar: Some, but not all velocities were found in storage. Coordinate file "
               "should contain all or none")
    assert str(error.value) == message + '\nfile "kinematics.sto"'
    assert error.value.file == "kinematics.sto"
