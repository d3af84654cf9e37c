"""inkprobe.exe under Wine listing a tablet whose name is not ASCII, then a
second tablet: every line of both descriptions appears, and the name shows
as written, on a console (a pseudo-terminal) and in a file (UTF-8). Only
the stand-in InkTablets is registered, so the run ends after the listing,
where the real-time stylus cannot be created: the failure road, with the
sentence on standard error and exit status 1.

--device with a name past ASCII, given on the command line as UTF-16 (in
no code page Wine's ANSI one holds): "écran" chooses "Écran tactile" (case
folded past ASCII), and a name no tablet has lists the tablets on standard
error, their names as written, on the console and in a file.

    stand_in_names_test.py BUILD_DIR INKPROBE_EXE STAND_IN_DLL
"""
import os

import stand_in_e2e_test as stand_in
import wine_session

# Past Latin-1 too: the C runtime's "C" locale converts nothing there.
TABLETS = [dict(stand_in.TABLETS[0], name="Tablette \u00e9 \u2713 (\u0424)"), stand_in.TABLETS[1]]
# For --device: the touch screen named with a capital past ASCII.
DEVICE_TABLETS = [TABLETS[0], dict(stand_in.TABLETS[1], name="\u00c9cran tactile \u0416")]
NO_STYLUS = ("inkprobe: Windows' pen and touch components (the Tablet PC classes) are missing: add them as an "
             "optional feature of Windows (on Windows Server, \"Ink and Handwriting Services\"), restart, and run "
             "inkprobe again")


def expected_lines(tablets=TABLETS, chosen=None):
    lines = ["CLSID_InkTablets:", f"Count={len(tablets)}"]
    for i, t in enumerate(tablets):
        lines += [f"Item({i}):"] + stand_in.described(t)
        if i == chosen:
            lines.append("** command line index override - using this device **")
    return lines + ["DefaultTablet:"] + stand_in.described(tablets[0]) + ["CLSID_RealTimeStylus:",
                                                                          "CoCreateInstance: 0x80040154"]


def compare(where, actual, failures):
    expected = expected_lines()
    if actual != expected:
        failures.append(f"{where}: output differs:\n" + stand_in.side_by_side(expected, actual, 60))


def on_console(build_dir, exe, env, failures):
    run = stand_in.terminal_run(build_dir, exe, env)
    run.read_until("CoCreateInstance: 0x80040154\n", 60)
    code, lines = run.finish()
    if code != 1:
        failures.append(f"console: exit code {code}, expected 1")
    # Standard error shares the console: the sentence follows the line.
    compare("console", lines[:-1] if lines[-1:] == [NO_STYLUS] else lines + ["(no sentence)"], failures)


def in_a_file(build_dir, exe, env, failures):
    code, out, err = wine_session.run(build_dir, [exe], timeout=60, env=env)
    if code != 1 or err != (NO_STYLUS + "\r\n").encode("utf-8"):
        failures.append(f"file: exit code {code}, expected 1; stderr {err!r}")
    # Standard output is in text mode: every line ends in CR LF.
    expected = "".join(line + "\r\n" for line in expected_lines()).encode("utf-8")
    if out != expected:
        failures.append(f"file: {out!r}\n   expected {expected!r}")


# (what, --device's value, the index it chooses or None for none)
DEVICE_CASES = [
    ("a part of a name, its capital folded past ASCII", "\u00e9cran", 1),
    ("a name no tablet has", "\u0436\u0436", None),
]


def device_choice(build_dir, exe, description, failures):
    with open(description, "w", encoding="utf-8") as f:
        f.write(stand_in.description_text(DEVICE_TABLETS, 0, []))
    env = {"INKPROBE_STAND_IN": stand_in.windows_path(description)}
    for what, wanted, chosen in DEVICE_CASES:
        refused = [f"inkprobe: --device '{wanted}': no listed tablet has it in its name; the tablets are:"] + \
            [f"  {i}  -  {t['name']}" for i, t in enumerate(DEVICE_TABLETS)]
        run = stand_in.terminal_run(build_dir, [exe, "--device", wanted], env)
        run.read_until("CoCreateInstance: 0x80040154\n" if chosen is not None else DEVICE_TABLETS[-1]["name"], 60)
        code, lines = run.finish()
        expected = expected_lines(DEVICE_TABLETS, chosen) + [NO_STYLUS] if chosen is not None else refused
        if code != (1 if chosen is not None else 2) or lines != expected:
            failures.append(f"--device, {what}, console: exit code {code}\n" +
                            stand_in.side_by_side(expected, lines, 60))
        if chosen is None:
            code, out, err = wine_session.run(build_dir, [exe, "--device", wanted], timeout=60, env=env)
            said = "".join(line + "\r\n" for line in refused).encode("utf-8")
            if code != 2 or out != b"" or err != said:
                failures.append(f"--device, {what}, file: exit code {code}, {out!r}, stderr {err!r}\n"
                                f"   expected {said!r}")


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
        device_choice(build_dir, exe, os.path.join(build_dir, "stand-in-device-names.txt"), failures)
    finally:
        stand_in.register(build_dir, dll, False, ink_tablets_only)
    return stand_in.verdict(failures)


if __name__ == "__main__":
    stand_in.run_script(main, __doc__)
