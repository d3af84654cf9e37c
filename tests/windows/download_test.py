"""The Windows download as scripts/package-windows.sh makes it from this
build: inkprobe-VERSION-windows-x86_64.zip holding, in a folder of its name,
a stripped inkprobe.exe, README.txt (the README's Windows part, CR LF) and
LICENSE. The exe carries the manifest (per-monitor DPI awareness, the
supported Windows versions) and a version resource whose FileVersion and
ProductVersion are what --version prints; the zip's own exe answers
--version and takes the road without a Tablet PC service under Wine.

    download_test.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import zipfile

import wine_session

PER_MONITOR_V2 = "PerMonitorV2"
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
NO_SERVICE = "CLSID_InkTablets:\r\nCoCreateInstance: 0x80040154\r\n"


def resources(exe):
    """The exe's resources as windres writes them in .rc form."""
    return subprocess.run(["x86_64-w64-mingw32-windres", "-i", exe, "-O", "rc"], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, errors="replace").stdout


def check(source_dir, build_dir, failures):
    made = subprocess.run(["bash", os.path.join(source_dir, "scripts", "package-windows.sh"), build_dir],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if made.returncode != 0:
        failures.append(f"package-windows.sh failed:\n{made.stdout}")
        return
    path = made.stdout.strip().split("\n")[-1]
    code, out, _ = wine_session.run(build_dir, [os.path.join(build_dir, "inkprobe.exe"), "--version"])
    version = out.decode().strip().split(" ")[-1]
    name = f"inkprobe-{version}-windows-x86_64"
    if os.path.basename(path) != name + ".zip" or not os.path.exists(path):
        failures.append(f"the last line {path!r} is not the path of {name}.zip")
        return
    with zipfile.ZipFile(path) as archive:
        members = sorted(archive.namelist())
        expected = sorted(f"{name}/{f}" for f in ("inkprobe.exe", "README.txt", "LICENSE"))
        if members != expected:
            failures.append(f"the zip holds {members}, expected {expected}")
            return
        unpacked = os.path.join(build_dir, "download-test")
        shutil.rmtree(unpacked, ignore_errors=True)
        archive.extractall(unpacked)
    folder = os.path.join(unpacked, name)
    exe = os.path.join(folder, "inkprobe.exe")

    readme = open(os.path.join(folder, "README.txt"), "rb").read()
    if re.search(rb"(?<!\r)\n", readme) or b"\r\n## Windows\r\n" not in readme or not readme.startswith(b"# inkprobe"):
        failures.append("README.txt is not the README's opening and Windows part with CR LF line ends")
    if open(os.path.join(folder, "LICENSE"), "rb").read() != open(os.path.join(source_dir, "LICENSE"), "rb").read():
        failures.append("LICENSE is not the project's")

    sections = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", exe], stdout=subprocess.PIPE, text=True).stdout
    if ".debug" in sections or os.path.getsize(exe) >= os.path.getsize(os.path.join(build_dir, "inkprobe.exe")):
        failures.append("inkprobe.exe is not stripped")
    text = resources(exe)
    for key in ("FileVersion", "ProductVersion"):
        if f'VALUE "{key}", "{version}"' not in text:
            failures.append(f"no {key} {version!r} in the version resource")
    manifest = "".join(re.findall(r'^\s*"(.*)"\s*$', text.split("RT_MANIFEST")[-1], re.M)).replace('""', '"')
    if PER_MONITOR_V2 not in manifest or WINDOWS_10 not in manifest:
        failures.append(f"the manifest lacks per-monitor-v2 DPI awareness or Windows 10: {manifest[:300]!r}")

    code, out, _ = wine_session.run(build_dir, [exe, "--version"])
    if code != 0 or out.decode() != f"inkprobe {version}\r\n":
        failures.append(f"the zip's exe --version: exit {code}, {out!r}")
    code, out, _ = wine_session.run(build_dir, [exe])
    if code != 0 or out.decode() != NO_SERVICE:
        failures.append(f"the zip's exe without a Tablet PC service: exit {code}, {out!r}")


def main(source_dir, build_dir):
    failures = []
    check(os.path.abspath(source_dir), os.path.abspath(build_dir), failures)
    for f in failures:
        print("FAIL:", f)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
