"""The installed package of another architecture, its programs run under qemu-user in a root of
that architecture (scripts/cross-root try): the simulator on a pty, the logger reading it for
several sweeps into JSON Lines and CSV while serving /metrics and its page.

usage: target_root.py ROOT ARCH CHECK   (as root, for chroot; CHECK: one of the functions)
"""

import os
import re
import subprocess
import sys
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "logger"))
from logproc import (WAIT, Process, Sim, check_reading_ranges, read_csv,  # noqa: E402
                     read_jsonl, records_so_far, run_check, wait_until)

ROOT, ARCH = sys.argv[1], sys.argv[2]
CROSS_ROOT = os.path.join(HERE, "..", "..", "scripts", "cross-root")
QEMU = subprocess.run([CROSS_ROOT, "qemu", ARCH], check=True, capture_output=True,
                      text=True).stdout.strip()
# Under emulation a sweep takes longer; the limits on conditions grow, never a pause.
SLOW = 4 * WAIT
SERVING = re.compile(r"serving http://(127\.0\.0\.1:\d+)/ ")
STATIONS, SWEEPS = [1, 2, 3], 5  # station 2 never answers


def emulated(program):
    """The argv that runs an installed program of the root under qemu, chrooted there."""
    return [CROSS_ROOT, "run", ROOT, QEMU, f"/usr/bin/{program}"]


def start_sim(folder):
    return Sim(emulated("rx4480k-sim")[0], emulated("rx4480k-sim")[1:] + [
        "--dir", folder, "--port", "4", "--stations", ",".join(map(str, STATIONS)),
        "--fault-station", "2:no-answer"]).wait_ready()


def get(address, path):
    with urllib.request.urlopen(f"http://{address}{path}", timeout=SLOW) as reply:
        return reply.status, reply.headers, reply.read().decode()


def metric(text, name, **labels):
    """The one sample of name with at least these labels, or None."""
    found = []
    for line in text.splitlines():
        match = re.fullmatch(rf"{name}\{{(.*)\}} (\S+)", line)
        if match and all(f'{k}="{v}"' in match.group(1).split(",") for k, v in labels.items()):
            found.append(float(match.group(2)))
    assert len(found) <= 1, (name, labels, found)
    return found[0] if found else None


def check_metrics(address, records, said):
    status, headers, text = get(address, "/metrics")
    assert status == 200 and headers["Content-Type"].startswith("text/plain; version=0.0.4")
    assert metric(text, "rx4480k_station_up", station=1) == 1, said
    assert metric(text, "rx4480k_station_up", station=2) == 0
    shown = [metric(text, "rx4480k_temperature_celsius", station=1, channel=c)
             for c in range(1, 13)]
    assert shown in [r["t"] for r in records() if r["station"] == 1], shown


def check_files(jsonl, csv):
    records = read_jsonl(jsonl)
    assert [r["station"] for r in records] == STATIONS * SWEEPS, records
    for r in records:
        if r["station"] == 2:
            assert r["status"] == "timeout" and r["t"] == [None] * 12, r
        else:
            assert r["status"] == "ok", r
            check_reading_ranges(r["t"], r["h"])
    header, rows = read_csv(csv)
    assert header[:3] == ["time", "station", "status"], header
    assert [(row[0], int(row[1]), row[2]) for row in rows] == \
        [(r["time"], r["station"], r["status"]) for r in records], rows


def sweeps(folder):
    """Several sweeps to both files with /metrics and the page answering meanwhile, and a
    clean end after the last one."""
    jsonl, csv = os.path.join(folder, "log.jsonl"), os.path.join(folder, "log.csv")
    with start_sim(folder) as sim, Process(emulated("rx4480k-log") + [
            "--dir", folder, "--port", "COM4", "--stations", ",".join(map(str, STATIONS)),
            "--interval", "700ms", "--timeout", "150ms", "--retries", "0",
            "--sweeps", str(SWEEPS), "--jsonl", jsonl, "--csv", csv,
            "--http", "127.0.0.1:0"]) as log:
        address = SERVING.search(log.wait_err(SERVING.search, "the address served",
                                              SLOW)).group(1)
        wait_until(lambda: len(records_so_far(jsonl)) >= 2 * len(STATIONS), "two sweeps", SLOW)
        check_metrics(address, lambda: records_so_far(jsonl), log.err)
        status, _, page = get(address, "/")
        assert status == 200 and "<html" in page.lower(), page[:300]
        assert log.wait(SLOW) == 0, log.err
        sim.stop()
    # The package recommends Debian's Chart.js, which apt installed: the page has its charts.
    assert not any("chart" in line.lower() for line in log.err), log.err
    check_files(jsonl, csv)


def version(folder):
    """The logger says its version; a bad option is refused with status 2, as natively."""
    done = subprocess.run(emulated("rx4480k-log") + ["--version"], capture_output=True,
                          text=True, timeout=SLOW, cwd=folder)
    assert done.returncode == 0 and re.fullmatch(r"rx4480k-log \d+\.\d+\.\d+\n", done.stdout), done
    done = subprocess.run(emulated("rx4480k-sim") + ["--station", "256"], capture_output=True,
                          text=True, timeout=SLOW, cwd=folder)
    assert done.returncode == 2 and "256" in done.stderr, done


if __name__ == "__main__":
    run_check([sweeps, version])
