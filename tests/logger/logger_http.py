"""rx4480k-log's HTTP side against the simulator: promtool, a real Prometheus server, the page
in headless Chromium, and careless or hostile clients.

usage: logger_http.py LOGGER SIM CHECK   (CHECK: one of the functions in CHECKS)
"""

import calendar
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request
from html.parser import HTMLParser

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from logproc import (WAIT, Process, Sim, free_port, read_jsonl, records_so_far,  # noqa: E402
                     run_check, wait_until)

LOGGER, SIM = sys.argv[1], sys.argv[2]
STATIONS = "1,2,3"  # station 2 never answers
RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data",
                     "prometheus", "rx4480k.rules.yml")
SERVING = re.compile(r"serving http://(127\.0\.0\.1:\d+)/ ")


class Line:
    """The simulator with three modules, one of them silent, and the logger serving HTTP on a
    free port, writing JSON Lines too."""

    def __init__(self, folder, *logger_args):
        self.jsonl = os.path.join(folder, "log.jsonl")
        self.sim = Sim(SIM, ["--dir", folder, "--port", "4", "--stations", STATIONS,
                             "--fault-station", "2:no-answer"]).wait_ready()
        self.argv = [LOGGER, "--dir", folder, "--port", "COM4", "--stations", STATIONS,
                     "--interval", "300ms", "--timeout", "50ms", "--retries", "0",
                     "--jsonl", self.jsonl, "--http", "127.0.0.1:0", *logger_args]
        self.start_logger()

    def start_logger(self):
        self.log = Process(self.argv)
        line = self.log.wait_err(SERVING.search, "the address served")
        self.address = SERVING.search(line).group(1)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.log.kill()
        if self.sim.proc.poll() is None:
            os.kill(self.sim.proc.pid, signal.SIGCONT)
        self.sim.stop()

    def get(self, path):
        with urllib.request.urlopen(f"http://{self.address}{path}", timeout=WAIT) as reply:
            return reply.status, reply.headers, reply.read().decode()

    def records(self, station=None):
        return [r for r in records_so_far(self.jsonl) if station is None or r["station"] == station]

    def wait_sweeps(self, n):
        """n more sweeps in the file, by station 3's records (the last of each sweep)."""
        before = len(self.records(3))
        wait_until(lambda: len(self.records(3)) >= before + n, f"{n} sweeps")


def samples(text):
    """Prometheus text as {(name, frozenset(labels)): value}."""
    found = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        match = re.fullmatch(r"(\w+)(?:\{(.*)\})? (\S+)", line)
        assert match, line
        labels = frozenset(re.findall(r'(\w+)="((?:[^"\\]|\\.)*)"', match.group(2) or ""))
        found[(match.group(1), labels)] = float(match.group(3))
    return found


def sample(found, name, **labels):
    want = {(k, str(v)) for k, v in labels.items()}
    values = [v for (n, l), v in found.items() if n == name and want <= l]
    return values[0] if len(values) == 1 else (None if not values else values)


def parse_time(text):
    """A record's "2026-12-31T07:21:34.123Z" as Unix seconds."""
    return calendar.timegm(time.strptime(text[:19], "%Y-%m-%dT%H:%M:%S")) + int(text[20:23]) / 1000


