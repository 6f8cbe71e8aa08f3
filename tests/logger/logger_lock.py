"""The serial port's lock file as rx4480k-log meets it. Each logger runs in a mount namespace
of its own whose /run/lock is a fresh tmpfs that the check fills: nothing that another user or
an earlier run left in the real lock folder counts.

usage: logger_lock.py LOGGER SIM CHECK   (CHECK: one of the functions in CHECKS)
"""

import os
import re
import shlex
import signal
import socket
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
from logproc import Process, Sim, count_lines, rows_so_far, run_check, wait_until  # noqa: E402
from simproc import Skip  # noqa: E402

LOGGER, SIM = sys.argv[1], sys.argv[2]
ANYWAY = ("the port is opened all the same, in the kernel's exclusive mode (TIOCEXCL) and "
          "under flock")


def unshare():
    """The command that runs a program in a mount namespace of its own (in a user namespace
    too for a plain user), or a Skip saying why this machine cannot."""
    command = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        command[1:1] = ["--user", "--map-root-user"]
    try:
        probe = subprocess.run(command + ["mount", "-t", "tmpfs", "rx4480k-probe", "/run/lock"],
                               capture_output=True, text=True, timeout=30)
    except FileNotFoundError as error:
        raise Skip(f"no unshare: {error}") from None
    if probe.returncode != 0:
        raise Skip(f"cannot make a mount namespace here: {probe.stderr.strip()}")
    return command


def statuses(csv_path):
    """The status of each whole row written so far, as one letter: o ok, - offline."""
    return "".join({"ok": "o", "offline": "-"}.get(row[2], "?") for row in rows_so_far(csv_path))


def in_namespace(folder, setup, csv_path, readonly=False):
    """The logger on the simulator's COM4, after `setup` (shell lines) has filled a private
    /run/lock, read-only when asked."""
    options = "ro,mode=1777" if readonly else "mode=1777"
    script = f"set -e\nmount -t tmpfs -o {options} rx4480k-test /run/lock\n{setup}\nexec \"$@\"\n"
    return Process([*unshare(), "sh", "-c", script, "sh", LOGGER, "--dir", folder, "--port",
                    "COM4", "--interval", "50ms", "--csv", csv_path])


def start_sim(folder):
    return Sim(SIM, ["--dir", folder, "--port", "4", "--frozen"]).wait_ready()


def lock_name(device):
    return "LCK.." + device.removeprefix("/dev/").replace("/", "_")


def dead_pid():
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def seen_by(log, path):
    """A file as the logger in its namespace sees it, or None."""
    try:
        with open(f"/proc/{log.proc.pid}/root{path}", encoding="ascii", errors="replace") as f:
            return f.read()
    except OSError:
        return None


def write(path, text):
    return f"printf %s {shlex.quote(text)} > {shlex.quote(path)}"


def lock_files(folder):
    """A table: what the lock folder holds before the logger opens the port, what it says
    once, and whether it reads the line."""
    host = socket.gethostname()
    stale = f"{dead_pid()}\nrx4480k-tool\n{host}\n"
    for case in ("garbage", "fifo", "stale", "stale, not removable"):
        csv_path = os.path.join(folder, f"{case}.csv")
        with start_sim(folder) as sim:
            lock = "/run/lock/" + lock_name(sim.device)
            setup, said, kept = {
                "garbage": (write(lock, "garbage\n"),
                            f"the lock file {lock} (owner root), which names no process, is "
                            f"garbage: its first line is no PID; {ANYWAY}", "garbage\n"),
                # Read blocking, a FIFO would hold the logger for ever.
                "fifo": (f"mkfifo {lock}",
                         f"the lock file {lock} (owner root), which names no process, is "
                         f"garbage: its first line is no PID; {ANYWAY}", None),
                "stale": (write(lock, stale),
                          f"removed the stale lock file {lock} (owner root), which names the "
                          f"program rx4480k-tool (PID {stale.split()[0]}), which is gone", None),
                # A file mounted over cannot be removed: as one of another user in the sticky
                # lock folder is for a plain user.
                "stale, not removable": (
                    f"{write('/run/lock/.pinned', stale)}\ntouch {lock}\n"
                    f"mount --bind /run/lock/.pinned {lock}",
                    f"the stale lock file {lock} (owner root), which names the program "
                    f"rx4480k-tool (PID {stale.split()[0]}), which is gone, cannot be removed "
                    f"here (Device or resource busy); {ANYWAY}", stale),
            }[case]
            with in_namespace(folder, setup, csv_path) as log:
                log.wait_err(lambda l: said in l, f"{case}: {said}")
                wait_until(lambda: count_lines(csv_path) >= 4, f"{case}: rows")
                if kept is not None:
                    assert seen_by(log, lock) == kept, (case, seen_by(log, lock))
                if case == "stale":
                    # Qt's own lock, in the place of the stale one.
                    own = seen_by(log, lock) or ""
                    assert own.split("\n")[0] == str(log.proc.pid), (case, own)
                assert log.stop() == 0, log.err
            notices = [l for l in log.err if "lock file" in l]
            assert len(notices) == 1, (case, notices)
            assert not any("cannot open" in l for l in log.err), (case, log.err)


