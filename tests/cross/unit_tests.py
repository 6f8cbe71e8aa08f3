"""The suite of a cross build, run under qemu-user in its build root (scripts/test --arch):
every test but those that start other programs, each of which says in one line why not.

usage: unit_tests.py BUILD_DIR JOBS
"""

import json
import os
import re
import subprocess
import sys

build, jobs = sys.argv[1], sys.argv[2]

# Qt starts a child with clone(CLONE_VM | CLONE_VFORK | CLONE_PIDFD), which qemu-user 7.2
# refuses; a driver of the build machine cannot exec the target's programs without binfmt_misc.
CHILDREN = "starts other programs through QProcess, which qemu-user refuses"
DRIVER = "its {0} starts the target's programs itself, which needs binfmt_misc for qemu"


def is_program_of_build(path):
    if not os.path.isabs(path) or not path.startswith(os.path.abspath(build) + os.sep):
        return False
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def why_not(test):
    labels = next((p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"), [])
    if "children" in labels:
        return CHILDREN
    command = test.get("command", [])
    # CTest runs the target's own test programs under the emulator. A program may be handed
    # over as NAME=PATH.
    if command and not os.path.basename(command[0]).startswith("qemu-") and \
            any(is_program_of_build(a.rpartition("=")[2]) for a in command[1:]):
        return DRIVER.format(os.path.basename(command[0]))
    return None


listing = json.loads(subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                                    check=True, capture_output=True, text=True).stdout)
skipped = []
for test in listing["tests"]:
    why = why_not(test)
    if why:
        skipped.append(test["name"])
        print(f"not under qemu-user: {test['name']}: {why}")
ran = len(listing["tests"]) - len(skipped)
print(f"{ran} tests under qemu-user, {len(skipped)} not", flush=True)
exclude = ["-E", "^(" + "|".join(re.escape(n) for n in skipped) + ")$"] if skipped else []
env = dict(os.environ, QT_QPA_PLATFORM="offscreen", RX_PYTHON="/usr/bin/python3")
sys.exit(subprocess.run(["ctest", "--test-dir", build, "--output-on-failure", "-j", jobs,
                         *exclude], env=env).returncode)
