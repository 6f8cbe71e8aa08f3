"""rx4480k-log through Ethernet gateways: pymodbus's TCP server (Modbus TCP and RTU over
TCP) and the simulator's TCP listener, mbpoll as an independent master, a gateway that
goes away and comes back.

usage: logger_gateway.py LOGGER SIM CHECK   (CHECK: one of the functions in CHECKS)
"""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from logproc import (WAIT, Process, check_reading_ranges, free_port, read_jsonl,  # noqa: E402
                     records_so_far, run_check, statistics_table, wait_until)

LOGGER, SIM = sys.argv[1], sys.argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))
GATEWAY = os.path.join(HERE, "..", "e2e", "pymodbus_tcp.py")
# Channel 1 23.45 ℃ -1.00 %RH, 2 200.00 0.00, 3 -455.35 (20001) 0.07, the rest 20.00 and up,
# 11 no sensor. Station 2 reads each value one higher.
VALUES = [2345, 65436, 20000, 0, 20001, 7] + [2000 + i for i in range(14)] + [65535, 65535,
                                                                             2500, 4000]
WANT_T = [23.45, 200.0, -455.35] + [(2000 + 2 * i) / 100 for i in range(7)] + [None, 25.0]
WANT_H = [-1.0, 0.0, 0.07] + [(2001 + 2 * i) / 100 for i in range(7)] + [None, 40.0]
READY = re.compile(r"^rx4480k-sim: .* listening on (\S+)$")
SERVING = re.compile(r"serving http://(127\.0\.0\.1:\d+)/ ")


def pymodbus(framing, port, stations="1,2"):
    peer = Process([sys.executable, GATEWAY, framing, str(port), stations,
                    ",".join(map(str, VALUES))])
    try:
        peer.wait_out(lambda l: l == "serving", "pymodbus listening")
    except AssertionError:
        peer.kill()
        raise AssertionError(f"pymodbus not listening on {port}: {peer.err}") from None
    return peer


def sim(folder, url, *args):
    """The simulator on a TCP listener of a free port; its URL as it says it."""
    proc = Process([SIM, "--dir", folder, "--frozen", "--listen", url, *args])
    line = proc.wait_out(lambda l: READY.match(l), "the simulator listening")
    return proc, READY.match(line).group(1)


def log(*args, timeout=WAIT):
    return subprocess.run([LOGGER, *args], capture_output=True, text=True, timeout=timeout)


def check_pymodbus_records(records, sweeps):
    assert [r["station"] for r in records] == [1, 2] * sweeps, records
    for r in records:
        assert r["status"] == "ok", r
        step = (r["station"] - 1) / 100
        want_t = [None if t is None else round(t + step, 2) for t in WANT_T]
        want_h = [None if h is None else round(h + step, 2) for h in WANT_H]
        if r["station"] == 2:
            # 65535 + 1 wraps to 0 for station 2's channel 11; 20000 + 1 is below zero.
            want_t[10], want_h[10] = 0.0, 0.0
            want_t[1] = -455.35
            want_h[0] = -0.99
        assert r["t"] == want_t and r["h"] == want_h, (r, want_t, want_h)


def through_pymodbus(folder, scheme):
    """Two stations behind one pymodbus gateway of the scheme's kind, read one at a time."""
    port = free_port()
    with pymodbus(scheme, port) as peer:
        done = log("--dir", folder, "--port", f"{scheme}://127.0.0.1:{port}", "--stations",
                   "1,2", "--sweeps", "3", "--interval", "100ms", "--timeout", "1s", "--jsonl",
                   "-")
        peer.stop()
    assert done.returncode == 0, done
    check_pymodbus_records([json.loads(l) for l in done.stdout.splitlines()], 3)


def pymodbus_tcp(folder):
    """Modbus TCP to pymodbus's socket framer: each reply to its own transaction."""
    through_pymodbus(folder, "tcp")


