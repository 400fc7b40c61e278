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
