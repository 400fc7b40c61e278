"""Batches on a local Dask cluster: six copies of the example with different time ranges, one of
them broken, against serial runs of the torvane command; the refusal of trials that would write
the same files; the cluster's sockets on the loopback only; a worker that dies in a chunk of
trials."""

import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

import pytest

import torvane
from torvane import _batch
from conftest import COMMAND, EXAMPLES, write_long_motion

RANGES = [(0.2, 2.2), (0.0, 1.0), (0.5, 1.5), (1.0, 2.5), (0.3, 0.9), (0.1, 2.0)]
BROKEN = 3
RESULTS = ["InverseDynamics_planar_leg.sto", "Q_planar_leg.sto", "Qp_planar_leg.sto", "Qpp_planar_leg.sto",
           "planar_leg_Kinematics_q.sto", "planar_leg_Kinematics_u.sto", "planar_leg_Kinematics_dudt.sto"]


def make_trials(root):
    """Six copies of the example, trial i over RANGES[i]; trial BROKEN names a motion that has a
    word where a number belongs."""
    with open(os.path.join(EXAMPLES, "planar_leg_setup.xml"), encoding="utf-8") as file:
        template = file.read()
    trials = []
    for i, (first, last) in enumerate(RANGES):
        folder = os.path.join(root, f"trial{i}")
        shutil.copytree(EXAMPLES, folder, ignore=shutil.ignore_patterns("CMakeLists.txt"))
        text = re.sub(r"<initial_time> [^<]* </initial_time>", f"<initial_time> {first} </initial_time>", template)
        text = re.sub(r"<final_time> [^<]* </final_time>", f"<final_time> {last} </final_time>", text)
        path = os.path.join(folder, "planar_leg_setup.xml")
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        if i == BROKEN:
            motion = os.path.join(folder, "planar_leg_motion.mot")
            lines = open(motion, encoding="utf-8").read().splitlines(keepends=True)
            lines[40] = "      0.29000000	      oops	    -10.00000000\n"
            with open(motion, "w", encoding="utf-8") as file:
                file.writelines(lines)
        trials.append(path)
    return trials


@pytest.fixture(scope="module")
def serial():
    """The same six trials run one after another by the torvane command, in folders of their own."""
    if not COMMAND:
        pytest.skip("the torvane command is not known (TORVANE_COMMAND)")
    import tempfile
    root = tempfile.mkdtemp(prefix="torvane-python-")
    try:
        trials = make_trials(root)
        for i, path in enumerate(trials):
            done = subprocess.run([COMMAND, path, "0"], capture_output=True, text=True)
            assert (done.returncode != 0) == (i == BROKEN), done.stdout
        yield trials
    finally:
        shutil.rmtree(root, ignore_errors=True)


def same_files_as_serial(record, serial_settings):
    assert record.status == "ok", record.error
    folder = os.path.join(os.path.dirname(record.settings_file), "Results")
    assert sorted(record.files) == sorted(os.path.join(folder, name) for name in RESULTS)
    reference = os.path.join(os.path.dirname(serial_settings), "Results")
    for name in RESULTS:
        with open(os.path.join(folder, name), "rb") as ours, open(os.path.join(reference, name), "rb") as theirs:
            assert ours.read() == theirs.read(), name


def loopback_only(pids):
    """Every TCP socket the processes hold (listening or connected) is on 127.0.0.1, read from
    /proc: the sockets' inodes of each process against the kernel's table of TCP sockets."""
    inodes = set()
    for pid in pids:
        fds = f"/proc/{pid}/fd"
        for fd in os.listdir(fds):
            try:
                target = os.readlink(os.path.join(fds, fd))
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    seen = 0
    for table, loopback in (("/proc/net/tcp", "0100007F"), ("/proc/net/tcp6", "0000000000000000FFFF00000100007F")):
        with open(table) as file:
            for line in file.readlines()[1:]:
                fields = line.split()
                if fields[9] in inodes:
                    seen += 1
                    local, remote = fields[1].split(":")[0], fields[2].split(":")[0]
                    assert local == loopback, (table, line)
                    assert remote in (loopback, "0" * len(loopback)), (table, line)
    return seen


