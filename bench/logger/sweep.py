"""One sweep of the logger against the simulator's line time, and its CPU per record.

usage: sweep.py BINDIR

The simulator with --line-time spends the line's own time on every exchange: 8 request bytes,
3.5 characters of silence, 53 reply bytes for 24 registers, 10 bits a character. That is 67.2 ms
a station at 9600 baud and 17.6 ms at 38400 (where the silence is 1.75 ms). Between two
requests the master keeps 3.5 characters of silence, so a sweep of n stations cannot take less
than n × station + (n − 1) × gap: the floor each sweep is measured against. The goal: within
1.03 × the floor.
"""

import os
import re
import subprocess
import sys
import tempfile
import time

BIN = sys.argv[1]
LOGGER, SIM = os.path.join(BIN, "rx4480k-log"), os.path.join(BIN, "rx4480k-sim")
REPLY_BYTES = 24 * 2 + 5
REQUEST_BYTES = 8
GOAL = 1.03
SWEEP = re.compile(r"^rx4480k-log: (\d+) sweeps \(p50 ([\d.]+) ms, p99 ([\d.]+) ms\)")


def gap_ms(baud):
    return 1.75 if baud > 19200 else 3.5 * 10 * 1000 / baud


def station_ms(baud):
    return (REQUEST_BYTES + REPLY_BYTES) * 10 * 1000 / baud + gap_ms(baud)


def floor_ms(baud, stations):
    return stations * station_ms(baud) + (stations - 1) * gap_ms(baud)


def start_sim(folder, baud, stations):
    sim = subprocess.Popen([SIM, "--dir", folder, "--port", "4", "--baud", str(baud),
                            "--stations", f"1-{stations}" if stations > 1 else "1",
                            "--line-time", "--frozen"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    line = sim.stdout.readline()
    if "listening" not in line:
        sim.kill()
        sys.exit(f"the simulator did not start: {line}")
    return sim


def run_logger(folder, baud, stations, sweeps):
    """Sweep times (p50, p99 in ms) and the CPU seconds of a run of `sweeps` sweeps."""
    interval = int(floor_ms(baud, stations) * 1.5) + 50
    proc = subprocess.Popen([LOGGER, "--dir", folder, "--port", "COM4", "--baud", str(baud),
                             "--stations", f"1-{stations}", "--interval", f"{interval}ms",
                             "--timeout", "500ms", "--sweeps", str(sweeps), "--jsonl",
                             os.path.join(folder, "bench.jsonl")],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        sys.exit(f"the logger failed ({status}): {err}")
    match = next((m for m in map(SWEEP.match, err.splitlines()) if m), None)
    if not match or int(match.group(1)) != sweeps:
        sys.exit(f"no sweep times in: {err}")
    if "timeout" in open(os.path.join(folder, "bench.jsonl"), encoding="utf-8").read():
        sys.exit("a station timed out; the figures would not be those of a clean line")
    return float(match.group(2)), float(match.group(3)), usage.ru_utime + usage.ru_stime


def main():
    print(f"{'baud':>6} {'stations':>8} {'floor ms':>9} {'p50 ms':>8} {'p99 ms':>8} "
          f"{'p50/floor':>9} {'CPU/record µs':>14} {'CPU/line time':>13}")
    worst = 0.0
    for baud in (9600, 38400):
        for stations in (1, 4, 16):
            with tempfile.TemporaryDirectory() as folder:
                sim = start_sim(folder, baud, stations)
                try:
                    run_logger(folder, baud, stations, 1)  # warm caches
                    _, _, cpu_short = run_logger(folder, baud, stations, 2)
                    # At least 80 records, so that one station's figure is no lone sample.
                    extra = max(10, 80 // stations)
                    p50, p99, cpu_long = run_logger(folder, baud, stations, 2 + extra)
                finally:
                    sim.terminate()
                    sim.wait()
            floor = floor_ms(baud, stations)
            # The difference of two runs leaves out start-up and shutdown.
            per_record = max(cpu_long - cpu_short, 0.0) / (extra * stations)
            ratio = p50 / floor
            worst = max(worst, ratio)
            print(f"{baud:>6} {stations:>8} {floor:>9.1f} {p50:>8.1f} {p99:>8.1f} "
                  f"{ratio:>9.3f} {per_record * 1e6:>14.0f} "
                  f"{per_record * 1000 / station_ms(baud):>13.4f}", flush=True)
    print(f"worst sweep against its floor: {worst:.3f} (goal {GOAL})")
    return 0 if worst <= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
