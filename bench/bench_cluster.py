"""Benchmark of batches on a Dask cluster of this machine (a scheduler and worker processes on the
loopback): what a batch costs beyond its trials, and what the checks of a cluster batch cost.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_cluster.py [--trials 16] [--workers 2]
                                                                    [--repeats 5] [--data DIR]

Reports, as medians over the repeats:
- importing Torvane and Dask's client, once per process;
- the first batch of this process on the cluster (one trial): connecting, checking the workers (version, probe files), warming them up, the trial;
- a next batch of the same process (one trial): the connection kept, the workers checked again;
- a batch of the trials, and the same batch resumed (every trial complete: nothing runs);
- per trial on a worker: a run without and with its manifest (the checksums of its inputs and
  results), the walking trial of the data folder.
"""

import argparse
import logging
import os
import shutil
import statistics
import sys
import tempfile
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--trials", type=int, default=16)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--repeats", type=int, default=5)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--data", default=os.path.join(here, "..", "data"))
    arguments = parser.parse_args()
    data = os.path.abspath(arguments.data)
    if not os.path.isdir(os.path.join(data, "subject01_walk")):
        sys.exit(f"bench_cluster: the walking trial is not in {data}")
    sys.path.insert(0, here)
    from bench_batch import make_trials

    root = tempfile.mkdtemp(prefix="torvane-bench-")
    try:
        started = time.perf_counter()
        import torvane
        from torvane import _batch
        from distributed import LocalCluster
        imported = time.perf_counter() - started
        trials = _batch.check_trials(make_trials(root, data, arguments.trials))
        cluster = LocalCluster(n_workers=arguments.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None, silence_logs=logging.ERROR,
                               worker_dashboard_address="127.0.0.1:0",
                               scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
                               local_directory=os.path.join(root, "dask"))
        address = cluster.scheduler_address
        try:
            started = time.perf_counter()
            assert torvane.batch(trials[:1], scheduler=address, progress=False)[0].status == "ok"
            first = time.perf_counter() - started
            nexts, whole, resumed, plain, manifest = [], [], [], [], []
            for _ in range(arguments.repeats):
                started = time.perf_counter()
                assert torvane.batch(trials[:1], scheduler=address, progress=False)[0].status == "ok"
                nexts.append(time.perf_counter() - started)
                started = time.perf_counter()
                records = torvane.batch(trials, scheduler=address, progress=False)
                whole.append(time.perf_counter() - started)
                assert all(r.status == "ok" for r in records), [r.error for r in records]
                started = time.perf_counter()
                records = torvane.batch(trials, scheduler=address, progress=False, resume=True)
                resumed.append(time.perf_counter() - started)
                assert all(r.resumed for r in records)
                plain.append(_batch.run_trial(trials[0]).seconds)
                manifest.append(_batch.run_trial(trials[0], batch_id="bench").seconds)
            _batch._close_clients()
        finally:
            cluster.close()
        median = statistics.median
        print(f"trials: {len(trials)} copies of subject01_walk; workers: {arguments.workers} on the loopback; "
              f"repeats: {arguments.repeats} (medians)")
        print(f"importing torvane and Dask's client:  {imported * 1000:7.1f} ms (once per process)")
        print(f"first batch of the process, 1 trial:  {first * 1000:7.1f} ms")
        print(f"next batch, same process, 1 trial:    {median(nexts) * 1000:7.1f} ms")
        print(f"batch of {len(trials)} trials:                {median(whole) * 1000:7.1f} ms")
        print(f"the same batch resumed (nothing runs):{median(resumed) * 1000:7.1f} ms")
        print(f"a trial without / with its manifest:  {median(plain) * 1000:7.1f} / {median(manifest) * 1000:.1f} ms")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
