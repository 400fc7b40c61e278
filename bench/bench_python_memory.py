"""Resident memory of a Python session that runs the walking trial again and again, as a notebook
or a batch worker does: torvane.run of the walking trial of the data folder (the README's settings file beside
a copy of its files), with the resident set size read after 10 and after N runs. It must stay
flat: a run that kept what its tool loaded would grow the session by that on every call.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python_memory.py [--runs 1000] [--data DIR]
"""

import argparse
import os
import shutil
import sys
import tempfile

import torvane

HERE = os.path.dirname(os.path.abspath(__file__))


def resident_mib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--data", default=os.environ.get("TORVANE_DATA",
                                                         os.path.join(HERE, "..", "data")))
    arguments = parser.parse_args()
    work = tempfile.mkdtemp(prefix="torvane-bench-")
    try:
        trial = os.path.join(work, "walk")
        shutil.copytree(os.path.join(arguments.data, "subject01_walk"), trial, copy_function=shutil.copyfile)
        os.chmod(trial, 0o755)
        settings = os.path.join(trial, "walk_setup.xml")
        shutil.copyfile(os.path.join(HERE, "..", "examples", "subject01_walk_setup.xml"), settings)
        sys.stdout.flush()
        quiet = open(os.devnull, "w")
        after = {}
        for k in range(1, arguments.runs + 1):
            saved, sys.stdout = sys.stdout, quiet
            try:
                torvane.run(settings)
            finally:
                sys.stdout = saved
            if k in (10, arguments.runs):
                after[k] = resident_mib()
        print(f"torvane.run of the walking trial: RSS {after[10]:.1f} MiB after 10 runs, "
              f"{after[arguments.runs]:.1f} MiB after {arguments.runs} "
              f"({after[arguments.runs] - after[10]:+.1f} MiB)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
