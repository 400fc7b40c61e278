"""The package as packagers take it: a source archive made by the build backend from the checkout
holds the checkout's files (the data and examples among them) and installs with pip into a fresh
virtual environment, where the same run as from the checkout's install passes; and an editable
install uses the checkout's Python files where they lie. The checkout is left as it was."""

import json
import os
import subprocess
import sys
import tarfile

import pytest

from conftest import COMMAND
from test_venv import BUILD, SCRIPT, SOURCE, checkout_files, run


@pytest.fixture
def environment(scratch):
    if not SOURCE or not os.path.isfile(os.path.join(SOURCE, "pyproject.toml")):
        pytest.skip("the checkout (TORVANE_SOURCE_DIR) has no pyproject.toml")
    if not COMMAND:
        pytest.skip("the torvane command is not known (TORVANE_COMMAND)")
    temporary = os.path.join(scratch, "tmp")
    os.makedirs(temporary)
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    environment.update(TMPDIR=temporary, CMAKE_BUILD_PARALLEL_LEVEL=environment.get("CMAKE_BUILD_PARALLEL_LEVEL", "2"))
    return environment


def fresh_venv(scratch, name, environment):
    venv = os.path.join(scratch, name)
    run([sys.executable, "-m", "venv", "--system-site-packages", venv], environment, scratch)
    return os.path.join(venv, "bin", "python3")


PIP = ["-m", "pip", "install", "--no-build-isolation", "--no-index", "--disable-pip-version-check"]


def test_a_source_archive_holds_the_checkout_and_installs_with_pip(data, scratch, environment):
    before = checkout_files()
    made = os.path.join(scratch, "dist")
    os.makedirs(made)
    backend = os.path.join(SOURCE, "python", "build_backend")
    name = run([sys.executable, "-c", f"import sys; sys.path.insert(0, {backend!r}); import cmake_wheel; "
                f"print(cmake_wheel.build_sdist({made!r}))"], environment, scratch).splitlines()[-1]
    archive = os.path.join(made, name)
    base = name[:-len(".tar.gz")]
    with tarfile.open(archive) as tar:
        members = {m.name[len(base) + 1:]: m for m in tar.getmembers() if m.isfile()}
        assert {"PKG-INFO", "pyproject.toml", "CMakeLists.txt", "data/LICENSE", "examples/gait_analysis.ipynb"} \
            <= members.keys()
        for root, _, names in os.walk(data):
            for file in names:
                relative = os.path.relpath(os.path.join(root, file), SOURCE)
                with open(os.path.join(root, file), "rb") as original:
                    assert tar.extractfile(members[relative]).read() == original.read(), relative
        assert not any(m.startswith(("build/", ".git/")) or "__pycache__" in m for m in members)

    python = fresh_venv(scratch, "venv", environment)
    run([python, *PIP, archive, "--config-settings", "build-dir=" + os.path.join(scratch, "build")], environment,
        scratch)
    out = os.path.join(scratch, "run")
    report = json.loads(run([python, "-c", SCRIPT, os.path.join(data, "subject01_walk"), out], environment,
                            scratch).splitlines()[-1])
    assert report["package"].startswith(os.path.join(scratch, "venv") + os.sep)
    assert report["version"] == report["recorded"]
    assert report["same"] and report["rows"] == 67
    assert [status for status, _, _, _ in report["batch"]] == ["ok", "ok"], report["batch"]
    assert checkout_files() == before


def test_an_editable_install_uses_the_checkouts_python_files(example, scratch, environment):
    before = checkout_files()
    python = fresh_venv(scratch, "venv", environment)
    run([python, *PIP, "-e", SOURCE, "--config-settings", "build-dir=" + os.path.join(scratch, "build")],
        environment, scratch)
    found = json.loads(run([python, "-c", "import json, os, sys, torvane; t = torvane.run(sys.argv[1]); "
                            "print(json.dumps([os.path.realpath(torvane.__file__), sorted(t)]))", example],
                           environment, scratch).splitlines()[-1])
    assert found[0] == os.path.join(os.path.realpath(SOURCE), "python", "torvane", "__init__.py")
    assert "InverseDynamics_planar_leg" in found[1]
    assert checkout_files() == before
