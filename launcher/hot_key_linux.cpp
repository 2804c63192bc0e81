#include "launcher/hot_key.h"

#include "launcher/hot_key_portal.h"
#include "launcher/launcher_delegate.h"

#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>

// Xlib's headers define macros (None, Bool, Status, KeyPress ...) that clash with Qt's names:
// they come after every Qt header.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/keysym.h>

const char* const OVLauncher::kShortcutName = "Alt+Super+R";
const char* const OVLauncher::kDefaultSourceName = "Taskwarrior";

namespace {

// Alt is Mod1 (Option) and Super is Mod4 (Command) in every usual X keymap.
constexpr unsigned int kModifiers = Mod1Mask | Mod4Mask;
// Caps Lock and Num Lock (Mod2) change the modifier state of a press; the grab is made once
// for each combination of them, and a press is ours whatever they are.
constexpr unsigned int kLockMasks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned int kIgnoredMasks = LockMask | Mod2Mask;
constexpr unsigned int kModifierBits =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
// A press that comes while the key is still held down, this soon after the last one, is the
// key's auto-repeat (X servers repeat every 40 ms after 660 ms by default); a release that went
// missing blocks the shortcut for no longer than this.
constexpr unsigned long kRepeatWindowMs = 1000;

// X errors arrive asynchronously through one process-wide handler. While the grab requests
// are checked (between installing the handler and the XSync that returns), the handler keeps
// the first error of a grab request on our connection.
Display* checkedDisplay = nullptr;
int firstGrabError = 0;

int recordGrabError(Display* display, XErrorEvent* error) {
  if (display == checkedDisplay && error->request_code == X_GrabKey && firstGrabError == 0) {
    firstGrabError = error->error_code;
  }
  return 0;
}

// A Wayland session says so in XDG_SESSION_TYPE (set by the login manager).
bool inWaylandSession() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return type != nullptr && std::strcmp(type, "wayland") == 0;
}

}  // namespace

struct OVGlobalHotKey::State {
  Display* display = nullptr;
  Window root = 0;
  KeyCode keyCode = 0;
  bool registered = false;
  bool keyHeld = false;
  Time lastPressTime = 0;
  std::unique_ptr<QSocketNotifier> notifier;
  OVPortalShortcut* portal = nullptr;  // a child object, while the portal holds the shortcut
  QString failure;

  void grabAll(bool grab) const {
    for (unsigned int lock : kLockMasks) {
      if (grab) {
        // Owner events off, asynchronous modes: the press goes to this connection only and
        // the keyboard keeps working for everyone else.
        XGrabKey(display, keyCode, kModifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
      } else {
        // Releases only what this connection grabbed; another client's grab stays.
        XUngrabKey(display, keyCode, kModifiers | lock, root);
      }
    }
  }

  void close() {
    if (display != nullptr) XCloseDisplay(display);
    display = nullptr;
  }

  // Whether the event is a press of our combination (not a repeat), after bookkeeping of
  // held keys.
  bool isOurPress(const XEvent& event) {
    if (event.type != KeyPress && event.type != KeyRelease) return false;
    const XKeyEvent& key = event.xkey;
    if (key.keycode != keyCode || key.root != root) return false;
    if (event.type == KeyRelease) {
      // Without detectable auto-repeat a repeat is a release and a press with one timestamp.
      if (XEventsQueued(display, QueuedAfterReading) > 0) {
        XEvent next;
        XPeekEvent(display, &next);
        if (next.type == KeyPress && next.xkey.keycode == key.keycode &&
            next.xkey.time == key.time) {
          return false;
        }
      }
      keyHeld = false;
      return false;
    }
    if ((key.state & kModifierBits & ~kIgnoredMasks) != kModifiers) return false;
    bool repeat = keyHeld && key.time - lastPressTime < kRepeatWindowMs;
    keyHeld = true;
    lastPressTime = key.time;
    return !repeat;
  }
};

OVGlobalHotKey::OVGlobalHotKey(QObject* parent) : QObject(parent), state_(new State) {}

OVGlobalHotKey::~OVGlobalHotKey() {
  unregisterHotKey();
}

bool OVGlobalHotKey::isRegistered() const {
  return state_->registered;
}

QString OVGlobalHotKey::failureReason() const {
  return state_->failure;
}

int OVGlobalHotKey::registerHotKey() {
  State& s = *state_;
  if (s.registered) return 0;
  s.failure.clear();
  if (inWaylandSession()) {
    auto* portal = new OVPortalShortcut(this);
    QString reason;
    switch (portal->bind(&reason)) {
      case OVPortalShortcut::Outcome::kBound:
        // The portal alone: an X11 grab beside it would turn one press into two marks.
        s.portal = portal;
        s.registered = true;
        connect(portal, &OVPortalShortcut::activated, this, &OVGlobalHotKey::pressed);
        return 0;
      case OVPortalShortcut::Outcome::kRefused:
        delete portal;
        s.failure = reason;
        return kPortalRefused;
      case OVPortalShortcut::Outcome::kUnavailable:
        delete portal;
        break;
    }
  }
  int status = grabOnX11();
  if (status != 0) s.failure = QString::number(status);
  return status;
}

int OVGlobalHotKey::grabOnX11() {
  State& s = *state_;
  s.display = XOpenDisplay(nullptr);
  if (s.display == nullptr) return kNoDisplay;
  s.root = DefaultRootWindow(s.display);
  s.keyCode = XKeysymToKeycode(s.display, XK_r);
  if (s.keyCode == 0) {
    s.close();
    return kNoKeyCode;
  }

  checkedDisplay = s.display;
  firstGrabError = 0;
  XErrorHandler previous = XSetErrorHandler(recordGrabError);
  s.grabAll(true);
  XSync(s.display, False);
  int status = firstGrabError;
  if (status != 0) {
    // Another client holds one of the combinations: give back whatever did succeed, so that a
    // failed registration leaves no half grab behind.
    s.grabAll(false);
    XSync(s.display, False);
  }
  XSetErrorHandler(previous);
  checkedDisplay = nullptr;
  if (status != 0) {
    s.close();
    return status;
  }

  // Held keys repeat as further presses without releases in between, so that a repeat can be
  // told from a new press.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(s.display, True, &supported);
  s.registered = true;
  s.notifier =
      std::make_unique<QSocketNotifier>(ConnectionNumber(s.display), QSocketNotifier::Read);
  auto readEvents = [this] {
    State& st = *state_;
    while (st.display != nullptr && XPending(st.display) > 0) {
      XEvent event;
      XNextEvent(st.display, &event);
      if (st.isOurPress(event)) emit pressed();
    }
  };
  connect(s.notifier.get(), &QSocketNotifier::activated, this, readEvents);
  // XSync may already have read events into Xlib's queue, where the notifier cannot see them.
  readEvents();
  return 0;
}

void OVGlobalHotKey::unregisterHotKey() {
  State& s = *state_;
  if (s.portal != nullptr) {
    s.portal->release();
    delete s.portal;
    s.portal = nullptr;
    s.registered = false;
  }
  s.notifier.reset();
  if (s.display == nullptr) return;
  if (s.registered) {
    s.grabAll(false);
    XSync(s.display, False);
  }
  s.close();
  s.registered = false;
}
