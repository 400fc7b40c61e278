"""Many trials at once: on this machine, a pool of worker processes forked from this one; beyond
it, an existing cluster of Dask's distributed scheduler.

Trials run in processes, never in threads of one process: the library's debug level, type
registry and working directory belong to the process. Every worker runs one trial at a time.
"""

import dataclasses
import io
import os
import pickle
import select
import signal
import sys
import threading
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
    #: The worker that ran it: "pid N" for a worker process of this machine's pool, a Dask
    #: worker's address on a cluster.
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
        except Exception:  # not on a Dask worker: a worker process of a pool, forked from a client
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


# This process's ends of the pipes of every pool's workers, which a newly forked worker closes;
# and a lock, so that no fork takes along the ends of pipes that are being set up.
_PIPES = set()
_FORKING = threading.Lock()


def _send(fd, value):
    """Writes one pickled value to a pipe, whole."""
    data = pickle.dumps(value, protocol=pickle.HIGHEST_PROTOCOL)
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _serve(tasks, results, inherited):
    """The loop of a worker process: trials from the pipe ``tasks``, their records to the pipe
    ``results``, until ``tasks`` ends. Never returns: the process ends here, without the exit
    handlers and buffers of the process it was forked from."""
    status = 1
    try:
        # Ctrl-C reaches every process of the terminal's group: the pool's process decides, and
        # ends the workers that are still running a trial.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        for number in (signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, signal.SIG_DFL)
        # Another worker's pipe held open here would hide that worker's end from its pool, and
        # keep that worker waiting for trials when its pool closes.
        for stream in inherited:
            stream.close()
        with os.fdopen(tasks, "rb") as incoming:
            while True:
                try:
                    settings_file, debug_level, strict = pickle.load(incoming)
                except EOFError:
                    break
                record = run_trial(settings_file, debug_level, strict)
                record.worker = f"pid {os.getpid()}"
                _send(results, record)
        status = 0
    except BaseException:
        try:
            import traceback
            traceback.print_exc()
        except BaseException:
            pass
    finally:
        os._exit(status)


class _Worker:
    """A worker process of a pool, and this process's ends of its two pipes."""

    def __init__(self, pid, tasks, results):
        self.pid, self.tasks, self.results = pid, tasks, results
        #: How many trials it was given.
        self.trials = 0
        self.ended = None

    def hang_up(self):
        """Closes this process's ends of the pipes: an idle worker ends then."""
        for stream in (self.tasks, self.results):
            _PIPES.discard(stream)
            stream.close()

    def end(self, timeout=5.0):
        """Hangs up and waits for the worker to end, killing it after ``timeout`` seconds;
        returns how it ended, for people ("was killed by signal SIGKILL", "exited with status 1")."""
        if self.ended is not None:
            return self.ended
        self.hang_up()
        deadline = time.monotonic() + timeout
        while True:
            try:
                pid, status = os.waitpid(self.pid, os.WNOHANG)
            except ChildProcessError:  # reaped already, where SIGCHLD is ignored
                self.ended = "ended"
                return self.ended
            if pid:
                break
            if time.monotonic() > deadline:
                os.kill(self.pid, signal.SIGKILL)
                deadline = float("inf")
            time.sleep(0.0005)
        if os.WIFSIGNALED(status):
            try:
                name = signal.Signals(os.WTERMSIG(status)).name
            except ValueError:
                name = str(os.WTERMSIG(status))
            self.ended = f"was killed by signal {name}"
        else:
            self.ended = f"exited with status {os.WEXITSTATUS(status)}"
        return self.ended