def metrics(folder):
    """/metrics passes promtool; readings as the file has them; the silent station is down
    and has no reading samples at all, never a 0."""
    with Line(folder) as line:
        line.wait_sweeps(2)
        status, headers, text = line.get("/metrics")
        assert status == 200 and headers["Content-Type"].startswith("text/plain; version=0.0.4")
        check = subprocess.run(["promtool", "check", "metrics"], input=text, text=True,
                               capture_output=True, timeout=WAIT)
        assert check.returncode == 0, check.stdout + check.stderr
        found = samples(text)
        truth = [(r["t"], r["h"]) for r in line.records(1)]
        ratios = [sample(found, "rx4480k_relative_humidity_ratio", station=1, channel=c)
                  for c in range(1, 13)]
        shown = ([sample(found, "rx4480k_temperature_celsius", station=1, channel=c)
                  for c in range(1, 13)],
                 [None if r is None else round(r * 100, 2) for r in ratios])
        assert shown in truth, (shown, truth[-3:])
        # A ratio, every hundredth of %RH kept: four decimals, 0 to 1.
        humidities = re.findall(r"^rx4480k_relative_humidity_ratio\{.*\} (\S+)$", text, re.M)
        assert humidities and all(re.fullmatch(r"0\.\d{4}|1\.0000", v) for v in humidities), (
            humidities)
        assert shown[0][10] is None and shown[1][10] is None  # channel 11 has no sensor
        assert sample(found, "rx4480k_station_up", station=1, port="COM4") == 1
        assert sample(found, "rx4480k_station_up", station=2) == 0
        assert not any(n.startswith("rx4480k_temperature") and ("station", "2") in l
                       for n, l in found), "a silent station has no readings"
        assert sample(found, "rx4480k_station_last_success_timestamp_seconds", station=2) is None
        timeouts = sample(found, "rx4480k_station_reads_total", station=2, status="timeout")
        assert timeouts == len(line.records(2)) or timeouts >= 2, timeouts
        for status in ("ok", "timeout", "crc", "exception", "short", "invalid", "offline"):
            assert sample(found, "rx4480k_station_reads_total", station=3,
                          status=status) is not None, status
        assert sample(found, "rx4480k_station_response_time_seconds_count", station=1) >= 2
        assert sample(found, "rx4480k_sweeps_total") >= 2
        assert sample(found, "rx4480k_build_info") == 1


def prometheus(folder):
    """A real Prometheus scrapes the logger every second; its query API gives the temperature
    the logger wrote to its file, and the shipped rules see the silent station, and only it."""
    port = free_port()
    with Line(folder) as line:
        config = os.path.join(folder, "prometheus.yml")
        with open(config, "w", encoding="utf-8") as f:
            f.write("global: {scrape_interval: 1s, evaluation_interval: 1s}\n"
                    f"rule_files: [{json.dumps(RULES)}]\n"
                    "scrape_configs:\n  - job_name: rx4480k\n"
                    f"    static_configs: [{{targets: ['{line.address}']}}]\n")
        prom = Process(["prometheus", f"--config.file={config}",
                        f"--storage.tsdb.path={os.path.join(folder, 'tsdb')}",
                        f"--web.listen-address=127.0.0.1:{port}"])
        with prom:
            def query(expr):
                url = f"http://127.0.0.1:{port}/api/v1/query?" + urllib.parse.urlencode(
                    {"query": expr})
                try:
                    with urllib.request.urlopen(url, timeout=WAIT) as reply:
                        return json.load(reply)["data"]["result"]
                except (urllib.error.URLError, ConnectionError):
                    prom._check_alive("the query API")
                    return None
            result = wait_until(lambda: query('rx4480k_temperature_celsius{station="1",'
                                              'channel="3"}'), "a scraped temperature", 40)
            assert len(result) == 1 and result[0]["metric"]["port"] == "COM4", result
            value = float(result[0]["value"][1])
            written = {r["t"][2] for r in line.records(1)}
            assert value in written, (value, sorted(written))
            assert query('up{job="rx4480k"}')[0]["value"][1] == "1"
            assert query('rx4480k_station_up{station="2"}')[0]["value"][1] == "0"
            assert query('rx4480k_temperature_celsius{station="2"}') == []
            # The silent station is down; the simulator's freezer channel is below 0 ℃.
            freezer = str(1 + next(i for i, t in enumerate(line.records(1)[-1]["t"])
                                   if t is not None and t < 0))
            wanted = {("RX4480KStationDown", "2", None), ("RX4480KTemperatureLow", "1", freezer),
                      ("RX4480KTemperatureLow", "3", freezer)}

            def alerts():
                found = query("ALERTS") or []
                return {(a["metric"]["alertname"], a["metric"]["station"],
                         a["metric"].get("channel")) for a in found
                        if a["metric"]["alertstate"] == "pending"}
            wait_until(lambda: alerts() >= wanted, "the rules' pending alerts", 40)
            assert alerts() == wanted, alerts()


