"""Batches: six copies of the example with different time ranges, one of them broken, against
serial runs of the torvane command, on the pool of worker processes and on a Dask cluster; a
worker killed in the middle of a trial; an interrupted batch; a pool forked while another thread
is inside the library; the refusal of trials that would write the same files; batches started
from a script, -c, standard input and a notebook."""

import logging
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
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


def sockets(pid):
    """The inodes of the sockets a process holds, read from /proc."""
    found = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            found.add(target[8:-1])
    return found


def check_records(records, trials, serial, workers):
    assert [record.settings_file for record in records] == trials
    for i, record in enumerate(records):
        if i == BROKEN:
            assert record.status == "failed"
            assert "planar_leg_motion.mot" in record.error and record.files == []
        else:
            same_files_as_serial(record, serial[i])
            assert record.seconds > 0
        assert record.worker in workers


def test_a_pool_of_two_workers_matches_serial_runs(scratch, serial):
    trials = make_trials(scratch)
    with _batch.Pool(2) as pool:
        pids = pool.pids
        assert len(set(pids)) == 2 and os.getpid() not in pids
        records = pool.run(_batch.check_trials(trials), progress=False)
        # Pipes only: whatever socket a worker holds, it took along from this process.
        assert all(sockets(pid) <= sockets(os.getpid()) for pid in pids)
    check_records(records, trials, serial, {f"pid {pid}" for pid in pids})
    # The first two trials went out at once, one to each worker.
    assert records[0].worker != records[1].worker
    for pid in pids:  # ended and reaped with the pool
        assert not os.path.exists(f"/proc/{pid}")


def long_second_trial(scratch, seconds=600):
    """Three trials, the second one long enough to be caught running (a motion of that many
    seconds)."""
    trials = make_trials(scratch)[:3]
    folder = os.path.dirname(trials[1])
    write_long_motion(os.path.join(folder, "planar_leg_motion.mot"), seconds)
    with open(trials[1], encoding="utf-8") as file:
        text = file.read()
    with open(trials[1], "w", encoding="utf-8") as file:
        file.write(re.sub(r"<final_time> [^<]* </final_time>", f"<final_time> {seconds - 1} </final_time>", text))
    return trials


