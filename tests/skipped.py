"""What a test run did not check, and why: the tests CTest skipped, the test functions that
skipped themselves, and the tests the build left out for want of a tool.

    skipped.py BUILD...

Each BUILD holds junit.xml (ctest --output-junit) and tests-left-out.txt (written by CMake)."""

import os
import re
import sys
import xml.etree.ElementTree as ET

# QtTest's line for a function that skipped itself: "SKIP   : Class::function() why".
QT_SKIP = re.compile(r"^SKIP\s*: \S+?::(\w+)\(\)\s*(.*)$", re.M)


# GoogleTest's: "file:line: Skipped", then the reason on the next line.
GTEST_SKIP = re.compile(r": Skipped\n(.+)")

# The Python checks' (tests/sim/simproc.py): "SKIP check: why".
PY_SKIP = re.compile(r"^SKIP (\S+): (.*)$", re.M)


def reason(text):
    if found := GTEST_SKIP.search(text):
        return found.group(1).strip()
    if found := PY_SKIP.search(text):
        return found.group(2).strip()
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else "no reason given"


def skips(build):
    found = []
    left_out = os.path.join(build, "tests-left-out.txt")
    if os.path.exists(left_out):
        with open(left_out, encoding="utf-8") as f:
            found += [tuple(line.rstrip("\n").split("\t", 1)) for line in f if "\t" in line]
    junit = os.path.join(build, "junit.xml")
    if not os.path.exists(junit):
        return found + [(build, "no test results (the suite did not run)")]
    for case in ET.parse(junit).getroot().iter("testcase"):
        out = case.findtext("system-out") or ""
        if case.find("skipped") is not None:
            found.append((case.get("name"), reason(out)))
        else:
            for check, why in PY_SKIP.findall(out):
                found.append((f"{case.get('name')} {check}", why.strip() or "no reason given"))
        for function, why in QT_SKIP.findall(out):
            found.append((f"{case.get('name')} {function}", why.strip() or "no reason given"))
    return found


def main(builds):
    seen = []
    for build in builds:
        for item in skips(build):
            if item not in seen:
                seen.append(item)
    for name, why in seen:
        print(f"  {name}: {why}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