def live_holder(folder):
    """A lock of a running program keeps the logger off the port and names that program;
    once the program has gone, the logger's next attempt opens the port and reads."""
    csv_path = os.path.join(folder, "log.csv")
    pid_file = os.path.join(folder, "holder.pid")
    holder = None
    with start_sim(folder) as sim:
        lock = "/run/lock/" + lock_name(sim.device)
        # The holder runs in the namespace (from a user namespace, no /proc/PID/exe of a
        # process outside may be read, and Qt then takes a lock for stale), and is no child
        # of the logger's, which would leave it a zombie.
        setup = (f"(tail -f /dev/null </dev/null >/dev/null 2>&1 & echo $! > "
                 f"{shlex.quote(pid_file)})\nholder=$(cat {shlex.quote(pid_file)})\n"
                 f"program=$(basename \"$(readlink /proc/$holder/exe)\")\n"
                 f"printf '%s\\n%s\\n%s\\n' $holder \"$program\" \"$(hostname)\" > {lock}")
        try:
            with in_namespace(folder, setup, csv_path) as log:
                refusal = log.wait_err(lambda l: "cannot open" in l, "the refusal")
                with open(pid_file, encoding="ascii") as f:
                    holder = int(f.read())
                program = os.path.basename(os.readlink(f"/proc/{holder}/exe"))
                assert (f"in use by another program: the lock file {lock} (owner root), which "
                        f"names the program {program} (PID {holder}), which is running"
                        ) in refusal, refusal
                # Kept off the port, each sweep's row says so.
                wait_until(lambda: len(statuses(csv_path)) >= 2, "offline rows")
                assert re.fullmatch("-+", statuses(csv_path)), statuses(csv_path)
                os.kill(holder, signal.SIGKILL)
                # Qt or the logger removes the lock that is now stale.
                log.wait_err(lambda l: l.endswith(" is open"), "the port open")
                wait_until(lambda: statuses(csv_path).endswith("oo"), "rows once it is gone")
                assert log.stop() == 0, log.err
                assert re.fullmatch("-+o+", statuses(csv_path)), statuses(csv_path)
        finally:
            if holder is not None:
                try:
                    os.kill(holder, signal.SIGKILL)
                except ProcessLookupError:
                    pass


def octal(data):
    """Bytes as printf's octal escapes, which sh's printf writes back unchanged."""
    return "".join(f"\\{b:03o}" for b in data)


def live_forms(folder):
    """A lock of a running program, in each form programs write, keeps the logger off the port,
    is left as it was and is named with its file, owner, PID and program; a lock of another
    host is refused too, naming that host."""
    host = socket.gethostname()
    holder = subprocess.Popen(["tail", "-f", "/dev/null"], stdin=subprocess.DEVNULL)
    pid = holder.pid
    named = f"names the program %s (PID {pid}), which is running"
    runs = f"names the process PID {pid}, which runs tail"
    forms = {
        "one-line": (f"{pid:>10}\n".encode(), runs),
        "minicom": (f"{pid:>10} minicom bob\n".encode(), named % "minicom"),
        "qt": (f"{pid}\ntail\n{host}\n".encode(), named % "tail"),
        "binary": (struct.pack("=i", pid), runs),
        "other host": (f"{pid}\nminicom\n{host}-elsewhere\n".encode(),
                       f"names the program minicom (PID {pid}) on the host {host}-elsewhere, "
                       "another machine, which this one cannot ask whether it still runs"),
    }
    try:
        for form, (content, said) in forms.items():
            csv_path = os.path.join(folder, f"{form}.csv")
            with start_sim(folder) as sim:
                lock = "/run/lock/" + lock_name(sim.device)
                setup = f"printf '{octal(content)}' > {shlex.quote(lock)}"
                with in_namespace(folder, setup, csv_path) as log:
                    refusal = log.wait_err(lambda l: "cannot open" in l, f"{form}: the refusal")
                    assert (f"in use by another program: the lock file {lock} (owner root), "
                            f"which {said}; trying again") in refusal, (form, refusal)
                    wait_until(lambda: len(statuses(csv_path)) >= 2, f"{form}: offline rows")
                    with open(f"/proc/{log.proc.pid}/root{lock}", "rb") as f:
                        assert f.read() == content, form
                    assert log.stop() == 0, log.err
                assert re.fullmatch("-+", statuses(csv_path)), (form, statuses(csv_path))
                assert not any("lock file" in l and "cannot open" not in l for l in log.err), (
                    form, log.err)
    finally:
        holder.kill()
        holder.wait()


def read_only_folder(folder):
    """/run/lock read-only (ProtectSystem=strict without ReadWritePaths=/run/lock): the port
    stays closed, said with the cause and the remedy, and no lock lands in /tmp."""
    csv_path = os.path.join(folder, "log.csv")
    with start_sim(folder) as sim:
        fallback = os.path.join("/tmp", lock_name(sim.device))
        assert not os.path.exists(fallback), fallback
        with in_namespace(folder, "", csv_path, readonly=True) as log:
            refusal = log.wait_err(lambda l: "cannot open" in l, f"the refusal: {log.err}")
            assert ("no folder for the port's lock file may be written: /run/lock may not be "
                    "written here, and a lock file in /tmp would keep no other program off the "
                    "line") in refusal, refusal
            wait_until(lambda: len(statuses(csv_path)) >= 2, "offline rows")
            assert log.stop() == 0, log.err
        assert re.fullmatch("-+", statuses(csv_path)), statuses(csv_path)
        assert not os.path.exists(fallback), fallback
        assert sum("cannot open" in l for l in log.err) == 1, log.err


if __name__ == "__main__":
    run_check([lock_files, live_holder, live_forms, read_only_folder])
