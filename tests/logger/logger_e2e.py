"""rx4480k-log end to end against the simulator on a pty: files, faults, signals, options.

usage: logger_e2e.py LOGGER SIM CHECK   (CHECK: one of the functions in CHECKS)
"""

import json
import os
import re
import resource
import signal
import subprocess
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from logproc import (NO_SENSOR_CHANNEL, WAIT, Process, Sim, check_reading_ranges,  # noqa: E402
                     count_lines, free_port, parse_time, read_csv, read_jsonl, rows_so_far, run_check,
                     wait_until)

LOGGER, SIM = sys.argv[1], sys.argv[2]
HEADER = ["time", "station", "status", "response_ms"] + [
    f"{k}{c}" for c in range(1, 13) for k in ("t", "h")] + ["exception"]


def start_sim(folder, *args):
    return Sim(SIM, ["--dir", folder, "--port", "4", "--frozen", *args]).wait_ready()


def logger(folder, *args, **popen):
    return Process([LOGGER, "--dir", folder, "--port", "COM4", *args], **popen)


def run(*args, timeout=WAIT):
    return subprocess.run([LOGGER, *args], capture_output=True, text=True, timeout=timeout)


def cell(value):
    return None if value == "" else float(value)


LINE = ["--stations", "1,2,5"]  # three modules on the simulator's line
STATUS = {"1": "ok", "2": "ok", "5": "crc", "7": "timeout"}


def files(folder):
    """CSV and JSON Lines of a line with three modules, one of them faulty, and a station
    that is not there."""
    csv_path, jsonl_path = os.path.join(folder, "log.csv"), os.path.join(folder, "log.jsonl")
    with start_sim(folder, *LINE, "--fault-station", "5:bad-crc"), logger(
            folder, "--stations", "1,2,5,7", "--interval", "200ms", "--timeout", "40ms",
            "--retries", "0", "--csv", csv_path, "--jsonl", jsonl_path) as log:
        wait_until(lambda: count_lines(csv_path) >= 1 + 4 * 5, "five sweeps")
        assert log.stop() == 0, log.err
    header, rows = read_csv(csv_path)
    assert header == HEADER, header
    records = read_jsonl(jsonl_path)
    assert len(records) == len(rows), (len(records), len(rows))
    times = [parse_time(r[0]) for r in rows]
    # Two stations of a sweep may share a millisecond; one station's rows never do.
    assert all(a <= b for a, b in zip(times, times[1:])), f"times must increase: {rows}"
    for station in STATUS:
        own = [t for t, r in zip(times, rows) if r[1] == station]
        assert len(own) >= 5 and all(a < b for a, b in zip(own, own[1:])), (station, own)
    for row, record in zip(rows, records):
        assert len(row) == len(HEADER), row
        assert record["time"] == row[0] and record["station"] == int(row[1])
        assert record["status"] == row[2], (record, row)
        temperatures = [cell(v) for v in row[4:28:2]]
        humidities = [cell(v) for v in row[5:28:2]]
        assert record["exception"] == (int(row[28]) if row[28] else None), (record, row)
        assert record["t"] == temperatures and record["h"] == humidities, (record, row)
        assert row[2] == STATUS[row[1]], row
        if row[2] == "ok":
            assert 0 <= float(row[3]) < 1000, row  # a pty answers within microseconds
            empty = [HEADER[i] for i, v in enumerate(row[:28]) if v == ""]
            assert empty == [f"t{NO_SENSOR_CHANNEL}", f"h{NO_SENSOR_CHANNEL}"], empty
            check_reading_ranges(temperatures, humidities)
        else:
            assert all(v == "" for v in row[4:28]), row
            assert (row[3] == "") == (row[2] == "timeout"), row
    # Each module reads its own values.
    first = {r[1]: r[4:] for r in reversed(rows)}
    assert first["1"] != first["2"], first
    # Appended, the header not repeated.
    with start_sim(folder), logger(folder, "--sweeps", "1", "--csv", csv_path) as log:
        assert log.wait() == 0, log.err
    header, more = read_csv(csv_path)
    assert more[:len(rows)] == rows and len(more) == len(rows) + 1
    assert any(l.strip().startswith("1 ") for l in log.err), log.err  # statistics on exit


