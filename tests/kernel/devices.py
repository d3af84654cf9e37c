"""Input devices made in the kernel for the tests: a uinput device from an
evemu description, and a HID device through uhid. Run inside the test
machine (scripts/kernel/vm.py), as root."""

import fcntl
import importlib.machinery
import importlib.util
import os
import struct
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURES = os.path.join(ROOT, "tests", "fixtures", "devices")

EV_SYN, EV_KEY, EV_REL, EV_ABS, EV_MSC = 0x00, 0x01, 0x02, 0x03, 0x04
SYN_REPORT, SYN_DROPPED = 0, 3
ABS_X, ABS_Y, ABS_Z, ABS_PRESSURE, ABS_DISTANCE, ABS_TILT_X, ABS_TILT_Y, ABS_MISC = 0x00, 0x01, 0x02, 0x18, 0x19, 0x1a, 0x1b, 0x28
BTN_TOOL_PEN, BTN_TOUCH, BTN_STYLUS = 0x140, 0x14a, 0x14b
MSC_SERIAL = 0x00

EVENT = struct.Struct("llHHi")  # struct input_event on a 64-bit kernel


def _ioc(direction, number, size):
    return (direction << 30) | (size << 16) | (ord("U") << 8) | number


UI_DEV_CREATE = _ioc(0, 1, 0)
UI_DEV_DESTROY = _ioc(0, 2, 0)
UI_DEV_SETUP = _ioc(1, 3, 92)  # struct uinput_setup
UI_ABS_SETUP = _ioc(1, 4, 28)  # struct uinput_abs_setup
UI_SET_BIT = {0: 100, EV_KEY: 101, EV_REL: 102, EV_ABS: 103, EV_MSC: 104, 0x11: 105, 0x12: 106, 0x15: 107, 0x05: 109}
UI_SET_PROPBIT = _ioc(1, 110, 4)
UI_GET_SYSNAME = _ioc(2, 44, 64)


def load_script(name, path):
    loader = importlib.machinery.SourceFileLoader(name, path)
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


evemu = load_script("evemu_to_umockdev", os.path.join(ROOT, "tools", "evemu-to-umockdev"))


def describe(path):
    """The evemu description in a file, parsed as the replay road parses it."""
    with open(path, "rb") as f:
        return evemu.parse_description(f.read())


def wait_for_node(sysfs_input, seconds=10):
    """/dev/input/eventN of the input device at sysfs_input, once devtmpfs
    has made it."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            events = [n for n in os.listdir(sysfs_input) if n.startswith("event")]
        except FileNotFoundError:
            events = []
        if events and os.path.exists("/dev/input/" + events[0]):
            return "/dev/input/" + events[0]
        time.sleep(0.01)
    raise RuntimeError("no event node appeared for %s within %d s" % (sysfs_input, seconds))


class Uinput:
    """A device made through /dev/uinput exactly as an evemu description
    says; destroyed by closing its file, as when a tablet is unplugged."""

    def __init__(self, description):
        self.description = description
        self.fd = os.open("/dev/uinput", os.O_WRONLY)
        for ev_type in sorted(description.bits):
            codes = description.codes(ev_type)
            if ev_type == EV_SYN or not codes:
                continue
            if ev_type not in UI_SET_BIT:
                raise ValueError("event type 0x%02x cannot be set up through uinput here" % ev_type)
            fcntl.ioctl(self.fd, _ioc(1, UI_SET_BIT[0], 4), ev_type)
            for code in codes:
                fcntl.ioctl(self.fd, _ioc(1, UI_SET_BIT[ev_type], 4), code)
        for prop in range(len(description.props) * 8):
            if description.has_prop(prop):
                fcntl.ioctl(self.fd, UI_SET_PROPBIT, prop)
        for code, (minimum, maximum, fuzz, flat, resolution) in sorted(description.absinfo.items()):
            fcntl.ioctl(self.fd, UI_ABS_SETUP, struct.pack("HH6i", code, 0, 0, minimum, maximum, fuzz, flat,
                                                           resolution))
        bus, vendor, product, version = description.ids
        name = description.name[:79]
        fcntl.ioctl(self.fd, UI_DEV_SETUP, struct.pack("4H80sI", bus, vendor, product, version, name, 0))
        fcntl.ioctl(self.fd, UI_DEV_CREATE)
        sysname = fcntl.ioctl(self.fd, UI_GET_SYSNAME, bytes(64)).split(b"\0")[0].decode()
        self.node = wait_for_node("/sys/devices/virtual/input/" + sysname)

    def send(self, *frames):
        """Writes frames, each a list of (type, code, value) that its
        SYN_REPORT is added to, in one write: the kernel stamps them."""
        data = bytearray()
        for frame in frames:
            for ev_type, code, value in list(frame) + [(EV_SYN, SYN_REPORT, 0)]:
                data += EVENT.pack(0, 0, ev_type, code, value)
        view = memoryview(data)
        while view:
            view = view[os.write(self.fd, view):]

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


# ---- uhid ---------------------------------------------------------------------

UHID_DESTROY, UHID_CREATE2, UHID_INPUT2 = 1, 11, 12
BUS_USB = 0x03


class Uhid:
    """A HID device made through /dev/uhid from a report descriptor; the
    kernel's HID core parses it and a HID driver binds it."""

    def __init__(self, name, descriptor, vendor, product, version=0x0100):
        self.fd = os.open("/dev/uhid", os.O_RDWR)
        # struct uhid_create2_req after the event's type: name, phys, uniq,
        # rd_size, bus, vendor, product, version, country, rd_data[4096].
        request = struct.pack("<I128s64s64sHHIIII4096s", UHID_CREATE2, name, b"usb-0000:00:14.0-1/input0",
                              b"", len(descriptor), BUS_USB, vendor, product, version, 0, descriptor)
        os.write(self.fd, request)
        self.name = name

    def node(self, seconds=10):
        """The event node the kernel made for it."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for entry in os.listdir("/sys/class/input"):
                if not entry.startswith("input"):
                    continue
                try:
                    with open("/sys/class/input/%s/name" % entry, "rb") as f:
                        name = f.read().rstrip(b"\n")
                except OSError:
                    continue
                if name.startswith(self.name):
                    try:
                        return wait_for_node("/sys/class/input/" + entry, max(deadline - time.monotonic(), 0.1))
                    except RuntimeError:
                        pass
            time.sleep(0.02)
        raise RuntimeError("no event node appeared for the uhid device %r within %d s" % (self.name, seconds))

    def send(self, report):
        os.write(self.fd, struct.pack("<IH4096s", UHID_INPUT2, len(report), report))

    def close(self):
        if self.fd is not None:
            os.write(self.fd, struct.pack("<I", UHID_DESTROY))
            os.close(self.fd)
            self.fd = None
