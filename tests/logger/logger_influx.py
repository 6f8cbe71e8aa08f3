"""rx4480k-log against real InfluxDB write APIs: Debian's influxd (1.x) and victoria-metrics,
each on free loopback ports in the test's folder. What they store is queried back and compared
with the JSON Lines file; a server killed and restarted loses nothing; refusals are told.

usage: logger_influx.py LOGGER SIM CHECK
"""

import base64
import gzip
import http.server
import json
import os
import re
import shutil
import signal
import ssl
import subprocess
import sys
import threading
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from logproc import (NO_SENSOR_CHANNEL, Process, Sim, count_lines, free_port,  # noqa: E402
                     make_pki, parse_time, read_csv, read_jsonl, run_check, wait_until)

LOGGER, SIM = sys.argv[1], sys.argv[2]
DB = "rx"
# After a server comes back the logger may still sleep out its pause between tries, up to 30 s.
RETRY_WAIT = 45.0
# The exit status when an output cannot serve, and when records never reached an output.
FAILED, LOST = 1, 3


def need(program):
    if shutil.which(program) is None:
        print(f"{program} is not installed (scripts/deps)")
        sys.exit(77)


def ask(method, url, body=None, headers=None, ca=None):
    """The status and body of a request; an HTTP error's too."""
    request = urllib.request.Request(url, data=body, method=method, headers=headers or {})
    context = ssl.create_default_context(cafile=ca) if ca else None
    try:
        with urllib.request.urlopen(request, timeout=10, context=context) as reply:
            return reply.status, reply.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode()


class Influxd:
    """influxd 1.x with a config of its own: data, meta and WAL in the folder, HTTP and RPC on
    free loopback ports."""

    def __init__(self, folder, auth=False, max_body=None, tls=None):
        need("influxd")
        os.makedirs(folder, exist_ok=True)
        self.port = free_port()
        self.url = f"{'https' if tls else 'http'}://127.0.0.1:{self.port}"
        self.ca = tls and tls["ca.pem"]
        text = subprocess.run(["influxd", "config"], check=True, capture_output=True,
                              text=True).stdout
        section, out = "", []
        values = {("", "bind-address"): f'"127.0.0.1:{free_port()}"',
                  ("meta", "dir"): f'"{folder}/influx/meta"',
                  ("data", "dir"): f'"{folder}/influx/data"',
                  ("data", "wal-dir"): f'"{folder}/influx/wal"',
                  ("data", "query-log-enabled"): "false",
                  ("monitor", "store-enabled"): "false",
                  ("http", "bind-address"): f'"127.0.0.1:{self.port}"',
                  ("http", "auth-enabled"): "true" if auth else "false",
                  ("http", "log-enabled"): "false",
                  ("http", "pprof-enabled"): "false"}
        if max_body is not None:
            values[("http", "max-body-size")] = str(max_body)
        if tls:
            values.update({("http", "https-enabled"): "true",
                           ("http", "https-certificate"): f'"{tls["server.pem"]}"',
                           ("http", "https-private-key"): f'"{tls["server.key"]}"'})
        for line in text.splitlines():
            stripped = line.strip()
            if stripped.startswith("["):
                section = stripped.strip("[]")
            key = stripped.split("=")[0].strip()
            if "=" in stripped and (section, key) in values:
                line = f"{key} = {values[(section, key)]}"
            out.append(line)
        self.conf = os.path.join(folder, "influxd.conf")
        with open(self.conf, "w", encoding="utf-8") as f:
            f.write("\n".join(out) + "\n")
        self.proc = None
        self.start()

    def start(self):
        self.proc = Process(["influxd", "-config", self.conf])
        self.proc.wait_err(lambda l: "Listening on HTTP" in l and str(self.port) in l,
                           "influxd listening")

    def kill(self):
        self.proc.kill()

    def query(self, q, user=None, password=None, method="GET"):
        params = {"db": DB, "q": q, "epoch": "ms"}
        if user:
            params.update(u=user, p=password)
        status, body = ask(method, f"{self.url}/query?" + urllib.parse.urlencode(params),
                           ca=self.ca)
        assert status == 200, (status, body)
        return json.loads(body)

    def rows(self, measurement):
        """Each point as a dict of its columns."""
        result = self.query(f"SELECT * FROM {measurement}")["results"][0]
        found = []
        for series in result.get("series", []):
            found += [dict(zip(series["columns"], v)) for v in series["values"]]
        return found

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.kill()


