"""inkprobe.exe --summary under Wine with the stand-in Tablet PC service:
Ctrl+C in its console, once the stroke is traced, ends the run as a quit
key does: "closing...", the teardown lines, the summary, exit code 0.
Windows turns Ctrl+C into a control event before it reaches the console
input; the terminal here is the run's controlling terminal, so the key
reaches Wine as the interrupt it turns into that event.

    stand_in_ctrl_c_test.py BUILD_DIR INKPROBE_EXE STAND_IN_DLL
"""
import os

import stand_in_e2e_test as stand_in


def main(build_dir, exe, dll):
    build_dir = os.path.abspath(build_dir)
    description = os.path.join(build_dir, "stand-in-ctrl-c.txt")
    with open(description, "w", encoding="utf-8") as f:
        f.write(stand_in.description_text())
    go = os.path.join(build_dir, "stand-in-ctrl-c-go")
    if os.path.exists(go):
        os.remove(go)
    stand_in.register(build_dir, dll, True)
    failures = []
    try:
        run = stand_in.terminal_run(build_dir, [exe, "--summary"], {
            "INKPROBE_STAND_IN": stand_in.windows_path(description), "INKPROBE_STAND_IN_GO": stand_in.windows_path(go)},
            controlling=True)
        if run.read_until("TO QUIT\n\n", 90):
            open(go, "w").close()
        if not run.read_until(stand_in.STROKE_END, 60):
            failures.append("the stroke did not reach its end")
        run.type(b"\x03")
        run.read_until("frames:", 30)
        code, lines = run.finish()
        if code != 0:
            failures.append(f"exit code {code}, expected 0")
        expected = stand_in.as_shown(stand_in.expected_output())
        if lines[:len(expected)] != expected:
            failures.append("output differs:\n" + stand_in.side_by_side(expected, lines[:len(expected)], 90))
        summary = lines[len(expected):]
        if "Summary of tablet 0: " + stand_in.TABLETS[0]["name"] not in summary or \
                not any(line.startswith("  frames: ") for line in summary):
            failures.append(f"no summary after the teardown: {summary!r}")
    finally:
        stand_in.register(build_dir, dll, False)
    return stand_in.verdict(failures)


if __name__ == "__main__":
    stand_in.run_script(main, __doc__)
