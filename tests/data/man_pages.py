"""Every option a program's --help names has an entry in its manual page, and every entry names
an option the program has. The options come from the programs themselves, so a new one without
an entry fails here.

    man_pages.py MANDIR PROGRAM=PATH... [--doc PROGRAM=FILE...]

--doc: a Markdown reference that must name each of that program's options too."""

import os
import re
import subprocess
import sys

WAIT = 60

# An option line of the help text: two spaces, maybe a short form, then the long option.
HELP_OPTION = re.compile(r"^  (?:-\w, )?--([a-z][a-z0-9-]*)", re.M)
LONG_OPTION = re.compile(r"--([a-z][a-z0-9-]*)")


def help_options(program):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    done = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=WAIT,
                          env=env)
    assert done.returncode == 0, (program, done.returncode, done.stderr)
    options = set(HELP_OPTION.findall(done.stdout))
    assert "help" in options, (program, "no option table in --help", done.stdout)
    return options


def plain_roff(line):
    """A roff line as it reads: \\- as -, font changes and quotes gone."""
    line = line.replace("\\-", "-")
    return re.sub(r"\\f[BIRP]|\\&|\"", "", line)


def man_entries(page):
    """The options named in the tags of the page's .TP entries."""
    lines = page.splitlines()
    tags = [lines[i + 1] for i, line in enumerate(lines[:-1]) if line.strip() == ".TP"]
    return {name for tag in tags for name in LONG_OPTION.findall(plain_roff(tag))}


def main(argv):
    mandir, rest = argv[0], argv[1:]
    programs, docs = {}, {}
    target = programs
    for arg in rest:
        if arg == "--doc":
            target = docs
            continue
        name, _, path = arg.partition("=")
        target[name] = path
    failures = []
    for name, path in programs.items():
        options = help_options(path)
        with open(os.path.join(mandir, f"{name}.1"), encoding="utf-8") as f:
            entries = man_entries(f.read())
        if missing := sorted(options - entries):
            failures.append(f"{name}.1 has no entry for " + ", ".join("--" + o for o in missing))
        if stale := sorted(entries - options):
            failures.append(f"{name}.1 has entries for options {name} does not have: " +
                            ", ".join("--" + o for o in stale))
        if name in docs:
            with open(docs[name], encoding="utf-8") as f:
                named = set(LONG_OPTION.findall(f.read()))
            if missing := sorted(options - named):
                failures.append(f"{os.path.basename(docs[name])} does not name " +
                                ", ".join("--" + o for o in missing))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
