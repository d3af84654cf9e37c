"""inkprobe.exe end to end under Wine, with the Tablet PC service stood in
for: the test's own in-process COM server, registered in the prefix for
InkTablets and RealTimeStylus, serves the tablets described here and plays
a recorded stroke. inkprobe runs in a pseudo-terminal; the inventory, the
session lines, every notification and packet line, the circles on the
Xvfb screen (colour, centre and size), the quit key and the teardown are
checked: at 96 and 144 dpi, and with the stand-in registered as
Apartment-threaded, its objects made in another apartment.

Wine's console, as measured with Wine 8.0: text is wrapped in
cursor-hiding escape sequences (stripped here); input reaches the program
a line at a time, and ESC followed by Enter arrives as Alt+Enter, so the
run is ended with Delete (ESC [3~) and Enter.

    stand_in_e2e_test.py BUILD_DIR INKPROBE_EXE STAND_IN_DLL
"""
import ctypes
import ctypes.util
import fcntl
import os
import re
import select
import struct
import subprocess
import sys
import termios
import time

import wine_session

CLSIDS = ["{6E4FCB12-510A-4D40-9304-1DA10AE9147C}", "{E26B366D-F998-43CE-836F-CB6D904432B0}"]

# (catalogue label, GUID, minimum, maximum, units, resolution, packet name or None)
X = ("STR_GUID_X", "{598A6A8F-52C0-4BA0-93AF-AF357411A561}", 0, 44704, 2, 2000, "X")
Y = ("STR_GUID_Y", "{B53F9F75-04E0-4498-A7EE-C30DBB5A9011}", 0, 27940, 2, 2000, "Y")
PRESSURE = ("STR_GUID_NORMALPRESSURE", "{7307502D-F9F4-4E18-B3F2-2CE1B1A3610C}", 0, 2047, 0, 0, "NORMAL_PRESSURE")
X_TILT = ("STR_GUID_XTILTORIENTATION", "{A8D07B3A-8BF0-40B0-95A9-B80A6BB787BF}", -64, 63, 3, 1, "X_TILT_ORIENTATION")
Y_TILT = ("STR_GUID_YTILTORIENTATION", "{0E932389-1D77-43AF-AC00-5B950D6D4B2D}", -64, 63, 3, 1, "Y_TILT_ORIENTATION")
TOUCH_X = ("STR_GUID_X", "{598A6A8F-52C0-4BA0-93AF-AF357411A561}", 0, 4095, 2, 14, "X")
TOUCH_Y = ("STR_GUID_Y", "{B53F9F75-04E0-4498-A7EE-C30DBB5A9011}", 0, 4095, 2, 20, "Y")
UNIT_NAMES = ["Default", "Inches", "Centimeters", "Degrees", "Radians", "Seconds", "Pounds", "Grams"]

TABLETS = [
    {"name": "Stand-in Pen Tablet", "pnp": "HID\\VID_056A&PID_0027", "capabilities": 4 | 8,
     "capability_text": " HardProximity CursorsHavePhysicalIds", "rectangle": (0, 0, 22352, 13970), "kind": 1,
     "kind_text": "Pen", "multitouch": 0, "cursors": 1, "properties": [X, Y, PRESSURE, X_TILT, Y_TILT]},
    {"name": "Stand-in Touch Screen", "pnp": "HID\\VID_0EEF&PID_7200", "capabilities": 1 | 2,
     "capability_text": " Integrated CursorMustTouch", "rectangle": (0, 0, 29250, 20475), "kind": 2,
     "kind_text": "Touch", "multitouch": 1, "cursors": 10, "properties": [TOUCH_X, TOUCH_Y]},
]
DEFAULT = 0
CHOSEN = 0  # the last pen
LAYOUT = [X, Y, PRESSURE, X_TILT, Y_TILT]  # the desired properties the pen has, in the desired order
DESIRED_INDEX = {"X": 0, "Y": 1, "NORMAL_PRESSURE": 6, "X_TILT_ORIENTATION": 9, "Y_TILT_ORIENTATION": 10}