def test_batch_on_two_local_workers_matches_serial_runs(scratch, serial):
    trials = make_trials(scratch)
    # The broken trial travels in one task with a good one, which must not share its failure.
    assert any(BROKEN in part and len(part) > 1 for part in _batch.chunks(len(trials), 2))
    with _batch.LocalCluster(2) as local:
        pids = [os.getpid()] + list(local.client.run(os.getpid).values())
        assert len(pids) == 3
        records = _batch.run_on(local.client, _batch.check_trials(trials), progress=False, slots=local.slots)
        assert loopback_only(pids) >= 6  # scheduler, 2 nannies, 2 workers listening, connections
        workers = set(local.client.scheduler_info()["workers"])
    assert [record.settings_file for record in records] == trials
    for i, record in enumerate(records):
        if i == BROKEN:
            assert record.status == "failed"
            assert "planar_leg_motion.mot" in record.error and record.files == []
        else:
            same_files_as_serial(record, serial[i])
            assert record.worker in workers and record.seconds > 0
    assert not os.path.exists(local._scratch)


def kill_the_worker_running(client, folder, killed=None):
    """Waits until the one worker, not the one of pid ``killed``, runs the trial of the settings
    folder (a run stands in its settings file's folder), kills that worker and returns its pid."""
    deadline = time.monotonic() + 60
    while True:
        assert time.monotonic() < deadline, "no trial ran in " + folder
        try:  # the worker killed before may still be listed, or its successor starting
            pids = [pid for pid in client.run(os.getpid).values() if pid != killed]
        except OSError:
            pids = []
        for _ in range(2000 if pids else 0):
            try:
                if os.readlink(f"/proc/{pids[0]}/cwd") == folder:
                    os.kill(pids[0], signal.SIGKILL)
                    return pids[0]
            except OSError:
                break
            time.sleep(0.0005)
        time.sleep(0.01)


def test_a_trial_that_takes_its_worker_down_fails_alone_and_its_chunk_runs_again(scratch, serial):
    import dask
    import distributed  # noqa: F401 (its settings, before dask.config.set)
    trials = make_trials(scratch)[:3]
    assert _batch.chunks(3, 1) == [range(0, 3)]
    # Trial 1 runs long enough to be caught running, and its worker is killed then.
    folder = os.path.dirname(trials[1])
    write_long_motion(os.path.join(folder, "planar_leg_motion.mot"), 600)
    with open(trials[1], encoding="utf-8") as file:
        text = file.read()
    with open(trials[1], "w", encoding="utf-8") as file:
        file.write(re.sub(r"<final_time> [^<]* </final_time>", "<final_time> 599 </final_time>", text))
    with dask.config.set({"distributed.scheduler.allowed-failures": 0}):  # one death fails a task
        local = _batch.LocalCluster(1)
    with local:
        done = {}
        batch = threading.Thread(target=lambda: done.update(records=_batch.run_on(local.client, trials, False, 1)),
                                 daemon=True)
        batch.start()
        first = kill_the_worker_running(local.client, folder)  # in the chunk of all three
        kill_the_worker_running(local.client, folder, first)  # trial 1 again, on its own
        batch.join(60)
        assert not batch.is_alive()
    records = done["records"]
    assert [record.status for record in records] == ["ok", "failed", "ok"]
    assert "KilledWorker" in records[1].error and records[1].files == []
    same_files_as_serial(records[0], serial[0])
    same_files_as_serial(records[2], serial[2])


