"""Many trials at once: on this machine, a pool of worker processes forked from this one; beyond
it, an existing cluster of Dask's distributed scheduler.

Trials run in processes, never in threads of one process: the library's debug level, type
registry and working directory belong to the process. Every worker runs one trial at a time.

Every trial of a batch that succeeds writes a manifest beside its result files,
``<first result file>.manifest.json`` (see :func:`manifest_of`): the checksums of the files the
trial read and of the result files it committed, and the batch and worker that made them. A
cluster's client trusts a trial only when it sees those very files itself, and a resumed batch
skips a trial whose manifest still matches its inputs and results.
"""

import dataclasses
import hashlib
import io
import json
import os
import pickle
import re
import select
import signal
import sys
import threading
import time
import uuid

from . import _torvane


@dataclasses.dataclass
class TrialResult:
    """What became of one trial of a batch."""

    #: The settings file, as an absolute path.
    settings_file: str
    #: "ok" or "failed"; after a lost scheduler also "not run" (it never started) or "unknown"
    #: (it may have run, but its results were not seen complete).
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
    #: True when a resumed batch found the trial's results complete and made from the same
    #: inputs, and did not run it again.
    resumed: bool = False
    #: Size and SHA-256 of every file the trial committed (its results and its manifest), by
    #: path, as the worker saw them: what the client of a cluster checks it sees.
    checksums: dict = dataclasses.field(default_factory=dict)


#: What a trial's record says when its worker's files are not where the client looks.
INVISIBLE = "the worker wrote results the client cannot see: are the folders shared at the same paths?"

# A file attribute (and whatever else ends in one: kept, a name that is no file does no harm); the
# literal first, so that the search skips through the text.
_FILE_ATTRIBUTE = re.compile(rb"""file\s*=\s*["']([^"']*)["']""")

# The elements of settings and external loads files that name files a run reads.
_INPUT_ELEMENTS = {"model_file", "coordinates_file", "speeds_file", "states_file", "external_loads_file",
                   "input_kinematics_file", "external_loads_model_kinematics_file", "datafile"}


def checksum(path):
    """[size, SHA-256 in hex] of a file, or None when it cannot be read."""
    digest = hashlib.sha256()
    try:
        with open(path, "rb") as file:
            size = 0
            while True:
                block = file.read(1 << 20)
                if not block:
                    break
                size += len(block)
                digest.update(block)
    except OSError:
        return None
    return [size, digest.hexdigest()]


def input_files(settings_file):
    """The files a trial reads, as far as its settings name them: the settings file, and the
    files named by the settings and by the XML files among those (model, external loads), a relative
    name taken from the settings file's folder and from the naming file's. More rather than
    fewer: a name that is no file is kept, so that a file appearing there counts as a change."""
    import xml.etree.ElementTree as ElementTree

    found, queue = [settings_file], [settings_file]
    while queue:
        path = queue.pop(0)
        names = []
        try:
            if path.lower().endswith(".osim"):
                # A model is large and names other files only in file attributes (objects kept
                # in files of their own): a search of its text costs a fraction of parsing it.
                with open(path, "rb") as file:
                    names = [name.decode("utf-8", "replace") for name in _FILE_ATTRIBUTE.findall(file.read())]
            else:
                for element in ElementTree.parse(path).getroot().iter():
                    names.append(element.get("file"))
                    if isinstance(element.tag, str) and element.tag in _INPUT_ELEMENTS:
                        names.append(element.text)
        except (OSError, ElementTree.ParseError, ValueError):
            pass  # not XML, missing or broken: its checksum (or its absence) stands for it
        for name in names:
            name = (name or "").strip()
            if not name or name == "Unassigned":
                continue
            for folder in dict.fromkeys([os.path.dirname(settings_file), os.path.dirname(path)]):
                candidate = os.path.normpath(os.path.join(folder, name))
                if candidate not in found:
                    found.append(candidate)
                    if candidate.lower().endswith((".xml", ".osim")):
                        queue.append(candidate)
    return found


