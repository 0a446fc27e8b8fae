#!/usr/bin/python3
"""Finds and closes the program's main window on the X server, as a user's
window manager would see it (Debian's python3-xlib). Where a window manager
runs, the windows are its clients and their frames are those it drew.

  x11_window.py wm SECONDS
      waits until a window manager has taken the display
  x11_window.py wait TITLE WIDTHxHEIGHT SECONDS
      waits until a top-level window named TITLE that is not a splash screen is
      viewable and no splash screen is, checks that it has its minimum size
      (as its size hints tell the window manager) and that this is at least
      WIDTHxHEIGHT, and prints its id
  x11_window.py find TITLE SECONDS
      waits for a viewable top-level window named TITLE and prints its id
  x11_window.py gone ID SECONDS
      waits until the window is no longer viewable
  x11_window.py fits ID
      checks that the window's frame lies wholly on the screen (the root window)
  x11_window.py centred ID OVER_ID PIXELS
      checks that the centre of the window's frame lies within PIXELS of the
      centre of the other window's frame
  x11_window.py close ID
      sends WM_DELETE_WINDOW, what a window manager's close button sends
  x11_window.py spot ID RRGGBB WIDTH
      prints the centre (x y, in the window) of the pixels of that colour in
      the window's leftmost WIDTH columns: where a button whose icon has the
      colour is, wherever the fonts have put it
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


def top_levels(d):
    """The window manager's clients where one runs, else the root's children"""
    root = d.screen().root
    clients = root.get_full_property(d.intern_atom("_NET_CLIENT_LIST"), Xatom.WINDOW)
    if clients is not None:
        return [d.create_resource_object("window", w) for w in clients.value]
    return root.query_tree().children


def scan(d, title):
    """(viewable main windows named title, whether a splash screen is viewable)"""
    mains, splash = [], False
    for window in top_levels(d):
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


def poll(seconds, look):
    """The first true result of look() within the seconds, else None"""
    deadline = time.monotonic() + float(seconds)
    while time.monotonic() < deadline:
        found = look()
        if found:
            return found
        time.sleep(0.05)
    return None


def first_viewable(d, title, seconds):
    """A viewable top-level window named title, waited for; else None"""
    return poll(seconds, lambda: next(iter(scan(d, title)[0]), None))


def wm(seconds):
    d = display.Display()
    check = d.intern_atom("_NET_SUPPORTING_WM_CHECK")
    if poll(seconds, lambda: d.screen().root.get_full_property(check, Xatom.WINDOW)) is None:
        print("no window manager took the display within %s s" % seconds, file=sys.stderr)
        return 1
    return 0


def find(title, seconds):
    window = first_viewable(display.Display(), title, seconds)
    if window is None:
        print("no viewable window %r within %s s" % (title, seconds), file=sys.stderr)
        return 1
    print(window.id)
    return 0


def gone(window_id, seconds):
    d = display.Display()
    window = d.create_resource_object("window", int(window_id))

    def hidden():
        try:
            return not viewable(window)
        except error.XError:  # destroyed
            return True

    if poll(seconds, hidden) is None:
        print("window %s still viewable after %s s" % (window_id, seconds), file=sys.stderr)
        return 1
    return 0


def frame(d, window_id):
    """(x, y, width, height) of the window's frame on the root window"""
    root = d.screen().root
    window = d.create_resource_object("window", int(window_id))
    geometry = window.get_geometry()
    origin = root.translate_coords(window, 0, 0)
    extents = window.get_full_property(d.intern_atom("_NET_FRAME_EXTENTS"), Xatom.CARDINAL)
    left, right, top, bottom = extents.value if extents is not None else (0, 0, 0, 0)
    return (origin.x - left, origin.y - top, geometry.width + left + right, geometry.height + top + bottom)


def fits(window_id):
    d = display.Display()
    screen = d.screen().root.get_geometry()
    x, y, width, height = frame(d, window_id)
    shown = "%dx%d+%d+%d" % (width, height, x, y)
    if x < 0 or y < 0 or x + width > screen.width or y + height > screen.height:
        print("window %s is %s, off the %dx%d screen" % (window_id, shown, screen.width, screen.height),
              file=sys.stderr)
        return 1
    print("window %s on the %dx%d screen" % (shown, screen.width, screen.height))
    return 0


def centred(window_id, over_id, pixels):
    d = display.Display()
    x, y, width, height = frame(d, window_id)
    ox, oy, owidth, oheight = frame(d, over_id)
    dx = (2 * x + width) / 2 - (2 * ox + owidth) / 2
    dy = (2 * y + height) / 2 - (2 * oy + oheight) / 2
    shown = "%dx%d+%d+%d over %dx%d+%d+%d" % (width, height, x, y, owidth, oheight, ox, oy)
    if abs(dx) > float(pixels) or abs(dy) > float(pixels):
        print("window %s is %s, its centre off by %g, %g" % (window_id, shown, dx, dy), file=sys.stderr)
        return 1
    print("window %s, centred" % shown)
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


def spot(window_id, colour, width):
    d = display.Display()
    window = d.create_resource_object("window", int(window_id))
    geometry = window.get_geometry()
    width = min(int(width), geometry.width)
    image = window.get_image(0, 0, width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    if image.depth != 24 or len(image.data) != 4 * width * geometry.height:
        print("window %s: an image of depth %d, not 24 bits in 32" % (window_id, image.depth), file=sys.stderr)
        return 1
    # Little-endian 32-bit pixels: blue, green, red, unused. A few steps of
    # tolerance for the icon's edges as the style draws them.
    want = (int(colour[4:6], 16), int(colour[2:4], 16), int(colour[0:2], 16))
    xs, ys = [], []
    data = image.data
    for y in range(geometry.height):
        row = 4 * width * y
        for x in range(width):
            pixel = data[row + 4 * x:row + 4 * x + 3]
            if all(abs(pixel[i] - want[i]) <= 8 for i in range(3)):
                xs.append(x)
                ys.append(y)
    if not xs:
        print("window %s: no pixel of #%s in its first %d columns" % (window_id, colour, width), file=sys.stderr)
        return 1
    print("%d %d" % ((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2))
    return 0


def answer(title, seconds):
    d = display.Display()
    box = first_viewable(d, title, seconds)
    if box is None:
        print("no viewable window %r within %s s" % (title, seconds), file=sys.stderr)
        return 1
    box.set_input_focus(X.RevertToParent, X.CurrentTime)
    d.sync()
    time.sleep(0.2)
    key = d.keysym_to_keycode(XK.string_to_keysym("Return"))
    xtest.fake_input(d, X.KeyPress, key)
    xtest.fake_input(d, X.KeyRelease, key)
    d.sync()
    d.close()
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "wm":
        return wm(argv[2])
    if len(argv) == 4 and argv[1] == "find":
        return find(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "gone":
        return gone(argv[2], argv[3])
    if len(argv) == 5 and argv[1] == "centred":
        return centred(argv[2], argv[3], argv[4])
    if len(argv) == 5 and argv[1] == "wait":
        return wait(argv[2], argv[3], argv[4])
    if len(argv) == 3 and argv[1] == "fits":
        return fits(argv[2])
    if len(argv) == 3 and argv[1] == "close":
        return close(argv[2])
    if len(argv) == 5 and argv[1] == "spot":
        return spot(argv[2], argv[3], argv[4])
    if len(argv) == 4 and argv[1] == "answer":
        return answer(argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