# The stroke, in ink units (0.01 mm) and device values.
STROKE = [
    ("inrange", []),
    ("inair", [[5000, 5000, 0, 10, -10], [5500, 5000, 0, 10, -10]]),
    ("down", [[6000, 5000, 300, 10, -10]]),
    ("packets", [[6000, 5000, 300, 10, -10], [6500, 5200, 1023, 12, -8], [7000, 5400, 2047, 14, -6]]),
    ("buttondown", []),
    ("buttonup", []),
    ("up", [[7000, 5400, 0, 14, -6]]),
    ("outofrange", []),
    # What the plugin asks for besides the stroke (a tap, tablet 1 coming
    # and going, E_FAIL from a plugin), which the trace names.
    ("systemevent", [[16]]),
    ("tabletadded", [[1]]),
    ("tabletremoved", [[1]]),
    ("error", [[-2147467259]]),
    ("updatemapping", []),
    ("customdata", []),
]
NOTIFICATIONS = {"inrange": "StylusInRange", "down": "StylusDown", "buttondown": "StylusButtonDown",
                 "buttonup": "StylusButtonUp", "up": "StylusUp", "outofrange": "StylusOutOfRange",
                 "systemevent": "SystemEvent", "tabletadded": "TabletAdded", "tabletremoved": "TabletRemoved",
                 "error": "Error", "updatemapping": "UpdateMapping", "customdata": "CustomStylusDataAdded"}
# The stroke's last trace line: the run has delivered everything once it shows.
STROKE_END = "MyPlugin::" + NOTIFICATIONS[STROKE[-1][0]]


def description_text(tablets=TABLETS, default=DEFAULT, stroke=STROKE):
    lines = []
    for t in tablets:
        lines += ["tablet", "name " + t["name"], "pnp " + t["pnp"], f"capabilities {t['capabilities']}",
                  "rectangle %d %d %d %d" % t["rectangle"], f"kind {t['kind']}", f"multitouch {t['multitouch']}",
                  f"cursors {t['cursors']}"]
        lines += [f"property {p[1]} {p[2]} {p[3]} {p[4]} {p[5]}" for p in t["properties"]]
    lines.append(f"default {default}")
    for what, packets in stroke:
        lines.append(" ".join([what] + [" / ".join(" ".join(map(str, p)) for p in packets)] if packets else [what]))
    return "\n".join(lines) + "\n"


def described(t):
    left, top, right, bottom = t["rectangle"]
    lines = [f"Name: {t['name']}", "TabletHardwareCapabilities:" + t["capability_text"], f"PlugAndPlayID: {t['pnp']}",
             f"MaximumInputRectangle: {left},{top} {right},{bottom}"]
    for label, _, low, high, units, resolution, _ in t["properties"]:
        lines.append(f"{label:<35} min:{low:5} max: {high:10} units: {UNIT_NAMES[units]:>11} res: {resolution}")
    lines += [f"DeviceKind: {t['kind_text']}", f"IsMultiTouch: {'TRUE' if t['multitouch'] else 'FALSE'}",
              f"MaximumCursors: {t['cursors']}", ""]
    return lines


def packet_lines(down, packets):
    lines = []
    for i, values in enumerate(packets):
        text = ("D " if down else "- ") if i == 0 else ""
        text += "%6.3f %6.3f cm  " % (values[0] / 1000.0, values[1] / 1000.0)
        text += "".join(f"{p[6]}:{v:5} " for p, v in zip(LAYOUT, values))
        lines.append(text)
    return lines


