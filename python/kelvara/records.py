"""Reading trajectory records and writing whole output files: shared by the
plot and the replay."""

import math
import os
import tempfile

import numpy as np


class RecordError(ValueError):
    """A record that cannot be read; the text names the file and the line."""


def read_record_rows(path):
    """The rows of a record of ``kelvara-cli run --record`` (or of
    ``Simulation.save_trajectory``), shape (T, 31); RecordError naming the file
    and line of the first malformed one, OSError when it cannot be read."""
    from . import TRAJECTORY_COLUMNS

    width = len(TRAJECTORY_COLUMNS)
    rows = []
    with open(path, encoding="utf-8", errors="replace", newline="") as f:
        header = f.readline().rstrip("\r\n")
        if header.split(",") != list(TRAJECTORY_COLUMNS):
            raise RecordError(f"{path}:1: not a trajectory record (the header is not "
                              f"{','.join(TRAJECTORY_COLUMNS[:3])},...,{TRAJECTORY_COLUMNS[-1]})")
        for number, line in enumerate(f, start=2):
            fields = line.rstrip("\r\n").split(",")
            if len(fields) != width:
                raise RecordError(f"{path}:{number}: {len(fields)} values, a row has {width}")
            row = []
            for k, text in enumerate(fields):
                try:
                    value = float(text)
                except ValueError:
                    raise RecordError(f"{path}:{number}: {TRAJECTORY_COLUMNS[k]} '{text.strip()}' is not a number") \
                        from None
                if not math.isfinite(value):
                    raise RecordError(f"{path}:{number}: {TRAJECTORY_COLUMNS[k]} '{text.strip()}' is not finite")
                row.append(value)
            rows.append(row)
    if not rows:
        raise RecordError(f"{path}:2: the record holds no rows")
    return np.array(rows)


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def write_replacing(out, write, inputs=()):
    """Calls write(path) on a temporary file beside ``out``, then renames it over
    ``out``: the file appears whole or not at all. Only a regular file (or
    nothing) is replaced, and it keeps its permissions; never one of ``inputs``
    (the files the command reads), under whatever name. OSError when it cannot
    be written."""
    out = os.fspath(out)
    mode = 0o666 & ~_umask()
    if os.path.lexists(out):
        if os.path.islink(out) or not os.path.isfile(out):
            raise OSError(f"{out}: not a regular file")
        for path in inputs:
            if path is not None and os.path.exists(path) and os.path.samefile(out, path):
                raise OSError(f"{out}: is a file this command reads")
        mode = os.stat(out).st_mode & 0o7777
    directory = os.path.dirname(os.path.abspath(out))
    fd, temporary = tempfile.mkstemp(prefix="." + os.path.basename(out) + ".", suffix=os.path.splitext(out)[1],
                                     dir=directory)
    os.close(fd)
    try:
        write(temporary)
        with open(temporary, "rb+") as f:
            os.fsync(f.fileno())
        os.chmod(temporary, mode)
        os.replace(temporary, out)
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)
