"""python3 -m torvane: figures of result tables.

    python3 -m torvane plot RESULT.sto -o FIGURE.png|.svg [--per-kg MASS]
"""

import argparse
import sys

from . import Error


def _plot(arguments):
    from ._plot import plot_moments
    plot_moments(arguments.result, body_mass=arguments.per_kg, output=arguments.output)
    print(f"Figure of {arguments.result} written to {arguments.output}")
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m torvane",
                                     description="Figures of Torvane's result tables.")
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

    arguments = parser.parse_args(argv)
    try:
        return arguments.run(arguments)
    except (Error, OSError, ValueError) as error:
        print(f"torvane {arguments.command}: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