def expected_output(stroke=STROKE):
    lines = ["CLSID_InkTablets:", f"Count={len(TABLETS)}"]
    for i, t in enumerate(TABLETS):
        lines += [f"Item({i}):"] + described(t)
    lines += ["DefaultTablet:"] + described(TABLETS[DEFAULT])
    lines += ["CLSID_RealTimeStylus:", "SingleTabletsMode()", "MyPlugin::QueryInterface ..00000000",
              "MyPlugin::QueryInterface ..00000000", "WindowInputRectangle 0 0 0 0", "MyPlugin::RealTimeStylusEnabled",
              "inkToDeviceScaleX=2 inkToDeviceScaleY=2", "g_props2desc="]
    lines += [f"{i} --> {DESIRED_INDEX[p[6]]}" for i, p in enumerate(LAYOUT)]
    lines += ["props="]
    lines += [f"{p[6]}  min:{p[2]:5} max: {p[3]:10} units: {p[4]:11} res: {p[5]}" for p in LAYOUT]
    lines += ["", "ENSURE THIS WINDOW HAS FOCUS, THEN PRESS ESC/CLEAR/DELETE TO QUIT", ""]
    for what, packets in stroke:
        if what in NOTIFICATIONS:
            lines.append("MyPlugin::" + NOTIFICATIONS[what])
        else:
            lines += packet_lines(what == "packets", packets)
    lines += ["closing...", "MyPlugin::RealTimeStylusDisabled", "WM_DESTROY"]
    return lines


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def register(build_dir, dll, add, clsids=CLSIDS, threading="Both"):
    for clsid in clsids:
        key = "HKLM\\Software\\Classes\\CLSID\\" + clsid
        if add:
            commands = [["reg", "add", key + "\\InprocServer32", "/ve", "/d", windows_path(dll), "/f"],
                        ["reg", "add", key + "\\InprocServer32", "/v", "ThreadingModel", "/d", threading, "/f"]]
        else:
            commands = [["reg", "delete", key, "/f"]]
        for command in commands:
            code, out, err = wine_session.run(build_dir, command)
            if add and code != 0:
                sys.exit(f"{command}: exit {code} {out!r} {err!r}")


# What inkprobe asks, alone in its console, before that console closes.
LONE_CONSOLE_PROMPT = "press any key to close this window"


class terminal_run:
    """inkprobe.exe under Wine with a pseudo-terminal as its console: `exe`
    is its path, or the Windows command line that starts it; standard input
    is the terminal unless `stdin` is given. With `controlling` the
    terminal is the run's controlling terminal, so Ctrl+C interrupts it. Wine's console shows the
    terminal what its screen holds: lines that scroll off before it is
    drawn are never shown, so a long run needs `rows` enough for all."""

    def __init__(self, build_dir, exe, env, stdin=None, rows=60, controlling=False):
        session = wine_session.load(build_dir)
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 250, 0, 0))
        command = [exe] if isinstance(exe, str) else exe
        self.process = subprocess.Popen([session["wine"]] + command, env=dict(session["env"], **env),
                                        stdin=slave if stdin is None else stdin, stdout=slave, stderr=slave,
                                        start_new_session=True,
                                        preexec_fn=(lambda: fcntl.ioctl(1, termios.TIOCSCTTY, 0)) if controlling
                                        else None)
        os.close(slave)
        self.raw = b""

    def read_until(self, text, timeout):
        end = time.monotonic() + timeout
        while text not in clean(self.raw) and time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], 0.2)
            if ready:
                try:
                    self.raw += os.read(self.master, 65536)
                except OSError:
                    break
        return text in clean(self.raw)

    def type(self, keys):
        os.write(self.master, keys)

    def quit(self, failures):
        """Ends the run with Delete and Enter; the lines it shows."""
        self.type(b"\x1b[3~\r")
        if not self.read_until("WM_DESTROY", 30):
            failures.append("Delete and Enter did not end the run")
        code, lines = self.finish()
        if code != 0:
            failures.append(f"exit code {code}, expected 0")
        return lines

    def finish(self, timeout=30):
        """The exit code (None if the run had to be killed) and the lines
        the terminal shows (as_shown), without the blank ones at the end.
        Wine starts the program alone in its console, as Explorer would, so
        it asks for a key before that console closes: Enter answers (Wine's
        console passes input on a line at a time), and the question is left
        out of the lines; `prompted` says whether it came."""
        end = time.monotonic() + timeout
        self.prompted = False
        while self.process.poll() is None and time.monotonic() < end:
            self.read_until(LONE_CONSOLE_PROMPT, 0.2)
            if not self.prompted and LONE_CONSOLE_PROMPT in clean(self.raw):
                self.prompted = True
                self.type(b"\r")
        try:
            code = self.process.wait(timeout=max(0.1, end - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = None
        self.read_until("never", 0.5)
        lines = [line for line in as_shown(clean(self.raw).split("\n")) if line != LONE_CONSOLE_PROMPT]
        while lines and lines[-1] == "":
            lines.pop()
        return code, lines


def clean(raw):
    """The text as a terminal shows it. Wine's console draws a space as
    "erase to the end of the line, then one column on", and ends lines
    with CR CR LF."""
    text = raw.decode("utf-8", "replace")
    text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or "1"), text)
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)
    return text.replace("\r\r\n", "\n").replace("\r\n", "\n")