def statuses(folder):
    """A reply with a bad CRC and one cut short are recorded as such, without readings."""
    # A reply late beyond the timeout would be taken by a retry sent meanwhile (a line has no
    # transaction ids), so the late one is tried without retries and comes between sweeps.
    for fault, status, retries in ((["--bad-crc"], "crc", 1), (["--short", "20"], "short", 1),
                                   (["--delay", "300"], "timeout", 0)):
        path = os.path.join(folder, f"{status}.jsonl")
        with start_sim(folder, *fault), logger(folder, "--sweeps", "2", "--interval", "600ms",
                                               "--timeout", "100ms", "--retries", str(retries),
                                               "--jsonl", path) as log:
            assert log.wait() == 0, log.err
        records = read_jsonl(path)
        assert [r["status"] for r in records] == [status, status], records
        assert all(r["t"] == [None] * 12 and r["h"] == [None] * 12 for r in records)
        # A retry is counted as a request of its own.
        table = [l.split() for l in log.err if l.strip().startswith("1 ")]
        assert table and table[0][1] == str(2 * (1 + retries)), log.err


def line_timing(folder):
    """At 9600 baud with the simulator spending the line's time on every byte, so that a reply
    comes a byte a millisecond: whole, cut short, with a bad CRC and in pieces, each recorded as
    it came, and never sooner than the line can carry it."""
    # Request, 3.5 characters of silence, 53 reply bytes: 67.2 ms at 10 bits a character.
    line_ms = (8 + 3.5 + 53) * 10 * 1000 / 9600
    for fault, status in (([], "ok"), (["--short", "20"], "short"), (["--bad-crc"], "crc"),
                          (["--pieces", "3", "--piece-gap", "30"], "ok")):
        path = os.path.join(folder, f"line-{len(fault)}-{status}.jsonl")
        with start_sim(folder, "--baud", "9600", "--line-time", "--stations", "1,2", *fault), \
                logger(folder, "--baud", "9600", "--stations", "1,2", "--sweeps", "3",
                       "--interval", "500ms", "--timeout", "200ms", "--retries", "0",
                       "--jsonl", path) as log:
            assert log.wait() == 0, log.err
        records = read_jsonl(path)
        assert [r["status"] for r in records] == [status] * 6, (fault, records)
        for r in records:
            if status != "short":
                assert r["response_ms"] >= line_ms - 0.5, (fault, r)
            assert (r["t"][0] is not None) == (status == "ok"), (fault, r)


def late_reply(folder):
    """Station 2 answers after its timeout, while station 5 is being waited for: its late
    frame is passed over and station 5's own reply counts."""
    path = os.path.join(folder, "log.jsonl")
    # 2 replies at 450 ms, after its 300 ms timeout. 5's request goes out at about 300 ms; the
    # simulator's line is busy with 2's reply until 450 ms, and 5 adds 50 ms: 5's reply comes
    # at 500 ms, well before its own timeout at about 600 ms, just after the late frame.
    with start_sim(folder, *LINE, "--fault-station", "2:delay=450", "--fault-station",
                   "5:delay=50"), logger(folder, *LINE, "--timeout", "300ms", "--retries", "0",
                                          "--interval", "1500ms", "--sweeps", "2",
                                          "--jsonl", path) as log:
        assert log.wait() == 0, log.err
    statuses = [(r["station"], r["status"]) for r in read_jsonl(path)]
    assert statuses == [(1, "ok"), (2, "timeout"), (5, "ok")] * 2, statuses


