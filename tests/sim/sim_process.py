"""rx4480k-sim as a process: its link, signals, options and faults, seen through pyserial."""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from simproc import WAIT, Checks, Sim, crc16, frame, read_exact, wait_until  # noqa: E402

try:
    import serial
except ImportError as error:
    sys.exit(f"pyserial is missing for {sys.executable} ({error}); install python3-serial")

READ_2 = frame(0x01, 0x03, 0x00, 0x00, 0x00, 0x02)  # channel 1: temperature, humidity
READ_2_REPLY_LENGTH = 9


def open_port(path):
    return serial.Serial(path, 19200, timeout=0.2)


def help_and_errors(exe):
    done = subprocess.run([exe, "--help"], capture_output=True, text=True, timeout=WAIT)
    assert done.returncode == 0 and "--bad-crc" in done.stdout, done
    done = subprocess.run([exe, "--pieces", "0"], capture_output=True, text=True, timeout=WAIT)
    assert done.returncode == 2 and "--pieces" in done.stderr, done
    # A folder named that is not there is a mistake, not one to make.
    with tempfile.TemporaryDirectory() as folder:
        missing = os.path.join(folder, "typo", "x")
        done = subprocess.run([exe, "--dir", missing], capture_output=True, text=True,
                              timeout=WAIT)
        assert done.returncode == 2 and "no such folder" in done.stderr, done
        assert not os.path.exists(os.path.join(folder, "typo")), "the folder was made"


def default_folder_and_port(exe):
    # Without --dir the folder is the executable's own, and without comm.set the port is 4.
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "rx4480k-sim")
        shutil.copy2(exe, copy)
        with Sim(copy, ["--frozen"]) as sim:
            sim.wait_ready()
            assert sim.link == os.path.join(folder, "ports", "com4"), sim.link
            assert os.path.realpath(sim.link) == sim.device
            assert sim.stop() == 0


def answers(link):
    with open_port(link) as port:
        port.write(READ_2)
        return len(read_exact(port, READ_2_REPLY_LENGTH)) == READ_2_REPLY_LENGTH


def stale_link_replaced(exe, sig):
    with tempfile.TemporaryDirectory() as folder:
        link = os.path.join(folder, "ports", "com5")
        os.makedirs(os.path.dirname(link))
        os.symlink("/dev/pts/nonexistent-4480", link)
        with Sim(exe, ["--dir", folder, "--port", "5"]) as sim:
            sim.wait_ready()
            assert sim.link == link and os.readlink(link) == sim.device, (sim.link, sim.device)
            assert answers(link)
            assert sim.stop(sig) == 0
            assert not os.path.lexists(link), "link left behind"
            assert any("stopped by signal" in l for l in sim.lines), sim.lines


def refuses_to_replace_a_file(exe):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "ports", "com6")
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as f:
            f.write("keep me")
        done = subprocess.run([exe, "--dir", folder, "--port", "6"], capture_output=True,
                              text=True, timeout=WAIT)
        assert done.returncode == 1 and "not a link" in done.stderr, done
        with open(path) as f:
            assert f.read() == "keep me"


def killed(sim):
    """Kills sim, which leaves its link behind, and waits for its pty to go."""
    assert sim.stop(signal.SIGKILL) == -signal.SIGKILL
    wait_until(lambda: not os.path.exists(sim.device), f"{sim.device} gone")


def wait_past(link):
    """Until inode times are later than link's: they come from a coarse clock, and a pty made
    in the link's own tick would look as old as the link."""
    probe = link + ".probe"
    with open(probe, "w"):
        pass
    made = os.lstat(link).st_ctime_ns
    wait_until(lambda: os.utime(probe) or os.stat(probe).st_ctime_ns > made, "a later tick")
    os.remove(probe)


def occupy(device):
    """New ptys until one has the number of device, gone: a link to it then leads to someone
    else. Their descriptors, for the caller to close."""
    ptys = []
    while not os.path.exists(device) and len(ptys) < 128:
        ptys.extend(os.openpty())
    assert os.path.exists(device), f"no new pty got the number of {device}"
    return ptys


