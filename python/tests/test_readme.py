"""The README's walking trial and its table readers: the settings file of the README run by the
torvane command on the data folder, then the README's Python snippets (standard library and numpy)
run as written in the results' folder, against the package's own reader."""

import os
import re
import subprocess

import numpy as np

import torvane

SOURCE = os.environ.get("TORVANE_SOURCE_DIR", "")
COMMAND = os.environ.get("TORVANE_COMMAND", "")


def readme_section(title):
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("\n## " + title + "\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def code_blocks(section, language):
    return re.findall(r"```" + language + r"\n(.*?)```", section, re.S)


def test_the_readme_walking_settings_are_the_example_file():
    block = code_blocks(readme_section("The walking trial: a complete settings file"), "xml")
    with open(os.path.join(SOURCE, "examples", "subject01_walk_setup.xml"), encoding="utf-8") as f:
        assert block == [f.read()]


def test_the_readme_snippets_read_the_walking_results(data, scratch):
    with open(os.path.join(SOURCE, "examples", "subject01_walk_setup.xml"), encoding="utf-8") as f:
        settings = f.read()
    trial = os.path.join(data, "subject01_walk")
    for name in ("subject01.osim", "subject01_walk1_ik.mot", "subject01_walk1_grf.xml"):
        settings = settings.replace("> " + name + " <", "> " + os.path.join(trial, name) + " <")
    setup = os.path.join(scratch, "walk_setup.xml")
    with open(setup, "w", encoding="utf-8") as f:
        f.write(settings)
    run = subprocess.run([COMMAND, "-d", "0", setup], capture_output=True, text=True, check=False)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "WARNING" not in run.stdout, run.stdout

    reference = torvane.read_table(os.path.join(scratch, "Results", "InverseDynamics_subject01_walk1.sto"))
    knee = reference["knee_angle_r_moment"]
    snippets = code_blocks(readme_section("Reading the tables"), "python")
    assert len(snippets) == 2
    cwd = os.getcwd()
    os.chdir(scratch)  # the snippets name the table relative to the results' folder
    try:
        plain, with_numpy = {}, {}
        exec(snippets[0], plain)  # pylint: disable=exec-used
        exec(snippets[1], with_numpy)  # pylint: disable=exec-used
    finally:
        os.chdir(cwd)
    assert plain["labels"] == ["time"] + list(reference.labels)
    assert np.array_equal(np.array(plain["rows"]), np.column_stack([reference.time, reference.data]))
    assert plain["knee"] == list(knee)
    assert with_numpy["labels"] == plain["labels"]
    assert np.array_equal(with_numpy["data"], np.array(plain["rows"]))
    assert np.array_equal(with_numpy["knee"], knee)
    assert len(knee) == 67 and np.ptp(knee) > 10  # a gait cycle's knee moment, in N·m


def test_the_readme_figures_lie_in_the_checkout_and_are_small():
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        figures = re.findall(r"!\[[^\]]+\]\(([^)]+)\)", f.read())
    assert "docs/walk_cycles.png" in figures
    for figure in figures:
        with open(os.path.join(SOURCE, figure), "rb") as f:
            content = f.read()
        assert content.startswith(b"\x89PNG\r\n\x1a\n") and len(content) <= 150_000, figure


def tree_of(folder):
    """Every file under folder with its content, for checking that nothing was written there."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(root, name), "rb") as file:
                found[os.path.relpath(os.path.join(root, name), folder)] = file.read()
    return found


def test_the_readme_walking_trial_runs_as_written_from_a_clone(data, scratch, monkeypatch):
    """The README's shell commands and Python snippets of the walking trial, run as written from the
    checkout's top folder with the checkout's data/, their results going to the home folder; data/
    is left byte for byte as it was."""
    clone, home = os.path.join(scratch, "clone"), os.path.join(scratch, "home")
    os.makedirs(os.path.join(clone, "build", "bin"))
    os.makedirs(home)
    for name in ("data", "examples"):
        os.symlink(os.path.join(SOURCE, name), os.path.join(clone, name))
    os.symlink(COMMAND, os.path.join(clone, "build", "bin", "torvane"))
    before = tree_of(data)
    monkeypatch.setenv("HOME", home)
    for title in ("The walking trial: a complete settings file", "A lab's inverse dynamics settings files"):
        for block in code_blocks(readme_section(title), "sh"):
            done = subprocess.run(["bash", "-euc", block], cwd=clone, capture_output=True, text=True)
            assert done.returncode == 0, block + done.stdout + done.stderr
    walk = torvane.read_table(os.path.join(home, "torvane-walk", "Results", "InverseDynamics_subject01_walk1.sto"))
    assert len(walk) == 67
    lab = torvane.read_table(os.path.join(home, "torvane-pipeline", "ID", "Results", "subject01_walk_ID.sto"))
    reference = torvane.read_table(os.path.join(data, "v4", "pipeline-gait10dof18musc", "ID", "Results",
                                                "subject01_walk_ID.sto"))
    assert lab.labels == reference.labels
    assert np.max(np.abs(lab.data - reference.data)) < 1e-3 * np.max(np.abs(reference.data))

    python = code_blocks(readme_section("Python"), "python")
    snippets = [python[0], next(block for block in python if "gait.events(loads)" in block)]
    monkeypatch.chdir(clone)
    for snippet in snippets:
        exec(snippet, {})  # pylint: disable=exec-used
    assert os.path.isfile(os.path.join(home, "torvane-walk", "gait", "cycles.png"))
    assert sorted(os.listdir(clone)) == ["build", "data", "examples"]
    assert tree_of(data) == before