class Victoria:
    def __init__(self, folder):
        need("victoria-metrics")
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}"
        self.argv = ["victoria-metrics", f"-httpListenAddr=127.0.0.1:{self.port}",
                     f"-storageDataPath={folder}/vm", "-loggerLevel=ERROR"]
        self.start()

    def start(self):
        self.proc = Process(self.argv)
        wait_until(lambda: self._up(), "victoria-metrics listening")

    def stop(self):
        """SIGTERM: it writes what it took to disk, where SIGKILL would lose the last second."""
        assert self.proc.stop() == 0, self.proc.err

    def _up(self):
        self.proc._check_alive("victoria-metrics listening")
        try:
            return ask("GET", f"{self.url}/health")[0] == 200
        except OSError:
            return False

    def series(self):
        """(metric, labels without the name) -> {timestamp: value}."""
        ask("GET", f"{self.url}/internal/force_flush")
        match = urllib.parse.quote('{__name__=~"rx4480k_.*"}')
        status, body = ask("GET", f"{self.url}/api/v1/export?match[]={match}")
        assert status == 200, (status, body)
        found = {}
        for line in body.splitlines():
            item = json.loads(line)
            labels = dict(item["metric"])
            name = labels.pop("__name__")
            key = (name, tuple(sorted(labels.items())))
            found.setdefault(key, {}).update(zip(item["timestamps"], item["values"]))
        return found

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.kill()


def millis(text):
    return round(parse_time(text).timestamp() * 1000)


def logger(folder, url, *args):
    return Process([LOGGER, "--dir", folder, "--port", "COM4", "--influx", url, *args])


def expected_points(records):
    """What the JSON Lines records say InfluxDB holds: readings by (time, station, channel),
    and the exchanges by (time, station)."""
    readings, exchanges = {}, {}
    for r in records:
        at = millis(r["time"])
        exchanges[(at, str(r["station"]))] = (r["status"], r["response_ms"])
        for c in range(12):
            t, h = r["t"][c], r["h"][c]
            if t is not None or h is not None:
                readings[(at, str(r["station"]), str(c + 1))] = (t, h)
    return readings, exchanges


def influx_points(server):
    readings = {(p["time"], p["station"], p["channel"]): (p["temperature"], p["humidity"])
                for p in server.rows("rx4480k_reading")}
    exchanges = {(p["time"], p["station"]): (p["status"], p["response_ms"])
                 for p in server.rows("rx4480k_exchange")}
    return readings, exchanges


def influxdb_equals_jsonl(folder):
    """Sweeps of a station that answers and one that never does, two of its probes trimmed:
    InfluxDB holds exactly the JSON Lines file's readings and exchanges, the corrected readings
    as the CSV file has them; a channel without a sensor holds nothing."""
    jsonl = os.path.join(folder, "log.jsonl")
    csv_file = os.path.join(folder, "log.csv")
    with Influxd(folder) as server, \
            Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        server.query(f"CREATE DATABASE {DB}", method="POST")
        with logger(folder, f"{server.url}/{DB}", "--stations", "1,2", "--interval", "50ms",
                    "--timeout", "40ms", "--retries", "0", "--sweeps", "8",
                    "--calibrate", "1 1 t 1.5", "--calibrate", "1 2 h -2 1.1",
                    "--jsonl", jsonl, "--csv", csv_file) as log:
            assert log.wait() == 0, log.err
        records = read_jsonl(jsonl)
        assert len(records) == 16, records
        header, rows = read_csv(csv_file)
        assert len(rows) == len(records), rows
        for r, row in zip(records, (dict(zip(header, row)) for row in rows)):
            assert [row[f"t{c}"] for c in range(1, 13)] == \
                ["" if t is None else f"{t:.2f}" for t in r["t"]], (r, row)
            if r["station"] == 1:
                assert r["t"][0] == round(r["t_raw"][0] + 1.5, 2), r
                assert r["h"][1] == round(r["h_raw"][1] * 1.1 - 2, 2), r
                assert r["t"][1:] == r["t_raw"][1:] and r["h"][0] == r["h_raw"][0], r
            else:
                assert "t_raw" not in r, r
        got = influx_points(server)
        assert got == expected_points(records)
        readings, exchanges = got
        assert not any(k[2] == str(NO_SENSOR_CHANNEL) for k in readings), readings
        assert {s for s, _ in exchanges.values()} == {"ok", "timeout"}, exchanges