def live_link_kept(exe):
    with tempfile.TemporaryDirectory() as folder:
        args = ["--dir", folder, "--port", "16", "--frozen"]
        with Sim(exe, args) as first:
            first.wait_ready()
            done = subprocess.run([exe, *args], capture_output=True, text=True, timeout=WAIT)
            assert done.returncode == 1 and "listening" not in done.stdout, done
            for part in (first.link, first.device, "stop that simulator", "--port"):
                assert part in done.stderr, (part, done.stderr)
            assert os.readlink(first.link) == first.device
            assert answers(first.link), "the first simulator no longer answers"
            killed(first)
        with Sim(exe, args) as second:
            second.wait_ready()
            assert os.readlink(second.link) == second.device, second.lines
            assert answers(second.link), "the simulator on the dangling link does not answer"
            wait_past(second.link)
            killed(second)
        # The dead simulator's number already serves another pty, as it soon does.
        ptys = occupy(second.device)
        try:
            with Sim(exe, args) as third:
                third.wait_ready()
                assert os.readlink(third.link) == third.device, third.lines
                assert answers(third.link), "the simulator on the stale link does not answer"
                assert third.stop() == 0
                assert not os.path.lexists(third.link), "link left behind"
        finally:
            for fd in ptys:
                os.close(fd)


def adapter_link_kept(exe):
    # As rx4480k-tool --link leaves it for an adapter: a device that is present.
    with tempfile.TemporaryDirectory() as folder:
        link = os.path.join(folder, "ports", "com17")
        os.makedirs(os.path.dirname(link))
        os.symlink("/dev/null", link)
        done = subprocess.run([exe, "--dir", folder, "--port", "17"], capture_output=True,
                              text=True, timeout=WAIT)
        assert done.returncode == 1 and "/dev/null" in done.stderr, done
        assert os.readlink(link) == "/dev/null"


def station_and_address_query(exe):
    with tempfile.TemporaryDirectory() as folder, \
            Sim(exe, ["--dir", folder, "--port", "8", "--station", "9", "--frozen"]) as sim:
        sim.wait_ready()
        assert sim.station == 9
        with open_port(sim.link) as port:
            # Station 1 is not ours: the first bytes back must be station 9's reply.
            port.write(READ_2 + frame(0x09, 0x04, 0x00, 0x01, 0x00, 0x02))
            reply = read_exact(port, READ_2_REPLY_LENGTH)
            assert reply[:3] == bytes([0x09, 0x04, 0x04]), reply.hex()
            assert crc16(reply[:-2]) == reply[-2:], reply.hex()
            port.write(bytes.fromhex("FA 25 02 00 00 01 99 FE"))
            assert read_exact(port, 6) == bytes([0xFA, 0x25, 0x01, 0x09]) + crc16(
                bytes([0xFA, 0x25, 0x01, 0x09]))
        assert sim.stop() == 0


def read_24(station):
    return frame(station, 0x03, 0x00, 0x00, 0x00, 0x18)


READ_24_REPLY_LENGTH = 53


def several_stations(exe):
    with tempfile.TemporaryDirectory() as folder:
        with Sim(exe, ["--dir", folder, "--port", "14", "--frozen", "--station", "2"]) as alone:
            alone.wait_ready()
            with open_port(alone.link) as port:
                port.write(read_24(2))
                station_2_alone = read_exact(port, READ_24_REPLY_LENGTH)
            assert alone.stop() == 0
        replies = {}
        with Sim(exe, ["--dir", folder, "--port", "14", "--frozen", "--stations", "2,1,5"]) as sim:
            sim.wait_ready()
            assert sim.stations == [2, 1, 5], sim.lines
            with open_port(sim.link) as port:
                # Station 3 is not on the line: the first bytes back must be station 5's.
                for station in (2, 1, 3, 5):
                    port.write(read_24(station))
                    if station != 3:
                        replies[station] = read_exact(port, READ_24_REPLY_LENGTH)
                # A second answer to the query would come before station 1's reply.
                port.write(bytes.fromhex("FA 25 02 00 00 01 99 FE") + read_24(1))
                address = read_exact(port, 6)
                after = read_exact(port, READ_24_REPLY_LENGTH)
                assert after == replies[1], (after.hex(), replies[1].hex())
            assert sim.stop() == 0
    for station, reply in replies.items():
        assert reply[:3] == bytes([station, 0x03, 48]), reply.hex()
        assert crc16(reply[:-2]) == reply[-2:], reply.hex()
    # The first station listed reads as it does alone; the others read their own.
    assert replies[2] == station_2_alone, (replies[2].hex(), station_2_alone.hex())
    assert len({reply[3:-2] for reply in replies.values()}) == 3, replies
    assert address == bytes([0xFA, 0x25, 0x01, 0x02]) + crc16(bytes([0xFA, 0x25, 0x01, 0x02]))


