#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class QScreen;
class QWidget;

// Runs a widget test, or a part of one, on a real X server of its own: Xvfb
// started through xvfb-run with one screen of a given size in pixels. The
// offscreen platform's screen has a fixed size; what Qt does with a window
// on a small or scaled screen shows only on a screen of that size.
//
// The program runs on the xcb platform without GL, in a session of its own
// (ended whole when it outlives its time), with R7_XVFB_CHILD set, so that a
// test can tell that it runs inside.
//
// Where windows and dialogs go depends on the window manager: without one a
// window has no frame and stands where the program put it. A run can have
// the display managed by Debian's openbox, as a user's desktop is: it starts
// before the program, which starts only once openbox has taken the display.
namespace r7xvfb {

using Environment = std::vector<std::pair<QString, QString>>;

enum class Desktop { Bare, WindowManager };

// The exit code of the program (-1: it could not start, was killed or ran
// longer than seconds; 125: the window manager, or the server of several
// heads, did not start). Its standard output and error go to outputFile, or
// to this process's own when that is empty.
int run(const QSize &screen, const QString &program, const QStringList &arguments, const Environment &environment,
    const QString &outputFile, int seconds, Desktop desktop = Desktop::Bare);

// The same on a desktop of several heads side by side, left to right and
// top-aligned, each a screen of its own to Qt: Xephyr's Xinerama heads
// (with RandR off, or Qt reads one screen), nested in the Xvfb. With more
// than one head the desktop always has the window manager; without Xephyr
// the run ends with 125.
int run(const std::vector<QSize> &heads, const QString &program, const QStringList &arguments,
    const Environment &environment, const QString &outputFile, int seconds, Desktop desktop);

// Runs test functions of this program again in such a run, on a screen (or
// heads) of the given size and scale: the child's qInfo lines and failures
// are passed on as this process's, and output gets all that it printed. The
// exit code as run() gives it.
int runSelf(const QSize &screen, double scale, const QStringList &functions, const Environment &environment,
    int seconds, Desktop desktop, QString *output);
int runSelf(const std::vector<QSize> &heads, double scale, const QStringList &functions,
    const Environment &environment, int seconds, Desktop desktop, QString *output);

// Inside such a run.
bool isChild();
// Inside a run whose display a window manager manages.
bool hasWindowManager();

// The messages less the warning of a race between Qt and the window manager,
// where there is one: when a window is hidden and unmanaged, Qt may ask for
// the frame the window manager has just destroyed around it, and prints the
// X server's BadWindow error. It happens with any program's dialogs, and
// does no harm.
QStringList withoutUnmanageRaces(const QStringList &messages);

// A top-level window's frame in the screen's pixels: under a window manager
// as the X server and the window manager tell it (the client's place on the
// screen and _NET_FRAME_EXTENTS), else as Qt does; empty when it could not
// be read. Qt keeps the decoration it read when the window was mapped,
// which the window manager changes with the window's state (a maximised
// window has no border).
QRect frameInPixels(const QWidget *window);

// A screen's available area in its pixels.
QRect areaInPixels(const QScreen *screen);

// Waits until the window manager says the window is maximised, or is not
// (both of _NET_WM_STATE_MAXIMIZED_VERT and _HORZ, or neither): Qt takes the
// state as asked at once, the window manager some time later. True at once
// without a window manager.
bool waitForMaximised(const QWidget *window, bool maximised, int timeoutMs = 20000);

// Waits until the window manager says the window is minimised
// (_NET_WM_STATE_HIDDEN and unmapped), or is shown again. True at once
// without a window manager.
bool waitForMinimised(const QWidget *window, bool minimised, int timeoutMs = 20000);

// Waits until the X server has the window mapped where Qt holds it: its
// client area at the place and size Qt last asked for or was last told by
// the window manager's ConfigureNotify, and under a window manager framed
// (_NET_FRAME_EXTENTS). The window manager answers a request some time after
// Qt made it, and on a loaded machine after any pause one could pick; what
// it reports back is its word that it has placed the window. False when
// that did not happen within timeoutMs.
bool waitForPlaced(const QWidget *window, int timeoutMs = 20000);

} // namespace r7xvfb
