"""Benchmark of batches: copies of the walking trial of the data folder, one after another in one
process against torvane.batch's pool of worker processes.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_batch.py [--trials 32] [--workers 8]
                                                                  [--repeats 3] [--data DIR]

Reports, as medians over the repeats:
- serial: the trials one after another in this process (no scheduler at all);
- the pool's start-up (the worker processes forked, the library loaded with them) and its
  shut-down;
- the trials on the pool, from the first trial sent to the last record, and the speed-up of that
  over serial: the first batch of a new pool, and the next batch on the same pool; the first
  batch also with start-up and shut-down (what torvane.batch costs);
- the per-trial overhead: the time a worker was not computing a trial (pipes, records, imbalance
  at the end), per trial: (workers × trials phase − Σ trial seconds) / trials;
- the core count, the load average before and after, and the busiest other processes, since other
  work on the machine takes cores from the workers.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from torvane import _batch, _run


def make_trials(root, data, count):
    trial = os.path.join(data, "subject01_walk")
    settings = []
    for i in range(count):
        path, _, _ = _run.write_settings(os.path.join(trial, "subject01.osim"),
                                         os.path.join(trial, "subject01_walk1_ik.mot"),
                                         os.path.join(trial, "subject01_walk1_grf.xml"),
                                         cutoff=6.0, time_range=(0.5, 1.6),
                                         results_dir=os.path.join(root, f"trial{i:02d}"), name="walk")
        settings.append(path)
    return settings


def busy_cores(seconds=1.0):
    """How many cores were busy over a second, from /proc/stat (None where it is missing)."""
    def sample():
        with open("/proc/stat") as file:
            values = [int(v) for v in file.readline().split()[1:]]
        return sum(values) - values[3] - values[4], sum(values)
    try:
        busy0, total0 = sample()
        time.sleep(seconds)
        busy1, total1 = sample()
    except OSError:
        return None
    return (os.cpu_count() or 1) * (busy1 - busy0) / max(1, total1 - total0)


def busiest_processes(limit=6):
    """The processes that used most CPU lately, other than this benchmark and its workers."""
    out = subprocess.run(["ps", "-eo", "pcpu,pid,ppid,comm", "--sort=-pcpu"], capture_output=True,
                         text=True).stdout.splitlines()[1:]
    mine = {os.getpid()}
    rows = []
    for line in out:
        pcpu, pid, ppid, comm = line.split(None, 3)
        if int(pid) in mine or int(ppid) in mine:
            continue
        if float(pcpu) < 5:
            break
        rows.append(f"{comm} {pcpu}%")
        if len(rows) == limit:
            break
    return ", ".join(rows) or "none above 5% CPU"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--trials", type=int, default=32)
    parser.add_argument("--workers", type=int, default=8)
    parser.add_argument("--repeats", type=int, default=3)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--data", default=os.path.join(here, "..", "..", "shared", "data"))
    arguments = parser.parse_args()
    data = os.path.abspath(arguments.data)
    if not os.path.isdir(os.path.join(data, "subject01_walk")):
        sys.exit(f"bench_batch: the walking trial is not in {data}")

    root = tempfile.mkdtemp(prefix="torvane-bench-")
    try:
        trials = _batch.check_trials(make_trials(root, data, arguments.trials))
        load_before = os.getloadavg()
        cores_before = busy_cores()
        others_before = busiest_processes()
        # Every trial once first, so that the serial runs find the library loaded and the files
        # cached, and every measured run, serial or on the pool, replaces result files that are
        # there (the first run into empty folders is faster on some file systems).
        assert all(_batch.run_trial(path).status == "ok" for path in trials)

        serial, startup, shutdown = [], [], []
        passes = {"first": ([], [], []), "running": ([], [], [])}  # phase, overhead, ms on a worker
        for _ in range(arguments.repeats):
            started = time.perf_counter()
            records = [_batch.run_trial(path) for path in trials]
            serial.append(time.perf_counter() - started)
            assert all(r.status == "ok" for r in records), [r.error for r in records if r.error]

            started = time.perf_counter()
            pool = _batch.Pool(arguments.workers)
            startup.append(time.perf_counter() - started)
            try:
                # The first batch of a new pool (what torvane.batch gives), then a second one on
                # the same pool.
                for phase, overhead, on_workers in passes.values():
                    started = time.perf_counter()
                    records = pool.run(trials, progress=False)
                    phase.append(time.perf_counter() - started)
                    assert all(r.status == "ok" for r in records), [r.error for r in records if r.error]
                    computing = sum(r.seconds for r in records)
                    on_workers.append(computing / len(records))
                    overhead.append((arguments.workers * phase[-1] - computing) / len(records))
            finally:
                started = time.perf_counter()
                pool.close()
                shutdown.append(time.perf_counter() - started)
        load_after = os.getloadavg()
        cores_after = busy_cores()
        others_after = busiest_processes()

        s, up, down = (statistics.median(v) for v in (serial, startup, shutdown))
        first, running = ([statistics.median(v) for v in passes[name]] for name in ("first", "running"))
        print(f"cores: {os.cpu_count()}; trials: {len(trials)} copies of subject01_walk (0.5-1.6 s, 67 rows, "
              f"6 Hz, ground reactions); workers: {arguments.workers}; repeats: {arguments.repeats} (medians)")
        print(f"serial, one process:          {s:7.2f} s  ({s / len(trials) * 1000:6.1f} ms per trial)")
        print(f"pool start-up:                {up * 1000:7.1f} ms ({arguments.workers} worker processes forked)")
        for label, (ph, overhead, on_worker) in (("first batch, new pool:", first),
                                                  ("next batch, same pool:", running)):
            print(f"{label:30s}{ph:7.2f} s  ({on_worker * 1000:6.1f} ms per trial on a worker; per-trial "
                  f"overhead {overhead * 1000:5.1f} ms; speed-up {s / ph:5.2f} x)")
        print("  (per-trial overhead: worker time not spent in a trial, per trial)")
        print(f"pool shut-down:               {down * 1000:7.1f} ms")
        print(f"speed-up, start-up and shut-down included: {s / (up + first[0] + down):.2f} x "
              "(what torvane.batch gives)")
        print(f"load average before: {' '.join(f'{x:.2f}' for x in load_before)}; "
              f"after: {' '.join(f'{x:.2f}' for x in load_after)}")
        print(f"cores busy with other work before: {cores_before:.1f}; after: {cores_after:.1f}")
        print(f"other processes before: {others_before}")
        print(f"other processes after:  {others_after}")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
