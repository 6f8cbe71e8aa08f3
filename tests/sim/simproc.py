"""Starting and stopping rx4480k-sim for the tests, by PID, waiting on conditions."""

import faulthandler
import glob
import os
import queue
import re
import signal
import subprocess
import sys
import threading
import time
import traceback

READY = re.compile(
    r"^rx4480k-sim: (?:station (\d+)|stations ([\d,]+)) listening on (\S+) \(linked from (.*)\)$")
WAIT = 15.0  # seconds; only ever a limit on a condition, never a pause
STARTED = []  # every program the checks started, with what it said: for report_hang


def wait_until(condition, what, timeout=WAIT):
    """The condition's first true value; fails with `what` once the limit has passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


class Sim:
    def __init__(self, exe, args):
        self.proc = subprocess.Popen(
            [exe, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True, bufsize=1)
        self.lines = []
        self._queue = queue.Queue()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.station = self.device = self.link = None
        self.stations = []
        STARTED.append((self.proc, self.lines))

    def _read(self):
        for line in self.proc.stdout:
            self._queue.put(line.rstrip("\n"))
        self._queue.put(None)

    def wait_line(self, predicate, timeout=WAIT):
        """The first line printed from now on that satisfies predicate."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no such line from the simulator; so far: {self.lines}")
            try:
                line = self._queue.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise AssertionError(
                    f"simulator ended ({self.proc.wait()}) with {self.lines}, "
                    f"stderr: {self.proc.stderr.read()}")
            self.lines.append(line)
            if predicate(line):
                return line

    def wait_ready(self):
        match = READY.match(self.wait_line(lambda l: READY.match(l) is not None))
        self.stations = [int(s) for s in (match.group(1) or match.group(2)).split(",")]
        self.station = self.stations[0]
        self.device = match.group(3)
        self.link = match.group(4)
        return self

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is not None:
            raise AssertionError(f"the simulator had ended ({self.proc.returncode}) before it was "
                                 f"stopped; stderr: {self.proc.stderr.read()[-2000:]!r}")
        os.kill(self.proc.pid, sig)
        code = self.proc.wait(timeout=WAIT)
        self._reader.join(timeout=WAIT)
        while True:
            line = self._queue.get_nowait() if not self._queue.empty() else None
            if line is None:
                break
            self.lines.append(line)
        return code

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGKILL)
            self.proc.wait(timeout=WAIT)
        self.proc.stdout.close()
        self.proc.stderr.close()


def read_exact(port, count, timeout=WAIT):
    """count bytes from a pyserial port, or fewer once the limit has passed."""
    data = b""
    deadline = time.monotonic() + timeout
    while len(data) < count and time.monotonic() < deadline:
        data += port.read(count - len(data))
    return data


def crc16(data):
    """CRC-16/MODBUS written out here, apart from the C++ one under test."""
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return bytes([crc & 0xFF, crc >> 8])


def frame(*payload):
    return bytes(payload) + crc16(bytes(payload))


class Skip(Exception):
    """Raised by a check that this machine cannot make: its reason is printed."""


SKIPPED = 77  # CTest's SKIP_RETURN_CODE for these scripts


def kernel_wait(task):
    """Where in the kernel a thread waits: its kernel stack where allowed (root), else wchan."""
    for name in ("stack", "wchan"):
        try:
            with open(os.path.join(task, name), encoding="ascii") as f:
                return " < ".join(l.split()[-1] for l in f.read().splitlines()) or "running"
        except OSError:
            continue
    return "unknown"


def report_hang():
    """What every thread of this script and every program it started is waiting for: printed
    before CTest's limit ends the script without a word."""
    print(f"HUNG after {os.environ['RX_CHECK_LIMIT']} s; the script's threads:", flush=True)
    faulthandler.dump_traceback(file=sys.stdout, all_threads=True)
    for stat in glob.glob("/proc/[0-9]*/stat"):
        folder = os.path.dirname(stat)
        try:
            with open(stat, encoding="ascii", errors="replace") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) != os.getpid():
                continue
            with open(os.path.join(folder, "cmdline"), "rb") as f:
                argv = f.read().replace(b"\0", b" ").decode(errors="replace")
            print(f"child {os.path.basename(folder)} state {fields[0]}: {argv}")
            for task in sorted(glob.glob(os.path.join(folder, "task", "*"))):
                print(f"  thread {os.path.basename(task)}: {kernel_wait(task)}")
        except (OSError, ValueError, IndexError):
            pass  # gone meanwhile
    for proc, lines in STARTED:
        print(f"started {proc.pid} ({proc.returncode}): {proc.args}; its last lines: {lines[-8:]}")
        if proc.poll() is None:
            proc.kill()  # not left running once this script is gone
    sys.stdout.flush()
    os._exit(1)


class Checks:
    """Runs named checks, reports each and a closing count."""

    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.skipped = 0
        limit = os.environ.get("RX_CHECK_LIMIT")
        if limit:
            watchdog = threading.Timer(float(limit), report_hang)
            watchdog.daemon = True
            watchdog.start()

    def run(self, name, function, *args):
        try:
            function(*args)
        except Skip as reason:
            self.skipped += 1
            print(f"SKIP {name}: {reason}", flush=True)
        except Exception as error:  # noqa: BLE001 - every failure is reported the same way
            self.failed += 1
            print(f"FAIL {name}: {type(error).__name__}: {error}", flush=True)
            # Where, and what failed before while this was being cleaned up.
            traceback.print_exception(error, file=sys.stdout)
            sys.stdout.flush()
        else:
            self.passed += 1
            print(f"ok   {name}", flush=True)

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed", flush=True)
        if not self.failed and not self.passed and self.skipped:
            return SKIPPED
        return 1 if self.failed or not self.passed else 0
