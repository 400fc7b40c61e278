"""The installed package: cmake --install into a fresh prefix, then import it from there alone; its
version, the command's."""

import os
import re
import subprocess
import sys

import pytest

import torvane
from conftest import COMMAND

BUILD = os.environ.get("TORVANE_BUILD_DIR", "")
SOURCE = os.environ.get("TORVANE_SOURCE_DIR", "")


@pytest.mark.parametrize("command", ["the torvane command", "python3 -m torvane"])
def test_the_package_has_the_version_of_the_project_and_its_command(command):
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as file:
        project = re.search(r"project\(Torvane VERSION ([0-9.]+)", file.read()).group(1)
    assert torvane.__version__ == project
    if command == "the torvane command" and not COMMAND:
        pytest.skip("the torvane command is not known (TORVANE_COMMAND)")
    argv = [COMMAND] if command == "the torvane command" else [sys.executable, "-m", "torvane"]
    done = subprocess.run(argv + ["--version"], capture_output=True, text=True, check=True)
    assert done.stdout == f"torvane {torvane.__version__}\n"


def test_the_installed_package_runs_the_example(scratch, example):
    if not BUILD:
        pytest.skip("TORVANE_BUILD_DIR not given")
    prefix = os.path.join(scratch, "prefix")
    done = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    site = os.path.join(prefix, "lib", f"python{sys.version_info.major}.{sys.version_info.minor}", "dist-packages")
    assert os.path.isdir(os.path.join(site, "torvane"))
    script = ("import sys, torvane; t = torvane.run(sys.argv[1])['InverseDynamics_planar_leg']; "
              "print(torvane.__file__); print(t.data.shape)")
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    environment["PYTHONPATH"] = site
    done = subprocess.run([sys.executable, "-c", script, example], capture_output=True, text=True,
                          env=environment, cwd=scratch)
    assert done.returncode == 0, done.stdout + done.stderr
    lines = done.stdout.splitlines()
    assert lines[-2].startswith(site)
    assert lines[-1] == "(201, 2)"
