"""rx4480k-log against a real broker: Debian's mosquitto on a free loopback port, watched with
mosquitto_sub. Topics, payloads, retained values, the last will, and a broker outage.

usage: logger_mqtt.py LOGGER SIM CHECK
"""

import contextlib
import getpass
import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
from datetime import datetime, timezone

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from logproc import (WAIT, Process, Sim, check_reading_ranges, count_lines,  # noqa: E402
                     free_port, make_pki, parse_time, read_jsonl, records_so_far, run_check,
                     wait_until)

LOGGER, SIM = sys.argv[1], sys.argv[2]
PREFIX = "test/hall"
# After a broker comes back the logger may still sleep out its reconnect pause, up to 30 s.
RECONNECT_WAIT = 40.0
# The exit status when records never reached an output.
LOST = 3
# At the end, for a backlog that a slow machine (ASan, a loaded CI) is still sending: the
# logger ends as soon as it is acknowledged.
BACKLOG_WAIT = "60s"


def stop_after_backlog(log):
    """SIGTERM, and the exit status once the backlog is out (or BACKLOG_WAIT is over)."""
    log.send(signal.SIGTERM)
    return log.wait(timeout=60 + WAIT)


class Broker:
    """mosquitto with a config file of its own; persistent only where a test needs the
    subscriber's session to outlive a restart."""

    def __init__(self, folder, port, persistent=False, passwords=None, tls=None):
        self.port = port
        self.conf = os.path.join(folder, "mosquitto.conf")
        with open(self.conf, "w", encoding="utf-8") as f:
            f.write(f"listener {port} 127.0.0.1\n"
                    f"allow_anonymous {'false' if passwords else 'true'}\n"
                    # Run as whoever runs the test: as root it would otherwise switch users.
                    f"user {getpass.getuser()}\n")
            if passwords:
                f.write(f"password_file {passwords}\n")
            if tls:
                ca, cert, key = tls
                f.write(f"cafile {ca}\ncertfile {cert}\nkeyfile {key}\n"
                        "require_certificate true\n")
            if persistent:
                f.write(f"persistence true\npersistence_location {folder}/\n")
                # A session keeps all that comes while its client is away: by default only
                # 1000 messages, 40 records, fewer than an outage's backlog.
                f.write("max_queued_messages 0\n")
                # Saved at every change rather than every 30 minutes: a broker killed with
                # SIGKILL keeps what it had acknowledged, sessions included.
                f.write("autosave_interval 1\nautosave_on_changes true\n")
            else:
                f.write("persistence false\n")
        self.proc = None
        self.start()

    def start(self):
        """Started when it says it runs, its listener open: a port that another program took
        meanwhile ends it, rather than letting the test talk to that program."""
        self.proc = Process(["mosquitto", "-c", self.conf])
        self.proc.wait_err(lambda l: l.endswith(" running"), "the broker listening")

    def stop(self):
        assert self.proc.stop() == 0, self.proc.err

    def kill(self):
        self.proc.kill()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.__exit__()


class Subscriber(Process):
    """mosquitto_sub on everything under the prefix and the discovery topics."""

    def __init__(self, port, persistent_id=None, extra_topics=()):
        argv = ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-q", "1", "-t",
                f"{PREFIX}/#", "-t", "homeassistant/#", "-t", "probe", "-F", "%r %t %x"]
        for topic in extra_topics:
            argv += ["-t", topic]
        if persistent_id:
            argv += ["-c", "-i", persistent_id]
        super().__init__(argv)
        self.port = port
        # Subscribed once a probe comes back.
        wait_until(self._probe, "the subscriber subscribed")

    def _probe(self):
        subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(self.port), "-q", "1",
                        "-t", "probe", "-m", "x"], check=True, timeout=WAIT)
        return any(m[1] == "probe" for m in self.messages())

    def messages(self):
        """(retained, topic, payload) of each message so far."""
        result = []
        for line in list(self.out):
            # The payload in hex: the list of announced topics spans lines.
            retained, topic, payload = (line.split(" ", 2) + [""])[:3]
            result.append((retained == "1", topic, bytes.fromhex(payload).decode("utf-8")))
        return result

    def states(self):
        return [json.loads(p) for _, t, p in self.messages() if t.endswith("/state")]

    def stop(self, sig=signal.SIGTERM):
        """mosquitto_sub disconnects from within its signal handler, which can deadlock on a
        lock of its library's while a message is being handled: then it is killed. It flushes
        each message as it prints it, so what it has printed is kept."""
        if self.proc.poll() is None:
            self.send(sig)
        try:
            return self.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.kill()
            return -signal.SIGKILL

# Home Assistant's device-based discovery: the keys a config may hold, as its MQTT docs list
# them for the device, the origin, a sensor component and the shared options.
DEVICE_KEYS = {"ids", "name", "mf", "mdl", "via_device"}
ORIGIN_KEYS = {"name", "sw", "url"}
SENSOR_KEYS = {"p", "name", "unique_id", "default_entity_id", "state_topic", "value_template",
               "device_class", "unit_of_measurement", "state_class",
               "suggested_display_precision", "expire_after"}
TOP_KEYS = {"dev", "o", "cmps", "availability", "availability_mode", "payload_available",
            "payload_not_available", "qos"}


def version():
    """The logger's own version, as --version says it."""
    done = subprocess.run([LOGGER, "--version"], capture_output=True, text=True, timeout=WAIT,
                          check=True)
    return done.stdout.split()[-1]


def node_id(prefix, station):
    return "rx4480k_" + "".join(c if c.isalnum() or c == "_" else "_" for c in prefix) + \
        f"_{station}"