class Pool:
    """Worker processes on this machine for a batch, forked from this process: they start in
    milliseconds with the library loaded, import no script again (a script, ``python3 -c``,
    standard input and a notebook start them alike), and talk to this process through pipes,
    no sockets. Trials go one at a time to whichever worker is free; a worker that dies fails
    the one trial it was running, and a new one takes its place. A worker ends itself when the
    thread that started it ends (the process killed, even by SIGKILL, or that thread done), so
    that no worker goes on computing for a batch that is gone: use a pool from where it was made."""

    def __init__(self, workers):
        if int(workers) < 1:
            raise ValueError(f"a pool needs at least one worker process, not {workers}")
        self._workers = []
        self._busy = {}  # a busy worker's results pipe → (worker, trial, when it was sent)
        try:
            for _ in range(int(workers)):
                self._workers.append(self._start())
        except BaseException:
            self.close()
            raise

    @property
    def pids(self):
        """The process ids of the workers, in the order they started."""
        return [worker.pid for worker in self._workers]

    def _start(self):
        with _FORKING:  # another pool's fork in between would take these pipes' ends along
            tasks_out, tasks_in = os.pipe()
            results_out, results_in = os.pipe()
            for stream in (sys.stdout, sys.stderr):
                try:  # what this process holds in its buffers is written once, by this process
                    stream.flush()
                except (AttributeError, OSError, ValueError):
                    pass
            try:
                pid = _torvane.fork()
            except BaseException:
                for fd in (tasks_out, tasks_in, results_out, results_in):
                    os.close(fd)
                raise
            if pid == 0:
                os.close(tasks_in)
                os.close(results_out)
                _serve(tasks_out, results_in, list(_PIPES))
            os.close(tasks_out)
            os.close(results_in)
            worker = _Worker(pid, os.fdopen(tasks_in, "wb", buffering=0), os.fdopen(results_out, "rb"))
            _PIPES.update((worker.tasks, worker.results))
        return worker

    def run(self, settings_files, progress=True, strict=False):
        """Runs checked settings files (see :func:`check_trials`) and returns their records in
        the order of the files."""
        records = [None] * len(settings_files)
        bar = _Progress(len(settings_files), progress)
        waiting = list(range(len(settings_files) - 1, -1, -1))  # the next trial last
        idle = list(reversed(self._workers))
        poller = select.poll()
        while waiting or self._busy:
            while waiting and idle:
                worker, trial = idle.pop(), waiting.pop()
                try:
                    _send(worker.tasks.fileno(), (settings_files[trial], 0, bool(strict)))
                except BrokenPipeError:
                    # It ended while idle: the trial goes to its successor, unless that one
                    # ends as it starts too.
                    if worker.trials == 0:
                        raise _torvane.Error(f"torvane.batch: ERROR- worker process {worker.pid} "
                                             f"{worker.end()} as it started; nothing more was run.")
                    idle.append(self._replace(worker))
                    waiting.append(trial)
                    continue
                worker.trials += 1
                self._busy[worker.results.fileno()] = (worker, trial, time.perf_counter())
                poller.register(worker.results.fileno(), select.POLLIN)
            for fd, _ in poller.poll():
                poller.unregister(fd)
                worker, trial, sent = self._busy.pop(fd)
                try:
                    record = pickle.load(worker.results)
                except Exception:  # its pipe ended, maybe in the middle of a record: it died
                    record = None
                if not isinstance(record, TrialResult):
                    record = TrialResult(settings_files[trial], "failed", [],
                                         f"torvane.batch: ERROR- the worker process running it (pid {worker.pid}) "
                                         f"{worker.end()} before the trial finished.",
                                         time.perf_counter() - sent, worker=f"pid {worker.pid}")
                    worker = self._replace(worker) if waiting else None
                records[trial] = record
                bar.update(record)
                if worker is not None:
                    idle.append(worker)
        return records

    def _replace(self, worker):
        worker.end()
        successor = self._start()
        self._workers[self._workers.index(worker)] = successor
        return successor

    def close(self):
        """Ends the workers: an idle one ends as its pipe closes; one still running a trial (the
        batch was interrupted) is terminated."""
        for worker, _, _ in self._busy.values():
            try:
                os.kill(worker.pid, signal.SIGTERM)
            except OSError:
                pass
        self._busy.clear()
        for worker in self._workers:  # all at once, then each is waited for
            if worker.ended is None:
                worker.hang_up()
        for worker in self._workers:
            worker.end()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


def batch(settings_files, scheduler=None, workers=None, progress=True, security=None, strict=False):
    """Runs many settings files at once and returns one :class:`TrialResult` per file, in order
    (a single file name is one trial).

    With no ``scheduler``, on a pool of ``workers`` worker processes forked from this one
    (default: one per core, no more than there are trials), each running one trial at a time,
    the next trial going to whichever is free; they talk to this process through pipes only and
    end with the batch. A script, ``python3 -c``, standard input and a notebook start it alike.
    With ``scheduler="tcp://HOST:PORT"`` (or ``tls://`` with a ``distributed.security.Security``
    as ``security``), on that existing Dask cluster, whose every worker must see the trials'
    files at the same paths and have the same Torvane. A progress line on standard error while
    trials run (``progress=False``: none).

    A failing trial never stops the others: its record says "failed" with the error's message,
    also when the trial takes its worker process down (another takes its place). Each record
    keeps its run's warnings; with ``strict`` a trial fails at its first warning. Two trials that
    would write the same result files are refused with :class:`torvane.Error` before any runs.
    """
    files = check_trials(settings_files)
    if scheduler is not None:
        if not files:
            return []
        from distributed import Client
        with Client(scheduler, security=security) as client:
            return run_on(client, files, progress, warm_up(client), strict)
    if workers is None:
        workers = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
    if int(workers) < 1:
        raise ValueError(f"a batch needs at least one worker process, not {workers}")
    if not files:
        return []
    with Pool(min(int(workers), len(files))) as pool:
        return pool.run(files, progress, strict)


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
