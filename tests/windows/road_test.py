"""inkprobe.exe on a system without the Tablet PC service (Wine has none):
for every command-line form of the index, the listing starts, the tablet
collection cannot be created, and the run says so, adds on standard error
what is missing and what to install, and ends with exit status 1 (the
failure road; standard input is no console here, so nothing waits for a
key).
The options that answer alone answer as on Linux.
Wine has no text for REGDB_E_CLASSNOTREG, so the code shows in hexadecimal.

    road_test.py BUILD_DIR INKPROBE_EXE
"""
import sys

import wine_session

# The forms of the strtol table in tests/unit/command_line_test.cpp.
ARGUMENT_FORMS = [
    [], ["2"], ["1", "2"], ["0x1A"], ["0X2"], ["010"], ["02"], [" \t7"], ["3abc"], ["1x"], ["abc"], [""], ["-"],
    ["+"], ["-1"], ["-5"], ["2147483647"], ["2147483648"], ["99999999999999999999999"], ["-2147483649"],
    ["-99999999999999999999999"], ["0x"],
]

EXPECTED = "CLSID_InkTablets:\nCoCreateInstance: 0x80040154\n"
SENTENCE = ("inkprobe: Windows' pen and touch components (the Tablet PC classes) are missing: add them as an "
            "optional feature of Windows (on Windows Server, \"Ink and Handwriting Services\"), restart, and run "
            "inkprobe again\r\n")

# Options answer alone, as on Linux: (arguments, exit code, start of
# standard output, start of standard error). Windows cannot record or draw
# pictures.
OPTION_FORMS = [
    (["--version"], 0, "inkprobe ", ""),
    (["--help", "2"], 0, "usage: inkprobe [OPTIONS] [INDEX]", ""),
    (["--bogus"], 2, "", "inkprobe: unknown option '--bogus'"),
    (["--seconds", "abc"], 2, "", "inkprobe: bad value 'abc' for --seconds"),
    (["--record", "session.evemu"], 2, "", "inkprobe: --record: this build cannot record tablet input"),
    (["--picture", "session.png"], 2, "", "inkprobe: --picture: this build cannot draw pictures"),
]


def main(build_dir, exe):
    failures = 0
    for arguments in ARGUMENT_FORMS:
        code, out, err = wine_session.run(build_dir, [exe] + arguments, timeout=60)
        # Standard output is in text mode: every line ends in CR LF.
        output = out.decode("utf-8", "replace")
        ok = code == 1 and output == EXPECTED.replace("\n", "\r\n") and err.decode("utf-8", "replace") == SENTENCE
        print(f"{'ok  ' if ok else 'FAIL'} {arguments!r}: exit {code}, output {output!r}")
        if not ok:
            failures += 1
            print("  stderr:", err.decode("utf-8", "replace"))
    for arguments, exit_code, stdout_start, stderr_start in OPTION_FORMS:
        code, out, err = wine_session.run(build_dir, [exe] + arguments, timeout=60)
        output, errors = out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
        ok = code == exit_code and output.startswith(stdout_start) and stderr_start in errors
        ok = ok and (stdout_start or not output)
        print(f"{'ok  ' if ok else 'FAIL'} {arguments!r}: exit {code}, output {output[:60]!r}, stderr {errors[:120]!r}")
        if not ok:
            failures += 1
    total = len(ARGUMENT_FORMS) + len(OPTION_FORMS)
    print(f"{total - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
