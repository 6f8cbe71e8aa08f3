"""Runs the benchmarks of bench/run: each figure of the window against its reference, measured
in the same run, tool and reference interleaved (A B A B). Nothing here fails on a figure."""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

BIN = Path(sys.argv[1]).resolve()
TASKS = sys.argv[2:] or ["cpu", "latency", "paint", "interval", "trend"]
ROUNDS = 2
HARNESS = BIN / "rx-bench-window"
SIM = BIN / "rx4480k-sim"
LIBMODBUS = BIN / "rx-bench-libmodbus"
# 24 registers at 8N1: request and reply (8 + 53 bytes of 10 bits) and one inter-frame gap,
# 3.5 characters, but 1.75 ms above 19200 baud.
FLOORS = {9600: 67.2, 19200: 33.6, 38400: 17.6}
# What the breakdown of building the window shows: our own steps and the Qt work behind them.
BUILDING = (r"^(frmMain::frmMain|ui::setupUi|ui::\(anonymous namespace\)::build\w+|"
            r"ui::\(anonymous namespace\)::(?:placeLabel|wantedWidth)|QFontMetrics::boundingRect|"
            r"QFontDatabasePrivate::ensureFontDatabase|"
            r"QGroupBox::QGroupBox|QComboBox::setEditable|QLineEdit::QLineEdit|QLabel::QLabel|"
            r"QPushButton::QPushButton|QPlainTextEdit::QPlainTextEdit|QLabel::sizeHint|"
            r"serial::MSComm::MSComm|frmMain::Form_Load|appIcon|QWidget::setWindowIcon)\(")


