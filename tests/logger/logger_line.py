"""rx4480k-log on real lines and behind real gateways: an adapter's echo, a stray byte at the
turnaround, a USB adapter's batches, a busy module, a gateway's own exceptions, a reply cut
short, a connection reset mid-reply, a gateway that needs a pause after connecting.

usage: logger_line.py LOGGER SIM CHECK   (CHECK: one of the functions in CHECKS)
"""

import os
import re
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from logproc import (WAIT, Process, Sim, check_reading_ranges, read_csv, read_jsonl,  # noqa: E402
                     run_check, statistics_table)

LOGGER, SIM = sys.argv[1], sys.argv[2]
READY = re.compile(r"^rx4480k-sim: .* listening on (\S+)$")


def log(*args, timeout=WAIT):
    return subprocess.run([LOGGER, *args], capture_output=True, text=True, timeout=timeout)


def on_pty(folder, sim_args, *log_args):
    """The logger's three sweeps of station 1 on the simulator's pty."""
    path = os.path.join(folder, "log.jsonl")
    if os.path.exists(path):
        os.remove(path)
    with Sim(SIM, ["--dir", folder, "--port", "4", "--frozen", *sim_args]).wait_ready():
        done = log("--dir", folder, "--port", "COM4", "--sweeps", "3", "--interval", "100ms",
                   "--jsonl", path, *log_args)
    return done, read_jsonl(path)


def adapters(folder):
    """Each row of what arrives before the module's reply: three requests, three good
    records, the echo or the byte passed over counted and said once."""
    rows = [
        ([], None, None),
        (["--echo"], "echoes", "echoes each request"),
        (["--stray", "0x00"], "skipped", "passed over 00 before station 1's reply"),
        (["--stray", "0xFF"], "skipped", "passed over FF before station 1's reply"),
        # An FTDI adapter's latency timer at line timing, after its echo and a glitch.
        (["--echo", "--stray", "0", "--line-time", "--latency-timer", "16"], "echoes",
         "echoes each request"),
    ]
    for sim_args, counted, said in rows:
        done, records = on_pty(folder, sim_args)
        assert done.returncode == 0, (sim_args, done)
        assert [r["status"] for r in records] == ["ok"] * 3, (sim_args, records)
        for r in records:
            check_reading_ranges(r["t"], r["h"])
        counts = statistics_table(done.stderr)[1]
        assert counts["requests"] == "3" and counts["crc"] == "0", (sim_args, counts)
        if counted:
            assert counts[counted] == "3", (sim_args, counts)
            assert sum(said in l for l in done.stderr.splitlines()) == 1, (sim_args, done.stderr)
        else:
            assert counts["echoes"] == "0" and counts["skipped"] == "0", counts


def echo_forced_or_forbidden(folder):
    """--echo on reads an echoing line as auto does; --echo off counts no echo; --echo on
    without an echo drops the reply's first bytes."""
    done, records = on_pty(folder, ["--echo"], "--echo", "on")
    assert [r["status"] for r in records] == ["ok"] * 3, records
    # Forbidden, the echo is no reply, but bytes that a sound frame's CRC is found past.
    done, records = on_pty(folder, ["--echo"], "--echo", "off", "--retries", "0")
    assert [r["status"] for r in records] == ["ok"] * 3, records
    counts = statistics_table(done.stderr)[1]
    assert counts["echoes"] == "0" and counts["skipped"] == str(3 * 8), counts
    done, records = on_pty(folder, [], "--echo", "on", "--retries", "0")
    assert all(r["status"] != "ok" for r in records), records
    done = log("--port", "COM4", "--echo", "sometimes")
    assert done.returncode == 2 and "--echo" in done.stderr and "auto, on or off" in done.stderr, \
        done


def busy(folder):
    """A module busy every other request: asked again, read; without retries, the exception
    and its code are recorded."""
    done, records = on_pty(folder, ["--busy", "2"], "--retries", "1")
    assert [r["status"] for r in records] == ["ok"] * 3, records
    counts = statistics_table(done.stderr)[1]
    assert counts["requests"] == "6" and counts["exceptions"] == "3", counts
    csv_path = os.path.join(folder, "busy.csv")
    with Sim(SIM, ["--dir", folder, "--port", "4", "--frozen", "--busy", "1"]).wait_ready():
        done = log("--dir", folder, "--port", "COM4", "--sweeps", "2", "--interval", "100ms",
                   "--retries", "0", "--csv", csv_path)
    header, rows = read_csv(csv_path)
    assert header[-1] == "exception", header
    assert [(r[2], r[-1]) for r in rows] == [("exception", "6")] * 2, rows


def listener(folder, *args):
    proc = Process([SIM, "--dir", folder, "--frozen", "--listen", "tcp://127.0.0.1:0", *args])
    line = proc.wait_out(lambda l: READY.match(l), "the simulator listening")
    return proc, READY.match(line).group(1)