def line_node_id(prefix):
    return node_id(prefix, "line")


def check_line_config(retained, ha_prefix, prefix, name, status=PREFIX):
    """The retained config of the line's own device: the logger, online or not (its status
    topic under the logger's prefix, `status`)."""
    node = line_node_id(prefix)
    config = json.loads(retained[f"{ha_prefix}/device/{node}/config"])
    assert config["dev"] == {"ids": [node], "name": name, "mdl": "rx4480k-log",
                             "sw": version()}, config["dev"]
    (uid, sensor), = config["cmps"].items()
    assert uid == f"{node}_logger" and sensor["p"] == "binary_sensor", config["cmps"]
    assert sensor["state_topic"] == f"{status}/status", sensor
    assert (sensor["payload_on"], sensor["payload_off"]) == ("online", "offline"), sensor
    return config


def check_device_config(retained, station, ha_prefix, prefix, interval_s, name=None):
    """The retained config of one station, key by key."""
    node = node_id(prefix, station)
    config = json.loads(retained[f"{ha_prefix}/device/{node}/config"])
    assert set(config) == TOP_KEYS, config.keys()
    assert set(config["dev"]) == DEVICE_KEYS, config["dev"]
    assert config["dev"]["ids"] == [node], config["dev"]
    assert config["dev"]["via_device"] == line_node_id(prefix), config["dev"]
    assert config["dev"]["name"] == f"{name or prefix} station {station}", config["dev"]
    assert (config["dev"]["mf"], config["dev"]["mdl"]) == ("VEXO", "RX4480K"), config["dev"]
    assert set(config["o"]) == ORIGIN_KEYS and config["o"]["name"] == "rx4480k-log", config["o"]
    assert config["o"]["sw"] == version(), config["o"]
    assert config["o"]["url"].startswith("https://"), config["o"]
    assert config["availability"] == [{"topic": f"{prefix}/status"},
                                      {"topic": f"{prefix}/{station}/availability"}], config
    assert config["availability_mode"] == "all"
    assert (config["payload_available"], config["payload_not_available"]) == ("online",
                                                                               "offline")
    assert config["qos"] == 1
    components = config["cmps"]
    assert len(components) == 24, components.keys()
    expire = max(10, -(-5 * interval_s // 1))
    for channel in range(1, 13):
        for kind, unit in (("temperature", "°C"), ("humidity", "%")):
            uid = f"{node}_{channel}_{kind}"
            sensor = components[uid]
            assert set(sensor) == SENSOR_KEYS, sensor.keys()
            assert sensor["p"] == "sensor"
            assert sensor["unique_id"] == uid
            assert sensor["default_entity_id"] == f"sensor.{uid}"
            assert sensor["name"] == f"Channel {channel} {kind}"
            assert sensor["state_topic"] == f"{prefix}/{station}/{channel}/{kind}"
            assert sensor["device_class"] == kind and sensor["unit_of_measurement"] == unit
            assert sensor["state_class"] == "measurement"
            assert sensor["expire_after"] == expire, sensor
    return config



def logger(folder, port, *args):
    return Process([LOGGER, "--dir", folder, "--port", "COM4", "--mqtt",
                    f"mqtt://127.0.0.1:{port}/{PREFIX}", *args])


def topics_and_will(folder):
    port = free_port()
    jsonl = os.path.join(folder, "log.jsonl")
    with Broker(folder, port), Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        with Subscriber(port) as live, logger(folder, port, "--mqtt-ha", "--stations", "1,2",
                                              "--interval", "100ms", "--timeout", "40ms",
                                              "--retries", "0", "--jsonl", jsonl) as log:
            wait_until(lambda: len(live.states()) >= 6, "state messages")
            records = {(r["time"], r["station"]): r for r in records_so_far(jsonl)}
            for state in live.states()[:6]:
                assert records[(state["time"], state["station"])] == state, state
                assert state["status"] == ("ok" if state["station"] == 1 else "timeout"), state

            # The readings come as they are read, not retained: Home Assistant would take a
            # retained one for new after its restart.
            live_readings = {t: (r, p) for r, t, p in live.messages()
                             if re.fullmatch(rf"{PREFIX}/1/\d+/(temperature|humidity)", t)}
            assert len(live_readings) == 24 and not any(r for r, _ in live_readings.values())
            check_reading_ranges(
                [json.loads(live_readings[f"{PREFIX}/1/{c}/temperature"][1]) for c in range(1, 13)],
                [json.loads(live_readings[f"{PREFIX}/1/{c}/humidity"][1]) for c in range(1, 13)])

            # What a newcomer finds: retained status, availability and discovery configs.
            with Subscriber(port) as late:
                retained = {t: p for r, t, p in late.messages() if r}
            assert retained[f"{PREFIX}/status"] == "online", retained
            assert not any(t.endswith(("/temperature", "/humidity")) for t in retained), retained
            assert not any(t.startswith(f"{PREFIX}/2/") and "availability" not in t
                           for t in retained), retained
            check_line_config(retained, "homeassistant", PREFIX, f"{PREFIX} line")
            for station in (1, 2):
                check_device_config(retained, station, "homeassistant", PREFIX, interval_s=0.1)

            # Killed without a word: the broker speaks its last will.
            log.kill()
            wait_until(lambda: (False, f"{PREFIX}/status", "offline") in live.messages()
                       or (True, f"{PREFIX}/status", "offline") in live.messages(),
                       "the last will")
        with Subscriber(port) as after:
            wait_until(lambda: (True, f"{PREFIX}/status", "offline") in after.messages(),
                       "offline retained")


def listening_sim(folder, url, *args):
    """The simulator on a TCP listener of a free port; its URL as it says it."""
    proc = Process([SIM, "--dir", folder, "--frozen", "--listen", url, *args])
    line = proc.wait_out(lambda l: "listening on " in l, "the simulator listening")
    return proc, line.rsplit(" ", 1)[1]


def lines(folder):
    """Two lines of one logger over its one connection: each line's stations under
    prefix/<line>/, the line in each state, Home Assistant devices of their own per line, the
    logger's status and its list of announced configs shared."""
    port = free_port()
    config = os.path.join(folder, "lines.conf")
    hall, hall_url = listening_sim(folder, "tcp://127.0.0.1:0", "--stations", "1")
    store, store_url = listening_sim(folder, "rtu+tcp://127.0.0.1:0", "--stations", "3")
    with open(config, "w", encoding="utf-8") as f:
        f.write(f"mqtt = mqtt://127.0.0.1:{port}/{PREFIX}\nmqtt-ha = true\n"
                "interval = 100ms\ntimeout = 40ms\nretries = 0\n"
                f"[line hall]\nport = {hall_url}\nstations = 1,2\n"
                f"[line store]\nport = {store_url}\nstations = 3\ninterval = 300ms\n")
    with hall, store, Broker(folder, port), Subscriber(port) as live, \
            Process([LOGGER, "--dir", folder, "--config", config]) as log:
        def states(line):
            return [s for s in live.states() if s.get("line") == line]
        wait_until(lambda: len(states("hall")) >= 4 and len(states("store")) >= 2,
                   "states of both lines")
        topics = {t for _, t, _ in live.messages()}
        assert {f"{PREFIX}/hall/1/state", f"{PREFIX}/hall/2/state",
                f"{PREFIX}/store/3/state"} <= topics, topics
        assert not any(re.match(rf"{PREFIX}/\d+/", t) for t in topics), topics
        assert {(s["station"], s["status"]) for s in states("hall")} == {(1, "ok"), (2, "timeout")}
        assert {(s["station"], s["status"]) for s in states("store")} == {(3, "ok")}
        with Subscriber(port) as late:
            wait_until(lambda: any(t == f"{PREFIX}/discovery" for r, t, _ in late.messages()),
                       "the announced configs")
            retained = {t: p for r, t, p in late.messages() if r}
        assert retained[f"{PREFIX}/status"] == "online", retained
        assert not any(t.endswith(("/temperature", "/humidity")) for t in retained), retained
        devices = {f"homeassistant/device/{node_id(PREFIX + '/' + line, station)}/config"
                   for line, station in (("hall", 1), ("hall", 2), ("store", 3), ("hall", "line"),
                                         ("store", "line"))}
        assert set(retained[f"{PREFIX}/discovery"].splitlines()) == devices, retained
        store_config = json.loads(retained[f"homeassistant/device/"
                                           f"{node_id(PREFIX + '/store', 3)}/config"])
        assert store_config["dev"]["name"] == f"{PREFIX} store station 3", store_config
        assert store_config["dev"]["via_device"] == line_node_id(PREFIX + "/store")
        check_line_config(retained, "homeassistant", PREFIX + "/store", f"{PREFIX} line store")
        assert store_config["availability"] == [{"topic": f"{PREFIX}/status"},
                                                {"topic": f"{PREFIX}/store/3/availability"}]
        assert log.stop() == 0, log.err
    assert sum("MQTT: connected to" in l for l in log.err) == 1, log.err


def birth(folder):
    """Home Assistant's birth message brings every discovery config again, its last will
    none; without --mqtt-ha the readings stay retained for whoever comes late."""
    port = free_port()
    with Broker(folder, port), Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        configs = {f"homeassistant/device/{node_id(PREFIX, s)}/config" for s in (1, "line")}

        def times(subscriber):
            return {t: sum(1 for _, u, p in subscriber.messages() if u == t and p)
                    for t in configs}
        with Subscriber(port) as live, logger(folder, port, "--mqtt-ha", "--stations", "1",
                                              "--interval", "100ms", "--timeout", "40ms") as log:
            wait_until(lambda: min(times(live).values()) >= 1, "the discovery configs")
            wait_until(lambda: len(live.states()) >= 2, "states")
            for payload in ("offline", "online"):
                subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(port), "-q", "1",
                                "-t", "homeassistant/status", "-m", payload], check=True,
                               timeout=WAIT)
            wait_until(lambda: min(times(live).values()) >= 2, "the configs again")
            # Once for the birth: the last will asked for nothing, and states go on.
            before = len(live.states())
            wait_until(lambda: len(live.states()) >= before + 3, "more states")
            assert times(live) == dict.fromkeys(configs, 2), times(live)
            assert log.stop() == 0, log.err
        with logger(folder, port, "--stations", "1", "--interval", "100ms",
                    "--sweeps", "2") as plain:
            assert plain.wait() == 0, plain.err
        with Subscriber(port) as late:
            wait_until(lambda: any(t == f"{PREFIX}/1/12/humidity" for _, t, _ in late.messages()),
                       "the retained readings")
            retained = {t for r, t, _ in late.messages() if r}
        assert {f"{PREFIX}/1/{c}/{k}" for c in range(1, 13)
                for k in ("temperature", "humidity")} <= retained, retained


