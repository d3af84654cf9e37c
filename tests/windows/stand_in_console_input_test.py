"""inkprobe.exe under Wine with the stand-in Tablet PC service, run by a
probe (console_input_probe.exe) in the same console: each way of ending the
session on time ends it as a quit key does ("closing...", the teardown,
the summary, exit code 0) and leaves no record in the console's input,
which the probe reads back once inkprobe has exited. Something left there
is read by whatever runs next in that console (a batch file's pause, cmd's
next command line).

    stand_in_console_input_test.py BUILD_DIR INKPROBE_EXE STAND_IN_DLL PROBE_EXE
"""
import os
import sys
import time

import stand_in_e2e_test as stand_in

# (what, arguments, Ctrl+C typed once the session waits, standard output
# into a file)
CASES = [
    ("--seconds", ["--summary", "--seconds", "1"], False, False),
    ("--seconds, output into a file", ["--summary", "--seconds", "1"], False, True),
    ("Ctrl+C", ["--summary"], True, False),
    ("Ctrl+C, output into a file", ["--summary"], True, True),
]


def shown(run, output, text, timeout):
    """Whether `text` has appeared on the console, or in the file `output`."""
    if output is None:
        return run.read_until(text, timeout)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        run.read_until("never", 0.2)
        if os.path.exists(output) and text in open(output, encoding="utf-8", errors="replace").read():
            return True
    return False


def run_case(build_dir, exe, probe, description, arguments, ctrl_c, into_file, failures):
    report = os.path.join(build_dir, "stand-in-console-input.txt")
    output = os.path.join(build_dir, "stand-in-console-input-output.txt") if into_file else None
    for path in (report, output):
        if path and os.path.exists(path):
            os.remove(path)
    command = [probe, stand_in.windows_path(report), stand_in.windows_path(output) if output else "-",
               stand_in.windows_path(exe)] + arguments
    # The stand-in takes a second to stop, as a real service may: what is
    # typed into the console meanwhile is left behind.
    run = stand_in.terminal_run(build_dir, command, {"INKPROBE_STAND_IN": stand_in.windows_path(description),
                                                     "INKPROBE_STAND_IN_DISABLE_MS": "1000"}, controlling=ctrl_c)
    # The trace is the console's alone: a file gets the banner, not the stroke.
    if not shown(run, output, "TO QUIT", 90) or (output is None and not run.read_until(stand_in.STROKE_END, 60)):
        failures.append("the session did not start")
    if ctrl_c:
        run.type(b"\x03")
    shown(run, output, "frames:", 30)
    code, lines = run.finish()
    if output is not None:
        lines = open(output, encoding="utf-8", errors="replace").read().replace("\r\n", "\n").split("\n")
    if code != 0 or not os.path.exists(report):
        failures.append(f"the probe: exit code {code}, report {os.path.exists(report)}")
        return
    said = open(report).read().split("\n")
    if said[0] != "exit 0":
        failures.append(f"inkprobe: {said[0]}, expected exit 0")
    if said[1] != "pending 0":
        failures.append("records left in the console input: " + ", ".join(line for line in said[1:] if line))
    # Wine's console may echo the Ctrl+C typed ("^C") on the line inkprobe's text begins.
    closing = "closing..." in lines or (ctrl_c and "^Cclosing..." in lines)
    if not closing or "WM_DESTROY" not in lines or not any(l.startswith("  frames: ") for l in lines):
        failures.append(f"no ending as after a quit key: {lines[-8:]!r}")


def main(build_dir, exe, dll, probe):
    build_dir = os.path.abspath(build_dir)
    description = os.path.join(build_dir, "stand-in-console-input-tablets.txt")
    with open(description, "w", encoding="utf-8") as f:
        f.write(stand_in.description_text())
    stand_in.register(build_dir, dll, True)
    failures = []
    try:
        for what, arguments, ctrl_c, into_file in CASES:
            found = []
            run_case(build_dir, exe, probe, description, arguments, ctrl_c, into_file, found)
            failures += [f"{what}: {f}" for f in found]
    finally:
        stand_in.register(build_dir, dll, False)
    return stand_in.verdict(failures)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
