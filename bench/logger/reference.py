"""The logger beside a lean libmodbus loop doing the same reads and CSV rows, in one run.

usage: reference.py BINDIR [line|free]   (both unless one is named)

For 1, 4 and 16 stations at 9600 baud, with the simulator spending the line's own time on
every byte (--line-time) and without: CPU per record, system calls and read calls per record
(strace -c -f) and the sweep period, each of the logger's as a ratio to the loop's. Each figure
is the difference of a long and a short run, so that start-up and shutdown drop out; the logger
and the loop take turns (A B A B). Goals: CPU per record at most 1.0 × the loop's at line
timing and 1.5 × without; at most 4 read calls per reply at line timing.
"""

import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

BIN = sys.argv[1]
MODES = {"line": [True], "free": [False]}.get(sys.argv[2] if len(sys.argv) > 2 else "", [True, False])
LOGGER = os.path.join(BIN, "rx4480k-log")
SIM = os.path.join(BIN, "rx4480k-sim")
LEAN = os.path.join(BIN, "rx-bench-leanlogger")
BAUD = 9600
ROUNDS = 2
SWEEP = re.compile(r"^rx4480k-log: (\d+) sweeps \(p50 ([\d.]+) ms")
LEAN_SWEEP = re.compile(r"^sweeps=(\d+) p50_ms=([\d.]+)")
GOALS = {True: 1.0, False: 1.5}
READS_GOAL = 4.0


class Simulator:
    """The simulator on ports/com4 of a fresh folder, stopped by its PID."""

    def __init__(self, stations, line_time):
        self.dir = tempfile.mkdtemp(prefix="rx-bench-log-")
        options = ["--line-time"] if line_time else []
        self.process = subprocess.Popen(
            [SIM, "--dir", self.dir, "--port", "4", "--baud", str(BAUD), "--frozen",
             "--stations", f"1-{stations}" if stations > 1 else "1", *options],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"listening on (\S+)", line)
        if not match:
            self.stop()
            sys.exit(f"the simulator did not start: {line}")
        self.device = match.group(1)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def interval_ms(stations, line_time):
    return stations * 72 + 30 if line_time else stations * 5 + 10


def command(kind, sim, stations, sweeps, line_time, csv):
    interval = interval_ms(stations, line_time)
    if kind == "logger":
        return [LOGGER, "--dir", sim.dir, "--port", "COM4", "--baud", str(BAUD),
                "--stations", f"1-{stations}", "--interval", f"{interval}ms", "--timeout", "500ms",
                "--sweeps", str(sweeps), "--csv", csv]
    return [LEAN, sim.device, str(BAUD), str(stations), str(sweeps), str(interval), csv]


def strace_counts(path):
    """All calls and read calls in an strace -c summary."""
    total = reads = 0
    for line in open(path, encoding="utf-8"):
        fields = line.split()
        if len(fields) >= 5 and fields[-1] == "total":
            total = int(fields[3])
        elif len(fields) >= 5 and fields[-1] == "read":
            reads = int(fields[3])
    return total, reads


def run(kind, sim, stations, sweeps, line_time, traced):
    """(calls, reads) under strace if traced, and the p50 sweep in ms."""
    folder = tempfile.mkdtemp(prefix="rx-bench-out-")
    csv = os.path.join(folder, "out.csv")
    trace = os.path.join(folder, "strace")
    argv = command(kind, sim, stations, sweeps, line_time, csv)
    if traced:
        argv = ["strace", "-c", "-f", "-o", trace, *argv]
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out, err = proc.communicate()
    if proc.returncode != 0:
        sys.exit(f"{kind} failed ({proc.returncode}): {err}{out}")
    rows = open(csv, encoding="utf-8").read()
    if "timeout" in rows or rows.count("\n") < stations * sweeps:
        sys.exit(f"{kind}: a station timed out; the figures would not be those of a clean line")
    text = err if kind == "logger" else out
    pattern = SWEEP if kind == "logger" else LEAN_SWEEP
    match = next((m for m in map(pattern.match, text.splitlines()) if m), None)
    if not match or int(match.group(1)) != sweeps:
        sys.exit(f"{kind}: no sweep times in: {text}")
    calls = strace_counts(trace) if traced else (0, 0)
    shutil.rmtree(folder, ignore_errors=True)
    return calls, float(match.group(2))