def influxdb_killed(folder):
    """influxd killed with SIGKILL twice while the logger sweeps, and started again: every
    record of the JSON Lines file reaches it, none twice."""
    jsonl = os.path.join(folder, "log.jsonl")
    with Influxd(folder) as server, \
            Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        server.query(f"CREATE DATABASE {DB}", method="POST")
        with logger(folder, f"{server.url}/{DB}", "--interval", "20ms", "--jsonl", jsonl,
                    "--exit-wait", "60s") as log:
            for kill in range(2):
                wait_until(lambda: len(server.rows("rx4480k_exchange")) >= 10 * (kill + 1),
                           "records written")
                server.kill()
                made = count_lines(jsonl)
                wait_until(lambda: count_lines(jsonl) >= made + 20, "records while away")
                log.wait_err(lambda l: "the records wait" in l, "the outage told")
                server.start()
                wait_until(lambda: sum("takes the records again" in l for l in log.err)
                           == kill + 1, "written again", RETRY_WAIT)
            log.send(signal.SIGTERM)
            assert log.wait(timeout=90) == 0, log.err
        records = read_jsonl(jsonl)
        readings, exchanges = influx_points(server)
        want_readings, want_exchanges = expected_points(records)
        missing = set(want_exchanges) - set(exchanges)
        assert not missing, f"{len(missing)} of {len(records)} records lost: {sorted(missing)[:3]}"
        assert (readings, exchanges) == (want_readings, want_exchanges)


def victoria_metrics(folder):
    """VictoriaMetrics' /write: each field a series of its own, the values those of JSON
    Lines; the line's name a tag of each when the config names lines. Stopped and started
    again meanwhile, it has every record."""
    jsonl = os.path.join(folder, "log.jsonl")
    with Victoria(folder) as server, \
            Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        config = os.path.join(folder, "lines.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(f"influx = {server.url}/{DB}\njsonl = {jsonl}\nexit-wait = 60s\n"
                    "interval = 50ms\n[line hall]\nport = COM4\nstations = 1\n")
        with Process([LOGGER, "--dir", folder, "--config", config]) as log:
            wait_until(lambda: count_lines(jsonl) >= 5, "records")
            server.stop()
            made = count_lines(jsonl)
            wait_until(lambda: count_lines(jsonl) >= made + 10, "records while away")
            log.wait_err(lambda l: "the records wait" in l, "the outage told")
            server.start()
            log.wait_err(lambda l: "takes the records again" in l, "written again", RETRY_WAIT)
            log.send(signal.SIGTERM)
            assert log.wait(timeout=90) == 0, log.err
        records = read_jsonl(jsonl)
        assert len(records) >= 15 and all(r["line"] == "hall" for r in records), records
        want = {}
        for r in records:
            at = millis(r["time"])
            for c in range(12):
                for field, value in (("temperature", r["t"][c]), ("humidity", r["h"][c])):
                    if value is not None:
                        key = (f"rx4480k_reading_{field}", (("channel", str(c + 1)),
                                                             ("db", DB), ("line", "hall"),
                                                             ("station", "1")))
                        want.setdefault(key, {})[at] = value
            key = ("rx4480k_exchange_response_ms", (("db", DB), ("line", "hall"),
                                                     ("station", "1")))
            want.setdefault(key, {})[at] = r["response_ms"]

        def readings():
            return {k: v for k, v in server.series().items() if k[0] != "rx4480k_exchange_status"}
        wait_until(lambda: readings() == want, f"the series of {len(records)} records")