def clean_exit_says_offline(folder):
    port = free_port()
    with Broker(folder, port), Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        with Subscriber(port) as live, logger(folder, port, "--interval", "100ms") as log:
            wait_until(lambda: len(live.states()) >= 2, "state messages")
            assert log.stop() == 0, log.err
            sent = len(live.states())
            wait_until(lambda: live.messages()[-1][1:] == (f"{PREFIX}/status", "offline"),
                       "offline after the last state")
            assert len(live.states()) == sent
        # No time at all at the end: "offline" still goes out before the disconnection, which
        # sends no will; the status tells whether records were left.
        with Subscriber(port) as live, logger(folder, port, "--interval", "100ms",
                                              "--exit-wait", "0s") as log:
            wait_until(lambda: (False, f"{PREFIX}/status", "online") in live.messages(),
                       "online")
            wait_until(lambda: len(live.states()) >= 2, "state messages")
            code = log.stop()
            assert code == (LOST if any("not acknowledged" in l for l in log.err) else 0), \
                log.err
            wait_until(lambda: live.messages()[-1][1:] == (f"{PREFIX}/status", "offline"),
                       "offline at the end")


def outage(folder):
    """The broker stops for a few seconds mid-run: every record made meanwhile arrives after
    it is back, in order."""
    _outage(folder, subscriber_late=False)