class Page(HTMLParser):
    """The rendered page: per station its state, readings and chart points."""

    def __init__(self, html):
        super().__init__()
        self.stations = {}
        self.range = None  # the chart range button lit, in hours
        self._cell = None
        self.feed(html)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "section" and "data-station" in a:
            self.current = {"state": a["data-state"], "t": {}, "h": {}, "points": None,
                            "with_readings": None, "legend": None}
            self.stations[int(a["data-station"])] = self.current
        elif tag == "td" and a.get("class") in ("t", "h"):
            self._cell = (a["class"], int(a["data-channel"]))
        elif tag == "canvas":
            self.current["points"] = int(a.get("data-points", "0"))
            self.current["with_readings"] = int(a.get("data-readings", "0"))
            self.current["legend"] = a.get("data-legend", "").split()
        elif tag == "button" and "active" in a.get("class", "").split():
            self.range = a["data-hours"]

    def handle_data(self, data):
        if self._cell:
            kind, channel = self._cell
            self.current[kind][channel] = self.current[kind].get(channel, "") + data

    def handle_endtag(self, tag):
        if tag == "td":
            self._cell = None

    def readings(self, station):
        def value(text, unit):
            text = text.strip()
            if text == "—":
                return None
            assert text.endswith(" " + unit), text
            return float(text[:-len(unit) - 1])
        s = self.stations[station]
        return ([value(s["t"][c], "℃") for c in range(1, 13)],
                [value(s["h"][c], "%RH") for c in range(1, 13)])


def chromium(folder, url, *args):
    profile = os.path.join(folder, "chromium")
    argv = ["chromium", "--headless", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            f"--user-data-dir={profile}", "--window-size=1280,1500",
            "--virtual-time-budget=4000", "--no-sandbox", *args, url]
    # No sandbox: it needs user namespaces, which root, a chroot and some kernels deny, and the
    # page is our own, from loopback.
    done = subprocess.run(argv, capture_output=True, text=True, timeout=50)
    shutil.rmtree(profile, ignore_errors=True)
    assert done.returncode == 0, done.stderr[-2000:]
    return done.stdout


def page(folder):
    """The page in headless Chromium shows the readings the file holds; a station that stops
    answering turns stale on the page and in /metrics at the next sweep; the charts draw
    readings, and their legends name the 24 channels."""
    with Line(folder) as line:
        line.wait_sweeps(3)
        shown = Page(chromium(folder, f"http://{line.address}/", "--dump-dom"))
        assert sorted(shown.stations) == [1, 2, 3], shown.stations
        for station in (1, 3):
            assert shown.stations[station]["state"] == "fresh", shown.stations[station]
            truth = [(r["t"], r["h"]) for r in line.records(station)]
            assert shown.readings(station) in truth, (shown.readings(station), truth[-2:])
            assert shown.stations[station]["points"] is not None, "no chart: Chart.js missing?"
            assert shown.stations[station]["points"] >= 3, shown.stations[station]
            # Points that are all null would draw nothing.
            assert shown.stations[station]["with_readings"] >= 3, shown.stations[station]
        # Chart.js's legend: each channel's temperature and humidity, for every station.
        legend = [f"T{c}" for c in range(1, 13)] + [f"H{c}" for c in range(1, 13)]
        for station in (1, 2, 3):
            assert shown.stations[station]["legend"] == legend, shown.stations[station]
        assert shown.stations[2]["points"] >= 3 and shown.stations[2]["with_readings"] == 0, (
            "a station that never answered has a chart without a reading", shown.stations[2])
        assert shown.range == "6", shown.range  # the last 6 hours unless asked otherwise
        assert shown.stations[2]["state"] == "never", shown.stations[2]
        assert shown.readings(2) == ([None] * 12, [None] * 12)

        # Every module stops answering: the next sweep's records say so, and so do both.
        os.kill(line.sim.proc.pid, signal.SIGSTOP)
        count = len(line.records(1))
        wait_until(lambda: any(r["status"] == "timeout" for r in line.records(1)[count:]),
                   "a timeout of station 1")
        found = samples(line.get("/metrics")[2])
        assert sample(found, "rx4480k_station_up", station=1) == 0
        assert sample(found, "rx4480k_temperature_celsius", station=1, channel=1) is None
        shown = Page(chromium(folder, f"http://{line.address}/?hours=1", "--dump-dom"))
        assert shown.stations[1]["state"] == "stale", shown.stations[1]
        assert shown.range == "1", shown.range
        last_good = [(r["t"], r["h"]) for r in line.records(1) if r["status"] == "ok"][-1]
        assert shown.readings(1) == last_good, (shown.readings(1), last_good)


