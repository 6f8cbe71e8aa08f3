"""The window's English translation is complete and current.

Runs lupdate over the window's sources into a copy of the committed .ts: the copy must come
out unchanged (no text added, none dropped), and every message must be translated.

Usage: translations.py CMAKE GENERATE_SCRIPT PROJECT_CMAKE LUPDATE TS_FILE LUPDATE_OPTION...
(GENERATE_SCRIPT: Qt's GenerateLUpdateProject.cmake, which turns the PROJECT_CMAKE that CMake
writes into lupdate's project file.)
"""

import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HAN = re.compile(r"[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]")


def main(cmake, generate, project_cmake, lupdate, ts, *options):
    with tempfile.TemporaryDirectory() as tmp:
        project = f"{tmp}/project.json"
        done = subprocess.run([cmake, f"-DIN_FILE={project_cmake}", f"-DOUT_FILE={project}",
                               "-P", generate], capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, done
        copy = f"{tmp}/current.ts"
        shutil.copyfile(ts, copy)
        done = subprocess.run([lupdate, "-project", project, "-ts", copy, *options, "-silent"],
                              capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done
        with open(ts, "rb") as a, open(copy, "rb") as b:
            assert a.read() == b.read(), (
                f"{ts} is not current: run `cmake --build <dir> --target update_translations`"
                " and translate what it adds")

    root = ET.parse(ts).getroot()
    assert (root.get("sourcelanguage"), root.get("language")) == ("zh_CN", "en"), root.attrib
    messages = root.findall("./context/message")
    assert messages, "no message"
    for message in messages:
        source = message.findtext("source")
        translation = message.find("translation")
        assert translation is not None and translation.get("type") is None, source
        text = translation.text or ""
        assert text.strip() and not HAN.search(text), (source, text)
        # Placeholders carried over: "%1" in the source is "%1" in the English.
        assert sorted(re.findall(r"%\d", source)) == sorted(re.findall(r"%\d", text)), source
    print(f"{len(messages)} messages translated, the .ts current")


if __name__ == "__main__":
    main(*sys.argv[1:])