def outage_subscriber_late(folder):
    """As in an outage, but the subscriber comes back only after the logger has sent what
    waited: its session at the broker keeps every record for it."""
    _outage(folder, subscriber_late=True)


def _outage(folder, subscriber_late):
    port = free_port()
    jsonl = os.path.join(folder, "log.jsonl")
    sub_id = "rx4480k-test-sub"
    with Broker(folder, port, persistent=True) as broker, \
            Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        with Subscriber(port, persistent_id=sub_id) as first, \
                logger(folder, port, "--interval", "100ms", "--jsonl", jsonl,
                       "--exit-wait", BACKLOG_WAIT) as log:
            wait_until(lambda: len(first.states()) >= 3, "state messages")
            if subscriber_late:
                first.stop()
            broker.stop()
            at_stop = count_lines(jsonl)
            log.wait_err(lambda l: "lost" in l, "the outage reported")
            wait_until(lambda: count_lines(jsonl) >= at_stop + 30, "records while away")
            broker.start()
            wait_until(lambda: sum("MQTT: connected to" in l for l in log.err) == 2,
                       "reconnected", RECONNECT_WAIT)
            made = records_so_far(jsonl)
            if subscriber_late:
                wait_until(lambda: count_lines(jsonl) >= len(made) + 10, "records since")
            with (Subscriber(port, persistent_id=sub_id) if subscriber_late
                  else contextlib.nullcontext(first)) as live:
                def states():
                    return first.states() + (live.states() if live is not first else [])

                # Counted once each: QoS 1 may repeat what was in flight at the outage.
                def missing():
                    delivered = {(s["time"], s["station"]) for s in states()}
                    return [r for r in made if (r["time"], r["station"]) not in delivered]
                try:
                    wait_until(lambda: not missing(), "every record delivered", timeout=60)
                except AssertionError:
                    lost = missing()
                    raise AssertionError(f"{len(lost)} records never arrived: {lost[:3]}")
                # A repeat of QoS 1 comes after what followed it; each record's first
                # arrival keeps the order.
                firsts = {}
                for s in states():
                    firsts.setdefault((s["time"], s["station"]), s["time"])
                times = list(firsts.values())
            assert stop_after_backlog(log) == 0, log.err
        late = [(a, b) for a, b in zip(times, times[1:]) if b < a]
        assert not late, f"records arrive oldest first: {late[:3]}, of {len(times)}"
        assert sum("lost" in l for l in log.err) == 1, log.err
        # What was announced before is read back on the new connection too.
        assert not any("did not come back" in l for l in log.err), log.err


def bounded_queue(folder):
    """The broker away from the start and the queue bound at 5: the oldest records are dropped
    and counted, the newest go out once the broker is there."""
    port = free_port()
    jsonl = os.path.join(folder, "log.jsonl")
    sub_id = "rx4480k-test-queue"
    with Broker(folder, port, persistent=True) as broker:
        # A session that keeps its subscription while its client is away.
        with Subscriber(port, persistent_id=sub_id) as first:
            first.stop()
        broker.stop()
        with Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
            sim.wait_ready()
            with logger(folder, port, "--mqtt-queue", "5", "--interval", "50ms",
                        "--jsonl", jsonl) as log:
                log.wait_err(lambda l: "dropping the oldest" in l, "the queue full")
                wait_until(lambda: count_lines(jsonl) >= 15, "records while away")
                broker.start()
                log.wait_err(lambda l: "MQTT: connected to" in l, "the connection",
                             RECONNECT_WAIT)
                wait_until(lambda: count_lines(jsonl) >= 25, "records after the connection")
                assert log.stop() == LOST, log.err
        made = read_jsonl(jsonl)
        summary = next(l for l in log.err if "records dropped for MQTT" in l)
        counts = re.search(r", (\d+) records dropped for MQTT(?: and (\d+) not acknowledged at "
                           r"the end)?$", summary)
        assert counts, summary
        dropped, unacknowledged = int(counts.group(1)), int(counts.group(2) or 0)
        # A broker slow to acknowledge (a busy disk) may not have the newest few by the end;
        # the logger says how many.
        last_acknowledged = made[-1 - unacknowledged]["time"]
        with Subscriber(port, persistent_id=sub_id) as later:
            wait_until(lambda: any(s["time"] == last_acknowledged for s in later.states()),
                       "the last acknowledged record")
            delivered = [(s["time"], s["station"]) for s in later.states()]
    keys = [(r["time"], r["station"]) for r in made]
    first_delivered = keys.index(delivered[0])
    assert delivered == keys[first_delivered:first_delivered + len(delivered)], \
        "from the oldest kept on, every record in order"
    assert len(delivered) >= len(keys) - first_delivered - unacknowledged, (delivered, keys)
    assert first_delivered >= 10, f"only {first_delivered} of the records made while away dropped"
    assert dropped == first_delivered, (summary, first_delivered)


