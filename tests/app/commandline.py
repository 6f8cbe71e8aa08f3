"""rx4480k-tool as a process: --help, --version, --list-ports, --link, refusals, no display.

Usage: commandline.py TOOL SIM VERSION
"""

import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

WAIT = 15.0  # seconds; only ever a limit on a condition, never a pause
USAGE = ("Usage: rx4480k-tool [--help] [--version] [--list-ports] [--link COMn DEVICE|URL]\n"
         "                    [--echo auto|on|off] [--rs485 MODE]")


class Env:
    """An environment with no display, so that options must work without one."""

    def __init__(self, config):
        self.vars = {k: v for k, v in os.environ.items()
                     if k not in ("QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY")}
        self.vars["XDG_CONFIG_HOME"] = config


def run(exe, args, env, cwd=None):
    return subprocess.run([exe, *args], capture_output=True, text=True, timeout=WAIT,
                          env=env.vars, cwd=cwd)


def wait_for(condition, what):
    deadline = time.monotonic() + WAIT
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


def settings_folder(tool, env):
    done = run(tool, ["--help"], env)
    assert done.returncode == 0, done
    match = re.search(r"^Settings folder: (.*)$", done.stdout, re.M)
    assert match, done.stdout
    return match.group(1)


def help_language(tool, env):
    """--help tells the window's language for the locale and how to choose another."""
    cases = [
        ({}, "Chinese"),
        ({"LC_ALL": "C", "LANGUAGE": "en"}, "Chinese"),
        ({"LANG": "zh_CN.UTF-8"}, "Chinese"),
        ({"LANG": "en_US.UTF-8"}, "English"),
        ({"LC_ALL": "en_US.UTF-8", "LANG": "zh_CN.UTF-8"}, "English"),
        ({"LANG": "de_DE.UTF-8"}, "English"),
    ]
    for variables, language in cases:
        case = Env(env.vars["XDG_CONFIG_HOME"])
        for name in ("LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"):
            case.vars.pop(name, None)
        case.vars.update(variables)
        done = run(tool, ["--help"], case)
        assert done.returncode == 0, done
        assert f"\nLanguage: {language}\n" in done.stdout, (variables, done.stdout)
        assert "LANG=en_US.UTF-8 rx4480k-tool" in done.stdout, done.stdout


def help_and_version(tool, env, version):
    done = run(tool, ["--help"], env)
    assert done.returncode == 0 and done.stderr == "", done
    for text in (USAGE, "--list-ports", "--link", "--rs485 <MODE>", "/dev/ttyS<n-1>",
                 f"{os.path.dirname(tool)}/ports/comn", "dialout"):
        assert text in done.stdout, (text, done.stdout)
    assert settings_folder(tool, env) == os.path.dirname(tool)
    for option in ("--version", "-v"):
        done = run(tool, [option], env)
        assert (done.returncode, done.stdout, done.stderr) == (0, f"rx4480k-tool {version}\n", ""), done


def refusals(tool, env):
    for args, says in ((["--bogus"], "bogus"), (["-x"], "'x'"), (["stray"], "stray"),
                       (["--link"], "--link"), (["--link", "COM3"], "--link"),
                       (["--link", "COM3", "/dev/null", "/dev/zero"], "--link"),
                       (["--link", "COM0", "/dev/null"], "COM0"),
                       (["--link", "COM257", "/dev/null"], "COM257"),
                       (["--link", "ttyUSB0", "/dev/null"], "ttyUSB0"),
                       (["--link", "COM5", ""], "needs a device"),
                       (["--link", "COM5", "http://gw"], "a gateway is tcp://"),
                       (["--echo", "sometimes"], "--echo 'sometimes': expected auto, on or off"),
                       (["--echo"], "echo"),
                       (["--rs485"], "--rs485"),
                       (["--rs485", "on"], "--rs485 on: expected off, or high or low"),
                       (["--rs485", "high,1ms,2ms,3ms"], "at most two delays"),
                       (["--rs485", "low,101ms"], "'101ms' is no delay from 0ms to 100ms")):
        done = run(tool, args, env)
        assert done.returncode == 2 and done.stdout == "", (args, done)
        assert says in done.stderr and USAGE in done.stderr, (args, done.stderr)
    assert not os.path.exists(os.path.join(os.path.dirname(tool), "ports")), "nothing linked"


