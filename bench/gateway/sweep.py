"""16-station sweeps over Modbus TCP against the simulator: the logger beside a lean libmodbus
loop doing the same reads, wall time and CPU per record. The goal: the logger's CPU per record
within 1.2 × libmodbus's. The two take turns, ROUNDS times, and the medians are compared, so
that a busy moment of the machine falls on one run rather than on one side.

The logger starts its sweeps on a grid (--interval, 1 ms at least), so its wall time per sweep
is that of the grid; the time its sweeps take is its own median sweep, as its statistics say.

usage: sweep.py BINDIR [SWEEPS] [ROUNDS]
"""

import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

BIN = sys.argv[1]
SWEEPS = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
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
    """Wall and CPU seconds (user + system) of one child run to its end, and its stderr."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    done = subprocess.run(argv, capture_output=True, text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit(f"{argv[0]} failed: {done.stderr}{done.stdout}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, done.stderr


def count_lines(path):
    with open(path, encoding="utf-8") as f:
        return sum(1 for _ in f)


def one_round(folder, port, expected):
    """One run of each; their wall, CPU and sweep times in seconds."""
    jsonl = os.path.join(folder, "log.jsonl")
    if os.path.exists(jsonl):
        os.remove(jsonl)
    wall, cpu, err = timed([LOGGER, "--dir", folder, "--port", f"tcp://127.0.0.1:{port}",
                            "--stations", f"1-{STATIONS}", "--interval", "1ms", "--retries",
                            "0", "--sweeps", str(SWEEPS), "--jsonl", jsonl])
    sweep = re.search(r" sweeps \(p50 ([\d.]+) ms", err)
    logger = (wall, cpu, float(sweep.group(1)) / 1e3 if sweep else float("nan"))
    csv = os.path.join(folder, "libmodbus.csv")
    wall, cpu, _ = timed([MASTER, "127.0.0.1", str(port), str(STATIONS), str(SWEEPS), csv])
    master = (wall, cpu, wall / SWEEPS)
    counts = (count_lines(jsonl), count_lines(csv))
    if counts != (expected, expected):
        sys.exit(f"records: logger {counts[0]}, libmodbus {counts[1]}, not {expected}")
    return logger, master


def main():
    expected = SWEEPS * STATIONS
    rounds = []
    with tempfile.TemporaryDirectory() as folder:
        sim, port = start_sim(folder)
        try:
            rounds = [one_round(folder, port, expected) for _ in range(ROUNDS)]
        finally:
            sim.kill()
            sim.wait()
    median = [[statistics.median(r[side][k] for r in rounds) for k in range(3)]
              for side in (0, 1)]
    print(f"{SWEEPS} sweeps of {STATIONS} stations over Modbus TCP (simulator on loopback), "
          f"median of {ROUNDS} rounds")
    print(f"{'':12} {'wall/sweep':>12} {'sweep':>12} {'wall/record':>12} {'CPU/record':>12}")
    for name, (wall, cpu, sweep) in (("rx4480k-log", median[0]), ("libmodbus", median[1])):
        print(f"{name:12} {wall / SWEEPS * 1e3:9.2f} ms {sweep * 1e3:9.2f} ms "
              f"{wall / expected * 1e6:9.1f} µs {cpu / expected * 1e6:9.1f} µs")
    ratio = median[0][1] / median[1][1]
    verdict = "met" if ratio <= GOAL else "missed"
    print(f"CPU per record: {ratio:.2f} × libmodbus's (goal ≤ {GOAL} ×: {verdict})")
    print(f"sweep time: {median[0][2] / median[1][2]:.2f} × libmodbus's (the logger's wall "
          f"per sweep is its 1 ms grid)")


main()