def test_the_command_line_batch_prints_a_summary_and_fails(scratch, serial):
    trials = make_trials(scratch)
    done = subprocess.run([sys.executable, "-m", "torvane", "batch", *trials, "--workers", "2"],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 1, done.stdout + done.stderr
    lines = done.stdout.splitlines()
    assert lines[-1] == "6 trials: 5 ok, 1 failed, 0 warned"
    assert sum(line.startswith("FAILED") and trials[BROKEN] in line for line in lines) == 1
    assert "planar_leg_motion.mot" in done.stdout
    for i, path in enumerate(trials):
        if i != BROKEN:
            assert any(line.startswith("ok") and line.split()[3] == path for line in lines)
            record = torvane.TrialResult(path, "ok", [os.path.join(os.path.dirname(path), "Results", name)
                                                      for name in RESULTS], None, 0.0)
            same_files_as_serial(record, serial[i])
    assert "6/6 trials" in done.stderr  # the progress line


def test_trials_that_would_write_the_same_files_are_refused_before_any_runs(scratch):
    trials = make_trials(scratch)[:2]
    twin = os.path.join(os.path.dirname(trials[0]), "twin_setup.xml")
    shutil.copy(trials[1], twin)
    with pytest.raises(torvane.Error, match="would both write") as refused:
        torvane.batch([trials[0], trials[1], twin], workers=2, progress=False)
    assert trials[0] in str(refused.value) and twin in str(refused.value)
    assert not os.path.exists(os.path.join(os.path.dirname(trials[0]), "Results"))
    done = subprocess.run([sys.executable, "-m", "torvane", "batch", trials[0], twin], capture_output=True, text=True)
    assert done.returncode == 1 and "would both write" in done.stderr


def test_a_script_that_calls_batch_outside_the_main_guard_is_told_so(scratch):
    # Its worker processes would run it again on starting; Dask would restart them for ever.
    trials = make_trials(scratch)[:1]
    script = os.path.join(scratch, "unguarded.py")
    with open(script, "w", encoding="utf-8") as file:
        file.write(f"import torvane\nrecords = torvane.batch({trials!r}, workers=1, progress=False)\n")
    done = subprocess.run([sys.executable, script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 1
    assert f'line 2 of "{script}" outside if __name__ == "__main__":' in done.stderr
    assert not os.path.exists(os.path.join(os.path.dirname(trials[0]), "Results"))
    with open(script, "w", encoding="utf-8") as file:
        file.write(f"import torvane\n\ndef main():\n    return torvane.batch({trials!r}, workers=1, progress=False)\n\n"
                   f"if __name__ == '__main__':\n    print(main()[0].status)\n")
    done = subprocess.run([sys.executable, script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0 and done.stdout.split()[-1] == "ok", done.stderr


def test_warnings_stand_under_their_trials_line_and_strict_trials_fail_writing_nothing(scratch):
    trials = make_trials(scratch)[:2]
    # The second trial runs past the end of its recording (2.5 s): a warning, the run goes on.
    with open(trials[1], encoding="utf-8") as file:
        text = file.read()
    with open(trials[1], "w", encoding="utf-8") as file:
        file.write(re.sub(r"<final_time> [^<]* </final_time>", "<final_time> 3 </final_time>", text))

    record = _batch.run_trial(trials[1])
    assert record.status == "ok"
    assert len(record.warnings) == 2 and all(w.startswith("WARNING: ") for w in record.warnings)
    assert all("the run ends at 3, after the last time 2.5" in w for w in record.warnings)
    assert _batch.run_trial(trials[0]).warnings == []

    command = [sys.executable, "-m", "torvane", "batch", *trials, "--workers", "1", "--no-progress"]
    done = subprocess.run(command, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    lines = done.stdout.splitlines()
    assert lines[-1] == "2 trials: 2 ok, 0 failed, 1 warned"
    warned = next(i for i, line in enumerate(lines) if trials[1] in line)
    assert lines[warned].endswith("(7 files, 2 warnings)")
    assert lines[warned + 1:warned + 3] == ["        " + w for w in record.warnings]

    result = os.path.join(os.path.dirname(trials[1]), "Results", "InverseDynamics_planar_leg.sto")
    before = open(result, "rb").read()
    done = subprocess.run(command + ["--strict"], capture_output=True, text=True, timeout=300)
    assert done.returncode == 1, done.stdout + done.stderr
    lines = done.stdout.splitlines()
    assert lines[-1] == "2 trials: 1 ok, 1 failed, 1 warned"
    failed = next(i for i, line in enumerate(lines) if line.startswith("FAILED") and trials[1] in line)
    assert "Strict run: ERROR- the run stops at its first warning" in lines[failed + 1]
    assert lines[failed + 2] == "        " + record.warnings[0]
    assert open(result, "rb").read() == before


def test_a_single_settings_file_is_one_trial(scratch):
    trial = make_trials(scratch)[0]
    assert _batch.check_trials(trial) == [trial]
    records = torvane.batch(trial, workers=1, progress=False)
    assert [(record.settings_file, record.status) for record in records] == [(trial, "ok")]