class Scripted:
    """A write endpoint of the test's own for what a real server will not do on demand: it
    fails the first request with 503, refuses gzip on the second with 415, and refuses with
    413 every request of more than LIMIT lines; it keeps what it took and how it came."""
    LIMIT = 40

    def __init__(self, failing=False):
        self.requests = []  # (status, headers, path)
        self.taken = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers["Content-Length"]))
                if self.headers.get("Content-Encoding") == "gzip":
                    body = gzip.decompress(body)
                lines = body.decode().splitlines()
                status = (503 if failing or not owner.requests
                          else 415 if len(owner.requests) == 1
                          else 413 if len(lines) > owner.LIMIT else 204)
                owner.requests.append((status, dict(self.headers), self.path))
                if status == 204:
                    owner.taken += lines
                reply = b'{"error":"engine busy"}' if status == 503 else b""
                self.send_response(status)
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def retries_and_gzip(folder):
    """A server that fails, then takes no gzip, then takes no large request: the failure is
    told once and retried, the records go plain after the 415 and in smaller requests after
    the 413, each with the user's credentials; every record arrives, the password never shows."""
    secret = "pa55-word"
    passwords = os.path.join(folder, "influx.pass")
    with open(passwords, "w", encoding="utf-8") as f:
        f.write(secret + "\n")
    os.chmod(passwords, 0o600)
    jsonl = os.path.join(folder, "log.jsonl")
    with Scripted() as server, Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        url = server.url.replace("//", "//ops@") + f"/{DB}"
        with logger(folder, url, "--influx-password-file", passwords, "--interval", "20ms",
                    "--jsonl", jsonl) as log:
            wait_until(lambda: any(s == 413 for s, _, _ in server.requests), "a 413")
            wait_until(lambda: count_lines(jsonl) >= 80, "records")
            log.send(signal.SIGTERM)
            assert log.wait() == 0, log.err
        said = f"InfluxDB at {url}: HTTP 503 (engine busy); the records wait (up to 10000)"
        told = [l for l in log.err if said in l]
        assert len(told) == 1, log.err
        assert not any(secret in l for l in log.err), log.err
        statuses = [s for s, _, _ in server.requests]
        assert statuses[:2] == [503, 415] and statuses[-1] == 204, statuses
        encodings = [h.get("Content-Encoding") for _, h, _ in server.requests]
        assert encodings[:2] == ["gzip", "gzip"] and set(encodings[2:]) == {None}, encodings
        basic = "Basic " + base64.b64encode(f"ops:{secret}".encode()).decode()
        assert all(h.get("Authorization") == basic for _, h, _ in server.requests)
        assert all(p == f"/write?db={DB}&precision=ms" for _, _, p in server.requests)
        exchanges = [l for l in server.taken if l.startswith("rx4480k_exchange,")]
        records = read_jsonl(jsonl)
        stamps = sorted(int(l.rsplit(" ", 1)[1]) for l in exchanges)
        assert stamps == sorted(millis(r["time"]) for r in records), (len(stamps), len(records))


def bounded_queue(folder):
    """A server that keeps failing: the queue holds the newest --influx-queue records, the drop
    is told once, the end and its statistics name what was dropped and what never went, and the
    exit status says records were lost."""
    with Scripted(failing=True) as server, \
            Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        with logger(folder, f"{server.url}/{DB}", "--influx-queue", "5", "--sweeps", "20",
                    "--interval", "20ms", "--exit-wait", "500ms") as log:
            assert log.wait() == LOST, log.err
        assert len([l for l in log.err if "the queue of 5 records is full" in l]) == 1, log.err
        # Records in a request out when the queue is full are not the ones dropped: on a slow
        # machine a retry may hold a few more.
        def told(pattern):
            found = [re.fullmatch(pattern, l) for l in log.err]
            assert sum(m is not None for m in found) == 1, (pattern, log.err)
            return next(int(m.group(1)) for m in found if m)
        dropped = told(r"rx4480k-log: InfluxDB: (\d+) records dropped from the full queue")
        unsent = told(r"rx4480k-log: InfluxDB: (\d+) records not acknowledged by .*")
        assert dropped + unsent == 20 and 5 <= unsent <= 10, (dropped, unsent)
        # The statistics at the end give the same figures, beside the sweeps'.
        titles = [re.fullmatch(r"rx4480k-log: 20 sweeps .*, \d+ overruns, (\d+) records dropped "
                               r"for InfluxDB and (\d+) not acknowledged at the end", l)
                  for l in log.err]
        assert [(int(m.group(1)), int(m.group(2))) for m in titles if m] == [(dropped, unsent)], \
            log.err
        assert len([l for l in log.err if ": HTTP 503" in l]) == 1, log.err
        assert server.requests, "the server was tried"