class Simulator:
    """The module simulator on ports/com4 of a fresh folder, stopped by its PID."""

    def __init__(self, *options):
        self.dir = tempfile.mkdtemp(prefix="rx-bench-")
        Path(self.dir, "comm.set").write_bytes(b"4,19200\r\n")
        self.process = subprocess.Popen(
            [str(SIM), "--dir", self.dir, "--port", "4", *options],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.process.stdout.readline()
        if "listening" not in line:
            self.stop()
            raise RuntimeError("the simulator did not start: " + line)
        self.device = re.search(r"listening on (\S+)", line).group(1)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def figures(text):
    return {k: float(v) for k, v in re.findall(r"(\w+)=(-?[\d.]+|nan)", text)}


def run(command, timeout=600):
    done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    if done.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({done.returncode}): {done.stderr[-2000:]}")
    return done.stdout


def harness(window, sim, task, *options, prefix=()):
    return run([*prefix, str(HARNESS), "--window", window, "--dir", sim.dir, "--task", task,
                *options])


def ratio(a, b):
    return a / b if b else float("nan")


def cpu():
    for label, options in (("frozen readings", ["--frozen"]), ("changing readings", [])):
        runs = {"tool": [], "trend": [], "lean": []}
        for _ in range(ROUNDS):
            for window in runs:
                with Simulator(*options) as sim:
                    runs[window].append(figures(harness(window, sim, "cpu", "--interval", "50",
                                                        "--seconds", "10")))
        print(f"CPU polling at 50 ms for 10 s, {label}")
        for window, results in runs.items():
            line = "  ".join(f"{r['cpu_ms']:7.1f} ms" for r in results)
            replies = "/".join(f"{r['replies']:.0f}" for r in results)
            rss = max(r["maxrss_kb"] for r in results)
            print(f"  {window:5} {line}   replies {replies} of {results[0]['expected']:.0f}"
                  f"   peak RSS {rss / 1024:.1f} MiB")
        mean = {w: statistics.mean(r["cpu_ms"] for r in rs) for w, rs in runs.items()}
        rss = {w: max(r["maxrss_kb"] for r in rs) for w, rs in runs.items()}
        print(f"  CPU {ratio(mean['tool'], mean['lean']):.2f}x the lean window, "
              f"peak RSS {ratio(rss['tool'], rss['lean']):.2f}x; with the trend open "
              f"{ratio(mean['trend'], mean['tool']):.2f}x the tool's CPU without it\n")


def latency():
    runs = {"tool": [], "lean": [], "libmodbus": []}
    for _ in range(ROUNDS):
        for window in runs:
            with Simulator("--frozen") as sim:
                if window == "libmodbus":
                    if LIBMODBUS.exists():
                        runs[window].append(figures(run([str(LIBMODBUS), sim.device, "1000"])))
                else:
                    runs[window].append(figures(harness(window, sim, "latency", "--count",
                                                        "1000")))
    print("Latency over a pty, 1,000 requests of 24 registers (median / p99, microseconds)")
    for window, results in runs.items():
        if not results:
            print(f"  {window:9} skipped: no libmodbus (install libmodbus-dev)")
            continue
        for r in results:
            painted = (f"   painted {r['painted_median_us']:6.0f} / {r['painted_p99_us']:6.0f}"
                       if "painted_median_us" in r else "")
            print(f"  {window:9} decoded {r['decoded_median_us']:6.0f} / "
                  f"{r['decoded_p99_us']:6.0f}{painted}   lost {r['lost']:.0f}")
    median = {w: statistics.mean(r["decoded_median_us"] for r in rs)
              for w, rs in runs.items() if rs}
    painted = {w: statistics.mean(r["painted_median_us"] for r in rs)
               for w, rs in runs.items() if rs and w != "libmodbus"}
    print(f"  request to decoded: {ratio(median['tool'], median['lean']):.2f}x the lean window"
          + (f", {ratio(median['tool'], median['libmodbus']):.2f}x libmodbus"
             if "libmodbus" in median else ""))
    p99 = {w: statistics.median(r["decoded_p99_us"] for r in rs)
           for w, rs in runs.items() if rs and w != "libmodbus"}
    print(f"  request to decoded, p99: {p99['tool'] / 1000:.2f} ms (goal: at most 1 ms, "
          f"{'met' if p99['tool'] <= 1000 else 'missed'}), "
          f"{ratio(p99['tool'], p99['lean']):.2f}x the lean window")
    print(f"  request to painted: {ratio(painted['tool'], painted['lean']):.2f}x the lean "
          "window\n")


def callgrind_parts(directory, window):
    """Instruction counts of the dumps the harness asks for, by the name of each."""
    parts = {}
    for file in Path(directory).glob(window + ".*"):
        text = file.read_text(errors="replace")
        name = re.search(r"^desc: Trigger: Client Request: (\S+)", text, re.M)
        total = re.search(r"^totals: (\d+)", text, re.M)
        if name and total:
            parts[name.group(1)] = (int(total.group(1)), file)
    return parts


def paint():
    if not shutil.which("valgrind"):
        print("Instructions to first paint: skipped, no valgrind\n")
        return
    runs = {"tool": [], "lean": []}
    constructor = None
    for _ in range(ROUNDS):
        for window in runs:
            with Simulator("--frozen") as sim, tempfile.TemporaryDirectory() as out:
                harness(window, sim, "firstpaint", prefix=(
                    "valgrind", "--tool=callgrind", "-q",
                    f"--callgrind-out-file={out}/{window}.%p"))
                parts = callgrind_parts(out, window)
                first = sum(parts[p][0] for p in ("application", "window", "show-to-first-paint"))
                runs[window].append((first, first + parts["first-frame"][0],
                                     parts["window"][0]))
                if window == "tool":
                    constructor = run(["callgrind_annotate", "--inclusive=yes", "--threshold=100",
                                       str(parts["window"][1])])
    print("Instructions (callgrind Ir, millions): start to the first paint event / to the first "
          "frame flushed / building the window")
    for window, results in runs.items():
        line = "   ".join(f"{a / 1e6:6.1f} / {b / 1e6:6.1f} / {c / 1e6:5.1f}"
                          for a, b, c in results)
        print(f"  {window:5} {line}")
    mean = {w: [statistics.mean(r[i] for r in rs) for i in range(3)] for w, rs in runs.items()}
    print(f"  to first paint {ratio(mean['tool'][0], mean['lean'][0]):.2f}x the lean window, "
          f"to first frame {ratio(mean['tool'][1], mean['lean'][1]):.2f}x, "
          f"building {ratio(mean['tool'][2], mean['lean'][2]):.2f}x")
    print("  where building the tool's window goes (inclusive, millions):")
    for line in constructor.splitlines():
        m = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+\S*?:(.+?) \[", line)
        if m and re.search(BUILDING, m.group(2)) and int(m.group(1).replace(",", "")) >= 50000:
            print(f"    {int(m.group(1).replace(',', '')) / 1e6:6.1f}  {m.group(2)[:100]}")
    print()


def interval():
    print("Shortest polling interval without a lost reply, simulator with --line-time "
          "(40 polls a trial)")
    for baud, floor in FLOORS.items():
        shortest = {}
        for window in ("tool", "lean"):
            with Simulator("--frozen", "--line-time", "--baud", str(baud)) as sim:
                shortest[window] = figures(harness(window, sim, "interval", "--floor",
                                                   str(floor)))["shortest_ms"]
        print(f"  {baud:5} baud: floor {floor:4.1f} ms   tool {shortest['tool']:4.0f} ms "
              f"({ratio(shortest['tool'], floor):.2f}x the floor)   lean "
              f"{shortest['lean']:4.0f} ms ({ratio(shortest['lean'], floor):.2f}x)")
    print("  (the window itself refuses intervals below 50 ms; the bench ticks it directly)\n")


def trend():
    print("The trend holding a day of 1 s polling (86,400 replies), against one minute of it "
          "and against plain Qt Charts series holding the day")
    print("  " + run([str(BIN / "rx-bench-trend")]).strip().replace("\n", "\n  ") + "\n")


def main():
    runtime = tempfile.mkdtemp(prefix="rx-bench-xdg-")
    os.environ["XDG_RUNTIME_DIR"] = runtime
    print(f"platform: {'xcb on ' + os.environ['DISPLAY'] if os.environ.get('DISPLAY') else os.environ.get('QT_QPA_PLATFORM', '?')}, "
          f"{os.cpu_count()} CPUs, load {os.getloadavg()[0]:.1f}\n")
    for task in TASKS:
        {"cpu": cpu, "latency": latency, "paint": paint, "interval": interval,
         "trend": trend}[task]()
    shutil.rmtree(runtime, ignore_errors=True)


main()