def as_shown(lines):
    """Lines as a terminal shows them: Wine's console draws no space at the
    end of a line written whole."""
    return [line.rstrip(" ") for line in lines]


def side_by_side(expected, actual, width, limit=80):
    """Expected and actual lines, the differing ones marked; at most
    `limit` rows, from a little before the first difference."""
    rows = [f"{'  ' if a == e else '! '}{e!r:{width}} | {a!r}" for e, a in
            zip(expected + [""] * (len(actual) - len(expected)), actual + [""] * (len(expected) - len(actual)))]
    first = next((i for i, row in enumerate(rows) if row.startswith("!")), 0)
    start = max(0, first - 5) if len(rows) > limit else 0
    return "\n".join(rows[start:start + limit])


def move_pointer(display, x, y):
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
        [ctypes.c_uint] * 2 + [ctypes.c_int] * 2
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        return
    xlib.XWarpPointer(connection, 0, xlib.XDefaultRootWindow(connection), 0, 0, 0, 0, x, y)
    xlib.XFlush(connection)
    xlib.XCloseDisplay(connection)


def screenshot(display, keep_as):
    """The Xvfb screen as rows of (r, g, b); kept as a PNG to look at."""
    xwd = subprocess.run(["xwd", "-root", "-silent", "-display", display], stdout=subprocess.PIPE, check=True)
    subprocess.run(["convert", "xwd:-", keep_as], input=xwd.stdout, check=True)
    rgb = subprocess.run(["convert", "xwd:-", "-depth", "8", "rgb:-"], input=xwd.stdout, stdout=subprocess.PIPE,
                         check=True).stdout
    width = 1280
    return [[tuple(rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(len(rgb) // (3 * width))]


def client_origin(pixels):
    """The top-left corner of the trace window's gray client area."""
    gray = (128, 128, 128)
    for y, row in enumerate(pixels):
        run = 0
        for x, p in enumerate(row):
            run = run + 1 if p == gray else 0
            if run == 800:
                return x - 799, y
    return None


# The specified colours: black while touching, green (0, 128, 0) while
# hovering; Wine's GDI+ draws them exactly (no anti-aliasing), so a few
# levels are room enough.
COLOURS = {"inair": (0, 128, 0), "packets": (0, 0, 0)}
COLOUR_LEVELS = 8


def check_circles(pixels, failures, dpi=96):
    """Each packet's circle at the pixel the packet gives, X × dpi / 2540
    from the client area's corner: the pixels that differ from the gray
    around there must be of the specified colour, centred within 1 px of
    that point, at the radius of the packet within 1 px."""
    origin = client_origin(pixels)
    if origin is None:
        failures.append("no gray trace window on the screen")
        return
    ox, oy = origin
    gray = (128, 128, 128)
    for what, packets in STROKE:
        if what not in COLOURS:
            continue
        for values in packets:
            x = values[0] * dpi / 2540
            y = values[1] * dpi / 2540
            radius = 2 if what == "inair" else 1 + 2 * values[2] / 2047
            reach = int(radius) + 4
            drawn = [(px, py, pixels[oy + py][ox + px])
                     for py in range(int(y) - reach, int(y) + reach + 1)
                     for px in range(int(x) - reach, int(x) + reach + 1) if pixels[oy + py][ox + px] != gray]
            where = f"circle of packet {values} at ({x:.1f}, {y:.1f})"
            if not drawn:
                failures.append(f"no {where}")
                continue
            colour = COLOURS[what]
            off = [p for _, _, p in drawn if max(abs(a - b) for a, b in zip(p, colour)) > COLOUR_LEVELS]
            if off:
                failures.append(f"{where}: colour {off[0]}, expected {colour}")
            # Pixel (i, j) covers i..i+1, j..j+1.
            cx = sum(px + 0.5 for px, _, _ in drawn) / len(drawn)
            cy = sum(py + 0.5 for _, py, _ in drawn) / len(drawn)
            if abs(cx - x) > 1 or abs(cy - y) > 1:
                failures.append(f"{where}: centred at ({cx:.1f}, {cy:.1f})")
            size = sum(((px + 0.5 - cx) ** 2 + (py + 0.5 - cy) ** 2) ** 0.5 for px, py, _ in drawn) / len(drawn)
            if abs(size - radius) > 1:
                failures.append(f"{where}: radius {size:.1f}, expected {radius:.1f}")


def verdict(failures):
    """Prints the failures and returns the test's exit code."""
    for f in failures:
        print("FAIL:", f)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


def run_script(main, usage):
    """A test script's entry: BUILD_DIR INKPROBE_EXE STAND_IN_DLL."""
    if len(sys.argv) != 4:
        sys.exit(usage)
    sys.exit(main(*sys.argv[1:]))


def set_dpi(build_dir, dpi):
    """Wine's display resolution, read by each program as it starts."""
    code, out, err = wine_session.run(build_dir, ["reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                                                  "/t", "REG_DWORD", "/d", str(dpi), "/f"])
    if code != 0:
        sys.exit(f"LogPixels {dpi}: exit {code} {out!r} {err!r}")


# (what, dots per inch, the stand-in's threading model)
CASES = [
    ("96 dpi", 96, "Both"),
    ("144 dpi", 144, "Both"),
    ("objects of another apartment", 96, "Apartment"),
]


def run_case(build_dir, exe, dll, stroke_file, dpi, threading, failures):
    set_dpi(build_dir, dpi)
    register(build_dir, dll, True, threading=threading)
    try:
        go = os.path.join(build_dir, "stand-in-go")
        if os.path.exists(go):
            os.remove(go)
        run = terminal_run(build_dir, exe, {"INKPROBE_STAND_IN": windows_path(stroke_file),
                                            "INKPROBE_STAND_IN_GO": windows_path(go)})
        # The stroke starts once the session waits for keys.
        if run.read_until("TO QUIT\n\n", 90):
            open(go, "w").close()
        if not run.read_until(STROKE_END, 60):
            failures.append("the stroke did not reach its end")
        else:
            # Wine copies what the stylus thread drew to the X server when the
            # window's own thread next handles a message: the pointer moves.
            picture = os.path.join(build_dir, f"stand-in-screen-{dpi}-{threading}.png")
            display = wine_session.load(build_dir)["env"]["DISPLAY"]
            for attempt in range(20):
                move_pointer(display, 700 + 10 * (attempt % 2), 500)
                time.sleep(0.5)
                missing = []
                check_circles(screenshot(display, picture), missing, dpi)
                if not missing:
                    break
            failures += missing
        actual = run.quit(failures)
        expected = as_shown(expected_output())
        if actual != expected:
            failures.append("output differs:\n" + side_by_side(expected, actual, 90))
    finally:
        register(build_dir, dll, False)
        set_dpi(build_dir, 96)


def main(build_dir, exe, dll):
    build_dir = os.path.abspath(build_dir)
    stroke_file = os.path.join(build_dir, "stand-in-tablets.txt")
    with open(stroke_file, "w", encoding="utf-8") as f:
        f.write(description_text())
    failures = []
    for what, dpi, threading in CASES:
        found = []
        run_case(build_dir, exe, dll, stroke_file, dpi, threading, found)
        failures += [f"{what}: {f}" for f in found]
    return verdict(failures)


if __name__ == "__main__":
    run_script(main, __doc__)
