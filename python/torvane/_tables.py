"""Result tables and motions as numpy arrays: reading and writing storage files (.sto, .mot)."""

import os

import numpy as np

from . import _torvane


class Table:
    """A time-history table of a storage file: one row per time, one column per label.

    ``time`` is a 1-d array of the row times, ``data`` a 2-d array (rows × columns) of the
    values, ``labels`` the names of the data columns in order (the time column's own label is
    ``time_label``). ``table["knee_angle_r_moment"]`` is one column, ``table["time"]`` the times.
    ``in_degrees`` is the header's mark of angles in degrees; ``description`` the header's free
    text.
    """

    def __init__(self, name, labels, time, data, in_degrees=False, description="", time_label="time"):
        self.name = str(name)
        self.labels = [str(label) for label in labels]
        self.time = np.ascontiguousarray(time, dtype=float).reshape(-1)
        self.data = np.ascontiguousarray(data, dtype=float)
        if self.data.ndim == 1 and len(self.labels) == 1:
            self.data = self.data.reshape(-1, 1)
        if self.data.ndim != 2 or self.data.shape != (len(self.time), len(self.labels)):
            raise ValueError(
                f"table {self.name!r}: data of shape {self.data.shape} does not fit "
                f"{len(self.time)} times and {len(self.labels)} labels")
        self.in_degrees = bool(in_degrees)
        self.description = str(description)
        self.time_label = str(time_label)
        #: The file the table was read from, if any.
        self.path = None

    def __len__(self):
        return len(self.time)

    def __contains__(self, label):
        return label == self.time_label or label in self.labels

    def __getitem__(self, label):
        if label == self.time_label:
            return self.time
        try:
            # The last of a repeated label, as the library uses it.
            return self.data[:, len(self.labels) - 1 - self.labels[::-1].index(label)]
        except ValueError:
            raise KeyError(f"table {self.name!r} has no column {label!r}") from None

    def to_pandas(self):
        """The table as a pandas DataFrame: indexed by time (named as the table's time column),
        one column per label in order, the values copied (changing one leaves the other)."""
        import pandas  # only here: pandas takes longer to import than the rest of the package

        return pandas.DataFrame(self.data, index=pandas.Index(self.time, name=self.time_label),
                                columns=list(self.labels), copy=True)

    def __repr__(self):
        span = f", t = {self.time[0]:g} … {self.time[-1]:g} s" if len(self.time) else ""
        return f"<torvane.Table {self.name!r}: {len(self.time)} rows × {len(self.labels)} columns{span}>"


def fspath(path, what="path"):
    """``os.fspath`` of a path the library is given; a NUL in it raises ``ValueError`` as
    ``open()`` does: the library would take the name as cut at it."""
    path = os.fsdecode(os.fspath(path))
    if "\0" in path:
        raise ValueError(f"{what} {path!r}: embedded null byte")
    return path


def _writable_label(label):
    """Whether a storage file can hold the column label: its labels are separated by white space,
    one line of them."""
    return bool(label) and not any(c.isspace() or ord(c) < 0x20 or ord(c) == 0x7f for c in label)


def read_table(path):
    """Reads a storage file (.sto or .mot) as the library reads it; returns a :class:`Table`.

    Raises :class:`torvane.Error` naming the file when it is missing or malformed.
    """
    raw = _torvane.read_storage(fspath(path))
    labels = raw["labels"]
    width = raw["data"].shape[1]
    time_label = labels[0] if labels else "time"
    data_labels = labels[1:1 + width]
    # A file whose rows hold more values than it has labels: name the rest as the library does.
    data_labels += [f"state_{j}" for j in range(len(data_labels), width)]
    table = Table(raw["name"], data_labels, raw["time"], raw["data"], raw["in_degrees"],
                  raw["description"] or raw["header_text"].decode("utf-8", errors="replace"), time_label)
    table.path = os.path.abspath(fspath(path))
    return table


def write_table(path, table, precision=8):
    """Writes a :class:`Table` as a storage file the library reads, whole (a failed write leaves
    any earlier file in place). Numbers are written with ``precision`` decimals (8, as results
    are), so reading the file back gives the table rounded to that precision. A label that is
    empty or holds white space or a control character, and a name of more than one line, raise
    ``ValueError``: the file would not read back as the table.
    """
    path = fspath(path)
    for label in [table.time_label] + list(table.labels):
        if not _writable_label(str(label)):
            raise ValueError(f"column label {str(label)!r} cannot be written to \"{path}\": a label of a storage "
                             "file is one word, without white space or control characters")
    if any(c in str(table.name) for c in "\r\n"):
        raise ValueError(f"table name {str(table.name)!r} cannot be written to \"{path}\": it is one line of the header")
    _torvane.write_storage(path, table.name, table.description,
                           [table.time_label] + list(table.labels), table.in_degrees,
                           table.time, table.data.reshape(len(table.time), len(table.labels)),
                           int(precision))