def running_in(pids, folder):
    """Waits until one of the processes ``pids()`` stands in the folder (a run stands in its
    settings file's folder) and returns its pid."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        for pid in pids():
            try:
                if os.readlink(f"/proc/{pid}/cwd") == folder:
                    return pid
            except OSError:
                pass
        time.sleep(0.0005)
    raise AssertionError("no trial ran in " + folder)


def kill_when_running_in(pids, folder):
    pid = running_in(pids, folder)
    os.kill(pid, signal.SIGKILL)
    return pid


def test_a_worker_killed_in_the_middle_of_a_trial_fails_that_trial_alone_and_is_replaced(scratch, serial):
    trials = long_second_trial(scratch)
    with _batch.Pool(1) as pool:
        first = pool.pids[0]
        done = {}
        batch = threading.Thread(target=lambda: done.update(records=pool.run(trials, progress=False)), daemon=True)
        batch.start()
        assert kill_when_running_in(lambda: pool.pids, os.path.dirname(trials[1])) == first
        batch.join(60)
        assert not batch.is_alive()
        successor = pool.pids[0]
    records = done["records"]
    assert [record.status for record in records] == ["ok", "failed", "ok"]
    assert f"(pid {first}) was killed by signal SIGKILL" in records[1].error and records[1].files == []
    assert successor != first
    assert [record.worker for record in records] == [f"pid {first}", f"pid {first}", f"pid {successor}"]
    same_files_as_serial(records[0], serial[0])
    same_files_as_serial(records[2], serial[2])


def test_an_interrupted_batch_ends_the_trials_still_running(scratch):
    trials = long_second_trial(scratch)
    code = f"import torvane\ntorvane.batch({trials!r}, workers=2, progress=False)\n"
    batch = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        def workers():
            with open(f"/proc/{batch.pid}/task/{batch.pid}/children") as file:
                return [int(pid) for pid in file.read().split()]
        worker = running_in(workers, os.path.dirname(trials[1]))
        batch.send_signal(signal.SIGINT)  # to the batch's process alone, as a notebook's interrupt
        _, err = batch.communicate(timeout=60)
    finally:
        if batch.poll() is None:
            batch.kill()
    assert batch.returncode == -signal.SIGINT and "KeyboardInterrupt" in err
    assert not os.path.exists(f"/proc/{worker}")  # ended and reaped


def alive(pid):
    """Whether a process exists and is no zombie waiting for whoever adopted it to reap it."""
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def test_the_workers_of_a_batch_killed_hard_end_with_it(scratch):
    trials = long_second_trial(scratch)
    code = f"import torvane\ntorvane.batch({trials!r}, workers=2, progress=False)\n"
    batch = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        def workers():
            with open(f"/proc/{batch.pid}/task/{batch.pid}/children") as file:
                return [int(pid) for pid in file.read().split()]
        running_in(workers, os.path.dirname(trials[1]))
        pool = workers()
        batch.kill()
        batch.communicate(timeout=60)
    finally:
        if batch.poll() is None:
            batch.kill()
    time.sleep(0.3)
    assert len(pool) == 2
    assert [pid for pid in pool if alive(pid)] == []


def test_a_batch_started_while_another_thread_is_inside_the_library_runs(scratch):
    # A worker forked while that thread holds the library's lock would wait for it for ever.
    trials = long_second_trial(scratch)
    inside = threading.Thread(target=torvane.run, args=(trials[1],), daemon=True)
    inside.start()
    running_in(lambda: [os.getpid()], os.path.dirname(trials[1]))
    done = {}

    def batch():
        with _batch.Pool(2) as pool:  # forks at once, before any other call into the library
            done.update(pids=pool.pids)
            done.update(records=pool.run([trials[0], trials[2]], progress=False))

    batching = threading.Thread(target=batch, daemon=True)
    batching.start()
    batching.join(60)
    inside.join(60)
    if batching.is_alive():
        for pid in done.get("pids", []):
            os.kill(pid, signal.SIGKILL)
    assert not batching.is_alive()
    assert [record.status for record in done["records"]] == ["ok", "ok"]


@pytest.fixture
def dask_cluster(scratch):
    """A Dask cluster of single-threaded worker processes on the loopback; yields a function that
    starts it with n workers (within the Dask settings given) and returns it."""
    distributed = pytest.importorskip("distributed")
    import dask
    started = []

    def start(n, **settings):
        with dask.config.set(settings):
            cluster = distributed.LocalCluster(
                n_workers=n, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address=None,
                worker_dashboard_address="127.0.0.1:0", scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
                local_directory=os.path.join(scratch, "dask"), silence_logs=logging.ERROR)
        started.append(cluster)
        return cluster

    try:
        yield start
    finally:
        _batch._close_clients()  # the connections batches keep for the next batch
        for cluster in started:
            cluster.close()


def test_a_batch_on_a_dask_scheduler_matches_serial_runs(scratch, serial, dask_cluster):
    trials = make_trials(scratch)
    # The broken trial travels in one task with a good one, which must not share its failure.
    assert any(BROKEN in part and len(part) > 1 for part in _batch.chunks(len(trials), 2))
    cluster = dask_cluster(2)
    records = torvane.batch(trials, scheduler=cluster.scheduler_address, progress=False)
    check_records(records, trials, serial, set(cluster.scheduler_info["workers"]))


def test_on_dask_a_trial_that_takes_its_worker_down_fails_alone_and_its_chunk_runs_again(scratch, serial,
                                                                                        dask_cluster):
    trials = long_second_trial(scratch)
    assert _batch.chunks(3, 1) == [range(0, 3)]
    # One death fails a task; a worker holds the one task it runs, not the next one too.
    cluster = dask_cluster(1, **{"distributed.scheduler.allowed-failures": 0,
                                 "distributed.scheduler.worker-saturation": 1.0})
    from distributed import Client
    with Client(cluster) as client:
        def workers(killed=()):
            try:  # the worker killed before may still be listed, or its successor starting
                return [pid for pid in client.run(os.getpid).values() if pid not in killed]
            except OSError:
                return []
        done = {}
        batch = threading.Thread(target=lambda: done.update(records=_batch.run_on(client, trials, False, 1)),
                                 daemon=True)
        batch.start()
        folder = os.path.dirname(trials[1])
        first = kill_when_running_in(workers, folder)  # in the chunk of all three
        kill_when_running_in(lambda: workers([first]), folder)  # trial 1 again, on its own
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


LAUNCHES = ["a script without a main guard", "python3 -c", "standard input", "a notebook"]


@pytest.mark.parametrize("launch", LAUNCHES)
def test_a_batch_runs_from_wherever_python_starts(scratch, launch):
    # Worker processes that imported the script again would start batches of their own, or
    # fail to start at all from -c, standard input or a notebook.
    trials = make_trials(scratch)[:2]
    code = (f"import torvane\nrecords = torvane.batch({trials!r}, workers=2, progress=False)\n"
            "print(' '.join(record.status for record in records))\n")
    if launch == "a notebook":
        nbformat = pytest.importorskip("nbformat")
        nbclient = pytest.importorskip("nbclient")
        notebook = nbformat.v4.new_notebook(cells=[nbformat.v4.new_code_cell(code)])
        nbclient.NotebookClient(notebook, timeout=60, kernel_name="python3",
                                resources={"metadata": {"path": scratch}}).execute()
        printed = "".join(output.get("text", "") for output in notebook.cells[0].outputs)
    else:
        script = os.path.join(scratch, "batch.py")
        with open(script, "w", encoding="utf-8") as file:
            file.write(code)
        command, stdin = {"a script without a main guard": ([script], None), "python3 -c": (["-c", code], None),
                          "standard input": (["-"], code)}[launch]
        done = subprocess.run([sys.executable, *command], input=stdin, capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, done.stderr
        printed = done.stdout
    assert printed.split() == ["ok", "ok"]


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


def test_a_resumed_batch_runs_only_the_trials_whose_results_are_missing_or_not_from_these_inputs(scratch, serial):
    trials = make_trials(scratch)
    first = torvane.batch(trials, workers=2, progress=False)
    manifest = _batch.manifest_of(trials[0])
    assert manifest == os.path.join(os.path.dirname(trials[0]), "Results", "InverseDynamics_planar_leg.sto.manifest.json")
    assert first[0].checksums[manifest] == _batch.checksum(manifest)
    assert not os.path.exists(_batch.manifest_of(trials[BROKEN]))  # a failed trial leaves none
    results = [os.path.join(os.path.dirname(path), "Results") for path in trials]
    # Trial 1 on a changed motion, trial 2 with a damaged result, trial 4 with one missing.
    motion = os.path.join(os.path.dirname(trials[1]), "planar_leg_motion.mot")
    with open(motion, "a", encoding="utf-8") as file:
        file.write("\n")
    with open(os.path.join(results[2], "Q_planar_leg.sto"), "r+b") as file:
        file.seek(-3, os.SEEK_END)
        file.write(b"9")
    os.remove(os.path.join(results[4], "Qpp_planar_leg.sto"))
    stamps = {i: os.stat(os.path.join(results[i], RESULTS[0])).st_mtime_ns for i in (0, 5)}

    again = torvane.batch(trials, workers=2, progress=False, resume=True)
    assert [record.resumed for record in again] == [True, False, False, False, False, True]
    assert [record.status for record in again] == ["ok", "ok", "ok", "failed", "ok", "ok"]
    for i in (0, 5):
        assert os.stat(os.path.join(results[i], RESULTS[0])).st_mtime_ns == stamps[i]
        assert sorted(again[i].files) == sorted(first[i].files)
    for i in (0, 2, 4, 5):
        same_files_as_serial(again[i], serial[i])

    done = subprocess.run([sys.executable, "-m", "torvane", "batch", *trials, "--resume", "--no-progress"],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 1, done.stdout + done.stderr
    lines = done.stdout.splitlines()
    assert sum(line.startswith("ok      resumed") for line in lines) == 5
    assert lines[-1] == "6 trials: 5 ok, 1 failed, 0 warned"


def test_a_trials_inputs_are_the_files_its_settings_and_loads_name(scratch, data):
    folder = os.path.join(scratch, "walk")
    shutil.copytree(os.path.join(data, "subject01_walk"), folder)
    settings = os.path.join(folder, "walk_setup.xml")
    shutil.copy(os.path.join(EXAMPLES, "subject01_walk_setup.xml"), settings)
    found = [path for path in _batch.input_files(settings) if os.path.exists(path)]
    assert sorted(found) == sorted(os.path.join(folder, name) for name in (
        "walk_setup.xml", "subject01.osim", "subject01_walk1_grf.xml", "subject01_walk1_grf.mot",
        "subject01_walk1_ik.mot"))


def test_a_trial_past_its_timeout_fails_with_that_reason_and_the_batch_goes_on(scratch, dask_cluster):
    trials = long_second_trial(scratch, 1000)  # over a second
    records = torvane.batch(trials, workers=1, progress=False, timeout=0.5)
    assert [record.status for record in records] == ["ok", "failed", "ok"]
    assert "timed out: the trial did not finish within 0.5 s" in records[1].error
    assert records[0].worker != records[2].worker  # the worker went with the trial
    assert not os.path.exists(_batch.manifest_of(trials[1]))

    for path in trials:
        shutil.rmtree(os.path.join(os.path.dirname(path), "Results"), ignore_errors=True)
    cluster = dask_cluster(1)
    records = torvane.batch(trials, scheduler=cluster.scheduler_address, progress=False, timeout=0.5)
    assert [record.status for record in records] == ["ok", "failed", "ok"]
    assert "timed out: the trial did not finish within 0.5 s" in records[1].error
    assert records[0].worker == records[2].worker in cluster.scheduler_info["workers"]
    with pytest.raises(ValueError, match="timeout"):
        torvane.batch(trials, workers=1, timeout=0)


def test_a_second_batch_on_a_cluster_reuses_the_connection_and_a_stalled_batch_names_its_silent_worker(
        scratch, dask_cluster, capfd, monkeypatch):
    trials = long_second_trial(scratch)
    cluster = dask_cluster(1)
    address = cluster.scheduler_address
    assert [r.status for r in torvane.batch(trials[:1], scheduler=address, progress=False)] == ["ok"]
    client = _batch._CLIENTS[address][0]
    worker = next(iter(cluster.scheduler_info["workers"]))
    pid = client.run(os.getpid)[worker]
    monkeypatch.setattr(_batch, "QUIET", 1.0)
    folder = os.path.dirname(trials[1])

    def stop_and_go():  # the worker stops in the middle of the long trial, then goes on
        running_in(lambda: [pid], folder)
        os.kill(pid, signal.SIGSTOP)
        time.sleep(8)
        os.kill(pid, signal.SIGCONT)

    pause = threading.Thread(target=stop_and_go, daemon=True)
    pause.start()
    records = torvane.batch(trials[1:2], scheduler=address, progress=True)
    pause.join(30)
    assert _batch._CLIENTS[address][0] is client
    assert [r.status for r in records] == ["ok"]
    err = capfd.readouterr().err
    assert "torvane.batch: no trial has finished for" in err
    assert f"workers silent for more than 5 s: {worker}" in err, err
    _batch._close_clients()


def listening(pids):
    """The local addresses the processes listen on (TCP), from ss."""
    lines = subprocess.run(["ss", "-Hltnp"], capture_output=True, text=True, timeout=30).stdout.splitlines()
    return [line.split()[3] for line in lines if any(f"pid={pid}," in line for pid in pids)]


def test_a_batch_runs_over_tls_and_the_cluster_listens_on_the_loopback_only(scratch, serial):
    pytest.importorskip("distributed")
    from distributed import Client
    from distributed.security import Security
    if shutil.which("openssl") is None or shutil.which("ss") is None:
        pytest.skip("no openssl or ss command")
    tls = os.path.join(scratch, "tls")
    os.makedirs(tls)
    ca, cert, key = (os.path.join(tls, name) for name in ("ca.pem", "node.pem", "node.key"))

    def openssl(*arguments):
        done = subprocess.run(["openssl", *arguments], capture_output=True, text=True, cwd=tls, timeout=60)
        assert done.returncode == 0, done.stderr

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", ca, "-days", "2",
            "-subj", "/CN=Torvane test CA")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", "node.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(tls, "names.ext"), "w") as file:
        file.write("subjectAltName=IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", "node.csr", "-CA", ca, "-CAkey", "ca.key", "-CAcreateserial", "-out", cert,
            "-days", "2", "-extfile", "names.ext")
    certificates = ["--tls-ca-file", ca, "--tls-cert", cert, "--tls-key", key]
    address_file = os.path.join(scratch, "scheduler.json")
    processes = []
    try:
        processes.append(subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_scheduler", "--protocol", "tls", "--host", "127.0.0.1",
             "--port", "0", "--dashboard-address", "127.0.0.1:0", "--scheduler-file", address_file, *certificates],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
        processes.append(subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file", address_file, "--host",
             "127.0.0.1", "--nthreads", "1", "--no-nanny", "--dashboard-address", "127.0.0.1:0",
             "--local-directory", os.path.join(scratch, "dask"), *certificates],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
        deadline = time.monotonic() + 60
        while not os.path.exists(address_file):
            assert time.monotonic() < deadline and all(p.poll() is None for p in processes)
            time.sleep(0.05)
        time.sleep(0.2)  # written whole?
        import json
        with open(address_file, encoding="utf-8") as file:
            address = json.load(file)["address"]
        assert address.startswith("tls://127.0.0.1:")
        security = Security(tls_ca_file=ca, tls_client_cert=cert, tls_client_key=key, require_encryption=True)
        with Client(address, security=security, timeout=30, set_as_default=False) as client:
            client.wait_for_workers(1, timeout=60)
        trials = make_trials(scratch)
        records = torvane.batch(trials, scheduler=address, security=security, progress=False)
        check_records(records, trials, serial, {r.worker for r in records})
        assert all(r.worker.startswith("tls://127.0.0.1:") for r in records)
        done = subprocess.run([sys.executable, "-m", "torvane", "batch", *trials, "--scheduler", address,
                               "--tls-ca-file", ca, "--tls-cert", cert, "--tls-key", key, "--no-progress"],
                              capture_output=True, text=True, timeout=120)
        assert done.stdout.splitlines()[-1] == "6 trials: 5 ok, 1 failed, 0 warned", done.stdout + done.stderr
        # A certificate of another authority gets no cluster; nothing listens beyond the loopback.
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "stranger.key", "-out", "stranger.pem",
                "-days", "2", "-subj", "/CN=127.0.0.1")
        stranger = Security(tls_ca_file=ca, tls_client_cert=os.path.join(tls, "stranger.pem"),
                            tls_client_key=os.path.join(tls, "stranger.key"), require_encryption=True)
        with pytest.raises(OSError):
            Client(address, security=stranger, timeout=3, set_as_default=False)
        ports = listening([p.pid for p in processes])
        assert len(ports) >= 4 and all(port.startswith("127.0.0.1:") for port in ports), ports
    finally:
        _batch._close_clients()
        for process in processes:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
            process.wait(30)
