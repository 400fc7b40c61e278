"""The gait notebook of examples/, executed headless by a real Jupyter kernel on the walking
trial, in its own folder as Jupyter runs it, the data named by TORVANE_DATA or the checkout's own
data/: every cell runs, every cell that draws shows its figure, and the run's results go to
a temporary folder that is gone at the end."""

import os
import re

import nbclient
import nbformat
import pytest

SOURCE = os.environ.get("TORVANE_SOURCE_DIR", "")


def listing(folder):
    return sorted((os.path.relpath(os.path.join(root, name), folder), os.path.getmtime(os.path.join(root, name)))
                  for root, _, names in os.walk(folder) for name in names)


@pytest.mark.parametrize("found", ["through TORVANE_DATA", "in the checkout"])
def test_the_gait_notebook_runs_and_draws_its_figures(data, scratch, monkeypatch, found):
    path = os.path.join(SOURCE, "examples", "gait_analysis.ipynb")
    folder = os.path.dirname(path)
    if found == "in the checkout":
        data = os.path.join(SOURCE, "data")
        monkeypatch.delenv("TORVANE_DATA")
    notebook = nbformat.read(path, as_version=4)
    before = listing(folder), listing(data)
    monkeypatch.setenv("TMPDIR", scratch)  # the kernel's temporary folders, to see where results went
    monkeypatch.setenv("PYDEVD_DISABLE_FILE_VALIDATION", "1")  # the kernel's debugger, quiet on stderr

    # A cell that fails raises here, with its traceback.
    nbclient.NotebookClient(notebook, timeout=300, kernel_name="python3",
                            resources={"metadata": {"path": folder}}).execute()

    code = [cell for cell in notebook.cells if cell.cell_type == "code"]
    drawing = [cell for cell in code if re.search(r"\btorvane\.plot_\w+\(", cell.source)]
    assert drawing
    for cell in drawing:
        assert any("image/png" in output.get("data", {}) for output in cell.outputs), cell.source
    printed = "".join(output.get("text", "") for cell in code for output in cell.outputs)
    results = re.search(r"results in (\S+)", printed).group(1)
    assert os.path.dirname(results) == scratch and not os.path.exists(results)
    assert "WARNING" not in printed and "Traceback" not in printed
    assert (listing(folder), listing(data)) == before
