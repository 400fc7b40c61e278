"""The torvane command stopped by a signal at every stage of a long run: SIGINT, SIGTERM and SIGHUP
end it with 128 + the signal's number, leave no temporary file, and leave the earlier results as a
whole set, all old or all new; after SIGKILL, the next run into the folder removes what the killed
one left."""

import os
import shutil
import signal
import subprocess
import time

import pytest

from conftest import COMMAND, EXAMPLES, write_long_motion


def long_trial(folder, seconds=120):
    """The example over a long motion (100 Hz), so that its run and the writing of its seven
    tables take long enough to be interrupted at any stage."""
    shutil.copytree(EXAMPLES, folder, ignore=shutil.ignore_patterns("CMakeLists.txt"))
    write_long_motion(os.path.join(folder, "long.mot"), seconds)
    with open(os.path.join(folder, "planar_leg_setup.xml"), encoding="utf-8") as file:
        text = file.read()
    text = text.replace("planar_leg_motion.mot", "long.mot").replace("<final_time> 2.2 </final_time>",
                                                                     f"<final_time> {seconds - 1} </final_time>")
    settings = os.path.join(folder, "long.xml")
    with open(settings, "w", encoding="utf-8") as file:
        file.write(text)
    return settings


def snapshot(folder):
    return {name: open(os.path.join(folder, name), "rb").read() for name in sorted(os.listdir(folder))}


def hidden(folder):
    """The hidden files of a folder: temporary files of result files."""
    return [name for name in os.listdir(folder) if name.startswith(".")]


@pytest.fixture
def trial(scratch):
    if not COMMAND:
        pytest.skip("the torvane command is not known (TORVANE_COMMAND)")
    settings = long_trial(os.path.join(scratch, "trial"))
    done = subprocess.run([COMMAND, "-d", "0", settings], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout
    return settings


def test_a_signal_at_any_stage_ends_the_run_cleanly(trial):
    folder = os.path.dirname(trial)
    results = os.path.join(folder, "Results")
    old = snapshot(results)
    started = time.perf_counter()
    subprocess.run([COMMAND, "-d", "0", trial], capture_output=True, check=True)
    duration = time.perf_counter() - started
    new = snapshot(results)
    assert new.keys() == old.keys()
    # Distinguish the sets: the new run writes its files anew, with the same content, so the old set
    # is marked by a line the run never writes.
    signals = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
    stopped = 0
    for k in range(16):
        for name in old:
            with open(os.path.join(results, name), "ab") as file:
                file.write(b"earlier\n")
        earlier = snapshot(results)
        number = signals[k % 3]
        process = subprocess.Popen([COMMAND, "-d", "0", trial], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(duration * k / 15)
        process.send_signal(number)
        code = process.wait(timeout=60)
        # Before its handlers are in place (while the program loads) the signal ends it the
        # default way; it has touched nothing then.
        assert code in (0, 128 + number) or (code == -number and k == 0), (k, code)
        stopped += code != 0
        assert hidden(results) == [] and hidden(folder) == [], k
        after = snapshot(results)
        assert after == earlier or after == new, f"a mixed result set after stopping at {k}/15"
    assert stopped >= 8, "the runs ended before the signals came: the trial is too short to test"


def test_runs_in_processes_of_their_own_are_stopped_with_the_command(scratch):
    # Trials long enough (about 2 s each) to be still running when the signal comes.
    trial = long_trial(os.path.join(scratch, "first"), seconds=1500)
    second = long_trial(os.path.join(scratch, "second"), seconds=1500)
    process = subprocess.Popen([COMMAND, "-d", "0", "-j", "2", trial, second],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.3)
    process.send_signal(signal.SIGTERM)
    assert process.wait(timeout=60) == 128 + signal.SIGTERM
    for settings in (trial, second):
        folder = os.path.dirname(settings)
        assert hidden(folder) == []
        if os.path.isdir(os.path.join(folder, "Results")):
            assert hidden(os.path.join(folder, "Results")) == []


def children_of(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as file:
        return [int(child) for child in file.read().split()]


def alive(pid):
    """Whether a process exists and is no zombie waiting for a parent to reap it."""
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def test_runs_in_processes_of_their_own_end_with_a_command_killed_hard(scratch):
    trial = long_trial(os.path.join(scratch, "first"), seconds=1500)
    second = long_trial(os.path.join(scratch, "second"), seconds=1500)
    process = subprocess.Popen([COMMAND, "-d", "0", "-j", "2", trial, second],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while len(children_of(process.pid)) < 2 and time.monotonic() < deadline:
        time.sleep(0.01)
    children = children_of(process.pid)
    assert len(children) == 2
    time.sleep(0.2)
    assert all(alive(child) for child in children)  # still computing
    process.kill()
    process.wait(timeout=10)
    time.sleep(0.3)
    assert [child for child in children if alive(child)] == []
    for settings in (trial, second):
        folder = os.path.dirname(settings)
        assert hidden(folder) == []
        assert not os.path.isdir(os.path.join(folder, "Results")) or hidden(os.path.join(folder, "Results")) == []


def test_the_next_run_removes_what_a_killed_run_left_but_not_a_live_runs_files(trial):
    folder = os.path.dirname(trial)
    results = os.path.join(folder, "Results")
    # Killed while writing: look for its temporary files, then kill it.
    left = []
    for _ in range(20):
        process = subprocess.Popen([COMMAND, "-d", "0", trial], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while process.poll() is None and time.monotonic() < deadline:
            if hidden(results):
                process.kill()
                break
            time.sleep(0.001)
        process.wait()
        left = hidden(results)
        if left:
            break
    assert left, "no run was caught writing"
    # A temporary file of a live process (this one) is not touched.
    host = os.uname().nodename
    live = os.path.join(results, f".InverseDynamics_planar_leg.sto.{host}.{os.getpid()}.abcdef")
    open(live, "w").close()
    subprocess.run([COMMAND, "-d", "0", trial], capture_output=True, check=True)
    assert hidden(results) == [os.path.basename(live)]
    os.remove(live)
