"""The Windows package's notices check (scripts/windows-notices check): it passes a folder whose
every library file is listed with a licence text for each part, and fails one with a DLL left
out, a part without its text, or a translation file left out.
    notices.py WINDOWS-NOTICES"""
import subprocess
import sys
import tempfile
from pathlib import Path

SECTION, RULE = "=" * 78, "-" * 78
LICENCE = "Permission is hereby granted, free of charge, to any person obtaining a copy."


def notices(holds, texts):
    lines = ["Third-party software in this program's folder", "", "What each library file holds:", ""]
    lines += [f"{name}: {'; '.join(parts)}" for name, parts in holds.items()]
    for title, text in texts.items():
        lines += ["", SECTION, title, "Licence: MIT", RULE, text]
    return "\ufeff" + "\r\n".join(lines) + "\r\n"


def check(tool, folder, text):
    path = Path(folder) / "NOTICES.txt"
    path.write_text(text, encoding="utf-8")
    done = subprocess.run([sys.executable, tool, "check", folder, str(path)],
                          capture_output=True, text=True)
    return done.returncode, done.stderr


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        for name in ("Qt6Core.dll", "platforms/qwindows.dll", "translations/qtbase_zh_CN.qm"):
            (Path(folder) / name).parent.mkdir(parents=True, exist_ok=True)
            (Path(folder) / name).write_bytes(b"MZ")
        (Path(folder) / "tool.exe").write_bytes(b"MZ")  # the tool's own licence is LICENSE.txt
        holds = {"Qt6Core.dll": ["Qt 6.4.2", "PCRE2 10.40"], "platforms/qwindows.dll": ["Qt 6.4.2"],
                 "translations/qtbase_zh_CN.qm": ["qt6-translations-l10n (from Debian)"]}
        texts = {"Qt 6.4.2": LICENCE, "PCRE2 10.40": LICENCE,
                 "qt6-translations-l10n (from Debian)": LICENCE}
        code, said = check(tool, folder, notices(holds, texts))
        assert code == 0, said
        for what, broken_holds, broken_texts, says in (
                ("a DLL left out", {k: v for k, v in holds.items() if k != "platforms/qwindows.dll"},
                 texts, "platforms/qwindows.dll: no notice"),
                ("a part without its text", holds, {k: v for k, v in texts.items() if k != "PCRE2 10.40"},
                 "no licence text for PCRE2 10.40"),
                ("an empty text", holds, {**texts, "PCRE2 10.40": ""}, "no licence text for PCRE2"),
                ("a translation left out", {k: v for k, v in holds.items() if not k.endswith(".qm")},
                 texts, "qtbase_zh_CN.qm: no notice")):
            code, said = check(tool, folder, notices(broken_holds, broken_texts))
            assert code == 1 and says in said, (what, code, said)
    print("notices: ok")


main()
