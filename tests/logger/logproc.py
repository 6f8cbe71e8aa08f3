"""Starting rx4480k-log, the simulator and helpers for the logger's tests; by PID, on conditions."""

import csv
import glob
import json
import os
import random
import re
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
from datetime import datetime

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
from simproc import STARTED, WAIT, Checks, Sim, wait_until  # noqa: E402,F401 - for the checks

# The broker lives in sbin, which a plain user's PATH lacks.
os.environ["PATH"] += os.pathsep + "/usr/sbin" + os.pathsep + "/sbin"

CHANNELS = 12
NO_SENSOR_CHANNEL = 11  # the simulator's channel 11 has no sensor


def run_check(functions):
    """Runs the check named by the third argument in a temporary folder; exits with its verdict."""
    checks = Checks()
    by_name = {f.__name__: f for f in functions}
    with tempfile.TemporaryDirectory() as folder:
        checks.run(sys.argv[3], by_name[sys.argv[3]], folder)
    sys.exit(checks.finish())


class Process:
    """A program with its stdout and stderr lines gathered as they come."""

    def __init__(self, argv, **popen):
        self.argv = argv
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, bufsize=1, **popen)
        self.out = []
        self.err = []
        STARTED.append((self.proc, self.err))
        self._threads = [threading.Thread(target=self._read, args=(s, l), daemon=True)
                         for s, l in ((self.proc.stdout, self.out), (self.proc.stderr, self.err))]
        for t in self._threads:
            t.start()

    @staticmethod
    def _read(stream, lines):
        for line in stream:
            lines.append(line.rstrip("\n"))

    def wait_err(self, predicate, what, timeout=WAIT):
        return self._wait_line(self.err, predicate, what, timeout)

    def wait_out(self, predicate, what, timeout=WAIT):
        return self._wait_line(self.out, predicate, what, timeout)

    def _wait_line(self, lines, predicate, what, timeout):
        try:
            return wait_until(lambda: next((l for l in list(lines) if predicate(l)), None)
                              or self._check_alive(what), what, timeout)
        except AssertionError as error:
            if self.proc.poll() is not None:
                raise
            raise AssertionError(f"{error}; {self.argv[0]} said: {self.err[-10:]}") from None

    def _check_alive(self, what):
        if self.proc.poll() is not None:
            for t in self._threads:
                t.join(timeout=WAIT)
            raise AssertionError(f"{self.argv[0]} ended ({self.proc.returncode}) before {what}; "
                                 f"stderr: {self.err}")
        return None

    def send(self, sig):
        os.kill(self.proc.pid, sig)

    def wait(self, timeout=WAIT):
        code = self.proc.wait(timeout=timeout)
        for t in self._threads:
            t.join(timeout=WAIT)
        return code

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.send(sig)
        return self.wait()

    def __enter__(self):
        return self

    def kill(self):
        """SIGKILL, and the serial lock files it leaves go too: a stale lock of root's would
        keep a plain user off that device name later."""
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGKILL)
        self.wait()
        for name in glob.glob("/run/lock/LCK..*"):
            try:
                # Never blocking on a FIFO that a test of the lock's handling planted there.
                fd = os.open(name, os.O_RDONLY | os.O_NONBLOCK | os.O_NOFOLLOW)
            except OSError:
                continue
            with os.fdopen(fd, "rb") as f:
                mine = stat.S_ISREG(os.fstat(fd).st_mode) and \
                    f.readline().strip() == str(self.proc.pid).encode()
            if mine:
                try:
                    os.unlink(name)
                except OSError:
                    pass

    def __exit__(self, *exc):
        self.kill()


def read_csv(path):
    """The header and the rows of a CSV file that must hold whole lines only."""
    with open(path, newline="", encoding="utf-8") as f:
        text = f.read()
    assert text.endswith("\n"), f"{path} ends inside a line: {text[-80:]!r}"
    rows = list(csv.reader(text.splitlines()))
    return rows[0], rows[1:]


def read_jsonl(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert text == "" or text.endswith("\n"), f"{path} ends inside a line: {text[-80:]!r}"
    return [json.loads(line) for line in text.splitlines()]


def lines_so_far(path):
    """The whole lines of a file the logger is writing; none before the file is there. A
    reader may see a line's write half done: that piece, and a character it cuts, are left."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().split("\n")[:-1]
    except FileNotFoundError:
        return []


def records_so_far(path):
    return [json.loads(line) for line in lines_so_far(path)]


def rows_so_far(path):
    """The CSV rows, the header left out, of a file the logger is writing."""
    return list(csv.reader(lines_so_far(path)))[1:]


def free_port():
    """A free loopback port below the kernel's range for outgoing connections, so that a server
    stopped and started again on it (a broker's outage, a gateway's) cannot find it taken
    meanwhile by another program's connection."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range", encoding="ascii") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    for _ in range(100 if low > 10001 else 0):
        port = random.randrange(10000, low)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def count_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return sum(1 for line in f if line.endswith("\n"))
    except FileNotFoundError:
        return 0


def parse_time(text):
    assert len(text) == 24 and text.endswith("Z"), text
    return datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%f%z")


def statistics_table(stderr):
    """The statistics table at the end of a run, by station: {station: {column: number}}."""
    lines = stderr.splitlines()
    title = next(l for l in lines if l.startswith("station "))
    # "p50 ms" and "p99 ms" are two words in the title, one number in a row.
    names = [w for w in title.split() if w != "ms"]
    rows = [l.split() for l in lines if re.match(r"^\s+\d+ ", l)]
    return {int(r[0]): dict(zip(names[1:], r[1:])) for r in rows}


def check_reading_ranges(temperatures, humidities):
    """The simulator's readings: channel 7 below zero, channel 11 none, the rest in range."""
    for c in range(1, CHANNELS + 1):
        t, h = temperatures[c - 1], humidities[c - 1]
        if c == NO_SENSOR_CHANNEL:
            assert t is None and h is None, (c, t, h)
        elif c == 7:
            assert -7.5 <= t <= -2.5 and 35 <= h <= 85, (c, t, h)
        else:
            assert 16 <= t <= 34 and 35 <= h <= 85, (c, t, h)


def make_pki(folder):
    """A test CA, a server's certificate for 127.0.0.1, one for another host, a client's,
    and a CA that signed none of them."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, timeout=WAIT,
                       cwd=folder)
    for ca in ("ca", "stranger"):
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
            f"/CN=rx4480k test {ca}", "-keyout", f"{ca}.key", "-out", f"{ca}.pem")
    for name, san in (("server", "IP:127.0.0.1"), ("wrong", "DNS:other.invalid"),
                      ("client", "DNS:client")):
        run("req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={name}", "-keyout",
            f"{name}.key", "-out", f"{name}.csr")
        with open(os.path.join(folder, f"{name}.ext"), "w", encoding="ascii") as f:
            f.write(f"subjectAltName={san}\n")
        run("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", f"{name}.ext", "-out", f"{name}.pem")
    return {n: os.path.join(folder, n) for n in os.listdir(folder)}