def pymodbus_rtu_over_tcp(folder):
    """RTU frames over TCP to pymodbus's RTU framer, as through a transparent gateway."""
    through_pymodbus(folder, "rtu+tcp")


def simulator(folder):
    """The simulator behind both kinds of gateway, three stations, one with a bad CRC: over
    RTU the CRC is judged by the logger, over Modbus TCP the gateway drops such a reply."""
    for scheme, crc_status in (("tcp", "timeout"), ("rtu+tcp", "crc")):
        path = os.path.join(folder, f"{scheme}.jsonl")
        proc, url = sim(folder, f"{scheme}://127.0.0.1:0", "--stations", "1,2,5",
                        "--fault-station", "5:bad-crc")
        with proc:
            done = log("--dir", folder, "--port", url, "--stations", "1,2,5", "--sweeps", "2",
                       "--interval", "200ms", "--timeout", "100ms", "--retries", "0",
                       "--jsonl", path)
            assert proc.stop() == 0
        assert done.returncode == 0, done
        records = read_jsonl(path)
        assert [(r["station"], r["status"]) for r in records] == [
            (1, "ok"), (2, "ok"), (5, crc_status)] * 2, (scheme, records)
        for r in records[:2]:
            check_reading_ranges(r["t"], r["h"])
        assert records[0]["t"] != records[1]["t"]


def mbpoll(folder):
    """mbpoll, an independent Modbus TCP master, reads the simulator's listener; the logger
    reads the same registers."""
    proc, url = sim(folder, "tcp://127.0.0.1:0", "--stations", "1,7")
    with proc:
        port = url.rsplit(":", 1)[1]
        polled = subprocess.run(["mbpoll", "-m", "tcp", "-p", port, "-a", "7", "-r", "1",
                                 "-c", "24", "-1", "127.0.0.1"], capture_output=True, text=True,
                                timeout=WAIT)
        done = log("--dir", folder, "--port", url, "--stations", "7", "--sweeps", "1",
                   "--jsonl", "-")
        assert proc.stop() == 0
    assert polled.returncode == 0, polled
    registers = [int(v) for v in re.findall(r"^\[\d+\]:\s+(-?\d+)", polled.stdout, re.M)]
    assert len(registers) == 24, polled.stdout
    [record] = [json.loads(l) for l in done.stdout.splitlines()]
    signed = [None if v == 65535 or v == -1 else (v if v <= 20000 else v - 65536) / 100
              for v in (r % 65536 for r in registers)]
    assert record["t"] == signed[0::2] and record["h"] == signed[1::2], (record, signed)