def manifest_of(settings_file):
    """The manifest a batch writes for a settings file's trial: beside the first (by name) of the
    result files the settings say the run writes, ``<that file>.manifest.json``; None for a
    trial that writes no result files or whose settings cannot be read. No two trials of a batch
    share a result file, so none share a manifest."""
    try:
        files = _torvane.result_files_of(settings_file)
    except Exception:
        return None
    return (min(files) + ".manifest.json") if files else None


def _write_whole(path, data):
    temporary = os.path.join(os.path.dirname(path), f".{os.path.basename(path)}.{os.getpid()}.tmp")
    try:
        with open(temporary, "wb") as file:
            file.write(data)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.remove(temporary)
        except OSError:
            pass
        raise


def _worker_address():
    if "distributed" in sys.modules:  # on a Dask worker; elsewhere not worth importing it for
        try:
            return sys.modules["distributed"].get_worker().address
        except Exception:  # not on a Dask worker: a worker process of a pool, forked from a client
            pass
    return ""


def run_trial(settings_file, debug_level=0, strict=False, batch_id=None):
    """Runs one settings file in this process and returns its :class:`TrialResult`; a failure is
    recorded, never raised, so that it cannot stop the other trials. A strict trial fails at its
    first warning. With a ``batch_id``, a trial that succeeds writes its manifest (see
    :func:`manifest_of`) after its result files, and its record holds the checksums of both."""
    started = time.perf_counter()
    worker = _worker_address()
    inputs = {}
    if batch_id is not None:
        # Read before the run: what the results were made from, not what may have changed since.
        inputs = {path: checksum(path) for path in input_files(settings_file)}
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
    files = list(files)
    sums = {}
    if status == "ok" and batch_id is not None:
        sums = {path: checksum(path) for path in files}
        manifest = manifest_of(settings_file)
        if manifest is not None:
            content = json.dumps({"settings_file": settings_file, "torvane": _torvane.__version__,
                                  "batch": batch_id, "worker": worker, "inputs": inputs, "results": sums},
                                 indent=1, sort_keys=True).encode("utf-8")
            try:
                _write_whole(manifest, content)
                sums[manifest] = [len(content), hashlib.sha256(content).hexdigest()]
            except OSError as failure:
                status, error = "failed", (f"torvane.batch: ERROR- the results were written, but not their "
                                           f"manifest \"{manifest}\": {failure.strerror or failure}.")
    seconds = time.perf_counter() - started
    return TrialResult(settings_file, status, files, error, seconds, messages.getvalue(), worker, list(lines),
                       checksums=sums)


