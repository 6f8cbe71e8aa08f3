"""The logger's sweeps with and without 50 scrapes a second of /metrics (and the page's polling),
side by side in one run, against the simulator's line time.

usage: scrapes.py BINDIR

Each run: 16 stations at 38400 baud with the simulator's --line-time, a sweep every 400 ms
(the floor is about 300 ms). The period is the mean distance between station 1's records; the
goal is the same period within 1 % under scraping, and the same sweep times.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

BIN = sys.argv[1]
LOGGER, SIM = os.path.join(BIN, "rx4480k-log"), os.path.join(BIN, "rx4480k-sim")
SWEEPS = 100
SWEEP = re.compile(r"^rx4480k-log: (\d+) sweeps \(p50 ([\d.]+) ms, p99 ([\d.]+) ms\)")
SERVING = re.compile(r"serving http://(127\.0\.0\.1:\d+)/ ")
GOAL = 0.01


def scrape(address, stop, counts):
    """50 GETs of /metrics a second, and the page's /api/live and a history once a second."""
    period = 1 / 50
    start = time.monotonic()
    n = 0
    while not stop.is_set():
        paths = ["/metrics"] + (["/api/live", "/api/history?station=1&points=800"]
                                if n % 50 == 0 else [])
        for path in paths:
            try:
                with urllib.request.urlopen(f"http://{address}{path}", timeout=5) as reply:
                    reply.read()
            except OSError:
                return  # the logger has done its sweeps
            counts[path.split("?")[0]] = counts.get(path.split("?")[0], 0) + 1
        n += 1
        # Paced on the schedule, not after each answer: 50 a second whatever they take.
        time.sleep(max(0.0, start + n * period - time.monotonic()))


def run(folder, scraping):
    jsonl = os.path.join(folder, "run.jsonl")
    if os.path.exists(jsonl):
        os.unlink(jsonl)
    proc = subprocess.Popen([LOGGER, "--dir", folder, "--port", "COM4", "--baud", "38400",
                             "--stations", "1-16", "--interval", "400ms", "--timeout", "500ms",
                             "--sweeps", str(SWEEPS), "--jsonl", jsonl, "--http", "127.0.0.1:0"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    address = SERVING.search(proc.stderr.readline()).group(1)
    stop, counts = threading.Event(), {}
    scraper = threading.Thread(target=scrape, args=(address, stop, counts), daemon=True)
    if scraping:
        scraper.start()
    err = proc.stderr.read()
    proc.wait()
    stop.set()
    if scraping:
        scraper.join()
    match = next((m for m in map(SWEEP.match, err.splitlines()) if m), None)
    records = [json.loads(l) for l in open(jsonl, encoding="utf-8")]
    if not match or any(r["status"] != "ok" for r in records):
        sys.exit(f"not a clean run: {err}")
    times = [r["time"] for r in records if r["station"] == 1]
    stamps = [time.mktime(time.strptime(t[:19], "%Y-%m-%dT%H:%M:%S")) + int(t[20:23]) / 1000
              for t in times]
    period = (stamps[-1] - stamps[0]) / (len(stamps) - 1) * 1000
    return period, float(match.group(2)), float(match.group(3)), counts


def main():
    with tempfile.TemporaryDirectory() as folder:
        sim = subprocess.Popen([SIM, "--dir", folder, "--port", "4", "--baud", "38400",
                                "--stations", "1-16", "--line-time"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if "listening" not in sim.stdout.readline():
            sys.exit("the simulator did not start")
        try:
            quiet = run(folder, False)
            busy = run(folder, True)
        finally:
            sim.terminate()
            sim.wait()
    print(f"{'16 stations, 38400 baud, 400 ms':<34} {'period ms':>10} {'sweep p50':>10} "
          f"{'sweep p99':>10}  scrapes")
    for name, (period, p50, p99, counts) in (("no HTTP client", quiet), ("50 scrapes a second", busy)):
        print(f"{name:<34} {period:>10.2f} {p50:>10.1f} {p99:>10.1f}  {counts or '-'}")
    ratios = [b / q for b, q in zip(busy[:3], quiet[:3])]
    print(f"{'ratio, scraping / not':<34} {ratios[0]:>10.4f} {ratios[1]:>10.4f} {ratios[2]:>10.4f}"
          f"  (goal: the period within {GOAL:.0%})")
    return 0 if abs(ratios[0] - 1) <= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
