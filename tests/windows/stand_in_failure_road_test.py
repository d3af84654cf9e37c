"""inkprobe.exe under Wine on the failure road, with the stand-in's
InkTablets listing no tablet, so that DefaultTablet fails with
TPC_E_NO_DEFAULT_TABLET (Wine has no text for it, so the code shows): the
failure line as it was, then on standard error the sentence that says what
to do, and exit status 1, in a file and on a console.

The console run is alone in its console (Wine starts a program from a
terminal as Explorer does on Windows), so inkprobe asks for a key before
that console closes, and still waits two seconds later; Enter ends it. Run
by another program of the same console (the probe, as from cmd), it asks
nothing and exits at once.

    stand_in_failure_road_test.py BUILD_DIR INKPROBE_EXE STAND_IN_DLL PROBE_EXE
"""
import os
import sys
import time

import stand_in_e2e_test as stand_in
import wine_session

LINES = ["CLSID_InkTablets:", "Count=0", "DefaultTablet:", "0x80040212"]
SENTENCE = ("inkprobe: Windows knows no tablet: is the pen or touch screen connected, and its driver installed "
            "(Device Manager, \"Human Interface Devices\")?")


def in_a_file(build_dir, exe, env, failures):
    code, out, err = wine_session.run(build_dir, [exe], timeout=60, env=env)
    expected = "".join(line + "\r\n" for line in LINES).encode()
    if code != 1 or out != expected or err != (SENTENCE + "\r\n").encode():
        failures.append(f"file: exit code {code}, {out!r}, stderr {err!r}; expected 1, {expected!r}")


def alone_in_its_console(build_dir, exe, env, failures):
    run = stand_in.terminal_run(build_dir, exe, env)
    if not run.read_until(stand_in.LONE_CONSOLE_PROMPT, 60):
        failures.append("alone in its console: no question before it closes")
    time.sleep(2)
    if run.process.poll() is not None:
        failures.append(f"alone in its console: ended without a key (exit code {run.process.poll()})")
    code, lines = run.finish()
    if not run.prompted or code != 1 or lines != LINES + [SENTENCE]:
        failures.append(f"alone in its console: exit code {code}, {lines!r}")


def with_another_program(build_dir, exe, probe, env, failures):
    report = os.path.join(build_dir, "stand-in-failure-road.txt")
    if os.path.exists(report):
        os.remove(report)
    run = stand_in.terminal_run(build_dir, [probe, stand_in.windows_path(report), "-", stand_in.windows_path(exe)],
                                env)
    code, lines = run.finish()
    said = open(report).read().split("\n") if os.path.exists(report) else []
    if run.prompted or said[:1] != ["exit 1"] or lines != LINES + [SENTENCE]:
        failures.append(f"with another program in the console: asked {run.prompted}, {said[:1]}, {lines!r}")


def main(build_dir, exe, dll, probe):
    build_dir = os.path.abspath(build_dir)
    description = os.path.join(build_dir, "stand-in-no-tablet.txt")
    with open(description, "w", encoding="utf-8") as f:
        f.write(stand_in.description_text([], -1, []))
    env = {"INKPROBE_STAND_IN": stand_in.windows_path(description)}
    ink_tablets_only = stand_in.CLSIDS[:1]
    stand_in.register(build_dir, dll, True, ink_tablets_only)
    failures = []
    try:
        in_a_file(build_dir, exe, env, failures)
        alone_in_its_console(build_dir, exe, env, failures)
        with_another_program(build_dir, exe, probe, env, failures)
    finally:
        stand_in.register(build_dir, dll, False, ink_tablets_only)
    return stand_in.verdict(failures)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
