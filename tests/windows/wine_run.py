"""Runs one Windows program in the test run's Wine session and passes its
output and exit code on.

    wine_run.py BUILD_DIR PROGRAM [ARGUMENTS...]
"""
import sys

import wine_session

if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    code, out, err = wine_session.run(sys.argv[1], sys.argv[2:], timeout=600)
    sys.stdout.buffer.write(out)
    sys.stderr.buffer.write(err)
    sys.exit(code)
