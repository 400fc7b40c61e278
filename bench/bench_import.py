"""Benchmark of `import torvane` against `import numpy`, which it needs: each in a fresh
interpreter, the two interleaved, best of the repeats; and what the package's own modules take,
from -X importtime of the best torvane run.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_import.py [--repeats 15]
"""

import argparse
import subprocess
import sys
import time


def timed(statement):
    started = time.perf_counter()
    done = subprocess.run([sys.executable, "-X", "importtime", "-c", statement], capture_output=True, text=True,
                          check=True)
    return time.perf_counter() - started, done.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=15)
    arguments = parser.parse_args()
    timed("import torvane")  # the files in the page cache first
    best = {"pass": None, "import numpy": None, "import torvane": None}
    for _ in range(arguments.repeats):
        for statement in best:
            seconds, report = timed(statement)
            if best[statement] is None or seconds < best[statement][0]:
                best[statement] = (seconds, report)
    interpreter, numpy, torvane = (best[s][0] for s in best)
    print(f"best of {arguments.repeats}, fresh interpreters, interleaved:")
    print(f"  interpreter alone: {interpreter * 1000:6.1f} ms")
    print(f"  import numpy:      {numpy * 1000:6.1f} ms")
    print(f"  import torvane:    {torvane * 1000:6.1f} ms  ({(torvane - numpy) * 1000:+.1f} ms over numpy)")
    print("  the package's modules (-X importtime, cumulative µs):")
    for line in best["import torvane"][1].splitlines():
        fields = [field.strip() for field in line.split("|")]
        if len(fields) == 3 and fields[2].lstrip().startswith("torvane"):
            print(f"    {fields[2]:24s} {fields[1]:>8s}")


if __name__ == "__main__":
    main()