def station_faults(exe):
    args = ["--stations", "1,2,5", "--fault-station", "2:bad-crc", "--fault-station",
            "5:no-answer", "--fault-station", "1:delay=300"]
    with tempfile.TemporaryDirectory() as folder, \
            Sim(exe, ["--dir", folder, "--port", "15", *args]) as sim:
        sim.wait_ready()
        with open_port(sim.link) as port:
            # Station 5 stays silent: the first bytes back are station 2's, with a bad CRC.
            port.write(read_24(5) + read_24(2))
            bad = read_exact(port, READ_24_REPLY_LENGTH)
            assert bad[:3] == bytes([0x02, 0x03, 48]), bad.hex()
            assert crc16(bad[:-2]) == bytes(b ^ 0xFF for b in bad[-2:]), bad.hex()
            # A lower bound only, as for --delay.
            sent = time.monotonic()
            port.write(read_24(1))
            late = read_exact(port, READ_24_REPLY_LENGTH)
            elapsed = time.monotonic() - sent
            assert late[:3] == bytes([0x01, 0x03, 48]) and crc16(late[:-2]) == late[-2:], late.hex()
            assert elapsed >= 0.3, elapsed
        assert sim.stop() == 0
    done = subprocess.run([exe, "--stations", "1,2", "--fault-station", "3:bad-crc"],
                          capture_output=True, text=True, timeout=WAIT)
    assert done.returncode == 2 and "station 3" in done.stderr, done