def password(folder):
    """A broker that wants a password: taken from the file, never shown; a wrong one is
    reported once as a refusal."""
    secret = "s3cret-Pa55"
    passwords = os.path.join(folder, "passwords")
    subprocess.run(["mosquitto_passwd", "-b", "-c", passwords, "logger", secret], check=True,
                   capture_output=True, timeout=WAIT)
    good, bad = os.path.join(folder, "good"), os.path.join(folder, "bad")
    with open(good, "w", encoding="utf-8") as f:
        f.write(secret + "\n")
    with open(bad, "w", encoding="utf-8") as f:
        f.write("wrong\n")
    port = free_port()
    with Broker(folder, port, passwords=passwords), \
            Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        url = f"mqtt://logger@127.0.0.1:{port}/{PREFIX}"
        with Process([LOGGER, "--dir", folder, "--port", "COM4", "--mqtt", url,
                      "--mqtt-password-file", good, "--interval", "100ms",
                      "--jsonl", os.devnull]) as log:
            log.wait_err(lambda l: "MQTT: connected to" in l, "the connection")
            assert log.stop() == 0, log.err
        jsonl = os.path.join(folder, "refused.jsonl")
        with Process([LOGGER, "--dir", folder, "--port", "COM4", "--mqtt", url,
                      "--mqtt-password-file", bad, "--interval", "100ms",
                      "--jsonl", jsonl, "--exit-wait", "200ms"]) as log:
            log.wait_err(lambda l: "refused" in l, "the refusal")
            wait_until(lambda: count_lines(jsonl) >= 1, "a record the broker never gets")
            assert log.stop() == LOST, log.err
        assert sum("refused" in l for l in log.err) == 1, log.err
        assert not any("connected to" in l for l in log.err), log.err
        # As systemd hands it over: LoadCredential=mqtt-password:... puts the file in
        # $CREDENTIALS_DIRECTORY, where the logger looks when no file is named.
        credentials = os.path.join(folder, "credentials")
        os.mkdir(credentials, 0o700)
        with open(os.path.join(credentials, "mqtt-password"), "w", encoding="utf-8") as f:
            f.write(secret)
        with Process([LOGGER, "--dir", folder, "--port", "COM4", "--mqtt", url,
                      "--interval", "100ms", "--jsonl", os.devnull],
                     env={**os.environ, "CREDENTIALS_DIRECTORY": credentials}) as log:
            log.wait_err(lambda l: "MQTT: connected to" in l, "the connection")
            assert log.stop() == 0, log.err
        # Given in the URL, it shows nowhere either.
        with Process([LOGGER, "--dir", folder, "--port", "COM4", "--mqtt",
                      f"mqtt://logger:{secret}@127.0.0.1:{port}/{PREFIX}", "--interval",
                      "100ms", "--jsonl", os.devnull, "--stats-every", "100ms"]) as log:
            log.wait_err(lambda l: "MQTT: connected to" in l, "the connection")
            log.wait_err(lambda l: "sweeps" in l, "statistics")
            assert log.stop() == 0, log.err
        assert not any(secret in l for l in log.err + log.out), log.err


def silent_station(folder):
    """A station that stops answering goes unavailable within three of its sweeps; the other
    stays available; the configs carry the name and prefix given."""
    port = free_port()
    with Broker(folder, port), Sim(SIM, ["--dir", folder, "--port", "4", "--frozen",
                                         "--stations", "1,2", "--fault-station",
                                         "2:no-answer"]) as sim:
        sim.wait_ready()
        with Subscriber(port, extra_topics=["ha/test/#"]) as live, \
                logger(folder, port, "--mqtt-ha", "--stations", "1,2", "--name", "Hall A",
                       "--ha-prefix", "ha/test", "--interval", "100ms", "--timeout", "40ms",
                       "--retries", "0") as log:
            offline = (False, f"{PREFIX}/2/availability", "offline")
            wait_until(lambda: offline in live.messages(), "station 2 unavailable")
            messages = live.messages()
            before = messages[:messages.index(offline)]
            silent = [p for _, t, p in before if t == f"{PREFIX}/2/state"]
            assert 1 <= len(silent) <= 3, silent
            assert all(json.loads(p)["status"] == "timeout" for p in silent), silent
            assert (False, f"{PREFIX}/1/availability", "online") in before, before
            with Subscriber(port, extra_topics=["ha/test/#"]) as late:
                retained = {t: p for r, t, p in late.messages() if r}
            for station in (1, 2):
                check_device_config(retained, station, "ha/test", PREFIX, 0.1, name="Hall A")
            assert retained[f"{PREFIX}/1/availability"] == "online"
            assert retained[f"{PREFIX}/2/availability"] == "offline"
            assert not any(t.startswith("homeassistant/") for t in retained), retained
            assert log.stop() == 0, log.err