class LinesPage(Page):
    """The rendered page of a logger naming its lines: per (line, station)."""

    header = ""
    _in_header = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self._in_header = tag == "p" and a.get("id") == "line"
        if tag == "section" and "data-station" in a:
            super().handle_starttag(tag, attrs)
            del self.stations[int(a["data-station"])]
            self.stations[(a.get("data-line"), int(a["data-station"]))] = self.current
        else:
            super().handle_starttag(tag, attrs)

    def handle_data(self, data):
        if self._in_header:
            self.header += data
        super().handle_data(data)

    def handle_endtag(self, tag):
        self._in_header = self._in_header and tag != "p"
        super().handle_endtag(tag)


def page_lines(folder):
    """Two lines with a station 1 each, in one logger: the page shows both, each with its own
    readings and chart, and /api/history answers each by its line."""
    jsonl = os.path.join(folder, "lines.jsonl")
    sims, urls = [], []
    for seed in ("1", "2"):
        proc = Process([SIM, "--dir", folder, "--frozen", "--seed", seed, "--listen",
                        "tcp://127.0.0.1:0"])
        urls.append(proc.wait_out(lambda l: "listening on " in l, "the simulator").split()[-1])
        sims.append(proc)
    config = os.path.join(folder, "lines.conf")
    with open(config, "w") as f:
        f.write(f"interval = 300ms\njsonl = {jsonl}\nhttp = 127.0.0.1:0\n"
                f"[line east]\nport = {urls[0]}\n[line west]\nport = {urls[1]}\n")
    with sims[0], sims[1], Process([LOGGER, "--dir", folder, "--config", config]) as log:
        address = SERVING.search(log.wait_err(SERVING.search, "the address served")).group(1)
        wait_until(lambda: sum(r["line"] == "west" for r in records_so_far(jsonl)) >= 3,
                   "three sweeps of each line")
        shown = LinesPage(chromium(folder, f"http://{address}/", "--dump-dom"))
        records = records_so_far(jsonl)
        assert sorted(shown.stations) == [("east", 1), ("west", 1)], shown.stations
        assert shown.header.startswith("2 lines · 2 stations · east every 0.3 s, west every "
                                       "0.3 s · "), shown.header
        truths = {}
        for line in ("east", "west"):
            key = (line, 1)
            assert shown.stations[key]["state"] == "fresh", shown.stations[key]
            truths[line] = [(r["t"], r["h"]) for r in records if r["line"] == line]
            assert shown.readings(key) in truths[line], (line, shown.readings(key))
            assert shown.stations[key]["with_readings"] >= 3, shown.stations[key]
            with urllib.request.urlopen(f"http://{address}/api/history?station=1&line={line}"
                                        "&points=1000", timeout=WAIT) as reply:
                h = json.loads(reply.read())
            shown_t = set(h["t"][0]) - {None}
            assert shown_t and shown_t <= {t[0] for t, _ in truths[line]}, (line, h["t"][0])
        assert truths["east"][0] != truths["west"][0], "two seeds, two sets of readings"