def cpu_of(kind, sim, stations, sweeps, line_time):
    """CPU seconds of one run and its p50 sweep."""
    # getrusage, not os.times: microseconds rather than clock ticks of 10 ms.
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    _, p50 = run(kind, sim, stations, sweeps, line_time, False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, p50


def measure(kind, sim, stations, line_time):
    """Per record: CPU µs, system calls, read calls; and the p50 sweep in ms."""
    extra = max(6, 96 // stations) if line_time else max(25, 400 // stations)
    short, long = 2, 2 + extra
    records = extra * stations
    cpu_short, _ = cpu_of(kind, sim, stations, short, line_time)
    cpu_long, p50 = cpu_of(kind, sim, stations, long, line_time)
    (calls_short, reads_short), _ = run(kind, sim, stations, short, line_time, True)
    (calls_long, reads_long), _ = run(kind, sim, stations, long, line_time, True)
    return {
        "cpu": max(cpu_long - cpu_short, 0.0) / records * 1e6,
        "calls": (calls_long - calls_short) / records,
        "reads": (reads_long - reads_short) / records,
        "sweep": p50,
    }


def median_of(samples):
    return {key: statistics.median(s[key] for s in samples) for key in samples[0]}


def ratio(ours, theirs):
    return ours / theirs if theirs > 0 else float("inf")


def main():
    if not shutil.which("strace"):
        sys.exit("reference.py: strace is needed for the system call counts")
    print(f"{'line':>5} {'st':>3} | {'CPU/rec µs':>17} {'ratio':>6} | {'calls/rec':>13} "
          f"{'ratio':>6} | {'reads/rec':>13} | {'sweep ms':>15} {'ratio':>6}")
    print(f"{'':>5} {'':>3} | {'ours':>8} {'lean':>8} {'':>6} | {'ours':>6} {'lean':>6} {'':>6} | "
          f"{'ours':>6} {'lean':>6} | {'ours':>7} {'lean':>7}")
    failed = False
    for line_time in MODES:
        for stations in (1, 4, 16):
            sim = Simulator(stations, line_time)
            try:
                samples = {"logger": [], "lean": []}
                for _ in range(ROUNDS):
                    for kind in ("logger", "lean"):
                        samples[kind].append(measure(kind, sim, stations, line_time))
            finally:
                sim.stop()
            ours, lean = median_of(samples["logger"]), median_of(samples["lean"])
            cpu_ratio = ratio(ours["cpu"], lean["cpu"])
            failed |= cpu_ratio > GOALS[line_time]
            failed |= line_time and ours["reads"] > READS_GOAL
            print(f"{'yes' if line_time else 'no':>5} {stations:>3} | {ours['cpu']:>8.0f} "
                  f"{lean['cpu']:>8.0f} {cpu_ratio:>6.2f} | {ours['calls']:>6.1f} "
                  f"{lean['calls']:>6.1f} {ratio(ours['calls'], lean['calls']):>6.2f} | "
                  f"{ours['reads']:>6.1f} {lean['reads']:>6.1f} | {ours['sweep']:>7.1f} "
                  f"{lean['sweep']:>7.1f} {ratio(ours['sweep'], lean['sweep']):>6.3f}", flush=True)
    print(f"goals: CPU/record ≤ {GOALS[True]} × the loop's at line timing, ≤ {GOALS[False]} × "
          f"without; ≤ {READS_GOAL:.0f} read calls per reply at line timing")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
