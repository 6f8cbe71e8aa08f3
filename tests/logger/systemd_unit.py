"""The example unit as systemd reads it: systemd-analyze verify finds no unknown key, no bad
value, no missing program.

usage: systemd_unit.py SYSTEMD_ANALYZE UNIT LOGGER
"""

import os
import subprocess
import sys
import tempfile

analyze, unit, logger = sys.argv[1:4]
with open(unit, encoding="utf-8") as f:
    text = f.read()
assert "ExecStart=/usr/bin/rx4480k-log " in text, "the unit runs the installed program"
with tempfile.TemporaryDirectory() as folder:
    copy = os.path.join(folder, os.path.basename(unit))
    with open(copy, "w", encoding="utf-8") as f:
        # The program as built; installed it is in /usr/bin.
        f.write(text.replace("/usr/bin/rx4480k-log", logger))
    done = subprocess.run([analyze, "verify", "--man=no", copy.replace("@.", "@hall.")],
                          capture_output=True, text=True, timeout=60)
assert done.returncode == 0 and not done.stdout.strip() and not done.stderr.strip(), done
print("ok")