def history(folder):
    """/api/history: the file's readings, at most the points asked for; bad queries get 400."""
    with Line(folder, "--http-history", "50") as line:
        line.wait_sweeps(8)
        _, _, text = line.get("/api/history?station=1&points=1000")
        h = json.loads(text)
        truth = {r["t"][0] for r in line.records(1)}
        assert len(h["time"]) >= 8 and set(h["t"][0]) <= truth, (h["t"][0], truth)
        assert "mean" not in h, "the means only when asked for"
        _, _, text = line.get("/api/history?station=1&points=1000&mean=1")
        means = json.loads(text)["mean"]
        assert len(means["t"]) == 12 and len(means["h"]) == 12, means
        assert len(means["t"][0]) == len(json.loads(text)["time"]), means["t"][0]
        assert set(means["t"][0]) <= truth, (means["t"][0], truth)  # a record's mean: itself
        _, _, text = line.get("/api/history?station=1&points=4")
        assert len(json.loads(text)["time"]) <= 4
        _, _, text = line.get("/api/history?station=2&points=1000")
        assert all(v is None for v in json.loads(text)["t"][0])  # no reply, no reading
        for query, code in (("station=9", 404), ("station=x", 400), ("", 400),
                            ("station=1&points=1", 400), ("station=1&from=5&to=4", 400),
                            ("station=1&mean=2", 400)):
            try:
                line.get(f"/api/history?{query}")
                raise AssertionError(f"{query} answered")
            except urllib.error.HTTPError as error:
                assert error.code == code, (query, error.code)


def restart(folder):
    """After a restart the charts begin with the latest records of the file the logger writes,
    also once that file has been through Python's json and jq (spaces, 58.6 for 58.60), with a
    gap where the logger was not running; a line that holds no record is counted and told once."""
    with Line(folder, "--http-history", "40") as line:
        line.wait_sweeps(12)
        # Stopped as systemctl restart stops it (a SIGKILL would leave the pty exclusive while
        # the simulator holds it, and only root could open it again).
        line.log.send(signal.SIGTERM)
        assert line.log.wait() == 0
        written = read_jsonl(line.jsonl)  # whole lines only, the logger ended
        first_run = [r["t"][0] for r in written if r["station"] == 1]
        assert len(first_run) <= 40, "more than the history holds as it came"
        by_python = [json.dumps(r) for r in written]
        by_jq = subprocess.run(["jq", "-c", "."], input="\n".join(by_python), text=True,
                               capture_output=True, check=True, timeout=WAIT).stdout.splitlines()
        assert len(by_jq) == len(by_python) and by_jq[0] != by_python[0], by_jq[:1]
        lines = [by_jq[i] if i % 2 else by_python[i] for i in range(len(written))]
        # A hand edit gone wrong: valid JSON, one reading short (station 2's, which the checks
        # below do not read).
        silent = next(r for r in written if r["station"] == 2)
        lines.insert(3, json.dumps(dict(silent, t=silent["t"][:11])))
        with open(line.jsonl, "w", encoding="utf-8") as f:
            f.write("".join(text + "\n" for text in lines))
        last = parse_time(written[-1]["time"])
        # Longer than three sweep intervals: a gap to the next run.
        wait_until(lambda: time.time() - last > 1.5, "a pause")
        line.start_logger()
        told = line.log.wait_err(lambda l: "the charts begin with" in l, "the records recalled")
        assert f"with {len(written)} records from {line.jsonl}" in told, (told, len(written))
        told = line.log.wait_err(lambda l: "no record" in l, "the line passed over")
        assert f"1 line of {line.jsonl} holds no record" in told, told
        h = json.loads(line.get("/api/history?station=1&from=0&points=1000")[2])
        shown = h["t"][0]
        old = shown[:shown.index(None)] if None in shown else shown
        assert old == first_run, (shown, first_run)
        line.wait_sweeps(2)
        h = json.loads(line.get("/api/history?station=1&from=0&points=1000")[2])
        shown = h["t"][0]
        assert None in shown and shown[-1] is not None, ("a gap, then this run", shown)
        # Asked for as many points as there are records, the gap's null among them.
        records = len(shown) - shown.count(None)
        fewer = json.loads(line.get(f"/api/history?station=1&from=0&to={h['to']}"
                                    f"&points={records}")[2])
        assert len(fewer["time"]) <= records, (records, fewer["t"][0])
        assert sum("no record" in l for l in line.log.err) == 1, ("told once", line.log.err)