def peer_restarted(folder):
    """The gateway goes away mid-run and comes back on its port: said once each way, and
    every sweep in between has a record for each station (offline)."""
    port = free_port()
    path = os.path.join(folder, "log.jsonl")
    peer = pymodbus("tcp", port)
    with Process([LOGGER, "--dir", folder, "--port", f"tcp://127.0.0.1:{port}", "--stations",
                  "1,2", "--interval", "100ms", "--timeout", "200ms", "--jsonl", path]) as logger:
        try:
            wait_until(lambda: len(records_so_far(path)) >= 4, "records before the loss")
            peer.stop(signal.SIGKILL)
        finally:
            peer.__exit__(None, None, None)
        logger.wait_err(lambda l: "went away" in l, "the loss reported")
        wait_until(lambda: sum(r["status"] == "offline" for r in records_so_far(path)) >= 4,
                   "offline records")
        with pymodbus("tcp", port) as peer:
            logger.wait_err(lambda l: "open again" in l, "the return reported")
            wait_until(lambda: [r["status"] for r in records_so_far(path)[-4:]] == ["ok"] * 4,
                       "records after the return")
            assert logger.stop() == 0, logger.err
            peer.stop()
    said = [l for l in logger.err if f"127.0.0.1:{port}" in l]
    assert sum("went away" in l for l in said) == 1, said
    assert sum("open again" in l for l in said) == 1, said
    records = read_jsonl(path)
    # Every sweep: station 1 then 2, none left out.
    assert [r["station"] for r in records] == [1, 2] * (len(records) // 2), records
    sweeps = int(next(l for l in logger.err if " sweeps" in l).split()[1])
    assert len(records) == 2 * sweeps, (len(records), sweeps)
    letter = {"ok": "o", "offline": "-", "timeout": "t"}
    statuses = "".join(letter.get(r["status"], "?") for r in records)
    assert re.fullmatch(r"o+t*-+t*o+", statuses), statuses
    counts = statistics_table("\n".join(logger.err))
    assert sorted(counts) == [1, 2], counts
    assert all(int(c["offline"]) == statuses.count("-") // 2 for c in counts.values()), counts


def bad_url(folder):
    """A malformed gateway URL is a usage error in our words, before anything is opened."""
    for url, words in (("tcp://", "no host"), ("rtu+tcp://gw", "needs the gateway's port"),
                       ("tcp://gw:99999", "1..65535"), ("tcp://gw:502/path", "nothing may follow the port"),
                       ("tcp://user@gw", "no host name")):
        done = log("--dir", folder, "--port", url)
        assert done.returncode == 2, (url, done)
        assert words in done.stderr and url in done.stderr, (url, done.stderr)


def never_there(folder):
    """--sweeps N with a gateway that never answers the connection: N sweeps of offline
    records, and exit 1, for no request reached the line."""
    path = os.path.join(folder, "log.jsonl")
    done = log("--dir", folder, "--port", f"tcp://127.0.0.1:{free_port()}", "--interval",
               "50ms", "--sweeps", "2", "--stations", "1,2", "--jsonl", path)
    assert done.returncode == 1, done
    assert "no request reached the line in 2 sweeps" in done.stderr, done.stderr
    assert [(r["station"], r["status"]) for r in read_jsonl(path)] == [
        (1, "offline"), (2, "offline"), (1, "offline"), (2, "offline")], read_jsonl(path)
    # The one-shot jobs: an open that failed, in the system's words, not a device gone.
    for job in (["--scan", "1-3"], ["--query-address"]):
        url = f"tcp://127.0.0.1:{free_port()}"
        done = log("--dir", folder, "--port", url, *job)
        assert done.returncode == 1, (job, done)
        assert f"cannot open {url}: Connection refused" in done.stderr, (job, done.stderr)
        assert "went away" not in done.stderr, (job, done.stderr)
    # The sweeps' outputs, from a config file say, serve no one-shot job: said, and no file.
    unused = os.path.join(folder, "unused.csv")
    done = log("--dir", folder, "--port", f"tcp://127.0.0.1:{free_port()}", "--scan", "1",
               "--csv", unused)
    assert "are not used now" in done.stderr and not os.path.exists(unused), done.stderr


def refused_at_start(folder):
    """No gateway listening yet: said once, offline records while tried again with growing
    pauses, read once it listens."""
    port = free_port()
    path = os.path.join(folder, "log.jsonl")
    with Process([LOGGER, "--dir", folder, "--port", f"rtu+tcp://127.0.0.1:{port}",
                  "--stations", "1", "--interval", "100ms", "--jsonl", path]) as logger:
        logger.wait_err(lambda l: "cannot open" in l and "refused" in l, "the refusal reported")
        wait_until(lambda: len(records_so_far(path)) >= 2, "offline records")
        with pymodbus("rtu+tcp", port, "1") as peer:
            logger.wait_err(lambda l: l.endswith(" is open"), "the gateway found")
            wait_until(lambda: [r["status"] for r in records_so_far(path)][-2:] == ["ok", "ok"],
                       "records read")
            assert logger.stop() == 0, logger.err
            peer.stop()
    assert sum("cannot open" in l for l in logger.err) == 1, logger.err
    seen = "".join({"ok": "o", "offline": "-"}.get(r["status"], "?") for r in read_jsonl(path))
    assert re.fullmatch("-{2,}o+", seen), seen


def hangs_up_at_once(folder):
    """A gateway that accepts each connection and closes it at once (one that has no room for
    another client, say): said once, not at every attempt; offline records meanwhile, except
    for a request that went out before the hang-up was seen, which timed out; the pauses
    between attempts grow (their lengths are checked against a clock in the acquisition tests)."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    port = server.getsockname()[1]
    path = os.path.join(folder, "log.jsonl")
    accepted = 0
    with Process([LOGGER, "--dir", folder, "--port", f"tcp://127.0.0.1:{port}",
                  "--stations", "1", "--interval", "50ms", "--jsonl", path]) as logger:
        server.settimeout(WAIT)
        # 250, 500 and 1000 ms between the first four connections.
        while accepted < 4:
            conn, _ = server.accept()
            conn.close()
            accepted += 1
        wait_until(lambda: len(records_so_far(path)) >= 2, "offline records")
        assert logger.stop() == 0, logger.err
    server.close()
    assert sum("went away before any reply" in l for l in logger.err) == 1, logger.err
    assert not any("open again" in l for l in logger.err), logger.err
    seen = {r["status"] for r in read_jsonl(path)}
    assert "offline" in seen and seen <= {"offline", "timeout"}, read_jsonl(path)


def lines_apart(folder):
    """Three lines in one logger from a config: a good gateway, one whose stations never answer
    (its sweeps take seconds) and one refused. The good line keeps its 200 ms grid meanwhile,
    the refused one gets its offline records on its own grid; one file, one /metrics for all,
    each record and sample naming its line."""
    path = os.path.join(folder, "lines.jsonl")
    good, good_url = sim(folder, "rtu+tcp://127.0.0.1:0", "--stations", "1,2")
    silent, silent_url = sim(folder, "tcp://127.0.0.1:0", "--stations", "1-3", "--no-answer")
    config = os.path.join(folder, "lines.conf")
    with open(config, "w") as f:
        f.write(f"interval = 200ms\njsonl = {path}\nhttp = 127.0.0.1:0\n"
                f"[line good]\nport = {good_url}\nstations = 1,2\n"
                f"[line silent]\nport = {silent_url}\nstations = 1-3\ntimeout = 1s\n"
                f"[line gone]\nport = tcp://127.0.0.1:{free_port()}\nstations = 4\n")
    with good, silent, Process([LOGGER, "--dir", folder, "--config", config]) as logger:
        served = logger.wait_err(lambda l: SERVING.search(l), "the address served")
        address = SERVING.search(served).group(1)
        # The silent line's first sweep takes 6 s (3 stations, a retry each, 1 s timeouts).
        wait_until(lambda: sum(r.get("line") == "good" for r in records_so_far(path)) >= 20,
                   "ten sweeps of the good line")
        records = records_so_far(path)
        with urllib.request.urlopen(f"http://{address}/metrics", timeout=WAIT) as reply:
            metrics = reply.read().decode()
        assert logger.stop() == 0, logger.err
    by_line = {name: [r for r in records if r.get("line") == name]
               for name in ("good", "silent", "gone")}
    assert len(by_line["silent"]) < 6, by_line["silent"]
    assert {r["status"] for r in by_line["good"]} == {"ok"}, by_line["good"]
    assert [r["station"] for r in by_line["good"][:4]] == [1, 2, 1, 2], by_line["good"]
    assert by_line["gone"] and {r["status"] for r in by_line["gone"]} == {"offline"}, records
    assert {r["station"] for r in by_line["gone"]} == {4}
    assert sum(map(len, by_line.values())) == len(records), "every record names its line"
    for name, url in (("good", good_url), ("silent", silent_url)):
        assert any(f"line {name}: {url} at 9600,N,8,1" in l for l in logger.err), logger.err
    assert re.search(r'^rx4480k_station_up\{line="good",port="[^"]+",station="1"\} 1$',
                     metrics, re.M), metrics
    assert re.search(r'^rx4480k_station_up\{line="gone",port="[^"]+",station="4"\} 0$',
                     metrics, re.M), metrics
    assert metrics.count("# TYPE rx4480k_station_up ") == 1, metrics
    check = subprocess.run(["promtool", "check", "metrics"], input=metrics, text=True,
                           capture_output=True, timeout=WAIT)
    assert check.returncode == 0, check


def lines_end(folder):
    """--sweeps N over several lines: each makes its N, and a line that never opened makes the
    exit status 1, named, while the other's records are all there."""
    path = os.path.join(folder, "lines.jsonl")
    good, good_url = sim(folder, "rtu+tcp://127.0.0.1:0", "--stations", "1,2")
    config = os.path.join(folder, "lines.conf")
    with open(config, "w") as f:
        f.write(f"sweeps = 3\ninterval = 100ms\njsonl = {path}\n"
                f"[line good]\nport = {good_url}\nstations = 1,2\n"
                f"[line gone]\nport = tcp://127.0.0.1:{free_port()}\nstations = 4\n"
                "interval = 300ms\n")
    with good:
        done = log("--dir", folder, "--config", config)
    assert done.returncode == 1, done
    assert "no request reached line gone in 3 sweeps" in done.stderr, done.stderr
    records = read_jsonl(path)
    assert [(r["line"], r["station"], r["status"]) for r in records
            if r["line"] == "good"] == [("good", 1, "ok"), ("good", 2, "ok")] * 3, records
    assert [(r["station"], r["status"]) for r in records if r["line"] == "gone"] == \
        [(4, "offline")] * 3, records
    assert "rx4480k-log: line good: 3 sweeps" in done.stderr, done.stderr


def one_device_two_lines(folder):
    """Two lines on one serial device, under two spellings of its name, are refused before
    anything is opened; a gateway may serve two (its stations read with other timing)."""
    config = os.path.join(folder, "lines.conf")
    os.makedirs(os.path.join(folder, "ports"))
    os.symlink("/dev/ttyS2", os.path.join(folder, "ports", "com4"))
    with open(config, "w") as f:
        f.write("[line a]\nport = /dev/ttyS2\n[line b]\nport = COM5\n[line c]\nport = COM4\n")
    done = log("--dir", folder, "--config", config)
    assert done.returncode == 2 and "line c: COM4 is line a's already" in done.stderr, done
    with open(config, "w") as f:
        f.write("sweeps = 1\njsonl = -\n[line a]\nport = tcp://127.0.0.1:1\n"
                "[line b]\nport = tcp://127.0.0.1:1\nstations = 2\n")
    done = log("--dir", folder, "--config", config)
    assert done.returncode == 1 and "no request reached line b" in done.stderr, done


def examples_parse(folder):
    """The example configs read as they stand: the one-line one and the one naming lines."""
    for name in ("hall.conf", "plant.conf"):
        done = log("--config", os.path.join(HERE, "..", "..", "data", "systemd", name),
                   "--version")
        assert done.returncode == 0 and done.stderr == "", (name, done)


def repeated_port(folder):
    """A second --port is refused, pointing at the config's lines, and nothing is read."""
    done = log("--dir", folder, "--port", "COM1", "--port", "COM2", "--sweeps", "1")
    assert done.returncode == 2, done
    assert "--port is given more than once" in done.stderr, done.stderr
    assert "[line NAME]" in done.stderr, done.stderr
    assert done.stdout == "", done.stdout


CHECKS = [pymodbus_tcp, pymodbus_rtu_over_tcp, simulator, mbpoll, peer_restarted, bad_url,
          refused_at_start, hangs_up_at_once, never_there, lines_apart, repeated_port,
          examples_parse, lines_end, one_device_two_lines]

if __name__ == "__main__":
    run_check(CHECKS)
