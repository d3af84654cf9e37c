"""The Windows download as scripts/package-windows.sh makes it from this
build: inkprobe-VERSION-windows-x86_64.zip holding, in a folder of its name,
a stripped inkprobe.exe, json-lines.schema.json, README.txt (written for
Windows users) and LICENSE, both with CR LF, and SHA256SUMS beside the zip
that matches it. A second build of the same sources in a fresh folder makes
the same zip, byte for byte. The exe carries the manifest (per-monitor DPI
awareness, the supported Windows versions) and a version resource whose
FileVersion and ProductVersion are what --version prints; the zip's own
exe answers --version, its --help names the schema file the zip holds and
none of the Linux build's options, and it takes the road without a Tablet
PC service under Wine: the failure line, the sentence that says what is
missing, exit status 1.

    download_test.py SOURCE_DIR BUILD_DIR
"""
import hashlib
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
NO_SERVICE_SENTENCE = "inkprobe: Windows' pen and touch components (the Tablet PC classes) are missing"
FILES = ("inkprobe.exe", "json-lines.schema.json", "README.txt", "LICENSE")
# What only the Linux build has, which the Windows --help must not offer.
LINUX_ONLY = ("--record", "--picture", "--force", "/dev/input", "inkprobe-replay")


def with_crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def resources(exe):
    """The exe's resources as windres writes them in .rc form."""
    return subprocess.run(["x86_64-w64-mingw32-windres", "-i", exe, "-O", "rc"], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, errors="replace").stdout


def package(source_dir, build_dir, failures):
    """The zip's path, or None."""
    made = subprocess.run(["bash", os.path.join(source_dir, "scripts", "package-windows.sh"), build_dir],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if made.returncode != 0:
        failures.append(f"package-windows.sh failed:\n{made.stdout}")
        return None
    return made.stdout.strip().split("\n")[-1]


def check_reproduced(source_dir, build_dir, path, failures):
    """The same sources built again in a fresh folder (another path, no
    build state) give the same zip."""
    again = os.path.join(build_dir, "download-again")
    shutil.rmtree(again, ignore_errors=True)
    second = package(source_dir, again, failures)
    if second is None:
        return
    if open(second, "rb").read() != open(path, "rb").read():
        failures.append(f"a second build made another zip: {second} differs from {path}")
    shutil.rmtree(again, ignore_errors=True)


def check(source_dir, build_dir, failures):
    path = package(source_dir, build_dir, failures)
    if path is None:
        return
    code, out, _ = wine_session.run(build_dir, [os.path.join(build_dir, "inkprobe.exe"), "--version"])
    version = out.decode().strip().split(" ")[-1]
    name = f"inkprobe-{version}-windows-x86_64"
    if os.path.basename(path) != name + ".zip" or not os.path.exists(path):
        failures.append(f"the last line {path!r} is not the path of {name}.zip")
        return
    with zipfile.ZipFile(path) as archive:
        members = sorted(archive.namelist())
        expected = sorted(f"{name}/{f}" for f in FILES)
        if members != expected:
            failures.append(f"the zip holds {members}, expected {expected}")
            return
        unpacked = os.path.join(build_dir, "download-test")
        shutil.rmtree(unpacked, ignore_errors=True)
        archive.extractall(unpacked)
    folder = os.path.join(unpacked, name)
    exe = os.path.join(folder, "inkprobe.exe")

    sums = os.path.join(os.path.dirname(path), "SHA256SUMS")
    digest = hashlib.sha256(open(path, "rb").read()).hexdigest()
    if not os.path.exists(sums) or open(sums).read() != f"{digest}  {name}.zip\n":
        failures.append(f"SHA256SUMS beside the zip does not say {digest}  {name}.zip")
    for file, source in (("README.txt", "app/windows/README.txt"), ("LICENSE", "LICENSE")):
        data = open(os.path.join(folder, file), "rb").read()
        if re.search(rb"(?<!\r)\n", data) or data != with_crlf(open(os.path.join(source_dir, source), "rb").read()):
            failures.append(f"{file} is not {source} with CR LF line ends")
    schema = "report/json-lines.schema.json"
    if open(os.path.join(folder, FILES[1]), "rb").read() != open(os.path.join(source_dir, schema), "rb").read():
        failures.append(f"{FILES[1]} is not the project's {schema}")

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
    code, out, _ = wine_session.run(build_dir, [exe, "--help"])
    help_text = out.decode("utf-8", "replace")
    offered = [word for word in LINUX_ONLY if word in help_text]
    if code != 0 or f"JSON Schema: {FILES[1]}," not in help_text or offered:
        failures.append(f"the zip's exe --help: exit {code}, Linux's {offered}, schema named as: "
                        f"{[line for line in help_text.splitlines() if 'Schema' in line]!r}")
    code, out, err = wine_session.run(build_dir, [exe])
    if code != 1 or out.decode() != NO_SERVICE or NO_SERVICE_SENTENCE not in err.decode("utf-8", "replace"):
        failures.append(f"the zip's exe without a Tablet PC service: exit {code}, {out!r}, stderr {err!r}")
    check_reproduced(source_dir, build_dir, path, failures)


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
