"""The example unit as systemd reads it: systemd-analyze verify finds no unknown key, no bad
value, no missing program; systemd-analyze security rates its exposure 1.5 at most, with the
broker's address as a drop-in adds 1.4 at most. DeviceAllow= lets through the serial devices
users have, by their drivers' groups in /proc/devices, and no terminal or other device.

usage: systemd_unit.py SYSTEMD_ANALYZE UNIT LOGGER
"""

import fnmatch
import os
import re
import subprocess
import sys
import tempfile

analyze, unit, logger = sys.argv[1:4]
with open(unit, encoding="utf-8") as f:
    text = f.read()
assert "ExecStart=/usr/bin/rx4480k-log " in text, "the unit runs the installed program"
for line in ("ReadWritePaths=/run/lock", "LoadCredential=mqtt-password:",
             "LoadCredential=influx-password:", "ProtectProc=invisible",
             "SystemCallFilter=~@privileged @resources"):
    assert f"\n{line}" in text, line

# Device names as their drivers make them; the group is the name without its number.
SERIAL = ["ttyS0", "ttyS4", "ttyAMA0", "ttyAMA10", "ttySC1", "ttyUSB0", "ttyACM3",
          "ttyCH343USB0", "ttyXRUSB1", "ttyMXUSB0"]
# The console, the controlling terminal and ptmx (group tty), virtual consoles, ptys, memory.
NOT_SERIAL = ["tty", "vcs", "pts", "ptm", "mem", "input", "hidraw", "i2c", "gpiochip"]
allowed = re.findall(r"^DeviceAllow=(\S+) (\S+)$", text, re.M)
assert allowed and all(spec.startswith("char-") and mode == "rw" for spec, mode in allowed), (
    allowed)
groups = [spec[len("char-"):] for spec, _ in allowed]
for name in SERIAL:
    group = name.rstrip("0123456789")
    assert any(fnmatch.fnmatchcase(group, g) for g in groups), (name, groups)
for group in NOT_SERIAL:
    assert not any(fnmatch.fnmatchcase(group, g) for g in groups), (group, groups)
assert "\nDevicePolicy=closed\n" in text


def check(copy, threshold):
    done = subprocess.run([analyze, "verify", "--man=no", copy], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0 and not done.stdout.strip() and not done.stderr.strip(), done
    done = subprocess.run([analyze, "security", "--offline=true", f"--threshold={threshold}",
                           copy], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stdout[-2000:] + done.stderr


with tempfile.TemporaryDirectory() as folder:
    copy = os.path.join(folder, os.path.basename(unit).replace("@.", "@hall."))
    # The program as built; installed it is in /usr/bin.
    text = text.replace("/usr/bin/rx4480k-log", logger)
    with open(copy, "w", encoding="utf-8") as f:
        f.write(text)
    check(copy, 15)
    # The drop-in that the unit's comment gives for a broker at a known address.
    with open(copy, "w", encoding="utf-8") as f:
        f.write(text + "\n[Service]\nIPAddressDeny=any\nIPAddressAllow=192.0.2.10\n")
    check(copy, 14)
print("ok")
