"""inkprobe.exe under Wine, with the stand-in Tablet PC service, in a console
(a pseudo-terminal) but with standard input that is no console: a file, the
null device (Unix's and, through cmd, NUL) and an empty pipe. The wait for a
quit key ends as at the end of input: the whole inventory and session
lines, "closing...", the teardown lines, exit code 0. A wait that never
ends fails by the run's timeout.

    stand_in_redirected_input_test.py BUILD_DIR INKPROBE_EXE STAND_IN_DLL
"""
import os
import tempfile

import stand_in_e2e_test as stand_in

TIMEOUT = 60  # a run takes a few seconds


def file_with_text():
    f = tempfile.TemporaryFile()
    f.write(b"text, not keys\r\n")
    f.seek(0)
    return f


def empty_pipe():
    read_end, write_end = os.pipe()
    os.close(write_end)
    return os.fdopen(read_end, "rb")


# (what, command line around inkprobe.exe, opens standard input)
CASES = [
    ("a file", lambda exe: exe, file_with_text),
    ("/dev/null", lambda exe: exe, lambda: open(os.devnull, "rb")),
    ("NUL", lambda exe: ["cmd", "/c", stand_in.windows_path(exe) + " < NUL"], lambda: open(os.devnull, "rb")),
    ("an empty pipe", lambda exe: exe, empty_pipe),
]


def main(build_dir, exe, dll):
    build_dir = os.path.abspath(build_dir)
    description = os.path.join(build_dir, "stand-in-redirected.txt")
    with open(description, "w", encoding="utf-8") as f:
        f.write(stand_in.description_text(stroke=[]))
    env = {"INKPROBE_STAND_IN": stand_in.windows_path(description)}
    expected = stand_in.as_shown(stand_in.expected_output(stroke=[]))
    stand_in.register(build_dir, dll, True)
    failures = []
    try:
        for what, command, opened in CASES:
            with opened() as stdin:
                run = stand_in.terminal_run(build_dir, command(exe), env, stdin)
            ended = run.read_until("WM_DESTROY\n", TIMEOUT)
            code, lines = run.finish()
            if not ended:
                failures.append(f"{what}: still waiting after {TIMEOUT} s")
                break
            if code != 0:
                failures.append(f"{what}: exit code {code}, expected 0")
            if lines != expected:
                failures.append(f"{what}: output differs:\n" + stand_in.side_by_side(expected, lines, 70))
    finally:
        stand_in.register(build_dir, dll, False)
    return stand_in.verdict(failures)


if __name__ == "__main__":
    stand_in.run_script(main, __doc__)
