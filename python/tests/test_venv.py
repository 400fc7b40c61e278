"""pip install . from the checkout into a fresh virtual environment that sees the system's site
packages (numpy and the rest from Debian), then into a user's site: the package used from there
alone, outside the checkout and without PYTHONPATH or LD_LIBRARY_PATH: its libraries loaded from
beside its module, the walking trial run and its table read against the torvane command's run of
the same settings, a small batch, the version pip recorded. The checkout is left as it was."""

import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

from conftest import COMMAND, parse_storage_text

SOURCE = os.environ.get("TORVANE_SOURCE_DIR", "")
BUILD = os.environ.get("TORVANE_BUILD_DIR", "")

# Run by the installed package in a fresh interpreter, in a folder outside the checkout.
SCRIPT = r'''
import importlib.metadata, json, os, sys
import torvane
from torvane import _run

trial, out = sys.argv[1], sys.argv[2]
inputs = [os.path.join(trial, name) for name in ("subject01.osim", "subject01_walk1_ik.mot", "subject01_walk1_grf.xml")]
forces = torvane.inverse_dynamics(*inputs, cutoff=6.0, time_range=(0.5, 1.6), results_dir=os.path.join(out, "walk"),
                                  name="walk")
table = torvane.read_table(os.path.join(out, "walk", "InverseDynamics_walk.sto"))
settings = [_run.write_settings(*inputs, time_range=span, results_dir=os.path.join(out, f"batch{i}"), name="walk")[0]
            for i, span in enumerate([(0.5, 1.6), (1.0, 2.0)])]
records = torvane.batch(settings, workers=2, progress=False)
with open("/proc/self/maps") as maps:
    libraries = sorted({line.split()[-1] for line in maps if "libTorvane" in line or "libosim" in line})
print(json.dumps({
    "package": os.path.dirname(torvane.__file__), "module": torvane._torvane.__file__, "libraries": libraries,
    "version": torvane.__version__, "recorded": importlib.metadata.version("torvane"),
    "same": bool((forces.data == table.data).all()) and forces.labels == table.labels, "rows": len(table),
    "batch": [(r.status, r.error, r.worker, sorted(r.files)) for r in records]}))
'''


def checkout_files():
    """The files of the checkout, its build folder and .git left out (tests write into the one,
    git into the other)."""
    found = set()
    for root, folders, names in os.walk(SOURCE):
        folders[:] = [f for f in folders if f != ".git" and os.path.join(root, f) != BUILD]
        found.update(os.path.relpath(os.path.join(root, name), SOURCE) for name in names + folders)
    return found


def run(command, environment, cwd):
    done = subprocess.run(command, capture_output=True, text=True, env=environment, cwd=cwd, timeout=1500)
    assert done.returncode == 0, " ".join(command) + "\n" + done.stdout[-20000:] + done.stderr[-20000:]
    return done.stdout


def test_pip_installs_the_package_into_a_virtual_environment_and_a_users_site(data, scratch):
    if not SOURCE or not os.path.isfile(os.path.join(SOURCE, "pyproject.toml")):
        pytest.skip("the checkout (TORVANE_SOURCE_DIR) has no pyproject.toml")
    if not COMMAND:
        pytest.skip("the torvane command is not known (TORVANE_COMMAND)")
    before = checkout_files()
    outside = os.path.join(scratch, "outside")
    temporary = os.path.join(scratch, "tmp")
    os.makedirs(outside)
    os.makedirs(temporary)
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    environment.update(TMPDIR=temporary, PYTHONUSERBASE=os.path.join(scratch, "user"),
                       CMAKE_BUILD_PARALLEL_LEVEL=environment.get("CMAKE_BUILD_PARALLEL_LEVEL", "2"))
    pip = ["-m", "pip", "install", "--no-build-isolation", "--no-index", "--disable-pip-version-check", SOURCE,
           "--config-settings", "build-dir=" + os.path.join(scratch, "build")]

    venv = os.path.join(scratch, "venv")
    run([sys.executable, "-m", "venv", "--system-site-packages", venv], environment, outside)
    python = os.path.join(venv, "bin", "python3")
    run([python, *pip], environment, outside)
    # The same build tree serves the user's site: only what changed is built again.
    run([sys.executable, *pip, "--user", "--break-system-packages"], environment, outside)
    user_site = run([sys.executable, "-c", "import site; print(site.getusersitepackages())"], environment,
                    outside).strip()
    shutil.rmtree(os.path.join(scratch, "build"))  # nothing of the build is needed at run time

    trial = os.path.join(data, "subject01_walk")
    for interpreter, site in ((python, os.path.join(venv, "lib")), (sys.executable, user_site)):
        out = os.path.join(scratch, "run", os.path.basename(os.path.dirname(site)))
        report = json.loads(run([interpreter, "-c", SCRIPT, trial, out], environment, outside).splitlines()[-1])
        package = report["package"]
        assert package.startswith(site + os.sep) and report["module"].startswith(package + os.sep)
        assert [os.path.dirname(path) for path in report["libraries"]] == [package] * 4, report["libraries"]
        assert report["version"] == report["recorded"]
        assert report["same"] and report["rows"] == 67

        # The torvane command, run on the same settings from another folder, writes the same table.
        command = os.path.join(out, "command")
        os.makedirs(command)
        shutil.copy(os.path.join(out, "walk", "walk_setup.xml"), command)
        done = subprocess.run([COMMAND, "-d", "0", os.path.join(command, "walk_setup.xml")], capture_output=True,
                              text=True)
        assert done.returncode == 0, done.stdout + done.stderr
        ours = parse_storage_text(os.path.join(out, "walk", "InverseDynamics_walk.sto"))
        theirs = parse_storage_text(os.path.join(command, "InverseDynamics_walk.sto"))
        assert ours[0] == theirs[0]
        np.testing.assert_allclose(ours[1], theirs[1], rtol=1e-7, atol=1e-7)

        assert [status for status, _, _, _ in report["batch"]] == ["ok", "ok"], report["batch"]
        assert len({worker for _, _, worker, _ in report["batch"]}) == 2
        first = os.path.join(out, "batch0", "InverseDynamics_walk.sto")
        assert first in report["batch"][0][3]
        with open(first, "rb") as batch, open(os.path.join(out, "walk", "InverseDynamics_walk.sto"), "rb") as alone:
            assert batch.read() == alone.read()

    assert os.listdir(temporary) == []  # pip's and the build's temporary folders are gone
    assert checkout_files() == before
