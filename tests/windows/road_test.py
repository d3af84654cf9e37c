"""inkprobe.exe on a system without the Tablet PC service (Wine has none):
for every command-line form of the index, the listing starts, the tablet
collection cannot be created, and the run says so and ends with exit code 0.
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


def main(build_dir, exe):
    failures = 0
    for arguments in ARGUMENT_FORMS:
        code, out, err = wine_session.run(build_dir, [exe] + arguments, timeout=60)
        # Standard output is in text mode: every line ends in CR LF.
        output = out.decode("utf-8", "replace")
        ok = code == 0 and output == EXPECTED.replace("\n", "\r\n")
        print(f"{'ok  ' if ok else 'FAIL'} {arguments!r}: exit {code}, output {output!r}")
        if not ok:
            failures += 1
            print("  stderr:", err.decode("utf-8", "replace"))
    print(f"{len(ARGUMENT_FORMS) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
