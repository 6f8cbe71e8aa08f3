"""What installs: exactly the programs, their manual pages and the desktop files, nothing else.

  installed.py tree CMAKE BUILD_DIR PROGRAM...    cmake --install into a scratch prefix
  installed.py deb CPACK BUILD_DIR VERSION PROGRAM...   cpack -G DEB, then the .deb's contents
"""

import gzip
import os
import shutil
import subprocess
import sys
import tempfile

WAIT = 300.0
APP_ID = "io.github.rx4480k.tool"


def expected(programs):
    files = {f"bin/{p}" for p in programs} | {f"share/man/man1/{p}.1.gz" for p in programs}
    files |= {
        f"share/applications/{APP_ID}.desktop",
        f"share/metainfo/{APP_ID}.metainfo.xml",
        "share/icons/hicolor/scalable/apps/rx4480k-tool.svg",
        "share/doc/rx4480k-tool/copyright",
        "share/doc/rx4480k-tool/README.md",
        "share/doc/rx4480k-tool/changelog.gz",
    }
    files |= {f"share/icons/hicolor/{n}x{n}/apps/rx4480k-tool.png" for n in (32, 48, 128, 256)}
    return files


def compare(found, wanted):
    missing, extra = sorted(wanted - found), sorted(found - wanted)
    assert not missing and not extra, f"missing: {missing}\nnot expected: {extra}"


def check_manual_pages(prefix, programs):
    groff = shutil.which("groff")
    for p in programs:
        with gzip.open(os.path.join(prefix, f"share/man/man1/{p}.1.gz"), "rb") as f:
            page = f.read()
        assert page.startswith(b".TH " + p.upper().encode()), p
        assert b"@PROJECT_VERSION@" not in page, p
        if groff:
            done = subprocess.run([groff, "-man", "-ww", "-z", "-Tutf8", "-k"], input=page,
                                  capture_output=True, timeout=WAIT)
            assert done.returncode == 0 and not done.stderr, (p, done.stderr)


def tree(cmake, build, programs):
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL, timeout=WAIT)
        found = set()
        for root, _, names in os.walk(prefix):
            found |= {os.path.relpath(os.path.join(root, n), prefix) for n in names}
        compare(found, expected(programs))
        for p in programs:
            assert os.access(os.path.join(prefix, "bin", p), os.X_OK), p
        check_manual_pages(prefix, programs)


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], check=True, capture_output=True,
                          text=True, timeout=WAIT).stdout.strip()


def deb(cpack, build, version, programs):
    arch = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                          text=True).stdout.strip()
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([cpack, "-G", "DEB", "-B", out, "--config",
                        os.path.join(build, "CPackConfig.cmake")],
                       check=True, stdout=subprocess.DEVNULL, timeout=WAIT)
        name = f"rx4480k-tool_{version}_{arch}.deb"
        package = os.path.join(out, name)
        assert os.path.isfile(package), (name, os.listdir(out))

        listing = subprocess.run(["dpkg-deb", "-c", package], check=True, capture_output=True,
                                 text=True, timeout=WAIT).stdout.splitlines()
        files = set()
        for line in listing:
            mode, path = line.split()[0], line.split()[5]
            if not mode.startswith("d"):
                assert path.startswith("./usr/"), line
                files.add(path[len("./usr/"):])
        compare(files, expected(programs))

        assert field(package, "Package") == "rx4480k-tool"
        assert field(package, "Version") == version
        assert field(package, "Architecture") == arch
        depends = {d.split()[0] for d in field(package, "Depends").replace("|", ",").split(",")}
        for needed in ("fonts-wqy-microhei", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                       "libqt6serialport6", "libc6", "libstdc++6"):
            assert needed in depends, (needed, depends)
        assert not any("asan" in d or "ubsan" in d for d in depends), depends


def main():
    mode, tool, build = sys.argv[1:4]
    if mode == "tree":
        tree(tool, build, sys.argv[4:])
    else:
        deb(tool, build, sys.argv[4], sys.argv[5:])
    print("ok")


if __name__ == "__main__":
    main()