def link_and_list(tool, env, folder):
    ports = os.path.join(folder, "ports")
    done = run(tool, ["--link", "COM3", "/dev/null"], env)
    assert done.returncode == 0, done
    assert os.readlink(os.path.join(ports, "com3")) == "/dev/null"
    # Replaced, and a relative name is made absolute.
    done = run(tool, ["--link=com3", "zero"], env, cwd="/dev")
    assert done.returncode == 0, done
    assert os.readlink(os.path.join(ports, "com3")) == "/dev/zero"

    with tempfile.TemporaryDirectory() as scratch:
        plain = os.path.join(scratch, "plain")
        with open(plain, "w") as f:
            f.write("not a device")
        for target, says in ((plain, "not a serial device"), (scratch, "not a serial device"),
                             (os.path.join(scratch, "missing"), "does not exist")):
            done = run(tool, ["--link", "COM3", target], env)
            assert done.returncode == 1 and says in done.stderr, (target, done)
            assert os.readlink(os.path.join(ports, "com3")) == "/dev/zero", "old link kept"

        # A pty, named through the link socat makes, as a /dev/serial/by-id name would be.
        a = os.path.join(scratch, "ttyA")
        socat = subprocess.Popen(["socat", "-d", "-d", f"pty,raw,echo=0,link={a}",
                                  f"pty,raw,echo=0,link={os.path.join(scratch, 'ttyB')}"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: os.path.exists(a), "socat's pty link")
            done = run(tool, ["--link", "COM12", a, "--list-ports"], env)
            assert done.returncode == 0, done
            assert os.readlink(os.path.join(ports, "com12")) == a, "the name given is kept"
            assert f"  COM12 -> {a}\n" in done.stdout, done.stdout
            assert "  COM3 -> /dev/zero\n" in done.stdout, done.stdout
        finally:
            socat.send_signal(signal.SIGTERM)
            socat.wait(timeout=WAIT)

    done = run(tool, ["--list-ports"], env)
    assert done.returncode == 0, done
    assert f"  COM12 -> {a} (missing)\n" in done.stdout, done.stdout

    with open(os.path.join(ports, "com5"), "w") as f:
        f.write("mine")
    done = run(tool, ["--link", "COM5", "/dev/null"], env)
    assert done.returncode == 1 and "not a link" in done.stderr, done
    with open(os.path.join(ports, "com5")) as f:
        assert f.read() == "mine"


def read_only_folder(tool, sim, scratch, config):
    """Installed: the program's folder is not writable, so both use the per-user folder."""
    bin_dir = os.path.join(scratch, "bin")
    os.mkdir(bin_dir)
    tool_copy = shutil.copy2(tool, bin_dir)
    sim_copy = shutil.copy2(sim, bin_dir)
    os.chmod(bin_dir, stat.S_IRUSR | stat.S_IXUSR)
    env = Env(config)
    try:
        # Options that need no settings make no folder.
        for args in (["--version"], ["--bogus"]):
            run(tool_copy, args, env)
        assert not os.path.exists(config), "made by --version or a refused option"
        folder = settings_folder(tool_copy, env)
        # Root may write anywhere, so for root the program's folder stays in use.
        expected = bin_dir if os.geteuid() == 0 else os.path.join(config, "rx4480k")
        assert folder == expected, (folder, expected)
        assert os.path.isdir(folder)

        sim_proc = subprocess.Popen([sim_copy, "--frozen"], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, env=env.vars)
        try:
            link = os.path.join(folder, "ports", "com4")
            wait_for(lambda: os.path.islink(link), "the simulator's link in " + folder)
            done = run(tool_copy, ["--list-ports"], env)
            assert done.returncode == 0, done
            assert f"  COM4 -> {os.readlink(link)}\n" in done.stdout, done.stdout
        finally:
            sim_proc.send_signal(signal.SIGTERM)
            sim_proc.wait(timeout=WAIT)
    finally:
        os.chmod(bin_dir, stat.S_IRWXU)


def no_display(tool, env):
    """Without a graphical session the window says so in one line and ends with 1."""
    folder = os.path.dirname(tool)
    for extra in ({}, {"DISPLAY": ""}, {"WAYLAND_DISPLAY": "", "QT_QPA_PLATFORM": ""}):
        bare = Env(env.vars["XDG_CONFIG_HOME"])
        bare.vars.update(extra)
        done = run(tool, [], bare)
        assert done.returncode == 1 and done.stdout == "", (extra, done)
        lines = done.stderr.splitlines()
        assert len(lines) == 1, (extra, done.stderr)
        for text in ("graphical session", "ssh -X", "QT_QPA_PLATFORM=offscreen"):
            assert text in lines[0], (text, lines[0])
    assert not os.path.exists(os.path.join(folder, "comm.set")), "nothing written"
    # A display that is named but cannot be reached (ssh -X with no X server on the user's
    # side): one line too, naming it, with Qt's reason, instead of Qt's abort.
    named = Env(env.vars["XDG_CONFIG_HOME"])
    named.vars["DISPLAY"] = ":rx4480k-no-such-display"
    done = run(tool, [], named)
    assert done.returncode == 1 and done.stdout == "", done
    lines = done.stderr.splitlines()
    assert len(lines) == 1, done.stderr
    for text in ("graphical session that DISPLAY=:rx4480k-no-such-display names",
                 "could not connect to display", "ssh -X", "QT_QPA_PLATFORM=offscreen"):
        assert text in lines[0], (text, lines[0])


def main():
    tool, sim, version = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as scratch:
        config = os.path.join(scratch, "config")
        exe_dir = os.path.join(scratch, "exe")
        os.mkdir(exe_dir)
        copy = shutil.copy2(tool, exe_dir)
        env = Env(config)
        help_and_version(copy, env, version)
        help_language(copy, env)
        refusals(copy, env)
        no_display(copy, env)
        link_and_list(copy, env, exe_dir)
        read_only_folder(tool, sim, scratch, config)
    print("ok")


if __name__ == "__main__":
    main()
