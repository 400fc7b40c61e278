"""Tables as numpy arrays: reading every table the example writes and every storage file of the
data folder, against an independent reading of the text; writing and the round trip."""

import glob
import os

import numpy as np
import pytest

import torvane
from conftest import parse_storage_text


def check_against_text(table, path):
    labels, rows = parse_storage_text(path)
    assert [table.time_label] + table.labels == labels
    expected = np.array(rows, dtype=float).reshape(len(rows), len(labels))
    np.testing.assert_array_equal(table.time, expected[:, 0])
    np.testing.assert_array_equal(table.data, expected[:, 1:])
    for j, label in enumerate(table.labels):
        if table.labels.index(label) == j and table.labels.count(label) == 1:
            np.testing.assert_array_equal(table[label], expected[:, j + 1])


def test_every_result_table_of_the_example_reads_as_written(example):
    tables = torvane.run(example)
    results = os.path.join(os.path.dirname(example), "Results")
    files = sorted(glob.glob(os.path.join(results, "*.sto")))
    assert len(files) == 7
    for path in files:
        table = torvane.read_table(path)
        check_against_text(table, path)
        assert not table.in_degrees or "Kinematics" in path
        assert table.path == path
    forces = torvane.read_table(os.path.join(results, "InverseDynamics_planar_leg.sto"))
    assert forces.name == "InverseDynamics"
    assert forces.labels == ["hip_flexion_moment", "knee_angle_moment"]
    assert len(forces) == len(forces.time) == forces.data.shape[0]
    np.testing.assert_array_equal(tables["InverseDynamics_planar_leg"].data, forces.data)


def test_every_storage_file_of_the_shared_data(data):
    files = sorted(glob.glob(os.path.join(data, "**", "*.sto"), recursive=True) +
                   glob.glob(os.path.join(data, "**", "*.mot"), recursive=True))
    assert len(files) >= 12
    for path in files:
        table = torvane.read_table(path)
        check_against_text(table, path)
    walk = torvane.read_table(os.path.join(data, "subject01_walk", "subject01_walk1_ik.mot"))
    assert walk.in_degrees  # said only by "Angles are in degrees."
    assert walk.data.shape == (211, 23)
    assert walk.time[0] == 0.5 and walk["time"][-1] == 4.0


def test_round_trip_is_exact_at_the_precision_written(scratch, data):
    # A file written with 8 decimals, read and written again: the same numbers, the same bytes
    # from the second writing on.
    reference = os.path.join(data, "arm26", "FilteredResults", "arm26_InverseDynamics.sto")
    table = torvane.read_table(reference)
    first = os.path.join(scratch, "first.sto")
    torvane.write_table(first, table)
    again = torvane.read_table(first)
    np.testing.assert_array_equal(again.time, table.time)
    np.testing.assert_array_equal(again.data, table.data)
    assert (again.name, again.labels, again.in_degrees) == (table.name, table.labels, table.in_degrees)

    # Arbitrary numbers: within half a unit of the last decimal written, then fixed.
    rng = np.random.default_rng(7)
    values = torvane.Table("Random", ["a", "b_moment", "c"], np.linspace(0, 1, 41),
                           rng.normal(scale=50, size=(41, 3)), in_degrees=True,
                           description="Numbers drawn for the test.\n")
    for precision in (3, 8, 15):
        path = os.path.join(scratch, f"random{precision}.sto")
        torvane.write_table(path, values, precision=precision)
        read = torvane.read_table(path)
        assert read.in_degrees and read.labels == values.labels and read.name == "Random"
        assert "Numbers drawn for the test." in read.description
        assert np.max(np.abs(read.data - values.data)) <= 0.5 * 10.0 ** -precision * (1 + 1e-6) + 1e-13
        second = os.path.join(scratch, f"second{precision}.sto")
        torvane.write_table(second, read, precision=precision)
        with open(path, "rb") as a, open(second, "rb") as b:
            assert a.read() == b.read()
        check_against_text(read, path)


def test_access_by_column_name():
    table = torvane.Table("T", ["x", "y"], [0.0, 0.5], [[1.0, 2.0], [3.0, 4.0]])
    np.testing.assert_array_equal(table["y"], [2.0, 4.0])
    np.testing.assert_array_equal(table["time"], [0.0, 0.5])
    assert "x" in table and "time" in table and "z" not in table
    with pytest.raises(KeyError, match="'z'"):
        table["z"]
    with pytest.raises(ValueError, match="does not fit"):
        torvane.Table("T", ["x"], [0.0, 1.0], [[1.0, 2.0]])


@pytest.mark.parametrize("content, says", [
    (None, "does not exist|cannot|could not"),
    ("Table\nnRows=1\nnColumns=2\ntime\ta\n0 1\n", "endheader"),
    ("Table\nnRows=1\nnColumns=2\nendheader\ntime\ta\n0 nonsense\n", "nonsense|not a number|cannot"),
    ("", "empty"),
])
def test_bad_files_raise_an_error_naming_the_file(scratch, content, says):
    path = os.path.join(scratch, "bad.sto")
    if content is not None:
        with open(path, "w") as file:
            file.write(content)
    with pytest.raises(torvane.Error, match=says) as error:
        torvane.read_table(path)
    assert "bad.sto" in str(error.value)


def test_a_table_that_cannot_be_written_raises_and_leaves_the_folder_as_it_was(scratch):
    table = torvane.Table("T", ["x"], [0.0], [[1.0]])
    target = os.path.join(scratch, "missing", "t.sto")
    with pytest.raises(torvane.Error, match="t.sto"):
        torvane.write_table(target, table)
    with pytest.raises(torvane.Error, match="precision"):
        torvane.write_table(os.path.join(scratch, "t.sto"), table, precision=0)
    assert os.listdir(scratch) == []


def test_a_table_as_a_dataframe_is_indexed_by_time_and_owns_its_values():
    table = torvane.Table("T", ["knee_angle_r_moment", "knee_angle_r_moment", "hip_flexion_r_moment"],
                          [0.0, 0.01, 0.02], [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 9.0]],
                          time_label="Time")
    frame = table.to_pandas()
    assert list(frame.columns) == table.labels and frame.index.name == "Time"
    np.testing.assert_array_equal(frame.index.to_numpy(), table.time)
    np.testing.assert_array_equal(frame.to_numpy(), table.data)
    frame.iloc[0, 0] = -1.0
    assert table.data[0, 0] == 1.0


@pytest.mark.parametrize("labels, says", [
    (["hip flexion", "knee"], "column label 'hip flexion'"),
    (["hip\tflexion", "knee"], "column label 'hip\\\\tflexion'"),
    (["", "knee"], "column label ''"),
])
def test_labels_a_storage_file_cannot_hold_are_refused_writing_nothing(example, scratch, labels, says):
    table = torvane.read_table(os.path.join(os.path.dirname(example), "planar_leg_motion.mot"))
    table.labels = labels
    target = os.path.join(scratch, "out.sto")
    with pytest.raises(ValueError, match=says):
        torvane.write_table(target, table)
    assert not os.path.exists(target)
    with pytest.raises(ValueError, match="embedded null byte"):
        torvane.write_table(target + "\0x", torvane.read_table(os.path.join(os.path.dirname(example),
                                                                             "planar_leg_motion.mot")))