def gateway_exceptions(folder):
    """A gateway's own answers for units it cannot reach: statuses of their own, the code in
    the records; no answer from the unit is asked again, no path is not."""
    for code, status, requests in (("10", "gateway-path", "2"), ("11", "gateway-timeout", "4")):
        path = os.path.join(folder, f"{code}.jsonl")
        proc, url = listener(folder, "--stations", "1", "--gateway-exception", code)
        with proc:
            done = log("--dir", folder, "--port", url, "--stations", "1,2", "--sweeps", "2",
                       "--interval", "100ms", "--retries", "1", "--jsonl", path)
            assert proc.stop() == 0
        assert done.returncode == 0, done
        records = read_jsonl(path)
        assert [(r["station"], r["status"], r["exception"]) for r in records] == [
            (1, "ok", None), (2, status, int(code))] * 2, records
        counts = statistics_table(done.stderr)
        assert counts[2]["requests"] == requests, counts
        assert counts[2]["gw-path" if code == "10" else "gw-timeout"] == requests, counts
    done = subprocess.run([SIM, "--dir", folder, "--gateway-exception", "11"],
                          capture_output=True, text=True, timeout=WAIT)
    assert done.returncode != 0 and "--listen tcp://" in done.stderr, done


class Gateway:
    """A Modbus TCP gateway of the test's own on a free loopback port: `answer(connection,
    request, mbap_request, sock)` does with each request what the case needs."""

    def __init__(self, answer):
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(8)
        self.url = f"tcp://127.0.0.1:{self.server.getsockname()[1]}"
        self.answer = answer
        self.connections = 0
        self.accepted = {}  # by connection, from 1
        self.requests = 0
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                sock, _ = self.server.accept()
            except OSError:
                return
            self.connections += 1
            self.accepted[self.connections] = time.monotonic()
            threading.Thread(target=self._client, args=(sock, self.connections),
                             daemon=True).start()

    def _client(self, sock, connection):
        with sock:
            while True:
                header = sock.recv(7, socket.MSG_WAITALL)
                if len(header) < 7:
                    return
                tid, _, length, unit = struct.unpack(">HHHB", header)
                pdu = sock.recv(length - 1, socket.MSG_WAITALL)
                self.requests += 1
                if not self.answer(connection, self.requests, (tid, unit, pdu), sock):
                    return

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.server.close()


def reply(tid, unit, pdu):
    """The reply to a read of 24 registers, all 2000 (20.00)."""
    count = struct.unpack(">HH", pdu[1:5])[1]
    body = bytes([pdu[0], 2 * count]) + struct.pack(">H", 2000) * count
    return struct.pack(">HHHB", tid, 0, len(body) + 1, unit) + body


def partial_frame(folder):
    """The first reply stops after its header and two bytes; the next are whole. The logger
    gives that read up at its timeout, and reads the next ones: the frame left unfinished
    is not glued to them."""
    def answer(connection, n, request, sock):
        frame = reply(*request)
        sock.sendall(frame[:9] if n == 1 else frame)
        return True
    path = os.path.join(folder, "log.jsonl")
    with Gateway(answer) as gateway:
        done = log("--dir", folder, "--port", gateway.url, "--sweeps", "4", "--interval", "100ms",
                   "--timeout", "200ms", "--retries", "0", "--jsonl", path)
    assert done.returncode == 0, done
    assert [r["status"] for r in read_jsonl(path)] == ["timeout", "ok", "ok", "ok"], \
        (read_jsonl(path), done.stderr)
    assert "left unfinished by the gateway" in done.stderr, done.stderr
    assert read_jsonl(path)[1]["t"] == [20.0] * 12


def reset_mid_reply(folder):
    """The gateway resets the connection in the middle of its first reply: that station was
    asked, so its record is a timeout, counted as a request, not offline."""
    def answer(connection, n, request, sock):
        frame = reply(*request)
        if n == 1:
            sock.sendall(frame[:20])
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return False
        sock.sendall(frame)
        return True
    path = os.path.join(folder, "log.jsonl")
    with Gateway(answer) as gateway:
        done = log("--dir", folder, "--port", gateway.url, "--stations", "1,2", "--sweeps", "3",
                   "--interval", "300ms", "--retries", "0", "--jsonl", path)
    records = read_jsonl(path)
    assert [(r["station"], r["status"]) for r in records[:2]] == [
        (1, "timeout"), (2, "offline")], records
    assert records[-1]["status"] == "ok", records
    counts = statistics_table(done.stderr)
    assert int(counts[1]["requests"]) == 3 and int(counts[1]["timeouts"]) == 1, counts
    assert counts[1]["offline"] == "0", counts


def connect_pause(folder):
    """A gateway deaf for 300 ms after each connection: the first read is lost without a
    pause, and read with --connect-pause 500ms."""
    for pause, want in (([], ["timeout", "ok"]), (["--connect-pause", "500ms"], ["ok", "ok"])):
        def answer(connection, n, request, sock):
            if time.monotonic() - gateway.accepted[connection] >= 0.3:
                sock.sendall(reply(*request))
            return True
        path = os.path.join(folder, f"log{len(pause)}.jsonl")
        with Gateway(answer) as gateway:
            done = log("--dir", folder, "--port", gateway.url, "--sweeps", "2", "--interval",
                       "400ms", "--timeout", "200ms", "--retries", "0", "--jsonl", path, *pause)
        assert done.returncode == 0, done
        assert [r["status"] for r in read_jsonl(path)] == want, (pause, read_jsonl(path))
    done = log("--port", "tcp://127.0.0.1:1", "--connect-pause", "soon")
    assert done.returncode == 2 and "--connect-pause" in done.stderr, done


if __name__ == "__main__":
    run_check([adapters, echo_forced_or_forbidden, busy, gateway_exceptions, partial_frame,
               reset_mid_reply, connect_pause])
