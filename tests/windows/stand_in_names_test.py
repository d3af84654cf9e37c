"""inkprobe.exe under Wine listing a tablet whose name is not ASCII, then a
second tablet: every line of both descriptions appears, and the name shows
as written, on a console (a pseudo-terminal) and in a file (UTF-8). Only
the stand-in InkTablets is registered, so the run ends after the listing,
where the real-time stylus cannot be created.

    stand_in_names_test.py BUILD_DIR INKPROBE_EXE STAND_IN_DLL
"""
import os

import stand_in_e2e_test as stand_in
import wine_session

# Past Latin-1 too: the C runtime's "C" locale converts nothing there.
TABLETS = [dict(stand_in.TABLETS[0], name="Tablette \u00e9 \u2713 (\u0424)"), stand_in.TABLETS[1]]


def expected_lines():
    lines = ["CLSID_InkTablets:", f"Count={len(TABLETS)}"]
    for i, t in enumerate(TABLETS):
        lines += [f"Item({i}):"] + stand_in.described(t)
    return lines + ["DefaultTablet:"] + stand_in.described(TABLETS[0]) + ["CLSID_RealTimeStylus:",
                                                                          "CoCreateInstance: 0x80040154"]


def compare(where, actual, failures):
    expected = expected_lines()
    if actual != expected:
        failures.append(f"{where}: output differs:\n" + stand_in.side_by_side(expected, actual, 60))


def on_console(build_dir, exe, env, failures):
    run = stand_in.terminal_run(build_dir, exe, env)
    run.read_until("CoCreateInstance: 0x80040154\n", 60)
    code, lines = run.finish()
    if code != 0:
        failures.append(f"console: exit code {code}, expected 0")
    compare("console", lines, failures)


def in_a_file(build_dir, exe, env, failures):
    code, out, err = wine_session.run(build_dir, [exe], timeout=60, env=env)
    if code != 0:
        failures.append(f"file: exit code {code}, expected 0; stderr {err!r}")
    # Standard output is in text mode: every line ends in CR LF.
    expected = "".join(line + "\r\n" for line in expected_lines()).encode("utf-8")
    if out != expected:
        failures.append(f"file: {out!r}\n   expected {expected!r}")


def main(build_dir, exe, dll):
    build_dir = os.path.abspath(build_dir)
    description = os.path.join(build_dir, "stand-in-names.txt")
    with open(description, "w", encoding="utf-8") as f:
        f.write(stand_in.description_text(TABLETS, 0, []))
    ink_tablets_only = stand_in.CLSIDS[:1]
    stand_in.register(build_dir, dll, True, ink_tablets_only)
    env = {"INKPROBE_STAND_IN": stand_in.windows_path(description)}
    failures = []
    try:
        on_console(build_dir, exe, env, failures)
        in_a_file(build_dir, exe, env, failures)
    finally:
        stand_in.register(build_dir, dll, False, ink_tablets_only)
    return stand_in.verdict(failures)


if __name__ == "__main__":
    stand_in.run_script(main, __doc__)
