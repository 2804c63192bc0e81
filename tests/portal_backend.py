"""A test backend for the desktop portal's global shortcuts: it implements
org.freedesktop.impl.portal.GlobalShortcuts (and Session.Close on each session), which the real
xdg-desktop-portal frontend calls on behalf of applications, and a control interface for the
test: Press(id) sends Activated for that shortcut to every open session that bound it,
PressUnbound(id) sends it to every open session whether it bound the id or not,
SetBindAnswer(u) changes the answer to later binds, Calls() tells what was asked of it as JSON.

Usage: /usr/bin/python3 portal_backend.py BUS_NAME BIND_ANSWER
BIND_ANSWER is the response to BindShortcuts: 0 bound, 1 cancelled by the user, 2 ended
otherwise; 3 answers never, as a dialog the user leaves open. Runs until it is ended."""

import json
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.impl.portal.GlobalShortcuts"
SESSION = "org.freedesktop.impl.portal.Session"
CONTROL = "org.orvanta.TestPortal"
HOLD = 3  # an answer to BindShortcuts that never comes, as a dialog left open
PROPERTIES = "org.freedesktop.DBus.Properties"

calls = []
sessions = {}


class Session(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.path = path
        self.bound = []

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        calls.append({"method": "Close", "session": self.path})
        sessions.pop(self.path, None)
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass


class Backend(dbus.service.Object):
    def __init__(self, bus, answer):
        super().__init__(bus, PATH)
        self.bus = bus
        self.answer = answer

    @dbus.service.method(SHORTCUTS, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        calls.append({"method": "CreateSession", "app_id": str(app_id),
                      "session": str(session_handle)})
        sessions[str(session_handle)] = Session(self.bus, str(session_handle))
        return dbus.UInt32(0), dbus.Dictionary({"session_handle": str(session_handle)},
                                               signature="sv")

    @dbus.service.method(SHORTCUTS, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}",
                         async_callbacks=("reply", "error"))
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options, reply,
                      error):
        listed = [{"id": str(sid), **{str(k): str(v) for k, v in props.items()}}
                  for sid, props in shortcuts]
        calls.append({"method": "BindShortcuts", "session": str(session_handle),
                      "shortcuts": listed})
        if self.answer == HOLD:
            return  # the user has the dialog open and does not answer
        reply(*self.bind(session_handle, listed))

    def bind(self, session_handle, listed):
        if self.answer != 0:
            return dbus.UInt32(self.answer), dbus.Dictionary({}, signature="sv")
        session = sessions.get(str(session_handle))
        if session is not None:
            session.bound = [entry["id"] for entry in listed]
        bound = dbus.Array([dbus.Struct((entry["id"], dbus.Dictionary({
            "description": entry.get("description", ""),
            "trigger_description": entry.get("preferred_trigger", "")}, signature="sv")))
            for entry in listed], signature="(sa{sv})")
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": bound}, signature="sv")

    @dbus.service.method(SHORTCUTS, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SHORTCUTS and name == "version":
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException("no such property",
                                            name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == SHORTCUTS:
            return dbus.Dictionary({"version": dbus.UInt32(1)}, signature="sv")
        return dbus.Dictionary({}, signature="sv")

    # --- the test's control ---------------------------------------------------------------

    @dbus.service.method(CONTROL, in_signature="s", out_signature="u")
    def Press(self, shortcut_id):
        """Activated (then Deactivated) for the shortcut in every open session that bound it;
        answers how many sessions it went to."""
        count = 0
        stamp = dbus.UInt64(int(time.monotonic() * 1000))
        for path, session in list(sessions.items()):
            if shortcut_id in session.bound:
                self.Activated(dbus.ObjectPath(path), shortcut_id, stamp,
                               dbus.Dictionary({}, signature="sv"))
                self.Deactivated(dbus.ObjectPath(path), shortcut_id, stamp,
                                 dbus.Dictionary({}, signature="sv"))
                count += 1
        return dbus.UInt32(count)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="u")
    def PressUnbound(self, shortcut_id):
        """Activated (then Deactivated) for an id to every open session, bound or not, as a
        desktop with a stale or foreign shortcut might send it; answers how many sessions."""
        stamp = dbus.UInt64(int(time.monotonic() * 1000))
        for path in list(sessions):
            self.Activated(dbus.ObjectPath(path), shortcut_id, stamp,
                           dbus.Dictionary({}, signature="sv"))
            self.Deactivated(dbus.ObjectPath(path), shortcut_id, stamp,
                             dbus.Dictionary({}, signature="sv"))
        return dbus.UInt32(len(sessions))

    @dbus.service.method(CONTROL, in_signature="u", out_signature="")
    def SetBindAnswer(self, answer):
        self.answer = int(answer)

    @dbus.service.method(CONTROL, in_signature="", out_signature="s")
    def Calls(self):
        return json.dumps(calls)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    backend = Backend(bus, int(sys.argv[2]))
    name = dbus.service.BusName(sys.argv[1], bus, do_not_queue=True)
    loop = GLib.MainLoop()
    loop.run()
    del backend, name


if __name__ == "__main__":
    main()
