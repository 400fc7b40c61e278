"""Many trials at once on Dask's distributed scheduler: a local cluster of worker processes, or
an existing cluster of any size.

Trials run in processes, never in threads of one process: the library's debug level, type
registry and working directory belong to the process. Every worker runs one trial at a time.
"""

import ast
import dataclasses
import io
import logging
import os
import shutil
import sys
import tempfile
import time

from . import _torvane


@dataclasses.dataclass
class TrialResult:
    """What became of one trial of a batch."""

    #: The settings file, as an absolute path.
    settings_file: str
    #: "ok" or "failed".
    status: str
    #: The result files the run wrote (absolute paths); none when it failed.
    files: list
    #: The error's message when it failed, otherwise None.
    error: str
    #: Seconds the run took on its worker.
    seconds: float
    #: What the run printed (its warnings among it).
    messages: str = ""
    #: The address of the worker that ran it.
    worker: str = ""
    #: The run's warning lines ("WARNING: " included), also of a failed run.
    warnings: list = dataclasses.field(default_factory=list)


def run_trial(settings_file, debug_level=0, strict=False):
    """Runs one settings file in this process and returns its :class:`TrialResult`; a failure is
    recorded, never raised, so that it cannot stop the other trials. A strict trial fails at its
    first warning."""
    started = time.perf_counter()
    messages, saved = io.StringIO(), sys.stdout
    sys.stdout = messages
    try:
        _, files, lines = _torvane.run_settings(settings_file, int(debug_level), bool(strict))
        status, error = "ok", None
    except Exception as failure:  # every failure belongs in the record
        files, status, error = [], "failed", str(failure) or type(failure).__name__
        lines = list(getattr(failure, "warnings", []))
    finally:
        sys.stdout = saved
    seconds = time.perf_counter() - started
    worker = ""
    if "distributed" in sys.modules:  # on a Dask worker; elsewhere not worth importing it for
        try:
            worker = sys.modules["distributed"].get_worker().address
        except ValueError:
            pass
    return TrialResult(settings_file, status, list(files), error, seconds, messages.getvalue(), worker, list(lines))


def _load_library():
    """Loads the library into a worker before its first trial, so that no trial pays for it."""
    return _torvane.__name__


def warm_up(client):
    """Readies every worker of a cluster for trials: the library loaded, and one small task run
    there the way trials run (the function's module imported and the task machinery warm).
    Returns how many trials the cluster runs at a time (its workers' threads)."""
    client.run(_load_library)
    workers = client.scheduler_info()["workers"]
    client.gather([client.submit(_load_library, workers=[address], allow_other_workers=False, pure=False)
                   for address in workers])
    return sum(worker["nthreads"] for worker in workers.values())


def check_trials(settings_files):
    """The settings files as absolute paths, or :class:`torvane.Error` when two of them would
    write the same result files (nothing has run then)."""
    if isinstance(settings_files, (str, bytes, os.PathLike)):
        # One file, not its characters one by one.
        settings_files = [settings_files]
    files = [os.path.abspath(os.fsdecode(f)) for f in settings_files]
    clash = _torvane.shared_result_file(files)
    if clash:
        raise _torvane.Error(f"torvane.batch: ERROR- {clash}; nothing was run.")
    return files


# Scheduler and workers serve a few HTTP routes (health, metrics) even without a dashboard, on
# every interface unless told otherwise: on a local cluster they listen on the loopback too.
_LOOPBACK_HTTP = {"dashboard": False, "dashboard_address": "127.0.0.1:0"}


def _loopback_nanny():
    from distributed import Nanny

    class LoopbackNanny(Nanny):
        """A nanny whose worker has no dashboard and serves its HTTP routes on the loopback."""

        def __init__(self, *args, **kwargs):
            kwargs.update(_LOOPBACK_HTTP)
            super().__init__(*args, **kwargs)

    return LoopbackNanny