def removal(folder):
    """Configs of stations no longer read are cleared at the next start, and so are the
    per-sensor configs of older versions, after Home Assistant's migration message."""
    port = free_port()
    legacy = f"homeassistant/sensor/{node_id(PREFIX, 1)}_3_humidity/config"
    with Broker(folder, port), Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(port), "-r", "-q", "1",
                        "-t", legacy, "-m", '{"name": "old", "object_id": "x"}'], check=True,
                       timeout=WAIT)
        config = {s: f"homeassistant/device/{node_id(PREFIX, s)}/config"
                  for s in (1, 2, 3, "line")}
        with Subscriber(port) as live:
            with logger(folder, port, "--mqtt-ha", "--stations", "1-3", "--interval", "100ms",
                        "--timeout", "40ms", "--retries", "0") as log:
                wait_until(lambda: (False, legacy, "") in live.messages(), "the old config gone")
                topics = [t for _, t, _ in live.messages()]
                migrate = live.messages().index((False, legacy, '{"migrate_discovery":true}'))
                assert migrate < topics.index(config[1]) < \
                    len(topics) - 1 - topics[::-1].index(legacy), topics
                wait_until(lambda: any(t == f"{PREFIX}/discovery" for t in topics_of(live)),
                           "the list of what was announced")
                assert log.stop() == 0, log.err
            with Subscriber(port) as late:
                retained = {t: p for r, t, p in late.messages() if r}
            assert set(retained[f"{PREFIX}/discovery"].split()) == set(config.values())
            assert legacy not in retained
            with logger(folder, port, "--mqtt-ha", "--stations", "1", "--interval", "100ms",
                        "--timeout", "40ms", "--retries", "0") as log:
                for s in (2, 3):
                    wait_until(lambda s=s: (False, config[s], "") in live.messages(),
                               f"station {s}'s config cleared")
                assert log.stop() == 0, log.err
        with Subscriber(port) as late:
            retained = {t: p for r, t, p in late.messages() if r}
        assert config[1] in retained and config[2] not in retained and config[3] not in retained
        assert sorted(retained[f"{PREFIX}/discovery"].split()) == sorted(
            [config[1], config["line"]]), retained
        # Without --mqtt-ha, whatever was announced goes, the line's device too.
        with Subscriber(port) as live, logger(folder, port, "--interval", "100ms") as log:
            for s in (1, "line"):
                wait_until(lambda s=s: (False, config[s], "") in live.messages(),
                           f"the config of {s}")
            assert log.stop() == 0, log.err


def topics_of(subscriber):
    return [t for _, t, _ in subscriber.messages()]


def tls(folder):
    """mqtts:// against a broker with a test CA: connected with the right CA and a client
    certificate; refused, with the cause named, for a stranger CA and for a certificate of
    another host."""
    pki = make_pki(folder)
    port = free_port()

    def run_logger(ca, expect, code=LOST):
        jsonl = os.path.join(folder, f"{ca}-{code}.jsonl")
        with Process([LOGGER, "--dir", folder, "--port", "COM4", "--interval", "100ms",
                      "--jsonl", jsonl, "--mqtt", f"mqtts://127.0.0.1:{port}/{PREFIX}",
                      "--mqtt-ca-file", pki[ca], "--mqtt-cert", pki["client.pem"],
                      "--mqtt-key", pki["client.key"], "--exit-wait", "200ms"]) as log:
            line = log.wait_err(lambda l: expect in l, expect)
            # A record made: refused, the broker never gets it.
            wait_until(lambda: count_lines(jsonl) >= 1, "a record")
            assert log.stop() == code, log.err
        return line

    with Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        with Broker(folder, port, tls=(pki["ca.pem"], pki["server.pem"], pki["server.key"])):
            run_logger("ca.pem", f"MQTT: connected to 127.0.0.1:{port}", code=0)
            line = run_logger("stranger.pem", "TLS with")
            assert "certificate verify failed" in line, line
        with Broker(folder, port, tls=(pki["ca.pem"], pki["wrong.pem"], pki["wrong.key"])):
            line = run_logger("ca.pem", "TLS with")
            assert "host name mismatch" in line and "127.0.0.1" in line, line


def broker_killed(folder):
    """The broker killed with SIGKILL three times at a short interval, persistence on: every
    record of the JSON Lines file reaches the subscriber; duplicates may come, none is lost."""
    port = free_port()
    jsonl = os.path.join(folder, "log.jsonl")
    sub_id = "rx4480k-test-killed"
    with Broker(folder, port, persistent=True) as broker, \
            Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        with Subscriber(port, persistent_id=sub_id) as live, \
                logger(folder, port, "--interval", "20ms", "--jsonl", jsonl,
                       "--exit-wait", BACKLOG_WAIT) as log:
            for kill in range(3):
                wait_until(lambda: len(live.states()) >= 20 * (kill + 1), "records delivered")
                broker.kill()
                made = count_lines(jsonl)
                wait_until(lambda: count_lines(jsonl) >= made + 10, "records while away")
                broker.start()
                wait_until(lambda: sum("MQTT: connected to" in l for l in log.err) == kill + 2,
                           "reconnected", RECONNECT_WAIT)
            made = records_so_far(jsonl)

            def missing():
                delivered = {(s["time"], s["station"]) for s in live.states()}
                return [r for r in made if (r["time"], r["station"]) not in delivered]
            try:
                wait_until(lambda: not missing(), "every record delivered", timeout=60)
            except AssertionError:
                lost = missing()
                raise AssertionError(f"{len(lost)} of {len(made)} records never arrived: "
                                     f"{lost[:3]}")
            assert stop_after_backlog(log) == 0, log.err


