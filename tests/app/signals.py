"""rx4480k-tool ended by a signal (Ctrl+C, kill, a closed terminal) closes its port first.

A tool that dies with the port open leaves Qt's lock file (/run/lock/LCK..pts_5) behind, which
keeps plain users off the port when root left it, and on a pty the exclusive mode, which keeps
every plain user off until the other end closes.

Usage: signals.py TOOL
"""

import errno
import glob
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

WAIT = 15.0  # seconds; only ever a limit on a condition, never a pause
# Where Qt looks for a writable folder for its lock files, in its order.
LOCK_FOLDERS = ("/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp",
                "/var/tmp", "/var/lock/lockdev", "/run/lock")


def wait_for(condition, what):
    deadline = time.monotonic() + WAIT
    while not (found := condition()):
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)
    return found


def lock_file(pid):
    """The lock file that names the process: one that another user left for the same pty
    number stays where it is, and the tool's own is then named after a link of its own."""
    for folder in LOCK_FOLDERS:
        for path in glob.glob(os.path.join(folder, "LCK..*")):
            try:
                # Not blocking on a FIFO that someone planted there.
                fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
            except OSError:
                continue
            with os.fdopen(fd, "rb") as f:
                if stat.S_ISREG(os.fstat(fd).st_mode) and f.readline().strip() == str(pid).encode():
                    return path
    return None


def ended_by(tool, sig, scratch):
    exe_dir = os.path.join(scratch, f"exe-{sig.name}")
    os.makedirs(os.path.join(exe_dir, "ports"))
    copy = shutil.copy2(tool, exe_dir)
    with open(os.path.join(exe_dir, "comm.set"), "wb") as f:
        f.write(b"4,19200\r\n")
    a, b = (os.path.join(scratch, f"tty{end}-{sig.name}") for end in "AB")
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={a}", f"pty,raw,echo=0,link={b}"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: os.path.exists(a) and os.path.exists(b), "socat's pty links")
        os.symlink(a, os.path.join(exe_dir, "ports", "com4"))
        device = os.path.realpath(a)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        tool_proc = subprocess.Popen([copy], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            lock = wait_for(lambda: lock_file(tool_proc.pid), f"the tool's lock file ({device})")
            tool_proc.send_signal(sig)
            tool_proc.wait(timeout=WAIT)
        finally:
            if tool_proc.poll() is None:
                tool_proc.kill()
                tool_proc.wait()
        # Ended as by the signal, so that a shell sees how it ended.
        assert tool_proc.returncode == -sig, (sig.name, tool_proc.returncode, tool_proc.stderr.read())
        tool_proc.stderr.close()
        assert not os.path.exists(lock), f"{sig.name} left {lock}"
        # Root passes the exclusive mode; only a plain user sees it.
        try:
            os.close(os.open(device, os.O_RDWR | os.O_NOCTTY))
        except OSError as e:
            assert e.errno != errno.EBUSY, f"{sig.name} left {device} in exclusive mode"
            raise
    finally:
        socat.send_signal(signal.SIGTERM)
        socat.wait(timeout=WAIT)


def ended_in_startup_box(tool, scratch):
    """A signal while startup's message box is open, before the event loop runs."""
    exe_dir = os.path.join(scratch, "exe-box")
    os.makedirs(os.path.join(exe_dir, "ports"))
    copy = shutil.copy2(tool, exe_dir)
    with open(os.path.join(exe_dir, "comm.set"), "wb") as f:
        f.write(b"4,19200\r\n")
    os.symlink(os.path.join(scratch, "unplugged"), os.path.join(exe_dir, "ports", "com4"))
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    proc = subprocess.Popen([copy], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        # Logged as the box opens.
        for line in proc.stderr:
            if "无法打开!" in line:
                break
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(timeout=WAIT) == -signal.SIGTERM, proc.returncode
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stderr.close()


def main():
    tool = sys.argv[1]
    # A job started in the background by a shell inherits SIGINT ignored; the tool rightly
    # keeps an ignored signal ignored, so give it the default.
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)
    with tempfile.TemporaryDirectory() as scratch:
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            ended_by(tool, sig, scratch)
        ended_in_startup_box(tool, scratch)
    print("ok")


if __name__ == "__main__":
    main()