def overruns(folder):
    """Sweeps that take longer than the interval: the starts they pass are counted, not made
    up for."""
    path = os.path.join(folder, "log.jsonl")
    # Station 2 takes 80 ms, so every sweep runs past the next 50 ms start.
    with start_sim(folder, *LINE, "--fault-station", "2:delay=80"), logger(
            folder, *LINE, "--interval", "50ms", "--timeout", "500ms", "--sweeps", "5",
            "--jsonl", path) as log:
        assert log.wait() == 0, log.err
    assert len(read_jsonl(path)) == 15
    summary = next(l for l in log.err if " sweeps" in l and "overruns" in l)
    counted = int(summary.split(", ")[-1].split()[0])
    assert counted >= 4, summary


def vanishing(folder):
    """The device goes away mid-run (the simulator killed) and comes back: reported once,
    then logging goes on by itself."""
    path = os.path.join(folder, "log.csv")
    sim = start_sim(folder, *LINE)
    with logger(folder, *LINE, "--interval", "100ms", "--csv", path) as log:
        try:
            wait_until(lambda: count_lines(path) >= 4, "rows before the unplug")
            sim.proc.send_signal(signal.SIGKILL)
            sim.proc.wait(timeout=WAIT)
        finally:
            sim.__exit__()
        log.wait_err(lambda l: "went away" in l, "the loss reported")
        # Sweeps go on while the device is away, each station's row saying so; several
        # failed attempts to reopen meanwhile, none of them reported.
        wait_until(lambda: sum(r[2] == "offline" for r in rows_so_far(path)) >= 2 * 3,
                   "offline rows")
        before = count_lines(path)
        with start_sim(folder, *LINE):
            log.wait_err(lambda l: "open again" in l, "the return reported")
            wait_until(lambda: count_lines(path) >= before + 3, "rows after the return")
            assert log.stop() == 0
    messages = [l for l in log.err if "COM4" in l or "/dev/" in l]
    assert sum("went away" in l for l in messages) == 1, messages
    assert sum("open again" in l for l in messages) == 1, messages
    assert not any("cannot open" in l for l in messages), messages
    _, rows = read_csv(path)
    letter = {"ok": "o", "offline": "-", "timeout": "t"}
    statuses = "".join(letter.get(r[2], "?") for r in rows)
    # Read, then offline while away (a request under way as it went may time out), then read
    # again.
    assert re.fullmatch(r"o+t*-+t*o+", statuses), statuses
    assert all(r[4:] == [""] * 25 for r in rows if r[2] == "offline")


def absent_at_start(folder):
    """No device yet when the logger starts: said once, then it waits for it."""
    path = os.path.join(folder, "log.csv")
    # By its link's path: COM4 without the link would mean /dev/ttyS3, which many machines have.
    link = os.path.join(folder, "ports", "com4")
    with Process([LOGGER, "--dir", folder, "--port", link, "--interval", "100ms",
                  "--csv", path]) as log:
        log.wait_err(lambda l: "cannot open" in l, "the missing device reported")
        with start_sim(folder):
            log.wait_err(lambda l: l.endswith(" is open"), "the device found")
            wait_until(lambda: count_lines(path) >= 3, "rows")
            assert log.stop() == 0, log.err
    assert sum("cannot open" in l for l in log.err) == 1, log.err


def terminate(folder):
    """SIGTERM and SIGINT at any moment leave whole lines and exit 0."""
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGTERM):
        csv_path, jsonl_path = os.path.join(folder, "a.csv"), os.path.join(folder, "a.jsonl")
        with start_sim(folder, *LINE), logger(folder, *LINE, "--interval", "10ms",
                                              "--csv", csv_path, "--jsonl", jsonl_path) as log:
            target = count_lines(csv_path) + 5
            wait_until(lambda: count_lines(csv_path) >= target, "rows")
            assert log.stop(sig) == 0, log.err
        read_csv(csv_path)
        read_jsonl(jsonl_path)
        assert any("sweeps" in l for l in log.err), log.err


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def sweeps_served(address):
    """rx4480k_sweeps_total as /metrics gives it."""
    with urllib.request.urlopen(f"http://{address}/metrics", timeout=WAIT) as reply:
        text = reply.read().decode("utf-8")
    return int(re.search(r"^rx4480k_sweeps_total(?:\{[^}]*\})? (\d+)$", text, re.M).group(1))


