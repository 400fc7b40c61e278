"""python3 -m torvane: figures of result tables and batches of trials.

    python3 -m torvane plot RESULT.sto -o FIGURE.png|.svg [--per-kg MASS]
    python3 -m torvane batch SETTINGS... [--workers N] [--scheduler ADDRESS] [--strict]
"""

import argparse
import sys

from . import Error


def _plot(arguments):
    from ._plot import plot_moments
    plot_moments(arguments.result, body_mass=arguments.per_kg, output=arguments.output)
    print(f"Figure of {arguments.result} written to {arguments.output}")
    return 0


def _batch(arguments):
    from ._batch import batch, summary
    records = batch(arguments.settings, scheduler=arguments.scheduler, workers=arguments.workers,
                    progress=not arguments.no_progress, strict=arguments.strict)
    print(summary(records))
    return 1 if any(record.status != "ok" for record in records) else 0


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m torvane",
                                     description="Figures of Torvane's result tables and batches of trials.")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    plot = commands.add_parser("plot", help="draw the net joint moments of a result table",
                               description="Draws a generalized forces table (InverseDynamics_*.sto): one "
                                           "panel per joint group, left and right overlaid.")
    plot.add_argument("result", metavar="RESULT.sto")
    plot.add_argument("-o", "--output", required=True, metavar="FIGURE",
                      help="figure file; the extension (.png, .svg, .pdf) sets the format")
    plot.add_argument("--per-kg", type=float, metavar="MASS",
                      help="divide by this body mass in kg (N·m/kg, N/kg)")
    plot.set_defaults(run=_plot)

    batch = commands.add_parser("batch", help="run many settings files on Dask",
                                description="Runs settings files on a local cluster of worker processes or "
                                            "on an existing Dask cluster; prints a summary and exits 1 when "
                                            "any trial failed.")
    batch.add_argument("settings", nargs="+", metavar="SETTINGS")
    batch.add_argument("--workers", type=int, metavar="N",
                       help="worker processes of the local cluster (default: one per core)")
    batch.add_argument("--scheduler", metavar="ADDRESS",
                       help="an existing Dask scheduler, tcp://HOST:PORT (no local cluster then)")
    batch.add_argument("--no-progress", action="store_true", help="no progress bar")
    batch.add_argument("--strict", action="store_true",
                       help="a trial fails at its first warning and writes nothing")
    batch.set_defaults(run=_batch)

    arguments = parser.parse_args(argv)
    try:
        return arguments.run(arguments)
    except (Error, OSError, ValueError) as error:
        print(f"torvane {arguments.command}: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
