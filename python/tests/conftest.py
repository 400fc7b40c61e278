"""Shared fixtures: the real data folder, the embedded example and scratch folders that are removed
after each test (pytest's own temporary folders would stay behind in the system's)."""

import math
import os
import shutil
import tempfile

import pytest

DATA = os.environ.get("TORVANE_DATA", "")
EXAMPLES = os.environ.get("TORVANE_EXAMPLES", "")
COMMAND = os.environ.get("TORVANE_COMMAND", "")


@pytest.fixture
def data():
    """The data folder: the checkout's data/, or the copy TORVANE_DATA names."""
    assert DATA and os.path.isdir(DATA), f"data folder {DATA!r} not found"
    return DATA


@pytest.fixture
def scratch():
    folder = tempfile.mkdtemp(prefix="torvane-python-")
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def example(scratch):
    """A copy of the embedded example in scratch/example; returns its settings file."""
    target = os.path.join(scratch, "example")
    shutil.copytree(EXAMPLES, target, ignore=shutil.ignore_patterns("CMakeLists.txt"))
    return os.path.join(target, "planar_leg_setup.xml")


def parse_storage_text(path):
    """An independent reading of a storage file: labels and rows of floats after "endheader"."""
    with open(path, encoding="utf-8") as file:
        lines = file.read().splitlines()
    end = next(i for i, line in enumerate(lines) if line.strip().lower() == "endheader")
    body = [line.split() for line in lines[end + 1:] if line.strip()]
    return body[0], [[float(x) for x in row] for row in body[1:]]


def write_long_motion(path, seconds):
    """The example's closed-form motion (hip and knee, in degrees) over many seconds at 100 Hz: a
    trial that runs long enough to be caught at any stage."""
    rows = int(seconds * 100) + 1
    with open(path, "w", encoding="utf-8") as file:
        file.write(f"Coordinates\nversion=1\nnRows={rows}\nnColumns=3\ninDegrees=yes\nendheader\n"
                   "time\thip_flexion\tknee_angle\n")
        for i in range(rows):
            t = i / 100
            w = 2 * math.pi * 0.8 * t
            file.write(f"{t:.8f}\t{30 * math.sin(w):.8f}\t{-45 + 35 * math.cos(w):.8f}\n")


SKIPPED_STATUS = 77  # ctest's SKIP_RETURN_CODE for these tests (python/CMakeLists.txt)


def run_walk(folder, **options):
    """Runs the data folder's walking trial from 0.5 to 2.5 s, the time of its ground reactions
    (one gait cycle of each foot), into folder as "walk"; returns what inverse_dynamics returns."""
    import torvane

    trial = os.path.join(DATA, "subject01_walk")
    return torvane.inverse_dynamics(os.path.join(trial, "subject01.osim"), os.path.join(trial, "subject01_walk1_ik.mot"),
                                    os.path.join(trial, "subject01_walk1_grf.xml"), time_range=(0.5, 2.5),
                                    results_dir=folder, name="walk", **options)


def panels_of(figure):
    """A figure's panels: its axes with a title, in order."""
    return [ax for ax in figure.axes if ax.get_title(loc="left")]


def children_of(pid):
    """The processes a process has started and not yet reaped."""
    with open(f"/proc/{pid}/task/{pid}/children") as file:
        return [int(child) for child in file.read().split()]


def alive(pid):
    """Whether a process exists and is no zombie waiting for whoever adopted it to reap it."""
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def pytest_sessionfinish(session, exitstatus):
    """A file whose tests passed but for some skipped ends with SKIPPED_STATUS, so that ctest
    reports it skipped, not passed; the reasons are in pytest's summary (-rs)."""
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if exitstatus == 0 and reporter is not None and reporter.stats.get("skipped"):
        session.exitstatus = SKIPPED_STATUS