def tls(folder):
    """https:// with the CA that signed InfluxDB's certificate writes; with a stranger CA the
    logger stops with status 1, the cause named once, rather than trying for ever."""
    pki = make_pki(folder)
    with Influxd(os.path.join(folder, "influx"), tls=pki) as server, \
            Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        server.query(f"CREATE DATABASE {DB}", method="POST")
        url = f"{server.url}/{DB}"
        with logger(folder, url, "--influx-ca-file", pki["ca.pem"], "--sweeps", "3",
                    "--interval", "50ms") as log:
            assert log.wait() == 0, log.err
        assert len(server.rows("rx4480k_exchange")) == 3
        with logger(folder, url, "--influx-ca-file", pki["stranger.pem"], "--sweeps", "100",
                    "--interval", "50ms") as log:
            assert log.wait() == FAILED, log.err
        assert len([l for l in log.err if "TLS fails" in l]) == 1, log.err


def refusals(folder):
    """A database that does not exist, a user refused, a request too large: each told once,
    clearly, the logger stops with status 1 rather than retrying, no password shown."""
    secret = "s3cret-pass"
    passwords = os.path.join(folder, "influx.pass")
    with open(passwords, "w", encoding="utf-8") as f:
        f.write("wrong-" + secret + "\n")
    os.chmod(passwords, 0o600)
    jsonl = os.path.join(folder, "log.jsonl")
    with Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        with Influxd(os.path.join(folder, "a")) as server:
            cases = [(f"{server.url}/nodb", [],
                      f"cannot write InfluxDB at {server.url}/nodb: no database nodb")]
            run_refused(folder, cases, jsonl)
        with Influxd(os.path.join(folder, "b"), auth=True) as server:
            server.query(f"CREATE USER admin WITH PASSWORD '{secret}' WITH ALL PRIVILEGES",
                         method="POST")
            url = server.url.replace("//", "//admin@")
            cases = [(f"{url}/{DB}", ["--influx-password-file", passwords],
                      "the user admin is refused"),
                     (f"{server.url}/{DB}", [], "writes without a user are refused")]
            run_refused(folder, cases, jsonl)
            # The right password writes.
            with open(passwords, "w", encoding="utf-8") as f:
                f.write(secret + "\n")
            server.query(f"CREATE DATABASE {DB}", user="admin", password=secret, method="POST")
            with logger(folder, f"{url}/{DB}", "--influx-password-file", passwords,
                        "--sweeps", "2", "--interval", "50ms") as log:
                assert log.wait() == 0, log.err
            assert len(server.query("SELECT * FROM rx4480k_exchange", user="admin",
                                    password=secret)["results"][0]["series"][0]["values"]) == 2
        with Influxd(os.path.join(folder, "c"), max_body=100) as server:
            server.query(f"CREATE DATABASE {DB}", method="POST")
            run_refused(folder, [(f"{server.url}/{DB}", [],
                                  "even a single record is larger than it takes")], jsonl)


def run_refused(folder, cases, jsonl):
    for url, args, told in cases:
        with logger(folder, url, *args, "--interval", "50ms", "--jsonl", jsonl) as log:
            log.wait_err(lambda l: told in l, told)
            code = log.wait()
        assert code == FAILED, (url, code, log.err)
        assert len([l for l in log.err if told in l]) == 1, log.err
        assert not any("s3cret" in l for l in log.err), log.err


def bad_options(folder):
    """URLs and option pairs that cannot serve are usage errors, the password never echoed."""
    for args, told in [(["--influx", "ftp://host/db"], "http:// or https://"),
                       (["--influx", "http://host:8086"], "/DATABASE"),
                       (["--influx", "http://host:99999/db"], "1..65535"),
                       (["--influx", "http://u:hunter2@host/db"], "--influx-password-file"),
                       (["--influx", "http://host/db", "--influx-password-file", "x"],
                        "needs a user"),
                       (["--influx", "http://host/db", "--influx-ca-file", "x"], "https://"),
                       (["--influx", "http://u@host/db", "--influx-password-file",
                         os.path.join(folder, "none")], "cannot read the password file")]:
        with logger(folder, *args[1:2], *args[2:]) as log:
            code = log.wait()
        assert code == 2, (args, code, log.err)
        assert any(told in l for l in log.err), (args, log.err)
        assert not any("hunter2" in l for l in log.err), log.err


run_check([influxdb_equals_jsonl, influxdb_killed, victoria_metrics, retries_and_gzip,
           bounded_queue, tls, refusals, bad_options])
