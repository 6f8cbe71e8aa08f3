"""16-station sweeps over Modbus TCP against the simulator: the logger beside a lean libmodbus
loop doing the same reads, wall time and CPU per record. The goal: the logger's CPU per record
within 1.2 × libmodbus's.

usage: sweep.py BINDIR [SWEEPS]
"""

import os
import re
import resource
import subprocess
import sys
import tempfile
import time

BIN = sys.argv[1]
SWEEPS = int(sys.argv[2]) if len(sys.argv) > 2 else 500
STATIONS = 16
GOAL = 1.2
LOGGER, SIM = os.path.join(BIN, "rx4480k-log"), os.path.join(BIN, "rx4480k-sim")
MASTER = os.path.join(BIN, "rx-bench-libmodbus-tcp")


def start_sim(folder):
    sim = subprocess.Popen([SIM, "--dir", folder, "--frozen", "--listen", "tcp://127.0.0.1:0",
                            "--stations", f"1-{STATIONS}"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    line = sim.stdout.readline()
    match = re.search(r"listening on tcp://127\.0\.0\.1:(\d+)", line)
    if not match:
        sim.kill()
        sys.exit(f"the simulator did not start: {line}")
    return sim, int(match.group(1))


def timed(argv):
    """Wall and CPU seconds (user + system) of one child run to its end."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    done = subprocess.run(argv, capture_output=True, text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit(f"{argv[0]} failed: {done.stderr}{done.stdout}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def count_lines(path):
    with open(path, encoding="utf-8") as f:
        return sum(1 for _ in f)


def main():
    with tempfile.TemporaryDirectory() as folder:
        sim, port = start_sim(folder)
        try:
            jsonl = os.path.join(folder, "log.jsonl")
            logger = timed([LOGGER, "--dir", folder, "--port", f"tcp://127.0.0.1:{port}",
                            "--stations", f"1-{STATIONS}", "--interval", "1ms", "--retries", "0",
                            "--sweeps", str(SWEEPS), "--jsonl", jsonl])
            logger_records = count_lines(jsonl)
            csv = os.path.join(folder, "libmodbus.csv")
            master = timed([MASTER, "127.0.0.1", str(port), str(STATIONS), str(SWEEPS), csv])
            master_records = count_lines(csv)
        finally:
            sim.kill()
            sim.wait()
    expected = SWEEPS * STATIONS
    if logger_records != expected or master_records != expected:
        sys.exit(f"records: logger {logger_records}, libmodbus {master_records}, not {expected}")
    print(f"{SWEEPS} sweeps of {STATIONS} stations over Modbus TCP (simulator on loopback)")
    print(f"{'':12} {'wall/sweep':>12} {'wall/record':>12} {'CPU/record':>12}")
    rows = (("rx4480k-log", logger), ("libmodbus", master))
    for name, (wall, cpu) in rows:
        print(f"{name:12} {wall / SWEEPS * 1e3:9.2f} ms {wall / expected * 1e6:9.1f} µs "
              f"{cpu / expected * 1e6:9.1f} µs")
    ratio = (logger[1] / expected) / (master[1] / expected)
    verdict = "met" if ratio <= GOAL else "missed"
    print(f"CPU per record: {ratio:.2f} × libmodbus's (goal ≤ {GOAL} ×: {verdict})")
    print(f"wall per record: {logger[0] / master[0]:.2f} × libmodbus's")


main()
