"""A batch on a cluster of several hosts: a scheduler, workers and the client each in a network
namespace of their own, joined by a bridge in another, with faults injected: a worker without
Torvane, a worker whose results folder is private to it (a tmpfs over it in a mount namespace of
its own), a worker cut off from the network for a while, a scheduler killed in the middle of a batch and the batch resumed on a new one.
Traffic goes only to the namespaces' own addresses. Needs root (CI runs as root); skipped
elsewhere."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import pytest

from conftest import COMMAND, EXAMPLES, write_long_motion

PREFIX = f"tv{os.getpid() % 100000}"
HUB = f"{PREFIX}-hub"
HOSTS = ["client", "scheduler", "w1", "w2", "w3"]
ADDRESS = {host: f"10.41.0.{10 + i}" for i, host in enumerate(HOSTS)}
SCHEDULER = f"tcp://{ADDRESS['scheduler']}:8786"
RESULTS = ["InverseDynamics_planar_leg.sto", "Q_planar_leg.sto", "Qp_planar_leg.sto", "Qpp_planar_leg.sto",
           "planar_leg_Kinematics_q.sto", "planar_leg_Kinematics_u.sto", "planar_leg_Kinematics_dudt.sto"]
MANIFEST = "InverseDynamics_planar_leg.sto.manifest.json"


def namespace(host):
    return f"{PREFIX}-{host}"


def ip(*arguments):
    return subprocess.run(["ip", *arguments], capture_output=True, text=True, timeout=30)


def missing():
    """Why network namespaces cannot be made here, or None."""
    if os.geteuid() != 0:
        return "network namespaces need root"
    for tool in ("ip", "unshare", "nsenter"):
        if shutil.which(tool) is None:
            return f"no {tool} command"
    try:
        import distributed  # noqa: F401
    except ImportError:
        return "no Dask distributed (python3-distributed)"
    if not COMMAND:
        return "the torvane command is not known (TORVANE_COMMAND)"
    trial = ip("netns", "add", f"{PREFIX}-try")
    if trial.returncode != 0:
        return f"cannot make a network namespace: {trial.stderr.strip()}"
    try:
        for command in (["link", "add", "br0", "type", "bridge"], ["link", "add", "a0", "type", "veth", "peer", "b0"]):
            done = ip("-n", f"{PREFIX}-try", *command)
            if done.returncode != 0:
                return f"cannot make a bridge or a veth link in a network namespace: {done.stderr.strip()}"
    finally:
        ip("netns", "del", f"{PREFIX}-try")
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run(["unshare", "-m", "--propagation", "private", "mount", "-t", "tmpfs", "tmpfs", folder],
                              capture_output=True, text=True, timeout=30)
        if done.returncode != 0:
            return f"cannot mount a tmpfs in a mount namespace of its own: {done.stderr.strip()}"
    return None


@pytest.fixture(scope="module")
def network():
    """The hosts' namespaces, each with a veth link to the hub's bridge and an address of its
    own; removed again however the tests end."""
    why = missing()
    if why:
        pytest.skip(why)
    made = []
    try:
        for host in [HUB] + [namespace(h) for h in HOSTS]:
            done = ip("netns", "add", host)
            assert done.returncode == 0, done.stderr
            made.append(host)
            assert ip("-n", host, "link", "set", "lo", "up").returncode == 0
        assert ip("-n", HUB, "link", "add", "br0", "type", "bridge").returncode == 0
        assert ip("-n", HUB, "link", "set", "br0", "up").returncode == 0
        for i, host in enumerate(HOSTS):
            done = ip("link", "add", "eth0", "netns", namespace(host), "type", "veth", "peer", "name", f"port{i}",
                      "netns", HUB)
            assert done.returncode == 0, done.stderr
            for command in (["-n", HUB, "link", "set", f"port{i}", "master", "br0"],
                            ["-n", HUB, "link", "set", f"port{i}", "up"],
                            ["-n", namespace(host), "addr", "add", f"{ADDRESS[host]}/24", "dev", "eth0"],
                            ["-n", namespace(host), "link", "set", "eth0", "up"]):
                done = ip(*command)
                assert done.returncode == 0, done.stderr
        yield
    finally:
        for host in reversed(made):
            ip("netns", "del", host)


class Cluster:
    """Processes started in the hosts' namespaces, each in a session of its own; all of them
    killed at the end."""

    def __init__(self, scratch):
        self.scratch, self.processes = scratch, {}
        self.environment = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")

    def start(self, name, host, command, environment=None, private=None):
        prefix = ["ip", "netns", "exec", namespace(host)]
        if private is not None:  # the folder a tmpfs hides from this process alone
            prefix += ["unshare", "-m", "--propagation", "private", "sh", "-c",
                       'mount -t tmpfs tmpfs "$0" && exec "$@"', private]
        log = open(os.path.join(self.scratch, f"{name}.log"), "w")
        self.processes[name] = subprocess.Popen(prefix + command, env=environment or self.environment,
                                                stdout=log, stderr=subprocess.STDOUT, cwd=self.scratch,
                                                start_new_session=True)
        log.close()
        return self.processes[name]

    def scheduler(self, name="scheduler"):
        return self.start(name, "scheduler", [sys.executable, "-m", "distributed.cli.dask_scheduler",
                                              "--host", ADDRESS["scheduler"], "--port", "8786", "--no-dashboard"])

    def worker(self, host, environment=None, private=None, python=(sys.executable,)):
        folder = os.path.join(self.scratch, f"dask-{host}-{len(self.processes)}")
        return self.start(f"{host}-{len(self.processes)}", host,
                          [*python, "-m", "distributed.cli.dask_worker", SCHEDULER, "--host", ADDRESS[host],
                           "--nthreads", "1", "--no-nanny", "--no-dashboard", "--local-directory", folder,
                           "--death-timeout", "30"], environment, private)

    def kill(self, name):
        process = self.processes.pop(name)
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
        process.wait(30)

    def close(self):
        for name in list(self.processes):
            self.kill(name)

    def log(self, name):
        with open(os.path.join(self.scratch, f"{name}.log"), encoding="utf-8", errors="replace") as file:
            return file.read()


@pytest.fixture
def cluster(network, scratch):
    hosts = Cluster(scratch)
    try:
        yield hosts
    finally:
        hosts.close()


# The client's side, run in the client's namespace: the batch, its records (or its error) as JSON.
CLIENT = r'''
import json, sys
import torvane
from torvane import _batch
from distributed import Client
mode, scheduler, workers, output, *trials = sys.argv[1:]
_batch.QUIET = 2.0  # the silence the progress line tells of, short enough for a test
_batch.SETTLE = 1.0  # how long results may take to show (the storage here shows them at once)
with Client(scheduler, timeout=30) as waiting:
    waiting.wait_for_workers(int(workers), timeout=60)
result = {"error": None, "records": None}
try:
    if mode == "unchecked":  # as if the worker's storage went private after the check
        with Client(scheduler, timeout=30) as client:
            records = _batch.run_on(client, _batch.check_trials(trials), False, _batch.warm_up(client))
    else:
        records = torvane.batch(trials, scheduler=scheduler, progress=mode == "progress", resume=mode == "resume")
except torvane.Error as error:
    result["error"] = str(error)
    records = getattr(error, "records", None)
if records is not None:
    result["records"] = [{"status": r.status, "worker": r.worker, "error": r.error, "resumed": r.resumed,
                          "files": r.files} for r in records]
with open(output, "w") as file:
    json.dump(result, file)
'''


def run_client(cluster, mode, trials, workers, name="client"):
    script = os.path.join(cluster.scratch, "client.py")
    with open(script, "w", encoding="utf-8") as file:
        file.write(CLIENT)
    output = os.path.join(cluster.scratch, f"{name}.json")
    process = cluster.start(name, "client", [sys.executable, script, mode, SCHEDULER, str(workers), output, *trials])
    try:
        process.wait(120)
    finally:
        cluster.kill(name)
    assert process.returncode == 0, cluster.log(name)
    with open(output, encoding="utf-8") as file:
        return json.load(file)


def make_trials(root, count, seconds=None):
    """Copies of the example, inputs under root/inputs, each trial's results folder
    root/results/trial<i>; with ``seconds``, over a motion that long."""
    with open(os.path.join(EXAMPLES, "planar_leg_setup.xml"), encoding="utf-8") as file:
        template = file.read()
    trials = []
    for i in range(count):
        folder = os.path.join(root, "inputs", f"trial{i}")
        shutil.copytree(EXAMPLES, folder, ignore=shutil.ignore_patterns("CMakeLists.txt", "*.ipynb"))
        text = template.replace("<results_directory> Results </results_directory>",
                                f"<results_directory> {os.path.join(root, 'results', f'trial{i}')} </results_directory>")
        if seconds is not None:
            write_long_motion(os.path.join(folder, "planar_leg_motion.mot"), seconds)
            text = re.sub(r"<final_time> [^<]* </final_time>", f"<final_time> {seconds - 1} </final_time>", text)
            text = re.sub(r"<end_time> [^<]* </end_time>", f"<end_time> {seconds - 1} </end_time>", text)
        path = os.path.join(folder, "planar_leg_setup.xml")
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        trials.append(path)
    os.makedirs(os.path.join(root, "results"))
    return trials


def reference(root, seconds=None):
    """The result files of the same trial run by the torvane command on this host, by name."""
    trial = make_trials(os.path.join(root, "reference"), 1, seconds)[0]
    done = subprocess.run([COMMAND, trial, "0"], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout
    folder = os.path.join(root, "reference", "results", "trial0")
    return {name: open(os.path.join(folder, name), "rb").read() for name in RESULTS}


def results_of(root, i):
    return os.path.join(root, "results", f"trial{i}")


def without_torvane():
    """An environment in which Python finds no Torvane: no PYTHONPATH, no user site (python3 -s)."""
    environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    return environment, (sys.executable, "-s")


def test_workers_that_cannot_run_the_trials_are_named_before_any_trial_goes_out(cluster, scratch):
    trials = make_trials(scratch, 12)
    environment, python = without_torvane()
    cluster.scheduler()
    cluster.worker("w1")
    cluster.worker("w2", environment, python=python)
    private = cluster.worker("w3", private=os.path.join(scratch, "results"))
    outcome = run_client(cluster, "batch", trials, 3)
    error = outcome["error"]
    assert error is not None and outcome["records"] is None, outcome
    assert "nothing was run" in error
    lines = error.splitlines()
    assert not any(ADDRESS["w1"] in line for line in lines)
    assert any(ADDRESS["w2"] in line and "cannot import torvane" in line and "No module named 'torvane'" in line
               for line in lines), error
    assert any(ADDRESS["w3"] in line and "where this client cannot see it" in line for line in lines), error
    # Nothing ran, and no probe stayed behind, where the client looks or in the private folder.
    assert os.listdir(os.path.join(scratch, "results")) == []
    assert not any(name.startswith(".torvane-probe") for _, _, names in os.walk(scratch) for name in names)
    inside = subprocess.run(["nsenter", "-t", str(private.pid), "-m", "ls", "-a", os.path.join(scratch, "results")],
                            capture_output=True, text=True, timeout=30)
    assert inside.returncode == 0 and inside.stdout.split() == [".", ".."], inside


def test_results_a_worker_keeps_to_itself_are_never_ok(cluster, scratch):
    trials = make_trials(scratch, 24)
    expected = reference(scratch)
    cluster.scheduler()
    cluster.worker("w1")
    cluster.worker("w3", private=os.path.join(scratch, "results"))
    records = run_client(cluster, "unchecked", trials, 2)["records"]
    by = {worker: [i for i, r in enumerate(records) if r["worker"].startswith(f"tcp://{ADDRESS[worker]}:")]
          for worker in ("w1", "w3")}
    assert by["w1"] and by["w3"] and len(by["w1"]) + len(by["w3"]) == len(trials), records
    for i in by["w3"]:
        assert records[i]["status"] == "failed", records[i]
        assert "the worker wrote results the client cannot see: are the folders shared at the same paths?" \
            in records[i]["error"]
        assert not os.path.exists(results_of(scratch, i))
    for i in by["w1"]:
        assert records[i]["status"] == "ok", records[i]
        assert sorted(records[i]["files"]) == sorted(os.path.join(results_of(scratch, i), n) for n in RESULTS)
        for name, content in expected.items():
            with open(os.path.join(results_of(scratch, i), name), "rb") as file:
                assert file.read() == content, name


def complete_on_disk(root, i, expected):
    folder = results_of(root, i)
    if not os.path.exists(os.path.join(folder, MANIFEST)):
        return False
    for name, content in expected.items():
        with open(os.path.join(folder, name), "rb") as file:
            if file.read() != content:
                return False
    return True


def test_a_scheduler_killed_mid_batch_is_named_and_resume_runs_only_what_is_missing(cluster, scratch):
    count, seconds = 30, 400  # about half a second a trial
    trials = make_trials(scratch, count, seconds)
    expected = reference(scratch, seconds)
    cluster.scheduler()
    cluster.worker("w1")
    cluster.worker("w2")
    script = os.path.join(scratch, "client.py")
    with open(script, "w", encoding="utf-8") as file:
        file.write(CLIENT)
    output = os.path.join(scratch, "killed.json")
    client = cluster.start("client", "client", [sys.executable, script, "batch", SCHEDULER, "2", output, *trials])
    deadline = time.monotonic() + 120
    while sum(os.path.exists(os.path.join(results_of(scratch, i), MANIFEST)) for i in range(count)) < 6:
        assert client.poll() is None and time.monotonic() < deadline, cluster.log("client")
        time.sleep(0.005)
    cluster.kill("scheduler")
    client.wait(120)
    assert client.returncode == 0, cluster.log("client")
    with open(output, encoding="utf-8") as file:
        outcome = json.load(file)
    error, records = outcome["error"], outcome["records"]
    assert error is not None and f"lost the scheduler {SCHEDULER}" in error, outcome
    assert len(records) == count
    statuses = [r["status"] for r in records]
    assert set(statuses) <= {"ok", "unknown", "not run"}, statuses
    assert "ok" in statuses and set(statuses) != {"ok"}
    for i, record in enumerate(records):
        # Every trial "ok" has its complete results where the client looks; none that has them
        # is called failed (a trial still running on a worker cut off may finish after the client
        # looked: "unknown" then).
        assert (record["status"] == "ok") <= complete_on_disk(scratch, i, expected), (i, record)
    ok_before = {i for i, status in enumerate(statuses) if status == "ok"}
    for name in [name for name in cluster.processes if name.startswith("w")]:
        cluster.kill(name)
    stamps = {i: os.stat(os.path.join(results_of(scratch, i), RESULTS[0])).st_mtime_ns for i in ok_before}

    cluster.scheduler("scheduler again")
    cluster.worker("w1")
    cluster.worker("w2")
    records = run_client(cluster, "resume", trials, 2, "resumed")["records"]
    assert [r["status"] for r in records] == ["ok"] * count, records
    resumed = {i for i, r in enumerate(records) if r["resumed"]}
    assert ok_before <= resumed and len(resumed) < count
    assert all(statuses[i] in ("unknown", "not run") for i in set(range(count)) - resumed)
    for i in ok_before:  # not run again
        assert os.stat(os.path.join(results_of(scratch, i), RESULTS[0])).st_mtime_ns == stamps[i]
    for i in range(count):
        assert complete_on_disk(scratch, i, expected), i


def test_a_worker_cut_off_from_the_network_is_named_while_the_batch_waits_for_it(cluster, scratch):
    trials = make_trials(scratch, 6, 100)
    cluster.scheduler()
    cluster.worker("w1")
    script = os.path.join(scratch, "client.py")
    with open(script, "w", encoding="utf-8") as file:
        file.write(CLIENT)
    output = os.path.join(scratch, "cut.json")
    client = cluster.start("client", "client", [sys.executable, script, "progress", SCHEDULER, "1", output, *trials])
    deadline = time.monotonic() + 60
    while not os.path.exists(os.path.join(results_of(scratch, 0), MANIFEST)):
        assert client.poll() is None and time.monotonic() < deadline, cluster.log("client")
        time.sleep(0.005)
    assert ip("-n", namespace("w1"), "link", "set", "eth0", "down").returncode == 0
    try:
        time.sleep(10)
    finally:
        assert ip("-n", namespace("w1"), "link", "set", "eth0", "up").returncode == 0
    client.wait(90)
    log = cluster.log("client")
    assert client.returncode == 0, log
    with open(output, encoding="utf-8") as file:
        outcome = json.load(file)
    assert outcome["error"] is None and [r["status"] for r in outcome["records"]] == ["ok"] * 6, outcome
    assert "torvane.batch: no trial has finished for" in log
    assert f"workers silent for more than 5 s: tcp://{ADDRESS['w1']}:" in log, log