def _run_within(settings_file, debug_level, strict, batch_id, timeout):
    """Runs one trial in a child process forked from this one and returns its record; a child
    still running after ``timeout`` seconds is killed and the trial failed, so that a trial that
    never ends costs its time limit, not its worker."""
    reading, writing = os.pipe()
    parent = os.getpid()
    pid = _torvane.fork()
    if pid == 0:
        status = 1
        try:
            os.close(reading)
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            _end_with_parent(parent)
            _send(writing, run_trial(settings_file, debug_level, strict, batch_id))
            status = 0
        finally:
            os._exit(status)
    os.close(writing)
    data, deadline, ended = bytearray(), time.monotonic() + timeout, False
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([reading], [], [], left)[0]:
                break
            block = os.read(reading, 1 << 16)
            if not block:
                ended = True
                break
            data += block
    finally:
        os.close(reading)
        if not ended:
            os.kill(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
    if not ended:
        return TrialResult(settings_file, "failed", [], _timed_out(timeout), float(timeout), worker=_worker_address())
    try:
        record = pickle.loads(bytes(data))
    except Exception:
        record = None
    if not isinstance(record, TrialResult):
        return TrialResult(settings_file, "failed", [], f"torvane.batch: ERROR- the process running the trial "
                           f"{_how_it_ended(status)} before the trial finished.", 0.0, worker=_worker_address())
    record.worker = _worker_address()
    return record


def _end_with_parent(parent):
    """Has the kernel end this process when its parent ends (Linux), so that a worker that dies
    leaves no trial running on; ends it at once when the parent has ended already."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL, 0, 0, 0)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass
    if os.getppid() != parent:
        os._exit(1)


def _timed_out(timeout):
    return f"torvane.batch: ERROR- timed out: the trial did not finish within {timeout:g} s and was ended."


def _how_it_ended(status):
    if os.WIFSIGNALED(status):
        try:
            name = signal.Signals(os.WTERMSIG(status)).name
        except ValueError:
            name = str(os.WTERMSIG(status))
        return f"was killed by signal {name}"
    return f"exited with status {os.WEXITSTATUS(status)}"


def complete(settings_file, batch_id=None):
    """The record of a trial whose results are complete where this process looks: its manifest
    there, every result file it lists there with its size and checksum, and (without a
    ``batch_id``) every input file as it lists it, or (with one) the manifest written by that
    batch. None otherwise."""
    manifest = manifest_of(settings_file)
    if manifest is None:
        return None
    try:
        with open(manifest, "rb") as file:
            content = file.read()
        listed = json.loads(content)
        results, inputs = listed["results"], listed["inputs"]
        if (listed["settings_file"] != settings_file or not isinstance(results, dict) or not results
                or not all(isinstance(sums, list) for sums in results.values())):
            return None
    except (OSError, ValueError, KeyError, TypeError):
        return None
    if batch_id is not None and listed.get("batch") != batch_id:
        return None
    if any(checksum(path) != sums for path, sums in results.items()):
        return None
    if batch_id is None and any(checksum(path) != sums for path, sums in inputs.items()):
        return None
    sums = dict(results)
    sums[manifest] = [len(content), hashlib.sha256(content).hexdigest()]
    return TrialResult(settings_file, "ok", list(results), None, 0.0, worker=str(listed.get("worker", "")),
                       checksums=sums)


def unseen(record):
    """None when this process sees every file the record's worker committed as the worker saw
    it, otherwise what it does not see."""
    for path, sums in record.checksums.items():
        here = checksum(path)
        if here is None:
            return f"\"{path}\" is not there"
        if here != sums:
            return f"\"{path}\" is not the file the worker wrote"
    return None


def _load_library():
    """Loads the library into a worker before its first trial, so that no trial pays for it."""
    return _torvane.__name__


def warm_up(client, warm=None):
    """Readies every worker of a cluster for trials: the library loaded, and one small task run
    there the way trials run (the function's module imported and the task machinery warm).
    Returns how many trials the cluster runs at a time (its workers' threads). ``warm``, a set
    of the addresses of workers readied before, is left out and updated."""
    warm = set() if warm is None else warm
    workers = client.scheduler_info()["workers"]
    cold = [address for address in workers if address not in warm]
    if cold:
        client.run(_load_library, workers=cold)
        client.gather([client.submit(_load_library, workers=[address], allow_other_workers=False, pure=False)
                       for address in cold])
        warm.update(cold)
    return sum(worker["nthreads"] for worker in workers.values())


# The check every worker runs before a batch's trials go out. It travels as source code, compiled
# into a function of no importable module, so that Dask sends it by value: a worker that cannot
# import Torvane can still say so.
_PROBE = '''
def probe(folders, settings_files, token, remove=False, dask_worker=None):
    import hashlib, os, sys
    address = dask_worker.address if dask_worker is not None else ""
    report = {"python": "%d.%d" % sys.version_info[:2], "torvane": None, "import": None, "written": [],
              "unwritable": [], "unreadable": [f for f in settings_files if not os.access(f, os.R_OK)]}
    try:
        import torvane
        from torvane import _batch
        report["torvane"] = torvane.__version__
    except BaseException as failure:
        report["import"] = "%s: %s" % (type(failure).__name__, failure)
    name = ".torvane-probe-%s-%s" % (token, hashlib.sha256(address.encode()).hexdigest()[:12])
    if remove:
        for folder in folders:
            try:
                os.remove(os.path.join(folder, name))
            except OSError:
                pass
        return None
    for folder in folders:
        path = os.path.join(folder, name)
        try:
            with open(path, "w") as file:
                file.write(address)
            report["written"].append(folder)
        except OSError as failure:
            report["unwritable"].append("%s (%s)" % (folder, failure.strerror or failure))
    return report
'''


def _probe_function():
    space = {"__name__": "torvane_worker_probe"}
    exec(compile(_PROBE, "<torvane worker probe>", "exec"), space)
    return space["probe"]


def _existing(folder):
    while folder and not os.path.isdir(folder):
        parent = os.path.dirname(folder)
        if parent == folder:
            break
        folder = parent
    return folder


def check_workers(client, settings_files):
    """Checks, before any trial goes out, that every worker of a cluster imports Torvane of this
    process's version under this process's Python, reads the settings files, and writes into the
    trials' results folders where this process sees what it wrote (a probe file each, removed
    again). Raises :class:`torvane.Error` naming every worker that does not, and why; nothing has
    run then."""
    def results(settings):
        try:
            return _torvane.result_files_of(settings) or [settings]
        except Exception:  # settings that cannot be read: the trial fails on its own
            return [settings]

    folders = sorted({_existing(os.path.dirname(path)) for settings in settings_files for path in results(settings)})
    token = uuid.uuid4().hex[:16]
    probe = _probe_function()
    reports = client.run(probe, folders, list(settings_files), token, on_error="return")
    python = "%d.%d" % sys.version_info[:2]
    problems = []
    for address, report in sorted(reports.items()):
        if isinstance(report, BaseException) or not isinstance(report, dict):
            problems.append(f"{address}: the check did not run there ({type(report).__name__}: {report})")
            continue
        said = []
        if report["import"]:
            said.append(f"cannot import torvane ({report['import']})")
        elif report["torvane"] != _torvane.__version__:
            said.append(f"has Torvane {report['torvane']}, this client {_torvane.__version__}")
        if report["python"] != python:
            said.append(f"runs Python {report['python']}, this client {python}")
        if report["unreadable"]:
            said.append(f"cannot read {len(report['unreadable'])} of the settings files, "
                        f"\"{report['unreadable'][0]}\" among them")
        if report["unwritable"]:
            said.append(f"cannot write into {', '.join(report['unwritable'][:3])}")
        hidden = []
        name = f".torvane-probe-{token}-{hashlib.sha256(address.encode()).hexdigest()[:12]}"
        for folder in folders:
            if folder not in report["written"]:
                continue
            path = os.path.join(folder, name)
            try:
                with open(path, encoding="utf-8") as file:
                    seen = file.read() == address
                os.remove(path)
            except OSError:
                seen = False
            if not seen:
                hidden.append(folder)
        if hidden:
            # Written somewhere this client does not look: the worker takes its probes back.
            try:
                client.run(probe, hidden, [], token, True, workers=[address], on_error="ignore")
            except Exception:
                pass
            said.append(f"writes into {', '.join(hidden[:3])}{' …' if len(hidden) > 3 else ''} where this client "
                        f"cannot see it: are the folders shared at the same paths?")
        if said:
            problems.append(f"{address}: {'; '.join(said)}")
    if not reports:
        raise _torvane.Error("torvane.batch: ERROR- the cluster has no workers; nothing was run.")
    if problems:
        raise _torvane.Error("torvane.batch: ERROR- workers unfit for the trials (leave them out of the cluster or "
                             "mend them); nothing was run:\n  " + "\n  ".join(problems))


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
        self.started = self.printed = self.finished = time.perf_counter()

    def update(self, record):
        self.done += 1
        self.failed += record.status != "ok"
        self.finished = time.perf_counter()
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

    def say(self, text):
        """A line of its own, between progress lines."""
        if self.show:
            sys.stderr.write(("\n" if self.live and self.done else "") + text + "\n")
            sys.stderr.flush()


def run_trials(settings_files, debug_level=0, strict=False, batch_id=None, timeout=None):
    """Runs settings files one after another in this process: a :class:`TrialResult` each. With a
    ``timeout``, each in a child process of its own that is ended after that many seconds."""
    if timeout is None:
        return [run_trial(path, debug_level, strict, batch_id) for path in settings_files]
    return [_run_within(path, debug_level, strict, batch_id, timeout) for path in settings_files]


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


#: Seconds without a finished trial after which the progress line says so (at least; longer
#: when trials take longer).
QUIET = 10.0

#: Seconds a trial's files may take to show where the client looks (shared storage may cache
#: what a folder holds for a while) before its record says the client cannot see them.
SETTLE = 10.0


class _LostScheduler(Exception):
    pass


def _lost(address, records, settings_files, sent, batch_id):
    """The error of a batch whose scheduler was lost: the records of the trials that finished,
    "ok" for those whose complete results this process sees although their record never came,
    "unknown" for the others that had gone out and "not run" for those that had not."""
    for i, record in enumerate(records):
        if record is not None:
            continue
        found = complete(settings_files[i], batch_id)
        if found is not None:
            records[i] = found
        elif i in sent:
            records[i] = TrialResult(settings_files[i], "unknown", [], f"torvane.batch: ERROR- the scheduler {address} "
                                     "was lost while the trial was out; its results were not seen complete.", 0.0)
        else:
            records[i] = TrialResult(settings_files[i], "not run", [], f"torvane.batch: ERROR- the scheduler "
                                     f"{address} was lost before the trial went out.", 0.0)
    count = {status: sum(r.status == status for r in records) for status in ("ok", "failed", "unknown", "not run")}
    error = _torvane.Error(f"torvane.batch: ERROR- lost the scheduler {address}: {count['ok']} trials ok, "
                           f"{count['failed']} failed, {count['unknown']} unknown, {count['not run']} not run; "
                           "run the batch again with resume=True (--resume) to run only what is missing.")
    error.records = records
    error.scheduler = address
    return error


def _silent_workers(client):
    """The workers the scheduler has not heard from for more than a few seconds (they beat
    every second or so), by address; None when the scheduler does not answer."""
    answer = {}

    def ask():
        try:
            answer["workers"] = client.scheduler_info()["workers"]
        except Exception:
            pass

    # A scheduler cut off by the network may leave the question unanswered for minutes.
    asking = threading.Thread(target=ask, daemon=True)
    asking.start()
    asking.join(3.0)
    workers = answer.get("workers")
    if workers is None:
        return None
    now = time.time()
    return sorted(address for address, worker in workers.items() if now - worker.get("last_seen", now) > 5.0)


def run_on(client, settings_files, progress=True, slots=None, strict=False, timeout=None, batch_id=None):
    """Runs checked settings files (see :func:`check_trials`) on a Dask client's cluster, whose
    workers are warm and run ``slots`` trials at a time (see :func:`warm_up`); returns the
    records in the order of the files. A trial is "ok" only when this process sees the files
    its worker committed, as the worker saw them. Raises :class:`torvane.Error` naming the
    scheduler when it is lost, with the records as its ``records``."""
    import queue

    if batch_id is None:
        batch_id = uuid.uuid4().hex
    address = getattr(client.scheduler, "address", None) or str(client.scheduler)
    if slots is None:
        slots = sum(worker["nthreads"] for worker in client.scheduler_info()["workers"].values())
    slots = max(1, slots)
    # A task costs Dask a few milliseconds of messages on scheduler and worker, a fair part of a
    # short trial, so trials travel in chunks (see chunks), a task each. Chunks go out a little
    # ahead of the workers (one per slot and a few waiting), not all at once: those not yet sent
    # when the scheduler is lost certainly did not run.
    waiting = list(reversed(chunks(len(settings_files), slots)))
    out, sent = {}, set()  # a task's future → its trials
    ended = queue.SimpleQueue()  # futures as they end, whichever way

    def submit(parts):
        futures = client.map(run_trials, [[settings_files[i] for i in part] for part in parts], pure=False,
                             strict=strict, batch_id=batch_id, timeout=timeout)
        for future, part in zip(futures, parts):
            out[future] = part
            sent.update(part)
            future.add_done_callback(ended.put)

    def fill():
        ahead = []
        while waiting and len(out) + len(ahead) < slots + max(1, slots // 4):
            ahead.append(waiting.pop())
        if ahead:
            submit(ahead)

    records = [None] * len(settings_files)
    unsettled = {}  # trials whose files the client does not see yet: their records, until when to wait
    bar = _Progress(len(settings_files), progress)
    quiet_said = time.perf_counter()
    try:
        fill()
        while out or unsettled:
            for i, (record, deadline) in list(unsettled.items()):
                problem = unseen(record)
                if problem is not None and time.monotonic() < deadline:
                    continue
                if problem is not None:
                    record.status, record.error = "failed", f"torvane.batch: ERROR- {INVISIBLE} ({problem})"
                del unsettled[i]
                records[i] = record
                bar.update(record)
            done = []
            try:
                done.append(ended.get(timeout=0.25 if unsettled else 1.0))
                while True:
                    done.append(ended.get_nowait())
            except queue.Empty:
                pass
            done = [future for future in dict.fromkeys(done) if future in out]
            if client.status != "running" or any(future.status == "cancelled" for future in done):
                raise _LostScheduler()
            finished = [future for future in done if future.status == "finished"]
            try:  # gathered together: one round trip for all that finished
                results = client.gather(finished) if finished else []
            except Exception:
                if client.status != "running":
                    raise _LostScheduler()
                results = None
            for future in done:
                part = out.pop(future)
                result = None
                if future in finished:
                    if results is not None:
                        result = results[finished.index(future)]
                    else:
                        try:
                            result = future.result()
                        except Exception:  # its worker died before the records were fetched
                            pass
                if isinstance(result, list):
                    for i, record in zip(part, result):
                        if record.status == "ok" and unseen(record) is not None:
                            unsettled[i] = (record, time.monotonic() + SETTLE)
                            continue
                        records[i] = record
                        bar.update(record)
                elif len(part) > 1:
                    # The worker died while running the chunk: its trials again, one per task,
                    # so that a trial that takes its worker down fails alone.
                    submit([range(i, i + 1) for i in part])
                else:
                    try:
                        failure = future.exception()
                    except Exception as lost:
                        failure = lost
                    records[part[0]] = TrialResult(settings_files[part[0]], "failed", [],
                                                   f"{type(failure).__name__}: {failure}", 0.0)
                    bar.update(records[part[0]])
            fill()
            now = time.perf_counter()
            seconds = [r.seconds for r in records if r is not None and r.seconds > 0]
            quiet = max(QUIET, 3 * sorted(seconds)[len(seconds) // 2]) if seconds else QUIET
            if out and now - bar.finished >= quiet and now - quiet_said >= quiet:
                silent = _silent_workers(client)
                bar.say(f"torvane.batch: no trial has finished for {now - bar.finished:.0f} s; "
                        + (f"workers silent for more than 5 s: {', '.join(silent)}" if silent
                           else "every worker is heard from" if silent is not None
                           else f"the scheduler {address} does not answer"))
                quiet_said = now
    except _LostScheduler:
        raise _lost(address, records, settings_files, sent, batch_id) from None
    except OSError as failure:  # the scheduler's connection broke in the middle of a call
        if client.status == "running":
            raise
        raise _lost(address, records, settings_files, sent, batch_id) from failure
    except BaseException:  # interrupted: what has not run yet stays unrun
        if out and client.status == "running":
            try:
                client.cancel(list(out))
            except Exception:
                pass
        raise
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
                    settings_file, debug_level, strict, batch_id = pickle.load(incoming)
                except EOFError:
                    break
                record = run_trial(settings_file, debug_level, strict, batch_id)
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

    def run(self, settings_files, progress=True, strict=False, timeout=None, batch_id=None):
        """Runs checked settings files (see :func:`check_trials`) and returns their records in
        the order of the files. A trial still running after ``timeout`` seconds fails, its worker
        killed and replaced."""
        records = [None] * len(settings_files)
        bar = _Progress(len(settings_files), progress)
        waiting = list(range(len(settings_files) - 1, -1, -1))  # the next trial last
        idle = list(reversed(self._workers))
        poller = select.poll()
        while waiting or self._busy:
            while waiting and idle:
                worker, trial = idle.pop(), waiting.pop()
                try:
                    _send(worker.tasks.fileno(), (settings_files[trial], 0, bool(strict), batch_id))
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
            wait = -1
            if timeout is not None:
                first = min(sent for _, _, sent in self._busy.values())
                wait = max(0, int((first + timeout - time.perf_counter()) * 1000) + 1)
            ready = poller.poll(wait)
            if not ready and timeout is not None:
                ready = [(fd, None) for fd, (_, _, sent) in self._busy.items()
                         if time.perf_counter() - sent >= timeout]
            for fd, event in ready:
                poller.unregister(fd)
                worker, trial, sent = self._busy.pop(fd)
                if event is None:  # past its time: the worker goes, with the trial it runs
                    os.kill(worker.pid, signal.SIGKILL)
                    worker.end()
                    record = TrialResult(settings_files[trial], "failed", [], _timed_out(timeout),
                                         time.perf_counter() - sent, worker=f"pid {worker.pid}")
                    worker = self._replace(worker) if waiting else None
                    records[trial] = record
                    bar.update(record)
                    if worker is not None:
                        idle.append(worker)
                    continue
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


# The clients of this process, by scheduler, with the security each was made with: a batch after
# the first one on the same cluster pays for neither the connection nor the warm-up of the
# workers.
_CLIENTS = {}
_WARM = {}  # by scheduler: the addresses of the workers readied (see warm_up)


def _client(scheduler, security):
    client, made_with = _CLIENTS.get(scheduler, (None, None))
    if client is not None and made_with is security and client.status == "running":
        return client, False
    _drop(scheduler)
    from distributed import Client
    client = Client(scheduler, security=security, set_as_default=False)
    if not _CLIENTS:
        import atexit
        atexit.register(_close_clients)
    _CLIENTS[scheduler] = (client, security)
    return client, True


def _drop(scheduler):
    _WARM.pop(scheduler, None)
    client, _ = _CLIENTS.pop(scheduler, (None, None))
    if client is not None:
        try:
            client.close(timeout=2)
        except Exception:  # a client of a lost scheduler may not close cleanly; it is gone either way
            pass


def _close_clients():
    for key in list(_CLIENTS):
        _drop(key)


def batch(settings_files, scheduler=None, workers=None, progress=True, security=None, strict=False,
          timeout=None, resume=False):
    """Runs many settings files at once and returns one :class:`TrialResult` per file, in order
    (a single file name is one trial).

    With no ``scheduler``, on a pool of ``workers`` worker processes forked from this one
    (default: one per core, no more than there are trials), each running one trial at a time,
    the next trial going to whichever is free; they talk to this process through pipes only and
    end with the batch. A script, ``python3 -c``, standard input and a notebook start it alike.
    With ``scheduler="tcp://HOST:PORT"`` (or ``tls://`` with a ``distributed.security.Security``
    as ``security``), on that existing Dask cluster, whose every worker must see the trials'
    files at the same paths and have the same Torvane: each is checked before any trial goes
    out, and the batch is refused with :class:`torvane.Error` naming those that do not. A trial
    on a cluster is "ok" only when this process sees the result files its worker committed. The
    connection to a cluster stays open for the next batch of this process. A progress line on
    standard error while trials run (``progress=False``: none); it says when no trial has
    finished for a while, and which workers are silent.

    A failing trial never stops the others: its record says "failed" with the error's message,
    also when the trial takes its worker process down (another takes its place) or runs longer
    than ``timeout`` seconds. Each record keeps its run's warnings; with ``strict`` a trial
    fails at its first warning. Two trials that would write the same result files are refused
    with :class:`torvane.Error` before any runs. When the scheduler is lost, the batch raises
    :class:`torvane.Error` naming it, whose ``records`` say per trial "ok" (its complete results
    seen), "failed", "unknown" or "not run".

    Every trial that succeeds leaves a manifest beside its results (the checksums of its input
    and result files). With ``resume``, a trial whose results are complete and were made from
    the same inputs is not run again: its record says "ok" with ``resumed`` true.
    """
    files = check_trials(settings_files)
    if timeout is not None and not float(timeout) > 0:
        raise ValueError(f"a trial's timeout is a number of seconds above 0, not {timeout}")
    timeout = None if timeout is None else float(timeout)
    records = [None] * len(files)
    if resume:
        for i, path in enumerate(files):
            found = complete(path)
            if found is not None:
                found.resumed = True
                records[i] = found
    left = [i for i, record in enumerate(records) if record is None]
    if scheduler is not None:
        if not left:
            return records
        batch_id = uuid.uuid4().hex
        client, new = _client(scheduler, security)
        trials = [files[i] for i in left]
        try:
            check_workers(client, trials)
            slots = warm_up(client, _WARM.setdefault(scheduler, set()))
            done = run_on(client, trials, progress, slots, strict, timeout, batch_id)
        except BaseException as failure:
            lost = getattr(failure, "records", None) is not None
            if not lost and isinstance(failure, Exception) and client.status != "running":
                # Lost while the workers were being checked or readied: no trial had gone out.
                address = getattr(client.scheduler, "address", None) or scheduler
                failure = _lost(address, [None] * len(trials), trials, set(), batch_id)
                lost = True
            if lost or new:
                _drop(scheduler)
            if not lost:
                raise
            for i, record in zip(left, failure.records):
                records[i] = record
            failure.records = records
            raise failure
    else:
        if workers is None:
            workers = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
        if int(workers) < 1:
            raise ValueError(f"a batch needs at least one worker process, not {workers}")
        if not left:
            return records
        with Pool(min(int(workers), len(left))) as pool:
            done = pool.run([files[i] for i in left], progress, strict, timeout, uuid.uuid4().hex)
    for i, record in zip(left, done):
        records[i] = record
    return records


def summary(records):
    """A summary of a batch for people: one line per trial with its warnings under it, then the
    counts."""
    lines = []
    for record in records:
        warned = len(record.warnings)
        count = f", {warned} warning{'s' if warned != 1 else ''}" if warned else ""
        if record.status == "ok" and record.resumed:
            lines.append(f"ok      resumed    {record.settings_file}  ({len(record.files)} files, complete already)")
        elif record.status == "ok":
            lines.append(f"ok      {record.seconds:7.2f} s  {record.settings_file}  ({len(record.files)} files{count})")
        else:
            label = "FAILED" if record.status == "failed" else record.status.upper()
            lines.append(f"{label:<7} {record.seconds:7.2f} s  {record.settings_file}\n        {record.error}")
        lines.extend("        " + warning for warning in record.warnings)
    ok = sum(record.status == "ok" for record in records)
    failed = sum(record.status == "failed" for record in records)
    warned = sum(bool(record.warnings) for record in records)
    others = "".join(f", {count} {status}" for status in ("unknown", "not run")
                     if (count := sum(record.status == status for record in records)))
    lines.append(f"{len(records)} trials: {ok} ok, {failed} failed{others}, {warned} warned")
    return "\n".join(lines)