def paused_broker(folder):
    """A broker that takes the connection and then answers nothing (stopped with SIGSTOP):
    SIGTERM and SIGINT still end the logger within its --exit-wait, with the status that says
    records were lost, and it says how many the broker never acknowledged."""
    port = free_port()
    with Broker(folder, port) as broker, \
            Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        for sig in (signal.SIGTERM, signal.SIGINT):
            jsonl = os.path.join(folder, f"{sig.name}.jsonl")
            with logger(folder, port, "--interval", "20ms", "--jsonl", jsonl,
                        "--exit-wait", "1s") as log:
                log.wait_err(lambda l: "MQTT: connected to" in l, "the connection")
                broker.proc.send(signal.SIGSTOP)
                paused = datetime.now(timezone.utc)
                try:
                    # Records made while the broker is paused wait for its acknowledgement;
                    # by their time, as a file written by a thread may show them late.
                    wait_until(lambda: sum(parse_time(r["time"]) > paused
                                           for r in records_so_far(jsonl)) >= 5,
                               "records while paused")
                    log.send(sig)
                    # The bound, and the time a loaded machine takes beyond it.
                    assert log.wait(timeout=1.0 + WAIT) == LOST, log.err
                finally:
                    broker.proc.send(signal.SIGCONT)
            assert any("MQTT: waiting up to 1 s for" in l for l in log.err), log.err
            said = next(l for l in log.err if "not acknowledged by" in l)
            assert said.endswith(" within 1 s"), said
            left = int(said.split("MQTT: ")[1].split()[0])
            assert left > 0, said
            # The summary counts them too: lost for MQTT, not only those dropped.
            summary = next(l for l in log.err if "records dropped for MQTT" in l)
            assert summary.endswith(f" and {left} not acknowledged at the end"), (summary, said)


class DelayingProxy:
    """A TCP proxy on a free loopback port in front of the broker: what the broker says reaches
    the client `delay` seconds late (a CONNACK and every PUBACK), or never with delay None,
    the connection taken all the same."""

    def __init__(self, broker_port, delay):
        self.broker_port, self.delay = broker_port, delay
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.sockets = [self.listener]
        self.stopping = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.stopping.is_set():
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            self.sockets.append(client)
            if self.delay is None:
                continue  # taken, never answered
            upstream = socket.create_connection(("127.0.0.1", self.broker_port))
            self.sockets.append(upstream)
            threading.Thread(target=self._pipe, args=(client, upstream, 0), daemon=True).start()
            threading.Thread(target=self._pipe, args=(upstream, client, self.delay),
                             daemon=True).start()

    def _pipe(self, source, sink, delay):
        try:
            while data := source.recv(65536):
                if delay:
                    self.stopping.wait(delay)  # what the proxy is for, not a wait of the test
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            with contextlib.suppress(OSError):
                s.shutdown(socket.SHUT_RDWR)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        for s in self.sockets:
            with contextlib.suppress(OSError):
                s.close()


def late_broker(folder):
    """A broker that answers CONNECT and each PUBLISH 300 ms late: after --sweeps 1, and on
    SIGTERM right after the first record, the logger waits for it and every record arrives;
    the status is 0."""
    port = free_port()
    with Broker(folder, port), DelayingProxy(port, 0.3) as proxy, \
            Sim(SIM, ["--dir", folder, "--port", "4", "--frozen", "--stations", "1,2"]) as sim:
        sim.wait_ready()
        args = ["--dir", folder, "--port", "COM4", "--stations", "1-2", "--timeout", "40ms",
                "--mqtt", f"mqtt://127.0.0.1:{proxy.port}/{PREFIX}"]
        with Subscriber(port) as live:
            jsonl = os.path.join(folder, "sweeps.jsonl")
            done = subprocess.run([LOGGER, *args, "--sweeps", "1", "--jsonl", jsonl],
                                  capture_output=True, text=True, timeout=WAIT,
                                  stdin=subprocess.DEVNULL)
            assert done.returncode == 0, done
            assert "MQTT: connected to" in done.stderr, done.stderr
            made = [(r["time"], r["station"]) for r in read_jsonl(jsonl)]
            assert len(made) == 2, made
            wait_until(lambda: [(s["time"], s["station"]) for s in live.states()] == made,
                       "both records at the subscriber")

            jsonl = os.path.join(folder, "terminated.jsonl")
            with Process([LOGGER, *args, "--interval", "200ms", "--jsonl", jsonl]) as log:
                wait_until(lambda: count_lines(jsonl) >= 1, "the first record")
                assert log.stop() == 0, log.err
            made = {(r["time"], r["station"]) for r in read_jsonl(jsonl)}
            wait_until(lambda: made <= {(s["time"], s["station"]) for s in live.states()},
                       "every record of the run at the subscriber")


def stalled_broker(folder):
    """A broker that takes the connection and never says CONNACK: the logger waits its
    --exit-wait, then ends with the status for lost records and names their count."""
    with DelayingProxy(free_port(), None) as proxy, \
            Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        done = subprocess.run([LOGGER, "--dir", folder, "--port", "COM4", "--stations", "1-3",
                               "--timeout", "40ms", "--retries", "0", "--sweeps", "2",
                               "--interval", "50ms", "--jsonl", os.devnull, "--exit-wait",
                               "800ms", "--mqtt", f"mqtt://127.0.0.1:{proxy.port}/{PREFIX}"],
                              capture_output=True, text=True, timeout=WAIT,
                              stdin=subprocess.DEVNULL)
    assert done.returncode == LOST, done
    assert "MQTT: waiting up to 800 ms for" in done.stderr, done.stderr
    assert f"MQTT: 6 records not sent: 127.0.0.1:{proxy.port} never answered within 800 ms" \
        in done.stderr, done.stderr
    assert done.stderr.rstrip().count("\n") < 12, "each thing said once: " + done.stderr


SECRET = "pa/ss-Zq9"


