"""python3 -m torvane: figures of result tables and batches of trials.

    python3 -m torvane plot RESULT.sto -o FIGURE.png|.svg [--per-kg MASS]
    python3 -m torvane cycles RESULT.sto... --loads GRF.xml... -o FIGURE.png [--per-kg MASS] [--angles]
                              [--model MODEL.osim]
    python3 -m torvane batch SETTINGS... [--workers N] [--scheduler ADDRESS [--tls-ca-file PEM --tls-cert PEM
                             --tls-key PEM]] [--strict] [--timeout S] [--resume]
"""

import argparse
import os
import sys

from . import Error, __version__


def _plot(arguments):
    from ._plot import plot_moments
    plot_moments(arguments.result, body_mass=arguments.per_kg, output=arguments.output)
    print(f"Figure of {arguments.result} written to {arguments.output}")
    return 0


def _speeds_beside(result, prefix="Qp_"):
    """The speeds table a run wrote beside its generalized forces: Qp_<tag>.sto beside
    InverseDynamics_<tag>.sto (the positions, Q_<tag>.sto, with another prefix); None for a table
    of another name or without one."""
    folder, name = os.path.split(os.path.abspath(result))
    if not name.startswith("InverseDynamics_"):
        return None
    speeds = os.path.join(folder, prefix + name[len("InverseDynamics_"):])
    return speeds if os.path.isfile(speeds) else None


def _cycles(arguments):
    from ._plot import plot_cycles
    speeds = [_speeds_beside(result) for result in arguments.results]
    missing = [result for result, found in zip(arguments.results, speeds) if found is None]
    if missing:
        print(f"torvane cycles: no powers: no speeds table (Qp_<tag>.sto) beside {', '.join(missing)}",
              file=sys.stderr)
    angles = None
    if arguments.angles:
        angles = [_speeds_beside(result, "Q_") for result in arguments.results]
        absent = [result for result, found in zip(arguments.results, angles) if found is None]
        if absent:
            raise ValueError(f"no angles: no positions table (Q_<tag>.sto) beside {', '.join(absent)}")
    loads = arguments.loads[0] if len(arguments.loads) == 1 else arguments.loads
    plot_cycles(arguments.results, loads, speeds=None if missing else speeds, body_mass=arguments.per_kg,
                coordinates=arguments.coordinates, threshold=arguments.threshold, output=arguments.output,
                angles=angles, model=arguments.model)
    print(f"Figure of the gait cycles of {', '.join(arguments.results)} written to {arguments.output}")
    return 0


def _batch(arguments):
    from ._batch import batch, summary
    security = None
    certificates = (arguments.tls_ca_file, arguments.tls_cert, arguments.tls_key)
    if any(certificates):
        if not all(certificates) or arguments.scheduler is None:
            raise ValueError("TLS needs --scheduler tls://HOST:PORT with all three of --tls-ca-file, --tls-cert "
                             "and --tls-key")
        from distributed.security import Security
        security = Security(tls_ca_file=arguments.tls_ca_file, tls_client_cert=arguments.tls_cert,
                            tls_client_key=arguments.tls_key, require_encryption=True)
    try:
        records = batch(arguments.settings, scheduler=arguments.scheduler, workers=arguments.workers, security=security,
                        progress=not arguments.no_progress, strict=arguments.strict, timeout=arguments.timeout,
                        resume=arguments.resume)
    except Error as error:
        if getattr(error, "records", None) is None:
            raise
        print(summary(error.records))  # what became of each trial before the scheduler was lost
        raise
    print(summary(records))
    return 1 if any(record.status != "ok" for record in records) else 0


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m torvane",
                                     description="Figures of Torvane's result tables and batches of trials.")
    parser.add_argument("--version", action="version", version=f"torvane {__version__}",
                        help="print the version, as the torvane command does, and exit")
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

    cycles = commands.add_parser("cycles", help="draw moments and powers over the gait cycle, mean ± SD",
                                 description="Draws generalized forces tables (InverseDynamics_*.sto) of one "
                                             "or more trials over the gait cycle: mean ± 1 SD over cycles and "
                                             "trials, right and left, the mean toe-off marked; powers too when "
                                             "the run's speeds table Qp_<tag>.sto lies beside each table.")
    cycles.add_argument("results", nargs="+", metavar="RESULT.sto")
    cycles.add_argument("--loads", nargs="+", required=True, metavar="GRF.xml",
                        help="the external loads file of the trials, or one per result in order")
    cycles.add_argument("-o", "--output", required=True, metavar="FIGURE",
                        help="figure file; the extension (.png, .svg, .pdf) sets the format")
    cycles.add_argument("--per-kg", type=float, metavar="MASS",
                        help="divide by this body mass in kg (N·m/kg, W/kg)")
    cycles.add_argument("--coordinates", nargs="+", metavar="NAME",
                        help="draw only these coordinates, named without the side (hip_flexion knee_angle)")
    cycles.add_argument("--threshold", type=float, default=20.0, metavar="N",
                        help="vertical force in N that a foot strike rises through (default 20)")
    cycles.add_argument("--angles", action="store_true",
                        help="draw the angles too, from the run's positions table Q_<tag>.sto beside each table")
    cycles.add_argument("--model", metavar="MODEL.osim",
                        help="name the positive directions from the coordinates' axes in this model")
    cycles.set_defaults(run=_cycles)

    batch = commands.add_parser("batch", help="run many settings files at once",
                                description="Runs settings files on worker processes of this machine or on "
                                            "an existing Dask cluster; prints a summary and exits 1 when any "
                                            "trial failed.")
    batch.add_argument("settings", nargs="+", metavar="SETTINGS")
    batch.add_argument("--workers", type=int, metavar="N",
                       help="worker processes on this machine (default: one per core)")
    batch.add_argument("--scheduler", metavar="ADDRESS",
                       help="an existing Dask scheduler, tcp://HOST:PORT (no worker processes here then)")
    batch.add_argument("--tls-ca-file", metavar="PEM", help="the certificate authority of the cluster's TLS")
    batch.add_argument("--tls-cert", metavar="PEM", help="this client's certificate")
    batch.add_argument("--tls-key", metavar="PEM", help="this client's private key")
    batch.add_argument("--no-progress", action="store_true", help="no progress bar")
    batch.add_argument("--strict", action="store_true",
                       help="a trial fails at its first warning and writes nothing")
    batch.add_argument("--timeout", type=float, metavar="SECONDS",
                       help="a trial still running after this many seconds fails; the others go on")
    batch.add_argument("--resume", action="store_true",
                       help="run only the trials whose results are not complete or were made from other inputs")
    batch.set_defaults(run=_batch)

    arguments = parser.parse_args(argv)
    try:
        return arguments.run(arguments)
    except (Error, OSError, ValueError) as error:
        print(f"torvane {arguments.command}: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