class LocalCluster:
    """A Dask cluster on this machine for a batch: single-threaded worker processes, scheduler and
    workers listening on 127.0.0.1 only, no dashboard, scratch space in a temporary folder that
    goes with the cluster."""

    def __init__(self, workers):
        from distributed import Client
        from distributed import LocalCluster as DaskLocalCluster
        import dask

        self.cluster = self.client = None
        self._scratch = tempfile.mkdtemp(prefix="torvane-dask-")
        try:
            # The scheduler hands a worker its next task when it is free, not one ahead: the last,
            # single trials then go to whichever worker is free first (see chunks).
            with dask.config.set({"distributed.scheduler.worker-saturation": 1.0}):
                self.cluster = DaskLocalCluster(
                    n_workers=int(workers), threads_per_worker=1, processes=True,
                    host="127.0.0.1", scheduler_port=0, dashboard_address=None,
                    scheduler_kwargs=dict(_LOOPBACK_HTTP), worker_class=_loopback_nanny(),
                    local_directory=self._scratch, silence_logs=logging.ERROR)
            self.client = Client(self.cluster)
            self.client.wait_for_workers(int(workers))
            #: How many trials the cluster runs at a time.
            self.slots = warm_up(self.client)
        except BaseException:
            self.close()
            raise

    def close(self):
        """Stops the workers and the scheduler and removes the scratch space."""
        try:
            if self.client is not None:
                self.client.close()
            if self.cluster is not None:
                self.cluster.close()
        finally:
            shutil.rmtree(self._scratch, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


class _Progress:
    """One line on standard error that says how far the batch is."""

    def __init__(self, total, show):
        self.total, self.done, self.failed, self.show = total, 0, 0, show
        self.live = show and sys.stderr.isatty()
        self.started = self.printed = time.perf_counter()

    def update(self, record):
        self.done += 1
        self.failed += record.status != "ok"
        if not self.show:
            return
        width = 30
        filled = width * self.done // max(1, self.total)
        line = (f"[{'#' * filled}{'.' * (width - filled)}] {self.done}/{self.total} trials"
                f"{f', {self.failed} failed' if self.failed else ''}, {time.perf_counter() - self.started:.1f} s")
        if self.live:
            sys.stderr.write("\r" + line + ("\n" if self.done == self.total else ""))
        elif record.status != "ok" or self.done == self.total or time.perf_counter() - self.printed >= 2.0:
            # A log or a notebook gets a line every few seconds, and one for every failure.
            last = f": failed {record.settings_file}" if record.status != "ok" else ""
            sys.stderr.write(line + last + "\n")
            self.printed = time.perf_counter()
        sys.stderr.flush()


def run_trials(settings_files, debug_level=0, strict=False):
    """Runs settings files one after another in this process: a :class:`TrialResult` each."""
    return [run_trial(path, debug_level, strict) for path in settings_files]


def chunks(count, slots, largest=8, few=4):
    """Cuts trials 0 … count-1, in order, into the chunks a cluster with ``slots`` trials at a
    time runs, one task each. With no more than ``few`` trials per slot, one chunk per slot: a
    task costs a message round trip, more than holding a trial back could gain at the end.
    Otherwise rounds of one chunk per slot, of up to ``largest`` trials, each round's chunks as
    long as leaves at least one trial per slot for the rounds after it, so that the last round is
    single trials and no worker sits idle while another still has a long chunk to finish."""
    if count <= few * slots:
        size = max(1, -(-count // slots))
        return [range(start, min(start + size, count)) for start in range(0, count, size)]
    spans, start = [], 0
    while start < count:
        size = max(1, min(largest, (count - start) // slots - 1))
        for _ in range(slots):
            spans.append(range(start, min(start + size, count)))
            start = spans[-1].stop
            if start == count:
                break
    return spans


def run_on(client, settings_files, progress=True, slots=None, strict=False):
    """Runs checked settings files (see :func:`check_trials`) on a Dask client's cluster, whose
    workers are warm and run ``slots`` trials at a time (see :func:`warm_up`); returns the
    records in the order of the files."""
    from distributed import as_completed

    if slots is None:
        slots = sum(worker["nthreads"] for worker in client.scheduler_info()["workers"].values())
    # A task costs Dask a few milliseconds of messages on scheduler and worker, a fair part of a
    # short trial, so trials travel in chunks (see chunks), a task each.
    spans = {}

    def submit(parts):
        futures = client.map(run_trials, [[settings_files[i] for i in part] for part in parts], pure=False,
                             strict=strict)
        spans.update((future.key, part) for future, part in zip(futures, parts))
        return futures

    records = [None] * len(settings_files)
    bar = _Progress(len(settings_files), progress)
    # Results come with their futures, gathered as they finish, rather than fetched one by one.
    finished = as_completed(submit(chunks(len(settings_files), max(1, slots))), with_results=True,
                            raise_errors=False)
    for future, result in finished:
        part = spans.pop(future.key)
        if isinstance(result, list):
            for i, record in zip(part, result):
                records[i] = record
                bar.update(record)
        elif len(part) > 1:
            # The worker died while running the chunk: its trials again, one per task, so that a
            # trial that takes its worker down fails alone.
            for single in submit([range(i, i + 1) for i in part]):
                finished.add(single)
        else:  # the worker died while running it: the error comes as (type, value, traceback)
            failure = result[1] if isinstance(result, tuple) and len(result) == 3 else result
            i = part[0]
            records[i] = TrialResult(settings_files[i], "failed", [], f"{type(failure).__name__}: {failure}", 0.0)
            bar.update(records[i])
    return records


def _is_main_guard(statement):
    """Whether a statement is ``if __name__ == "__main__":``."""
    if not isinstance(statement, ast.If) or not isinstance(statement.test, ast.Compare):
        return False
    test = statement.test
    if len(test.ops) != 1 or not isinstance(test.ops[0], ast.Eq):
        return False
    sides = [test.left, test.comparators[0]]
    names = {side.id for side in sides if isinstance(side, ast.Name)}
    texts = {side.value for side in sides if isinstance(side, ast.Constant)}
    return names == {"__name__"} and texts == {"__main__"}


def _unguarded_line():
    """The line of the running script from which batch was reached, when that line is outside
    ``if __name__ == "__main__":``; None otherwise (also in a notebook or an interactive session,
    whose worker processes import nothing of it)."""
    main = sys.modules.get("__main__")
    path = getattr(main, "__file__", None)
    if not path or not os.path.isfile(path):
        return None
    frame = sys._getframe(1)
    while frame is not None and not (frame.f_code.co_name == "<module>" and frame.f_globals is vars(main)):
        frame = frame.f_back
    if frame is None:  # reached after the script's own lines ran
        return None
    try:
        with open(path, encoding="utf-8") as file:
            tree = ast.parse(file.read())
    except (OSError, SyntaxError, ValueError, UnicodeDecodeError):
        return None
    for statement in tree.body:
        if statement.lineno <= frame.f_lineno <= statement.end_lineno:
            return None if _is_main_guard(statement) else (path, frame.f_lineno)
    return None


def batch(settings_files, scheduler=None, workers=None, progress=True, security=None, strict=False):
    """Runs many settings files at once and returns one :class:`TrialResult` per file, in order
    (a single file name is one trial).

    With no ``scheduler``, on a local cluster of ``workers`` single-threaded worker processes
    (default: one per core, no more than there are trials) that listens on 127.0.0.1 only and has
    no dashboard; it is shut down when the batch ends. With ``scheduler="tcp://HOST:PORT"`` (or
    ``tls://`` with a ``distributed.security.Security`` as ``security``), on that existing Dask
    cluster, whose every worker must see the trials' files at the same paths and have the same
    Torvane. A progress line on standard error while trials run (``progress=False``: none).

    A failing trial never stops the others: its record says "failed" with the error's message.
    Each record keeps its run's warnings; with ``strict`` a trial fails at its first warning.
    Two trials that would write the same result files are refused with :class:`torvane.Error`
    before any runs. Worker processes start by importing the script that started them, so in a
    script call ``batch`` under ``if __name__ == "__main__":``.
    """
    import multiprocessing
    if getattr(multiprocessing.current_process(), "_inheriting", False):
        # A worker process being started imports the script that started it; without the guard
        # the script would start a cluster of its own in every worker.
        raise _torvane.Error("torvane.batch: ERROR- called while a worker process starts: in a script, "
                             "call it under if __name__ == \"__main__\":")
    files = check_trials(settings_files)
    if not files:
        return []
    if scheduler is not None:
        from distributed import Client
        with Client(scheduler, security=security) as client:
            return run_on(client, files, progress, warm_up(client), strict)
    if workers is None:
        workers = min(len(files), os.cpu_count() or 1)
    if int(workers) < 1:
        raise ValueError(f"a local cluster needs at least one worker, not {workers}")
    unguarded = _unguarded_line()
    if unguarded:
        # Every worker process would run the script again on starting, and start a batch of its
        # own: Dask would restart the failing workers for ever.
        raise _torvane.Error(f"torvane.batch: ERROR- called from line {unguarded[1]} of \"{unguarded[0]}\" outside "
                             "if __name__ == \"__main__\":, which the script needs for a local cluster, "
                             "whose worker processes import the script; nothing was run.")
    with LocalCluster(workers) as local:
        return run_on(local.client, files, progress, local.slots, strict)


def summary(records):
    """A summary of a batch for people: one line per trial with its warnings under it, then the
    counts."""
    lines = []
    for record in records:
        warned = len(record.warnings)
        count = f", {warned} warning{'s' if warned != 1 else ''}" if warned else ""
        if record.status == "ok":
            lines.append(f"ok      {record.seconds:7.2f} s  {record.settings_file}  ({len(record.files)} files{count})")
        else:
            lines.append(f"FAILED  {record.seconds:7.2f} s  {record.settings_file}\n        {record.error}")
        lines.extend("        " + warning for warning in record.warnings)
    failed = sum(record.status != "ok" for record in records)
    warned = sum(bool(record.warnings) for record in records)
    lines.append(f"{len(records)} trials: {len(records) - failed} ok, {failed} failed, {warned} warned")
    return "\n".join(lines)