def stalled_reader(folder):
    """Standard output into a FIFO whose reader never reads: the CSV and the HTTP side go on,
    the rows that find no room are dropped and said once, SIGTERM ends the logger with the
    status for lost records, and every row is either in the FIFO, whole, or counted."""
    fifo, csv_path = os.path.join(folder, "fifo"), os.path.join(folder, "log.csv")
    err_path = os.path.join(folder, "stderr")
    address = f"127.0.0.1:{free_port()}"
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # there, and never reading
    try:
        writer = os.open(fifo, os.O_WRONLY)
        with start_sim(folder, *LINE), open(err_path, "w", encoding="utf-8") as err:
            log = subprocess.Popen([LOGGER, "--dir", folder, "--port", "COM4", *LINE,
                                    "--interval", "20ms", "--jsonl", "-", "--csv", csv_path,
                                    "--output-queue", "20", "--exit-wait", "300ms",
                                    "--http", address],
                                   stdin=subprocess.DEVNULL, stdout=writer, stderr=err)
            os.close(writer)
            try:
                wait_until(lambda: "does not keep up" in read_text(err_path), "the queue full")
                rows, served = count_lines(csv_path), sweeps_served(address)
                wait_until(lambda: count_lines(csv_path) >= rows + 30, "the CSV growing on")
                wait_until(lambda: sweeps_served(address) > served, "the HTTP side going on")
                log.send_signal(signal.SIGTERM)
                assert log.wait(timeout=WAIT) == 3, read_text(err_path)
            finally:
                if log.poll() is None:
                    log.kill()
                    log.wait()
        piped = b""
        while chunk := os.read(reader, 65536):  # every writer gone: the end comes
            piped += chunk
    finally:
        os.close(reader)
    text = read_text(err_path)
    assert text.count("does not keep up") == 1, text
    dropped = int(re.search(r"standard output: (\d+) rows dropped", text).group(1))
    left = re.search(r"standard output: (\d+) rows not written by the end", text)
    _, rows = read_csv(csv_path)
    lines = piped.decode("utf-8", errors="replace").split("\n")[:-1]  # a row cut short: left
    written = {(r[0], int(r[1])) for r in rows}
    assert all((json.loads(l)["time"], json.loads(l)["station"]) in written for l in lines)
    assert dropped > 0 and len(lines) + dropped + int(left.group(1) if left else 0) == \
        len(rows), (len(lines), dropped, left, len(rows))


def rotation(folder):
    """logrotate's way: the file moved away, then SIGHUP; rows go on in a new file of the old
    name, none lost or repeated."""
    path, moved = os.path.join(folder, "log.csv"), os.path.join(folder, "log.csv.1")
    with start_sim(folder), logger(folder, "--interval", "20ms", "--csv", path) as log:
        wait_until(lambda: count_lines(path) >= 5, "rows")
        os.rename(path, moved)
        log.send(signal.SIGHUP)
        wait_until(lambda: count_lines(path) >= 5, "rows in the new file")
        assert log.stop() == 0, log.err
    header_old, old = read_csv(moved)
    header_new, new = read_csv(path)
    assert header_old == header_new == HEADER
    times = [parse_time(r[0]) for r in old + new]
    assert all(a < b for a, b in zip(times, times[1:])), "rows out of order or repeated"
    sweeps = next(int(l.split()[1]) for l in log.err if l.startswith("rx4480k-log: ") and
                  " sweeps" in l)
    assert sweeps == len(old) + len(new), (sweeps, len(old), len(new))


def statistics_signal(folder):
    path = os.path.join(folder, "log.jsonl")
    with start_sim(folder), logger(folder, "--interval", "50ms", "--jsonl", path) as log:
        wait_until(lambda: count_lines(path) >= 2, "rows")
        log.send(signal.SIGUSR1)
        log.wait_err(lambda l: "sweeps" in l, "statistics on SIGUSR1")
        assert log.proc.poll() is None, "SIGUSR1 must not end the logger"
        assert log.stop() == 0