def bad_inputs(folder):
    """Bad values, files and secrets: the exit status, our own words, never the password, and
    never a hang (each run has a deadline)."""
    fifo = os.path.join(folder, "fifo")
    os.mkfifo(fifo)
    big = os.path.join(folder, "big.conf")
    with open(big, "w", encoding="ascii") as f:
        f.write("# x\n" * 300000)
    zero = os.path.join(folder, "zero.conf")
    os.symlink("/dev/zero", zero)
    secret_conf = os.path.join(folder, "secret.conf")
    with open(secret_conf, "w", encoding="utf-8") as f:
        f.write(f"mqtt = mqtt://u:{SECRET}@/p\n")
    shared = os.path.join(folder, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    os.symlink(os.path.join(folder, "elsewhere.csv"), os.path.join(shared, "log.csv"))
    fifo_dir = os.path.join(folder, "fifodir")
    os.mkdir(fifo_dir)
    os.mkfifo(os.path.join(fifo_dir, "comm.set"))
    url = "mqtt://u@127.0.0.1:1/x"
    line = ["--dir", folder, "--port", "COM4"]
    cases = [
        (["--dir", fifo_dir], 2, f"{fifo_dir}/comm.set is no regular file; not read"),
        (["--mqtt", f"mqtt://bob:{SECRET}@h"], 2, "bad MQTT URL mqtt://bob:***@h"),
        (["--mqtt", f"http://bob:{SECRET}@h"], 2, "bad MQTT URL http://bob:***@h"),
        (["--mqtt", f"mqtts://bob:{SECRET}@h:99999"], 2, "the port must be 1..65535"),
        (["--mqtt", "mqtt://h/" + "p" * 300], 2, "the topic prefix is longer than 200 bytes"),
        (["--ha-prefix", "a/#"], 2, "the discovery prefix may not hold + or #"),
        (["--mqtt", "mqtt://h", "--mqtt-ca-file", big], 2, "need an mqtts:// URL"),
        (["--config", secret_conf], 2, "u:***@"),
        (["--config", fifo], 2, f"{fifo}: not a regular file"),
        (["--config", zero], 2, f"{zero}: not a regular file"),
        (["--config", big], 2, "larger than 1048576 bytes"),
        ([*line, "--mqtt", url, "--mqtt-password-file", fifo], 2, "not a regular file"),
        ([*line, "--mqtt", "mqtts://h", "--mqtt-ca-file", fifo], 2, "not a regular file"),
        ([*line, "--jsonl", fifo], 1, f"{fifo}: not a regular file"),
        ([*line, "--csv", os.path.join(shared, "log.csv")], 1,
         "a symbolic link in a folder that others may write to; refused"),
    ]
    for args, code, words in cases:
        done = subprocess.run([LOGGER, *args], capture_output=True, text=True, timeout=WAIT,
                              stdin=subprocess.DEVNULL)
        assert done.returncode == code and words in done.stderr, (args, done)
        assert SECRET not in done.stdout + done.stderr, (args, done)
        assert "mosquitto" not in done.stderr.lower(), (args, done)
    assert not os.path.exists(os.path.join(folder, "elsewhere.csv"))


def readable_secrets(folder):
    """A password file or a config with the password that others may read: a warning, and
    the logger runs; the password shows nowhere."""
    password = os.path.join(folder, "password")
    with open(password, "w", encoding="utf-8") as f:
        f.write(SECRET + "\n")
    conf = os.path.join(folder, "hall.conf")
    with open(conf, "w", encoding="utf-8") as f:
        f.write(f"mqtt = mqtt://u:{SECRET.replace('/', '')}@127.0.0.1:{free_port()}/x\n")
    # Read only once the broker answers, which none does here.
    ca, cert, key = (os.path.join(folder, n) for n in ("ca.pem", "client.pem", "client.key"))
    for path in (ca, cert, key):
        with open(path, "w", encoding="ascii") as f:
            f.write("-----BEGIN NOTHING-----\n")
    os.chmod(password, 0o644)
    os.chmod(conf, 0o644)
    os.chmod(key, 0o644)
    # No broker answers: the records are lost, and the exit status says so.
    line = ["--dir", folder, "--port", "COM4", "--sweeps", "2", "--interval", "50ms",
            "--jsonl", os.devnull, "--exit-wait", "0s"]
    with Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]) as sim:
        sim.wait_ready()
        for args, warning in (
                (["--mqtt", f"mqtt://u@127.0.0.1:{free_port()}/x", "--mqtt-password-file",
                  password], f"warning: the password file {password} may be read by others"),
                (["--config", conf], f"warning: the config file, which holds the broker "
                                     f"password, {conf} may be read by others"),
                (["--mqtt", f"mqtts://127.0.0.1:{free_port()}/x", "--mqtt-ca-file", ca,
                  "--mqtt-cert", cert, "--mqtt-key", key],
                 f"warning: the client key {key} may be read by others")):
            done = subprocess.run([LOGGER, *line, *args], capture_output=True, text=True,
                                  timeout=WAIT, stdin=subprocess.DEVNULL)
            assert done.returncode == LOST and warning in done.stderr, done
            assert SECRET not in done.stdout + done.stderr, done
            assert SECRET.replace("/", "") not in done.stdout + done.stderr, done
        os.chmod(password, 0o600)
        done = subprocess.run([LOGGER, *line, "--mqtt", f"mqtt://u@127.0.0.1:{free_port()}/x",
                               "--mqtt-password-file", password], capture_output=True,
                              text=True, timeout=WAIT, stdin=subprocess.DEVNULL)
        assert done.returncode == LOST and "warning" not in done.stderr, done


if __name__ == "__main__":
    run_check([topics_and_will, clean_exit_says_offline, outage, outage_subscriber_late,
               bounded_queue, password, silent_station, removal, tls, broker_killed, bad_inputs,
               readable_secrets, paused_broker, lines, late_broker, stalled_broker, birth])
