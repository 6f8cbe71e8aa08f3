"""What the logger of another architecture costs under qemu-user, against this machine's own
logger in the same run: CPU at start and per record, and peak memory, with eight stations into
JSON Lines, CSV and the HTTP side's history. Both read the same native simulator on a pty.

usage: emulated.py NATIVE_BIN ROOT ARCH
  NATIVE_BIN  this machine's rx4480k-log and rx4480k-sim (the Release package's build)
  ROOT        a target root with the package (scripts/cross-root try)
"""

import os
import re
import subprocess
import sys
import tempfile
import time

NATIVE_BIN, ROOT, ARCH = sys.argv[1:4]
HERE = os.path.dirname(os.path.abspath(__file__))
CROSS_ROOT = os.path.join(HERE, "..", "..", "scripts", "cross-root")
QEMU = subprocess.run([CROSS_ROOT, "qemu", ARCH], check=True, capture_output=True,
                      text=True).stdout.strip()
STATIONS = 8
# Two lengths of run: their difference is the cost of the records alone, without the start.
SHORT, LONG = 10, 110
READY = re.compile(r"listening on (\S+)")


def start_sim(folder):
    sim = subprocess.Popen([os.path.join(NATIVE_BIN, "rx4480k-sim"), "--dir", folder, "--port",
                            "4", "--stations", f"1-{STATIONS}"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    line = sim.stdout.readline()
    assert READY.search(line), line
    return sim


def run_logger(prefix, folder, sweeps):
    """CPU seconds and peak RSS (KiB) of one logger run, and the records it wrote."""
    out = tempfile.mkdtemp(dir=folder)
    jsonl = os.path.join(out, "run.jsonl")
    argv = prefix + ["--dir", folder, "--port", "COM4", "--stations", f"1-{STATIONS}",
                     "--interval", "100ms", "--sweeps", str(sweeps), "--jsonl", jsonl,
                     "--csv", os.path.join(out, "run.csv"),
                     "--http", "127.0.0.1:0"]
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    assert proc.returncode == 0, (argv, proc.returncode)
    with open(jsonl, encoding="utf-8") as f:
        records = [line for line in f if '"status":"ok"' in line]
    assert len(records) == sweeps * STATIONS, (len(records), sweeps * STATIONS)
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss, len(records)


def measure(prefix, folder):
    cpu_short, _, n_short = run_logger(prefix, folder, SHORT)
    cpu_long, rss, n_long = run_logger(prefix, folder, LONG)
    per_record = (cpu_long - cpu_short) / (n_long - n_short)
    start = cpu_short - per_record * n_short
    return {"start": start, "record": per_record, "rss": rss}


def main():
    with tempfile.TemporaryDirectory(dir="/tmp") as folder:
        sim = start_sim(folder)
        try:
            began = time.monotonic()
            native = measure([os.path.join(NATIVE_BIN, "rx4480k-log")], folder)
            emulated = measure([CROSS_ROOT, "run", ROOT, QEMU, "/usr/bin/rx4480k-log"], folder)
        finally:
            sim.terminate()
            sim.wait()
    print(f"The logger, {STATIONS} stations at 100 ms sweeps into JSON Lines, CSV and --http: "
          f"the {ARCH} package under qemu-user on this amd64 machine (emulated, not a real "
          f"board) against this machine's own package ({time.monotonic() - began:.0f} s)")
    print(f"{'':22} {'amd64':>10} {ARCH + ' (qemu)':>14} {'ratio':>7}")
    rows = [("CPU at start, ms", native["start"] * 1e3, emulated["start"] * 1e3),
            ("CPU per record, µs", native["record"] * 1e6, emulated["record"] * 1e6),
            ("peak RSS, MiB", native["rss"] / 1024, emulated["rss"] / 1024)]
    for name, ours, theirs in rows:
        print(f"{name:22} {ours:>10.1f} {theirs:>14.1f} {theirs / ours:>7.1f}")


if __name__ == "__main__":
    main()
