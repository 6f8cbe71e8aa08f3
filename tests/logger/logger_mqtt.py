"""rx4480k-log against a real broker: Debian's mosquitto on a free loopback port, watched with
mosquitto_sub. Topics, payloads, retained values, the last will, and a broker outage.

usage: logger_mqtt.py LOGGER SIM CHECK
"""

import contextlib
import getpass
import json
import os
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from logproc import (WAIT, Process, Sim, check_reading_ranges, count_lines,  # noqa: E402
                     read_jsonl, run_check, wait_until)

LOGGER, SIM = sys.argv[1], sys.argv[2]
PREFIX = "test/hall"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Broker:
    """mosquitto with a config file of its own; persistent only where a test needs the
    subscriber's session to outlive a restart."""

    def __init__(self, folder, port, persistent=False, passwords=None):
        self.port = port
        self.conf = os.path.join(folder, "mosquitto.conf")
        with open(self.conf, "w", encoding="utf-8") as f:
            f.write(f"listener {port} 127.0.0.1\n"
                    f"allow_anonymous {'false' if passwords else 'true'}\n"
                    # Run as whoever runs the test: as root it would otherwise switch users.
                    f"user {getpass.getuser()}\n")
            if passwords:
                f.write(f"password_file {passwords}\n")
            if persistent:
                f.write(f"persistence true\npersistence_location {folder}/\n")
                # A session keeps all that comes while its client is away: by default only
                # 1000 messages, 40 records, fewer than an outage's backlog.
                f.write("max_queued_messages 0\n")
            else:
                f.write("persistence false\n")
        self.proc = None
        self.start()

    def start(self):
        self.proc = Process(["mosquitto", "-c", self.conf])
        wait_until(self._accepts, "the broker listening")

    def _accepts(self):
        if self.proc.proc.poll() is not None:
            raise AssertionError(f"mosquitto ended: {self.proc.err}")
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def stop(self):
        assert self.proc.stop() == 0, self.proc.err

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.__exit__()


class Subscriber(Process):
    """mosquitto_sub on everything under the prefix and the discovery topics."""

    def __init__(self, port, persistent_id=None):
        argv = ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-q", "1", "-t",
                f"{PREFIX}/#", "-t", "homeassistant/#", "-t", "probe", "-F", "%r %t %p"]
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
            retained, topic, payload = (line.split(" ", 2) + [""])[:3]
            result.append((retained == "1", topic, payload))
        return result

    def states(self):
        return [json.loads(p) for _, t, p in self.messages() if t.endswith("/state")]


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
            records = {(r["time"], r["station"]): r for r in read_jsonl(jsonl)}
            for state in live.states()[:6]:
                assert records[(state["time"], state["station"])] == state, state
                assert state["status"] == ("ok" if state["station"] == 1 else "timeout"), state

            # What a newcomer finds: retained status, readings and discovery configs.
            with Subscriber(port) as late:
                wait_until(lambda: len([m for m in late.messages() if m[0]]) >= 1 + 24 + 48,
                           "the retained messages")
                retained = {t: p for r, t, p in late.messages() if r}
            assert retained[f"{PREFIX}/status"] == "online", retained
            temperatures = [retained[f"{PREFIX}/1/{c}/temperature"] for c in range(1, 13)]
            humidities = [retained[f"{PREFIX}/1/{c}/humidity"] for c in range(1, 13)]
            check_reading_ranges([json.loads(v) for v in temperatures],
                                 [json.loads(v) for v in humidities])
            assert not any(t.startswith(f"{PREFIX}/2/") for t in retained), retained
            config = json.loads(
                retained["homeassistant/sensor/rx4480k_test_hall_2_7_temperature/config"])
            assert config["state_topic"] == f"{PREFIX}/2/7/temperature", config
            assert config["device_class"] == "temperature", config
            assert config["unit_of_measurement"] == "°C", config
            assert config["availability_topic"] == f"{PREFIX}/status", config
            assert config["unique_id"] == "rx4480k_test_hall_2_7_temperature", config
            assert config["device"]["identifiers"] == ["rx4480k_test_hall_2"], config
            humidity = json.loads(
                retained["homeassistant/sensor/rx4480k_test_hall_1_12_humidity/config"])
            assert humidity["device_class"] == "humidity", humidity
            assert humidity["unit_of_measurement"] == "%", humidity

            # Killed without a word: the broker speaks its last will.
            log.kill()
            wait_until(lambda: (False, f"{PREFIX}/status", "offline") in live.messages()
                       or (True, f"{PREFIX}/status", "offline") in live.messages(),
                       "the last will")
        with Subscriber(port) as after:
            wait_until(lambda: (True, f"{PREFIX}/status", "offline") in after.messages(),
                       "offline retained")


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
                logger(folder, port, "--interval", "100ms", "--jsonl", jsonl) as log:
            wait_until(lambda: len(first.states()) >= 3, "state messages")
            if subscriber_late:
                first.stop()
            broker.stop()
            at_stop = count_lines(jsonl)
            log.wait_err(lambda l: "lost" in l, "the outage reported")
            wait_until(lambda: count_lines(jsonl) >= at_stop + 30, "records while away")
            broker.start()
            wait_until(lambda: sum("MQTT: connected to" in l for l in log.err) == 2,
                       "reconnected")
            made = read_jsonl(jsonl)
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
                times = [s["time"] for s in states()]
            assert log.stop() == 0, log.err
        assert times == sorted(times), "records arrive oldest first"
        assert sum("lost" in l for l in log.err) == 1, log.err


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
                log.wait_err(lambda l: "MQTT: connected to" in l, "the connection")
                wait_until(lambda: count_lines(jsonl) >= 25, "records after the connection")
                assert log.stop() == 0, log.err
        made = read_jsonl(jsonl)
        with Subscriber(port, persistent_id=sub_id) as later:
            wait_until(lambda: later.states() and later.states()[-1]["time"] == made[-1]["time"],
                       "the last record")
            delivered = [(s["time"], s["station"]) for s in later.states()]
    keys = [(r["time"], r["station"]) for r in made]
    first_delivered = keys.index(delivered[0])
    assert delivered == keys[first_delivered:], "from the oldest kept on, every record in order"
    assert first_delivered >= 10, f"only {first_delivered} of the records made while away dropped"
    summary = next(l for l in log.err if "records dropped for MQTT" in l)
    assert f", {first_delivered} records dropped for MQTT" in summary, (summary, first_delivered)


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
        with Process([LOGGER, "--dir", folder, "--port", "COM4", "--mqtt", url,
                      "--mqtt-password-file", bad, "--interval", "100ms",
                      "--jsonl", os.devnull]) as log:
            log.wait_err(lambda l: "refused" in l, "the refusal")
            assert log.stop() == 0, log.err
        assert sum("refused" in l for l in log.err) == 1, log.err
        assert not any("connected to" in l for l in log.err), log.err
        # Given in the URL, it shows nowhere either.
        with Process([LOGGER, "--dir", folder, "--port", "COM4", "--mqtt",
                      f"mqtt://logger:{secret}@127.0.0.1:{port}/{PREFIX}", "--interval",
                      "100ms", "--jsonl", os.devnull, "--stats-every", "100ms"]) as log:
            log.wait_err(lambda l: "MQTT: connected to" in l, "the connection")
            log.wait_err(lambda l: "sweeps" in l, "statistics")
            assert log.stop() == 0, log.err
        assert not any(secret in l for l in log.err + log.out), log.err


if __name__ == "__main__":
    run_check([topics_and_will, clean_exit_says_offline, outage, outage_subscriber_late,
               bounded_queue, password])
