"""1,024 stations behind 64 gateways (the simulator's TCP listeners, 16 stations each) at 10 s
sweeps with --http: one logger whose config names a line per gateway, against 64 loggers of
one line each, the same load. Goals: the one logger's CPU within 1.2 x the 64 loggers' together,
its peak RSS at most 200 MB, and no record lost: every station has one record per sweep
elapsed. The two sides take turns, ROUNDS times, and the medians are compared.

CPU and peak RSS come from each logger's own rusage when it ends (wait4), after --sweeps N;
the 64 loggers' are summed. A run of N sweeps holds only their history: rx-bench-lines-history
then fills the same 1,024 stations' history for 30 days (through the history's own add()) and
adds what that takes to the one logger's peak RSS, against the 200 MB goal, beside the tiers of
earlier versions.

usage: lines.py BINDIR [SWEEPS] [ROUNDS]
"""

import collections
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

BIN = sys.argv[1]
SWEEPS = int(sys.argv[2]) if len(sys.argv) > 2 else 12
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 2
GATEWAYS, STATIONS = 64, 16
INTERVAL = "10s"
CPU_GOAL, RSS_GOAL_MB = 1.2, 200
LOGGER, SIM = os.path.join(BIN, "rx4480k-log"), os.path.join(BIN, "rx4480k-sim")
HISTORY = os.path.join(BIN, "rx-bench-lines-history")


def start_sims(folder):
    sims, urls = [], []
    for _ in range(GATEWAYS):
        sim = subprocess.Popen([SIM, "--dir", folder, "--listen", "tcp://127.0.0.1:0",
                                "--stations", f"1-{STATIONS}"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = sim.stdout.readline()
        match = re.search(r"listening on (tcp://127\.0\.0\.1:\d+)", line)
        if not match:
            for s in sims + [sim]:
                s.kill()
            sys.exit(f"the simulator did not start: {line}")
        sims.append(sim)
        urls.append(match.group(1))
    return sims, urls


def reap(procs):
    """Waits for each to end: CPU seconds and peak RSS in MB, both summed over them."""
    cpu, rss = 0.0, 0.0
    for proc, err in procs:
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        said = err.read()
        err.close()
        if proc.returncode != 0:
            sys.exit(f"a logger failed ({proc.returncode}): {said}")
        cpu += usage.ru_utime + usage.ru_stime
        rss += usage.ru_maxrss / 1024
    return cpu, rss


def logger(args):
    """The logger and the file its stderr goes to (a pipe could fill while no one reads)."""
    err = tempfile.TemporaryFile(mode="w+")
    return subprocess.Popen([LOGGER, *args], stdout=subprocess.DEVNULL, stderr=err), err


def lost(counts):
    """Stations whose records are not one a sweep."""
    return sum(1 for n in counts.values() if n != SWEEPS) + \
        GATEWAYS * STATIONS - len(counts)


def one_logger(folder, urls):
    path = os.path.join(folder, "one.jsonl")
    config = os.path.join(folder, "lines.conf")
    with open(config, "w") as f:
        f.write(f"jsonl = {path}\nhttp = 127.0.0.1:0\nstations = 1-{STATIONS}\n"
                f"interval = {INTERVAL}\nsweeps = {SWEEPS}\n")
        for k, url in enumerate(urls):
            f.write(f"[line gw{k}]\nport = {url}\n")
    start = time.monotonic()
    cpu, rss = reap([logger(["--dir", folder, "--config", config])])
    wall = time.monotonic() - start
    counts = collections.Counter()
    with open(path, encoding="utf-8") as f:
        for line in f:
            r = json.loads(line)
            counts[(r["line"], r["station"])] += r["status"] == "ok"
    os.remove(path)
    return cpu, rss, wall, lost(counts)


def many_loggers(folder, urls):
    paths = [os.path.join(folder, f"gw{k}.jsonl") for k in range(len(urls))]
    start = time.monotonic()
    cpu, rss = reap([logger(["--dir", folder, "--port", url, "--stations", f"1-{STATIONS}",
                                "--jsonl", path, "--http", "127.0.0.1:0", "--interval",
                                INTERVAL, "--sweeps", str(SWEEPS)])
                        for url, path in zip(urls, paths)])
    wall = time.monotonic() - start
    counts = collections.Counter()
    for k, path in enumerate(paths):
        with open(path, encoding="utf-8") as f:
            for line in f:
                r = json.loads(line)
                counts[(k, r["station"])] += r["status"] == "ok"
        os.remove(path)
    return cpu, rss, wall, lost(counts)


def main():
    rounds = []
    with tempfile.TemporaryDirectory() as folder:
        sims, urls = start_sims(folder)
        try:
            for _ in range(ROUNDS):
                rounds.append((one_logger(folder, urls), many_loggers(folder, urls)))
        finally:
            for sim in sims:
                sim.kill()
                sim.wait()
    median = [[statistics.median(r[side][k] for r in rounds) for k in range(3)]
              for side in (0, 1)]
    lost_records = [max(r[side][3] for r in rounds) for side in (0, 1)]
    print(f"{GATEWAYS * STATIONS} stations behind {GATEWAYS} gateways, {SWEEPS} sweeps every "
          f"{INTERVAL}, --http, median of {ROUNDS} rounds")
    print(f"{'':22} {'CPU':>9} {'peak RSS':>12} {'wall':>8} {'stations short':>15}")
    for name, (cpu, rss, wall), short in (("one logger, 64 lines", median[0], lost_records[0]),
                                          ("64 loggers", median[1], lost_records[1])):
        print(f"{name:22} {cpu:7.2f} s {rss:9.1f} MB {wall:6.1f} s {short:15d}")
    ratio = median[0][0] / median[1][0]
    print(f"CPU: {ratio:.2f} x the 64 loggers' (goal <= {CPU_GOAL} x: "
          f"{'met' if ratio <= CPU_GOAL else 'missed'})")
    print(f"peak RSS of the one logger: {median[0][1]:.1f} MB (goal <= {RSS_GOAL_MB} MB: "
          f"{'met' if median[0][1] <= RSS_GOAL_MB else 'missed'}; the 64 loggers' peaks add "
          f"up to {median[1][1]:.1f} MB)")
    print(f"records lost: {'none' if lost_records[0] == 0 else 'some'} "
          f"({lost_records[0]} stations short of one good record a sweep)")
    print()
    sys.stdout.flush()
    return subprocess.run([HISTORY, f"{median[0][1]:.1f}"], check=False).returncode


sys.exit(main())