def status_of(address, request, source="127.0.0.1"):
    host, port = address.split(":")
    with socket.create_connection((host, int(port)), timeout=WAIT,
                                  source_address=(source, 0)) as s:
        s.sendall(request)
        reply = b""
        while b"\r\n" not in reply:
            piece = s.recv(4096)
            if not piece:
                break
            reply += piece
    return int(reply.split(b" ")[1]) if reply.startswith(b"HTTP/1.") else None


def sockets_of(pid):
    """How many sockets a process holds."""
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            count += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
        except OSError:  # closed meanwhile
            pass
    return count


def closed_by_server(s):
    """Whether the other end has closed the connection, looked at without waiting."""
    if not select.select([s], [], [], 0)[0]:
        return False
    try:
        return s.recv(1, socket.MSG_PEEK) == b""
    except OSError:  # reset
        return True


def assert_on_grid(records, interval_ms):
    """By the logger's own time stamps: sweep n begins in the n-th slot of the grid the first
    sweep began, and reads its last station before the next slot: no sweep late, none skipped."""
    times = [round(parse_time(r["time"]) * 1000) for r in records]
    starts = [k for k, r in enumerate(records) if r["station"] == 1]
    assert starts and starts[0] == 0, records[:3]
    for n, first in enumerate(starts):
        slot = times[0] + n * interval_ms
        sweep = times[first:starts[n + 1] if n + 1 < len(starts) else len(times)]
        # A few ms early at most: the time stamps are cut to whole ms, and the wall clock the
        # records carry may be slewed against the steady one the grid keeps to.
        assert all(slot - 5 <= t < slot + interval_ms for t in sweep), (n, slot, sweep)


def bad_clients(folder):
    """Huge and malformed requests get 4xx. Slow and idle clients hold no more than one
    address's share (64), and from many addresses no more than the server's limit (256),
    while the sweeps keep to their grid; the server answers again once they are gone."""
    with Line(folder) as line:
        line.wait_sweeps(1)
        pid = line.log.proc.pid
        quiet = sockets_of(pid)  # listening, no client yet
        host, port = line.address.split(":")
        assert status_of(line.address, b"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 100000
                         + b"\r\n\r\n") == 431
        for malformed in (b"GET / HTTP/1.1\r\n\r\n",  # no Host
                          b"GET / HTTP/1.1\r\nHost: x\r\nno colon\r\n\r\n"):
            assert status_of(line.address, malformed) == 400, malformed
        assert status_of(line.address, b"NONSENSE\r\n\r\n") is None  # closed, no answer
        assert status_of(line.address, b"POST /metrics HTTP/1.1\r\nHost: x\r\n"
                         b"Content-Length: 3\r\n\r\nabc") == 405
        # Those are gone on the server's side too, so that every share below starts empty.
        wait_until(lambda: sockets_of(pid) == quiet, "the requests above closed")

        def connect(source):
            return socket.create_connection((host, int(port)), timeout=WAIT,
                                            source_address=(source, 0))
        slow = [connect("127.0.0.1") for _ in range(40)]
        one = slow + [connect("127.0.0.1") for _ in range(40)]
        many = []
        try:
            for s in slow:
                s.sendall(b"GET /metrics HTTP/1.1\r\n")
            before = len(line.records(3))

            def dribble(then):
                """One more header byte each; then the condition."""
                for s in slow:
                    try:
                        s.sendall(b"X")
                    except OSError:
                        pass
                return then()
            # One address: the 16 beyond its 64 are closed at once, and the other addresses
            # are still served.
            wait_until(lambda: dribble(lambda: sockets_of(pid) - quiet == 64
                                       and sum(map(closed_by_server, one)) == 16),
                       "64 connections held from one address, the other 16 closed")
            assert status_of(line.address, b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n",
                             "127.0.0.2") == 200
            # 26 idle connections from each of 127.0.0.2..9, each address within its share:
            # 64 + 208 offered, the server takes 256, the rest wait for it to accept them.
            many = [connect(f"127.0.0.{a}") for a in range(2, 10) for _ in range(26)]
            wait_until(lambda: dribble(lambda: sockets_of(pid) - quiet == 256),
                       "the server holding its 256 connections")
            wait_until(lambda: dribble(lambda: len(line.records(3)) >= before + 6),
                       "six sweeps during the attack")
            held = sockets_of(pid) - quiet
            assert held == 256, f"{held} connections held"
            assert sum(map(closed_by_server, one)) == 16
            assert not any(map(closed_by_server, many)), "waiting, not refused"
        finally:
            for s in one + many:
                s.close()

        def answered():
            # Until the server has seen the clients go it is still at its limit, and closes a
            # connection beyond it at once.
            try:
                return samples(line.get("/metrics")[2])
            except ConnectionError:
                return None
        found = wait_until(answered, "an answer again")
        assert sample(found, "rx4480k_sweep_overruns_total") == 0
        records = line.records()
        assert all(r["status"] == ("timeout" if r["station"] == 2 else "ok") for r in records)
        assert_on_grid(records, 300)


