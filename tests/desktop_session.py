"""The headless desktop that the end-to-end tests of the panel and the launcher run in: an X
server (Xvfb) and the accessibility bus, started by the test itself on its private session bus
(the tests run under dbus-run-session) and read as a screen reader reads it.

Each test file keeps its own bookkeeping of the processes it starts: the functions here take a
`spawn(argv, env=None, pass_fds=())` that starts a process and remembers it for ending. Every
wait is bounded by the `patience` given."""

import os
import subprocess
import tempfile
import time

from orvanta_world import poll  # noqa: F401 - the desktop tests wait through this module too


def start_x(spawn, patience):
    """Starts a headless X server on a display of its own choosing (-displayfd picks a free one
    without racing other runs) and returns the display name, e.g. ":3". Without -noreset it
    resets when its last client leaves, and refuses the next one that comes meanwhile."""
    read_end, write_end = os.pipe()
    try:
        spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
               "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,))
    finally:
        os.close(write_end)
    display = b""
    deadline = time.monotonic() + patience
    os.set_blocking(read_end, False)
    try:
        while not display.endswith(b"\n") and time.monotonic() < deadline:
            try:
                chunk = os.read(read_end, 16)
            except BlockingIOError:
                time.sleep(0.05)
                continue
            if not chunk:
                break
            display += chunk
    finally:
        os.close(read_end)
    if not display.strip():
        raise AssertionError("Xvfb did not start")
    return ":" + display.decode().strip()


def start_accessibility(spawn, patience):
    """Starts the accessibility bus as a screen reader's session has it, turns accessibility on
    for the session (applications started later join it), points this process's reader at it
    and returns (runtime folder, Atspi, pyatspi); the caller removes the folder at the end.

    The bus is started here rather than by bus activation so that it ends with the test, and
    without DISPLAY, so that it does not also publish its address on the root window: Qt 6.4
    connects to a bus found there without ever registering the application; it must ask the
    session bus. Its socket goes into a runtime folder of its own (else ~/.cache/at-spi/bus),
    so that tests running side by side do not take each other's bus."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    runtime = tempfile.mkdtemp(prefix="orvanta-a11y-")
    env["XDG_RUNTIME_DIR"] = runtime
    spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env)

    def gdbus(*args):
        return subprocess.run(["gdbus", *args], capture_output=True, text=True,
                              timeout=patience + 5)

    # Wait for it to own its name: asking earlier would make the session bus activate another.
    gdbus("wait", "--session", "--timeout", str(int(patience)), "org.a11y.Bus").check_returncode()
    gdbus("call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
          "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
          "<true>").check_returncode()
    address = poll("the accessibility bus", lambda: gdbus(
        "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
        "--method", "org.a11y.Bus.GetAddress").stdout.strip(), patience)
    os.environ["AT_SPI_BUS_ADDRESS"] = address.strip("(',)")
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    import pyatspi
    return runtime, Atspi, pyatspi


def close_window(display_name, window):
    """Asks an X window to close as a window manager's close box does (WM_DELETE_WINDOW): Xvfb
    has no window manager to do it."""
    import ctypes
    import ctypes.util

    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):  # padded to the size of an XEvent (24 longs)
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]

    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise AssertionError("cannot open the display " + display_name)
    try:
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = int(window)
        event.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        xlib.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)
