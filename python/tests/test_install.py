"""The installed package: cmake --install into a fresh prefix, then import it from there alone."""

import os
import subprocess
import sys

import pytest

BUILD = os.environ.get("TORVANE_BUILD_DIR", "")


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
