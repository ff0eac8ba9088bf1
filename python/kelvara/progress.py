"""A progress line for long sweeps: how many tasks are done of how many, the rate
and the time left, on stderr.

    with Progress(len(tasks), "goals") as progress:
        for row in pool.imap(work, tasks):
            rows.append(row)
            progress.update()

On a terminal the line is rewritten in place at most every ``every`` seconds;
elsewhere (a log file, a CI job) a whole line is written at most every
``log_every`` seconds. The last line, once the sweep ends, says how long it
took. ``quiet=True`` writes nothing.
"""

import sys
import time


def duration_text(seconds):
    """12 s, 3 min 20 s, 1 h 05 min."""
    seconds = max(0, int(round(seconds)))
    if seconds < 60:
        return f"{seconds} s"
    if seconds < 3600:
        return f"{seconds // 60} min {seconds % 60:02d} s"
    return f"{seconds // 3600} h {seconds % 3600 // 60:02d} min"


class Progress:
    def __init__(self, total, what="tasks", stream=None, every=0.5, log_every=10.0, quiet=False,
                 clock=time.monotonic):
        self.total = int(total)
        self.what = what
        self.stream = sys.stderr if stream is None else stream
        self.quiet = quiet
        self.clock = clock
        self.done = 0
        self.started = clock()
        self.terminal = bool(getattr(self.stream, "isatty", lambda: False)())
        self.every = every if self.terminal else log_every
        self._written = None  # when the line was last written
        self._closed = False

    def line(self):
        """done/total what, the rate and the time left (or, once done, the time taken)."""
        elapsed = max(self.clock() - self.started, 1e-9)
        rate = self.done / elapsed
        text = f"{self.done}/{self.total} {self.what}, {rate:.1f}/s"
        if self.done >= self.total:
            return text + f", done in {duration_text(elapsed)}"
        if self.done == 0:
            return text
        return text + f", {duration_text((self.total - self.done) / rate)} left"

    def _write(self, final=False):
        if self.quiet:
            return
        if self.terminal:
            self.stream.write("\r\x1b[K" + self.line() + ("\n" if final else ""))
        else:
            self.stream.write(self.line() + "\n")
        self.stream.flush()
        self._written = self.clock()

    def update(self, count=1):
        """Counts `count` more tasks done; writes the line when it is due."""
        self.done += count
        if self.done >= self.total:
            return
        if self._written is None or self.clock() - self._written >= self.every:
            self._write()

    def close(self):
        """Writes the last line, once."""
        if not self._closed:
            self._closed = True
            self._write(final=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