def reply_with(exe, args, count, requests=1):
    """count bytes received for READ_2 sent `requests` times, one after another's reply."""
    with tempfile.TemporaryDirectory() as folder, \
            Sim(exe, ["--dir", folder, "--port", "9", "--frozen", *args]) as sim:
        sim.wait_ready()
        with open_port(sim.link) as port:
            data = b""
            for _ in range(requests):
                port.write(READ_2)
                data += read_exact(port, count // requests)
        assert sim.stop() == 0
        return data


def faults(exe):
    good = reply_with(exe, [], READ_2_REPLY_LENGTH)
    assert len(good) == READ_2_REPLY_LENGTH and crc16(good[:-2]) == good[-2:], good.hex()
    flipped = good[:-2] + bytes(b ^ 0xFF for b in good[-2:])
    cases = [
        (["--bad-crc"], flipped, 1),
        # Two requests: had more than 5 bytes of the first reply gone out, they would show.
        (["--short", "5"], good[:5] * 2, 2),
        (["--short", "8", "--bad-crc"], flipped[:8] * 2, 2),
        (["--pieces", "3"], good, 1),
        (["--pieces", "4", "--piece-gap", "1", "--line-time", "--baud", "115200"], good * 2, 2),
        (["--delay", "10", "--bad-crc", "--pieces", "2"], flipped, 1),
        (["--seed", str(4480)], good, 1),
    ]
    for args, want, requests in cases:
        got = reply_with(exe, args, len(want), requests)
        assert got == want, (args, got.hex(), want.hex())
    other_seed = reply_with(exe, ["--seed", "77"], READ_2_REPLY_LENGTH)
    assert other_seed != good, "the seed changes nothing"


def delay_is_kept(exe):
    # A lower bound only: the simulator cannot answer before its delay, however slow the host.
    with tempfile.TemporaryDirectory() as folder, \
            Sim(exe, ["--dir", folder, "--port", "10", "--delay", "300"]) as sim:
        sim.wait_ready()
        with open_port(sim.link) as port:
            sent = time.monotonic()
            port.write(READ_2)
            reply = read_exact(port, READ_2_REPLY_LENGTH)
            elapsed = time.monotonic() - sent
        assert len(reply) == READ_2_REPLY_LENGTH, reply.hex()
        assert elapsed >= 0.3, elapsed
        assert sim.stop() == 0


def no_answer(exe):
    # --verbose logs what arrives; a reply would be written, and logged, before the
    # simulator looks at its signals again.
    with tempfile.TemporaryDirectory() as folder, \
            Sim(exe, ["--dir", folder, "--port", "11", "--no-answer", "--verbose"]) as sim:
        sim.wait_ready()
        with open_port(sim.link) as port:
            port.write(READ_2)
            sim.wait_line(lambda l: l.startswith("<-"))
            assert sim.stop() == 0
            assert not any(l.startswith("->") for l in sim.lines), sim.lines


def verbose_shows_both_ways(exe):
    with tempfile.TemporaryDirectory() as folder, \
            Sim(exe, ["--dir", folder, "--port", "12", "--verbose"]) as sim:
        sim.wait_ready()
        with open_port(sim.link) as port:
            port.write(READ_2)
            reply = read_exact(port, READ_2_REPLY_LENGTH)
        sim.wait_line(lambda l: l.startswith("->"))
        assert "<- 01 03 00 00 00 02 C4 0B" in sim.lines, sim.lines
        assert "->" + "".join(f" {b:02X}" for b in reply) in sim.lines, sim.lines
        assert sim.stop() == 0


def nothing_stale_after_reopen(exe):
    # A reply the tool never read is gone once it closes the port, as on a real line.
    with tempfile.TemporaryDirectory() as folder, \
            Sim(exe, ["--dir", folder, "--port", "13", "--frozen", "--verbose"]) as sim:
        sim.wait_ready()
        fd = os.open(sim.link, os.O_RDWR | os.O_NOCTTY)
        os.write(fd, READ_2)
        sim.wait_line(lambda l: l.startswith("->"))
        os.close(fd)
        sim.wait_line(lambda l: "closed" in l)
        fd = os.open(sim.link, os.O_RDWR | os.O_NOCTTY)
        try:
            os.write(fd, frame(0x01, 0x03, 0x00, 0x07, 0x00, 0x01))
            reply = b""
            deadline = time.monotonic() + WAIT
            while len(reply) < 7 and time.monotonic() < deadline:
                if select.select([fd], [], [], 0.2)[0]:
                    reply += os.read(fd, 7 - len(reply))
        finally:
            os.close(fd)
        assert reply[:3] == bytes([0x01, 0x03, 0x02]), reply.hex()
        assert sim.stop() == 0


def main():
    exe = os.path.abspath(sys.argv[1])
    checks = Checks()
    checks.run("--help, and a bad option refused", help_and_errors, exe)
    checks.run("default folder and port", default_folder_and_port, exe)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        checks.run(f"stale link replaced, removed on {sig.name}", stale_link_replaced, exe, sig)
    checks.run("a file in the link's place is left alone", refuses_to_replace_a_file, exe)
    checks.run("a second simulator leaves a live link alone, a killed one's is taken over",
               live_link_kept, exe)
    checks.run("an adapter's link is left alone", adapter_link_kept, exe)
    checks.run("--station and the address query", station_and_address_query, exe)
    checks.run("--stations: several modules on one line", several_stations, exe)
    checks.run("--fault-station: one bad module among good ones", station_faults, exe)
    checks.run("faults shape the reply", faults, exe)
    checks.run("--delay", delay_is_kept, exe)
    checks.run("--no-answer", no_answer, exe)
    checks.run("--verbose", verbose_shows_both_ways, exe)
    checks.run("nothing stale after the port is reopened", nothing_stale_after_reopen, exe)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
