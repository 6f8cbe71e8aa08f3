"""scripts/package and scripts/test refuse an --arch that Debian 12 lacks or that is no target
in one line that says what to give, before anything is built or installed.

usage: refusals.py SOURCE_DIR
"""

import os
import subprocess
import sys

source = sys.argv[1]
CASES = [  # arguments, exit status, what the one line says
    (["--arch", "riscv64"], 1, "Debian 12 has no architecture 'riscv64'"),
    (["--arch=sparc"], 1, "Debian 12 has no architecture 'sparc'"),
    (["--arch", "armel"], 1, "'armel' is not a target of ours"),
    (["--arch", "i386"], 1, "'i386' is not a target of ours"),
    (["--arch", "../arm64"], 1, "Debian 12 has no architecture '../arm64'"),
    (["--arch"], 2, "usage:"),
    (["--arch", "arm64", "more"], 2, "usage:"),
]

before = set(os.listdir(source))
for script in ("scripts/package", "scripts/test"):
    for args, status, said in CASES:
        if script == "scripts/test" and args[0] == "--arch=sparc":
            continue  # scripts/test takes the separate form only
        done = subprocess.run([os.path.join(source, script), *args], capture_output=True,
                              text=True, timeout=60, stdin=subprocess.DEVNULL)
        lines = done.stderr.splitlines()
        assert done.returncode == status and done.stdout == "" and len(lines) == 1, (
            script, args, done)
        assert said in lines[0] and script in lines[0], (script, args, lines)
        if status == 1:
            assert "--arch arm64" in lines[0] and "--arch armhf" in lines[0], lines
assert set(os.listdir(source)) == before, "a refused run made something"
print("ok")
