#!/usr/bin/python3
"""Finds and closes the program's main window on the X server, as a user's
window manager would see it (Debian's python3-xlib).

  x11_window.py wait TITLE WIDTHxHEIGHT SECONDS
      waits until a top-level window named TITLE that is not a splash screen is
      viewable and no splash screen is, checks that it has its minimum size
      (as its size hints tell the window manager) and that this is at least
      WIDTHxHEIGHT, and prints its id
  x11_window.py fits ID
      checks that the window lies wholly on the screen (the root window)
  x11_window.py close ID
      sends WM_DELETE_WINDOW, what a window manager's close button sends
  x11_window.py answer TITLE SECONDS
      waits for a viewable top-level window named TITLE (a question box) and
      presses Return in it, its default answer
"""
import sys
import time

from Xlib import X, XK, Xatom, display, error, protocol
from Xlib.ext import xtest


def is_splash(d, window):
    prop = window.get_full_property(d.intern_atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM)
    return prop is not None and d.intern_atom("_NET_WM_WINDOW_TYPE_SPLASH") in prop.value


def viewable(window):
    return window.get_attributes().map_state == X.IsViewable


def scan(d, title):
    """(viewable main windows named title, whether a splash screen is viewable)"""
    mains, splash = [], False
    for window in d.screen().root.query_tree().children:
        try:
            if not viewable(window):
                continue
            if is_splash(d, window):
                splash = True
            elif window.get_wm_name() == title:
                mains.append(window)
        except error.XError:  # gone in the meantime
            continue
    return mains, splash


def wait(title, size, seconds):
    d = display.Display()
    deadline = time.monotonic() + float(seconds)
    while time.monotonic() < deadline:
        mains, splash = scan(d, title)
        if len(mains) == 1 and not splash:
            geometry = mains[0].get_geometry()
            hints = mains[0].get_wm_normal_hints()
            floor = [int(n) for n in size.split("x")]
            shown = "%dx%d" % (geometry.width, geometry.height)
            minimum = "%dx%d" % (hints.min_width, hints.min_height) if hints else "unset"
            if (shown != minimum or geometry.width < floor[0] or geometry.height < floor[1]):
                print("window %s is %s, its minimum %s, expected its minimum of at least %s"
                      % (title, shown, minimum, size), file=sys.stderr)
                return 1
            print(mains[0].id)
            return 0
        time.sleep(0.05)
    print("no viewable window %r without a splash screen within %s s" % (title, seconds), file=sys.stderr)
    return 1


def fits(window_id):
    d = display.Display()
    root = d.screen().root
    window = d.create_resource_object("window", int(window_id))
    geometry = window.get_geometry()
    screen = root.get_geometry()
    origin = root.translate_coords(window, 0, 0)
    shown = "%dx%d+%d+%d" % (geometry.width, geometry.height, origin.x, origin.y)
    if (origin.x < 0 or origin.y < 0 or origin.x + geometry.width > screen.width
            or origin.y + geometry.height > screen.height):
        print("window %s is %s, off the %dx%d screen" % (window_id, shown, screen.width, screen.height),
              file=sys.stderr)
        return 1
    print("window %s on the %dx%d screen" % (shown, screen.width, screen.height))
    return 0


def close(window_id):
    d = display.Display()
    window = d.create_resource_object("window", int(window_id))
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    failed = error.CatchError()
    window.send_event(event, event_mask=X.NoEventMask, onerror=failed)
    # A round trip, not a flush: the server drops the unread requests of a
    # client whose socket has hung up, so a request flushed just before the
    # close is lost whenever the server wakes only after the close (about one
    # run in ten on a loaded machine). C Xlib's XCloseDisplay syncs; this
    # library's close does not.
    d.sync()
    d.close()
    if failed.get_error():
        print("WM_DELETE_WINDOW to %s failed: %s" % (window_id, failed.get_error()), file=sys.stderr)
        return 1
    return 0


def answer(title, seconds):
    d = display.Display()
    deadline = time.monotonic() + float(seconds)
    while time.monotonic() < deadline:
        boxes, _ = scan(d, title)
        if boxes:
            boxes[0].set_input_focus(X.RevertToParent, X.CurrentTime)
            d.sync()
            time.sleep(0.2)
            key = d.keysym_to_keycode(XK.string_to_keysym("Return"))
            xtest.fake_input(d, X.KeyPress, key)
            xtest.fake_input(d, X.KeyRelease, key)
            d.sync()
            d.close()
            return 0
        time.sleep(0.05)
    print("no viewable window %r within %s s" % (title, seconds), file=sys.stderr)
    return 1


def main(argv):
    if len(argv) == 5 and argv[1] == "wait":
        return wait(argv[2], argv[3], argv[4])
    if len(argv) == 3 and argv[1] == "fits":
        return fits(argv[2])
    if len(argv) == 3 and argv[1] == "close":
        return close(argv[2])
    if len(argv) == 4 and argv[1] == "answer":
        return answer(argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
