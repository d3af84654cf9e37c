"""inkprobe.exe under a Russian Wine (its system texts are translated) with
the stand-in Tablet PC service failing InkTablets::get_Count with
E_ACCESSDENIED: the run ends with the system's text for that code, past
ASCII. Redirected to a file it is UTF-8, as the rest of the output; on the
console (a pseudo-terminal) it shows the same text. A text taken in the
ANSI code page (1251 here) and written through the narrow stream is
neither.

    stand_in_system_text_test.py BUILD_DIR INKPROBE_EXE STAND_IN_DLL
"""
import os
import subprocess

import stand_in_e2e_test as stand_in
import wine_session

E_ACCESSDENIED = "80070005"
LOCALE = "ru_RU.UTF-8"


def russian(build_dir):
    """The environment of a Russian Wine. Wine takes both the language and
    the terminal's character set from the C library's locale, which is made
    once in the build folder from Debian's locale sources."""
    folder = os.path.join(build_dir, "locales")
    if not os.path.exists(os.path.join(folder, LOCALE, "LC_CTYPE")):
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["localedef", "-i", "ru_RU", "-c", "-f", "UTF-8", os.path.join(folder, LOCALE)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return {"LOCPATH": folder, "LANG": LOCALE, "LC_ALL": LOCALE}


def main(build_dir, exe, dll):
    build_dir = os.path.abspath(build_dir)
    description = os.path.join(build_dir, "stand-in-system-text.txt")
    with open(description, "w", encoding="utf-8") as f:
        f.write(stand_in.description_text(stroke=[]) + f"fail count {E_ACCESSDENIED}\n")
    env = dict(russian(build_dir), INKPROBE_STAND_IN=stand_in.windows_path(description))
    ink_tablets_only = stand_in.CLSIDS[:1]
    stand_in.register(build_dir, dll, True, ink_tablets_only)
    failures = []
    try:
        code, out, err = wine_session.run(build_dir, [exe], timeout=60, env=env)
        if code != 1:
            failures.append(f"file: exit code {code}, expected 1 (the failure road); stderr {err!r}")
        try:
            lines = out.decode("utf-8").split("\r\n")
        except UnicodeDecodeError as e:
            failures.append(f"file: not UTF-8 ({e}): {out!r}")
            lines = []
        if lines and (lines[0] != "CLSID_InkTablets:" or len(lines) != 3 or lines[2] != ""):
            failures.append(f"file: expected the first line and the failure line, got {lines!r}")
        text = lines[1] if len(lines) == 3 else ""
        # The translated text of the code: Cyrillic, not the code in hexadecimal.
        if lines and (not any("\u0400" <= c <= "\u04ff" for c in text) or E_ACCESSDENIED in text.lower()):
            failures.append(f"file: the failure line {text!r} is no Russian text")

        run = stand_in.terminal_run(build_dir, exe, env)
        run.read_until("CLSID_InkTablets:\n", 60)
        run.read_until("never", 3)
        code, shown = run.finish()
        if code != 1:
            failures.append(f"console: exit code {code}, expected 1 (the failure road)")
        if text and shown != ["CLSID_InkTablets:", text]:
            failures.append(f"console: {shown!r}, expected {['CLSID_InkTablets:', text]!r}")
    finally:
        stand_in.register(build_dir, dll, False, ink_tablets_only)
    return stand_in.verdict(failures)


if __name__ == "__main__":
    stand_in.run_script(main, __doc__)