def full_disk(folder):
    """An output that cannot be written: reported with its path and reason, exit 1, and the
    rows written before are whole."""
    path = os.path.join(folder, "log.csv")
    limit = 3000  # bytes: the header and a few rows
    with start_sim(folder), logger(
            folder, "--interval", "20ms", "--csv", path,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))) as log:
        assert log.wait() == 1, log.err
    assert any(f"cannot write {path}: File too large" in l for l in log.err), log.err
    header, rows = read_csv(path)
    assert header == HEADER and len(rows) >= 2, rows
    assert all(len(r) == len(HEADER) for r in rows)

    with start_sim(folder), logger(folder, "--jsonl", "/dev/full") as log:
        assert log.wait() == 1, log.err
    assert any("/dev/full: No space left on device" in l for l in log.err), log.err

    gone = os.path.join(folder, "no-such-folder", "log.csv")
    done = run("--dir", folder, "--port", "COM4", "--csv", gone)
    assert done.returncode == 1 and f"{gone}: No such file or directory" in done.stderr, done


def options(folder):
    done = run("--help")
    assert done.returncode == 0 and "--stations" in done.stdout, done
    assert "Settings folder" in done.stdout, done.stdout
    done = run("--version")
    assert done.returncode == 0 and done.stdout.startswith("rx4480k-log "), done
    for bad in (["--bogus"], ["--stations", "0"], ["--interval", "5"], ["--count"],
                ["--dir", folder, "--port", "COM4", "--gap", "1ms"],
                ["--config", os.path.join(folder, "missing.conf")]):
        done = run(*bad)
        assert done.returncode == 2 and "rx4480k-log:" in done.stderr, (bad, done)
    done = run("--mqtt", "mqtt://user:hunter2@:1883/x")
    assert done.returncode == 2 and "hunter2" not in done.stderr + done.stdout, done
    assert "user:***@" in done.stderr, done
    done = run("--dir", folder, "--port", "COM4", "--mqtt", "mqtt://127.0.0.1/x",
               "--mqtt-password-file", os.devnull)
    assert done.returncode == 2 and "needs a user" in done.stderr, done

    # A config file, an option over it.
    conf = os.path.join(folder, "hall.conf")
    path = os.path.join(folder, "from-config.jsonl")
    with open(conf, "w", encoding="utf-8") as f:
        f.write(f"[rx4480k-log]\ndir = {folder}\nport = COM4\nstations = 1,3\n"
                f"sweeps = 5\ninterval = 50ms\ntimeout = 30ms\nretries = 0\njsonl = {path}\n")
    with start_sim(folder):
        done = run("--config", conf, "--sweeps", "2")
    assert done.returncode == 0, done
    records = read_jsonl(path)
    assert [(r["station"], r["status"]) for r in records] == [
        (1, "ok"), (3, "timeout"), (1, "ok"), (3, "timeout")], records


def scan(folder):
    with start_sim(folder):
        done = run("--dir", folder, "--port", "COM4", "--scan", "1-3", "--timeout", "50ms")
        assert done.returncode == 0, done
        lines = done.stdout.splitlines()
        assert len(lines) == 2 and lines[0].startswith("station 1: ok, "), lines
        assert lines[1] == "1 of 3 stations answered", lines
        done = run("--dir", folder, "--port", "COM4", "--query-address")
        assert done.returncode == 0, done
        assert done.stdout.startswith("address 1 (FA 25 01 01 E1 67, "), done.stdout
    with start_sim(folder, "--no-answer"):
        done = run("--dir", folder, "--port", "COM4", "--query-address", "--timeout", "50ms")
        assert done.returncode == 1 and done.stdout == "no answer\n", done