def option_errors(folder):
    """Bad addresses exit 2 in our words; an address in use exits 1 at the start."""
    for value in ("9480", "localhost:9480", "127.0.0.1:99999", "1.2.3:80", "[::1:80", ""):
        done = subprocess.run([LOGGER, "--dir", folder, "--port", "COM4", "--http", value],
                              capture_output=True, text=True, timeout=WAIT)
        assert done.returncode == 2 and "--http" in done.stderr and "ADDR:PORT" in done.stderr, (
            value, done.returncode, done.stderr)
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        address = f"127.0.0.1:{taken.getsockname()[1]}"
        sim = Sim(SIM, ["--dir", folder, "--port", "4"]).wait_ready()
        try:
            done = subprocess.run([LOGGER, "--dir", folder, "--port", "COM4", "--http", address],
                                  capture_output=True, text=True, timeout=WAIT)
        finally:
            sim.stop()
    assert done.returncode == 1, (done.returncode, done.stderr)
    assert f"cannot listen on {address}: Address already in use" in done.stderr, done.stderr


def every_interface(folder):
    """--http :PORT listens on every interface: IPv4's and, where the machine has IPv6, IPv6's
    too (one socket that takes both)."""
    try:
        with socket.socket(socket.AF_INET6) as probe:
            probe.bind(("::1", 0))
        hosts = ["127.0.0.1", "[::1]"]
    except OSError:
        print("no IPv6 loopback here: IPv4 only is checked")
        hosts = ["127.0.0.1"]
    sim = Sim(SIM, ["--dir", folder, "--port", "4"]).wait_ready()
    log = Process([LOGGER, "--dir", folder, "--port", "COM4", "--interval", "300ms",
                   "--http", ":0"])
    try:
        line = log.wait_err(lambda l: "serving http://" in l, "the address served")
        port = re.search(r"serving http://0\.0\.0\.0:(\d+)/ ", line).group(1)
        for host in hosts:
            with urllib.request.urlopen(f"http://{host}:{port}/metrics", timeout=WAIT) as reply:
                assert reply.status == 200, (host, reply.status)
                assert "rx4480k_sweeps_total" in reply.read().decode(), host
    finally:
        log.kill()
        sim.stop()


run_check([metrics, prometheus, page, history, restart, bad_clients, option_errors,
           every_interface, page_lines])
