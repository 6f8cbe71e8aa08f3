"""What installs: exactly the programs, their manual pages, the desktop files, the service and
its logrotate file, nothing else; the package as Debian's checkers see it.

  installed.py tree CMAKE BUILD_DIR PROGRAM...    cmake --install into a scratch prefix
  installed.py deb CPACK BUILD_DIR VERSION ARCH PROGRAM...   cpack -G DEB, then the .deb's
      contents, its architecture, programs of that architecture, stripped, lintian (no error or
      warning), desktop-file-validate, appstreamcli validate, the changelog
      through dpkg-parsechangelog and the logrotate file through logrotate --debug
"""

import gzip
import os
import shutil
import subprocess
import sys
import tempfile

# logrotate lives in sbin, which a plain user's PATH lacks.
os.environ["PATH"] += os.pathsep + "/usr/sbin" + os.pathsep + "/sbin"

WAIT = 300.0
APP_ID = "io.github.rx4480k.tool"


LOGROTATE = "etc/logrotate.d/rx4480k-log"


def expected(programs, etc):
    """Paths below the prefix; etc is where the prefix's /etc files go."""
    files = {f"bin/{p}" for p in programs} | {f"share/man/man1/{p}.1.gz" for p in programs}
    files |= {
        f"share/applications/{APP_ID}.desktop",
        f"share/metainfo/{APP_ID}.metainfo.xml",
        "share/icons/hicolor/scalable/apps/rx4480k-tool.svg",
        "share/doc/rx4480k-tool/copyright",
        "share/doc/rx4480k-tool/README.md",
        "share/doc/rx4480k-tool/docs/window.md",
        "share/doc/rx4480k-tool/docs/ports.md",
        "share/doc/rx4480k-tool/docs/logger.md",
        "share/doc/rx4480k-tool/docs/simulator.md",
        "share/doc/rx4480k-tool/changelog.gz",
        "share/doc/rx4480k-tool/examples/hall.conf",
        "share/doc/rx4480k-tool/examples/plant.conf",
        "share/rx4480k-tool/prometheus/rx4480k.rules.yml",
        "lib/systemd/system/rx4480k-log@.service",
        etc + LOGROTATE,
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
        compare(found, expected(programs, ""))
        for p in programs:
            assert os.access(os.path.join(prefix, "bin", p), os.X_OK), p
        check_manual_pages(prefix, programs)


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], check=True, capture_output=True,
                          text=True, timeout=WAIT).stdout.strip()


def deb(cpack, build, version, arch, programs):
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
                assert path.startswith("./usr/") or path == "./" + LOGROTATE, line
                files.add(path[len("./usr/"):] if path.startswith("./usr/") else "/" + path[2:])
        compare(files, expected(programs, "/"))
        check_programs(package, arch, programs)

        assert field(package, "Package") == "rx4480k-tool"
        assert field(package, "Version") == version
        assert field(package, "Architecture") == arch
        depends = {d.split()[0] for d in field(package, "Depends").replace("|", ",").split(",")}
        for needed in ("fonts-wqy-microhei", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                       "libqt6serialport6", "libqt6charts6", "libmosquitto1", "libmicrohttpd12", "libc6",
                       "libstdc++6"):
            assert needed in depends, (needed, depends)
        # The logger's page draws its charts with Debian's Chart.js, and shows readings without.
        assert "libjs-chart.js" in field(package, "Recommends"), field(package, "Recommends")
        assert not any("asan" in d or "ubsan" in d for d in depends), depends
        assert field(package, "Homepage").startswith("https://"), "a home page"
        check_with_debian_tools(package, version)


# What file(1) says of a stripped program of each architecture the package is built for.
MACHINES = {"amd64": "x86-64", "arm64": "ARM aarch64", "armhf": "ARM, EABI5"}


def check_programs(package, arch, programs):
    """Each program is an ELF of the package's architecture, stripped by that toolchain's strip
    (a foreign one refuses the file, and the build fails)."""
    with tempfile.TemporaryDirectory() as root:
        subprocess.run(["dpkg-deb", "-x", package, root], check=True, timeout=WAIT)
        for p in programs:
            said = subprocess.run(["file", "-b", os.path.join(root, "usr/bin", p)], check=True,
                                  capture_output=True, text=True, timeout=WAIT).stdout
            assert said.startswith("ELF ") and MACHINES[arch] in said, (p, arch, said)
            assert ", stripped" in said, (p, said)


def run_checker(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, timeout=WAIT, **kwargs)
    assert done.returncode == 0, (command, done.stdout, done.stderr)
    return done


def check_with_debian_tools(package, version):
    """What Debian's own tools say of the package, its desktop files and its extra files."""
    for tool in ("lintian", "desktop-file-validate", "appstreamcli", "dpkg-parsechangelog",
                 "logrotate"):
        assert shutil.which(tool), f"{tool} is not installed (scripts/deps --package installs it)"
    with tempfile.TemporaryDirectory() as root:
        subprocess.run(["dpkg-deb", "-R", package, root], check=True, timeout=WAIT)
        with open(os.path.join(root, "DEBIAN", "conffiles"), encoding="utf-8") as f:
            assert f.read().split() == ["/" + LOGROTATE], "the logrotate file is a conffile"
        run_checker(["desktop-file-validate",
                     os.path.join(root, f"usr/share/applications/{APP_ID}.desktop")])
        metainfo = os.path.join(root, f"usr/share/metainfo/{APP_ID}.metainfo.xml")
        run_checker(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
        with open(metainfo, encoding="utf-8") as f:
            text = f.read()
        for part in ('<url type="homepage">', "<screenshot ", "<developer_name>",
                     "<binary>rx4480k-log</binary>"):
            assert part in text, part

        changelog = os.path.join(root, "changelog")
        with gzip.open(os.path.join(root, "usr/share/doc/rx4480k-tool/changelog.gz")) as f, \
                open(changelog, "wb") as out:
            out.write(f.read())
        done = run_checker(["dpkg-parsechangelog", "-l", changelog, "-S", "Version"])
        assert done.stdout.strip() == version, done.stdout

        # logrotate reads the file as installed; --debug changes nothing.
        state = os.path.join(root, "logrotate.state")
        done = run_checker(["logrotate", "--debug", "--state", state,
                            os.path.join(root, LOGROTATE)])
        assert "error" not in done.stderr.lower(), done.stderr
        with open(os.path.join(root, LOGROTATE), encoding="utf-8") as f:
            rotate = f.read()
        assert "postrotate" in rotate and "--signal=HUP" in rotate, rotate

    # Every error and warning lintian knows of; informational tags are left to the reader.
    done = subprocess.run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0",
                           package], capture_output=True, text=True, timeout=WAIT)
    assert done.returncode == 0, done.stdout + done.stderr
    tags = [l for l in done.stdout.splitlines() if l[:2] in ("E:", "W:")]
    assert not tags, "\n".join(tags)


def main():
    mode, tool, build = sys.argv[1:4]
    if mode == "tree":
        tree(tool, build, sys.argv[4:])
    else:
        deb(tool, build, sys.argv[4], sys.argv[5], sys.argv[6:])
    print("ok")


if __name__ == "__main__":
    main()