def pymodbus(folder):
    """An independent Modbus slave as the station: pymodbus's serial server over a pty pair."""
    here = os.path.dirname(os.path.abspath(__file__))
    slave_script = os.path.join(here, "..", "e2e", "pymodbus_slave.py")
    ours, theirs = os.path.join(folder, "ours"), os.path.join(folder, "theirs")
    # Channel 1 23.45 ℃ -1.00 %RH, 2 200.00 0.00, 3 -455.35 (20001) 0.07, 11 no sensor.
    values = [2345, 65436, 20000, 0, 20001, 7] + [2000 + i for i in range(14)] + [65535, 65535,
                                                                                 2500, 4000]
    with Process(["socat", "-d", "-d", f"pty,raw,echo=0,link={ours}",
                  f"pty,raw,echo=0,link={theirs}"]) as socat:
        wait_until(lambda: os.path.exists(ours) and os.path.exists(theirs), "the pty pair")
        with Process([sys.executable, slave_script, theirs, ",".join(map(str, values))]) as slave:
            slave.wait_out(lambda l: l == "serving", "pymodbus serving")
            done = run("--port", ours, "--baud", "19200", "--sweeps", "3", "--interval", "200ms",
                       "--timeout", "1s", "--jsonl", "-")
            assert done.returncode == 0, done
            # Registers it does not have: pymodbus answers with an exception.
            refused = run("--port", ours, "--baud", "19200", "--sweeps", "1", "--start", "500",
                          "--timeout", "1s", "--jsonl", "-", "--function", "4")
            assert refused.returncode == 0, refused
            slave.stop()
        socat.stop()
    records = [json.loads(l) for l in done.stdout.splitlines()]
    assert len(records) == 3, done
    want_t = [23.45, 200.0, -455.35] + [(2000 + 2 * i) / 100 for i in range(7)] + [None, 25.0]
    want_h = [-1.0, 0.0, 0.07] + [(2001 + 2 * i) / 100 for i in range(7)] + [None, 40.0]
    for r in records:
        assert r["status"] == "ok" and r["station"] == 1, r
        assert r["t"] == want_t and r["h"] == want_h, r
    [exception] = [json.loads(l) for l in refused.stdout.splitlines()]
    assert exception["status"] == "exception" and exception["t"] == [None] * 12, exception
    assert any(l.split()[:6] == ["1", "1", "1", "0", "0", "1"] for l in refused.stderr.splitlines()
               ), refused.stderr


def partial_read(folder):
    """--start and --count read part of the map: channel 7 (below zero) and 8 only."""
    path = os.path.join(folder, "log.csv")
    with start_sim(folder), logger(folder, "--start", "7", "--count", "4", "--function", "4",
                                   "--sweeps", "2", "--csv", path) as log:
        assert log.wait() == 0, log.err
    _, rows = read_csv(path)
    assert len(rows) == 2, rows
    for row in rows:
        filled = {HEADER[i]: float(v) for i, v in enumerate(row) if i >= 4 and v != ""}
        assert sorted(filled) == ["h7", "h8", "t7", "t8"], row
        assert -7.5 <= filled["t7"] <= -2.5 and 16 <= filled["t8"] <= 34, row


def rs485_without_driver(folder):
    """--rs485 on a pty, whose driver has no RS-485 mode: said once on stderr with the device,
    and the sweeps read the line all the same."""
    path = os.path.join(folder, "log.csv")
    with start_sim(folder) as sim, logger(folder, "--rs485", "high,1ms,1ms", "--sweeps", "2",
                                          "--csv", path) as log:
        assert log.wait() == 0, log.err
    said = [l for l in log.err if "RS-485" in l]
    assert said == [f"rx4480k-log: the driver of {sim.device} has no RS-485 mode (TIOCSRS485: "
                    "Inappropriate ioctl for device): the port is used without it, and an adapter "
                    "that needs RTS to send will not be heard; one that turns the line around by "
                    "itself needs no --rs485"], log.err
    _, rows = read_csv(path)
    assert [row[2] for row in rows] == ["ok", "ok"], rows


if __name__ == "__main__":
    run_check([files, statuses, line_timing, late_reply, overruns, vanishing, absent_at_start, terminate, rotation,
               statistics_signal, full_disk, options, scan, pymodbus, partial_read,
               stalled_reader, rs485_without_driver])
