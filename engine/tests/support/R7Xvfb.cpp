#include "R7Xvfb.h"

#include <QCoreApplication>
#include <QFile>
#include <QMargins>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const char kChildVariable[] = "R7_XVFB_CHILD";
const char kWindowManagerVariable[] = "R7_XVFB_WINDOW_MANAGER";

// Run by bash inside xvfb-run ahead of the program ("$@"): openbox first,
// then the program once openbox has announced itself on the root window
// (at most 10 s), then openbox is ended. The program's exit code is the run's.
// On a loaded machine openbox has been seen to fail to open its display
// (twice in some 200 starts): it gets two more tries.
const char kWithWindowManager[] = R"(for attempt in 1 2 3; do
    openbox --sm-disable &
    wm=$!
    for try in $(seq 200); do
        obxprop --root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q = && break 2
        kill -0 "$wm" 2>/dev/null || break
        sleep 0.05
    done
    kill "$wm" 2>/dev/null
    wait "$wm" 2>/dev/null
    if [ "$attempt" = 3 ]; then
        echo "openbox did not take the display" >&2
        exit 125
    fi
done
"$@"
code=$?
kill "$wm" 2>/dev/null
wait "$wm"
exit "$code")";

// Run by bash ahead of the above where the desktop has several heads: Xephyr
// with one screen per head ($R7_XVFB_HEADS), joined by Xinerama and without
// RandR, on the Xvfb of xvfb-run. Xephyr names its display once it takes
// connections; the window manager and the program then run on it.
const char kWithHeads[] = R"sh(command -v Xephyr >/dev/null || { echo "no Xephyr for a desktop of several heads" >&2; exit 125; }
heads=$(mktemp -d) || exit 125
Xephyr -displayfd 5 -ac -br -noreset +xinerama -extension RANDR $R7_XVFB_HEADS 5>"$heads/display" 2>"$heads/log" &
nested=$!
trap 'kill "$nested" 2>/dev/null; wait "$nested" 2>/dev/null; rm -rf "$heads"' EXIT
for try in $(seq 400); do
    [ -s "$heads/display" ] && break
    kill -0 "$nested" 2>/dev/null || break
    sleep 0.05
done
if ! [ -s "$heads/display" ]; then
    cat "$heads/log" >&2
    echo "Xephyr did not take a display" >&2
    exit 125
fi
export DISPLAY=":$(cat "$heads/display")"
)sh";

void pause(long milliseconds)
{
    timespec wait { milliseconds / 1000, (milliseconds % 1000) * 1000000L };
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) { }
}

// What an X tool prints about the window; empty when it failed.
QString windowInfo(quintptr windowId, const QString &tool, QStringList arguments)
{
    QProcess process;
    process.start(tool, arguments << QStringLiteral("-id") << QStringLiteral("0x") + QString::number(windowId, 16));
    return process.waitForFinished(10000) && process.exitCode() == 0 ? QString::fromLocal8Bit(process.readAll())
                                                                     : QString();
}

// A top-level window as the X server and the window manager tell it.
struct ServerView
{
    QRect client;           // on the root window; empty when it could not be read
    bool viewable = false;  // mapped, and so are its frame and the root
    bool framed = false;    // the window manager has set _NET_FRAME_EXTENTS
    QMargins extents;       // the frame's, when framed
    QStringList states;     // _NET_WM_STATE's atoms
    // What the program last asked for (WM_NORMAL_HINTS): the place, of the
    // client area or with a gravity other than static of the frame, and the
    // size of the client area; empty where it asked for none.
    QRect asked;
    bool askedForFrame = false;
};

ServerView serverView(quintptr windowId)
{
    ServerView view;
    const QString info = windowInfo(windowId, QStringLiteral("xwininfo"), {});
    const auto field = [&info](const char *name) {
        const QRegularExpressionMatch m
            = QRegularExpression(QLatin1String(name) + QStringLiteral(":\\s*(-?\\d+)")).match(info);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const QRect client(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
    if (client.width() > 0 && client.height() > 0)
        view.client = client;
    view.viewable = info.contains(QLatin1String("Map State: IsViewable"));
    const QString properties = windowInfo(windowId, QStringLiteral("xprop"),
        { QStringLiteral("_NET_FRAME_EXTENTS"), QStringLiteral("_NET_WM_STATE"), QStringLiteral("WM_NORMAL_HINTS") });
    const QRegularExpressionMatch location
        = QRegularExpression(QStringLiteral("(?:user|program) specified location: (-?\\d+), (-?\\d+)")).match(properties);
    const QRegularExpressionMatch size
        = QRegularExpression(QStringLiteral("(?:user|program) specified size: (\\d+) by (\\d+)")).match(properties);
    if (location.hasMatch() && size.hasMatch()) {
        view.asked = QRect(location.captured(1).toInt(), location.captured(2).toInt(), size.captured(1).toInt(),
            size.captured(2).toInt());
        view.askedForFrame = !properties.contains(QLatin1String("window gravity: Static"));
    }
    // left, right, top, bottom
    const QRegularExpressionMatch extents
        = QRegularExpression(QStringLiteral("_NET_FRAME_EXTENTS\\(CARDINAL\\) = (\\d+), (\\d+), (\\d+), (\\d+)"))
              .match(properties);
    if (extents.hasMatch()) {
        view.framed = true;
        view.extents = QMargins(extents.captured(1).toInt(), extents.captured(3).toInt(), extents.captured(2).toInt(),
            extents.captured(4).toInt());
    }
    const QRegularExpressionMatch state
        = QRegularExpression(QStringLiteral("_NET_WM_STATE\\(ATOM\\) = ([^\\n]*)")).match(properties);
    if (state.hasMatch())
        view.states = state.captured(1).split(QStringLiteral(", "), Qt::SkipEmptyParts);
    return view;
}

// The frame as the X server and the window manager tell it.
QRect frameFromServer(quintptr windowId)
{
    const ServerView view = serverView(windowId);
    return view.client.isEmpty() || !view.framed ? QRect() : view.client.marginsAdded(view.extents);
}

QRect toPixels(const QRect &rect, qreal ratio)
{
    return QRect(QPoint(qRound(rect.x() * ratio), qRound(rect.y() * ratio)),
        QSize(qRound(rect.width() * ratio), qRound(rect.height() * ratio)));
}

} // namespace

namespace r7xvfb {

bool isChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

bool hasWindowManager()
{
    return qEnvironmentVariableIsSet(kWindowManagerVariable);
}

int runSelf(const QSize &screen, double scale, const QStringList &functions, const Environment &environment,
    int seconds, Desktop desktop, QString *output)
{
    return runSelf(std::vector<QSize> { screen }, scale, functions, environment, seconds, desktop, output);
}

int runSelf(const std::vector<QSize> &heads, double scale, const QStringList &functions,
    const Environment &environment, int seconds, Desktop desktop, QString *output)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return -1;
    const QString log = folder.filePath(QStringLiteral("child.log"));
    Environment variables = environment;
    variables.emplace_back(QStringLiteral("R7_TEST_SCALE_FACTOR"), QString::number(scale));
    const int code = run(heads, QCoreApplication::applicationFilePath(), functions, variables, log, seconds, desktop);
    QFile file(log);
    *output = file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    for (const QString &line : output->split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("QINFO")))
            qInfo("%s", qPrintable(line.mid(line.indexOf(QLatin1String(") ")) + 2)));
        else if (line.startsWith(QLatin1String("FAIL!")) || line.startsWith(QLatin1String("   Loc:")))
            qInfo("child: %s", qPrintable(line));
    }
    return code;
}

QStringList withoutUnmanageRaces(const QStringList &messages)
{
    if (!hasWindowManager())
        return messages;
    static const QRegularExpression race(
        QStringLiteral("QXcbConnection: XCB error: 3 \\(BadWindow\\), sequence: \\d+, resource id: \\d+, "
                       "major code: 40 \\(TranslateCoords\\), minor code: 0$"));
    QStringList rest;
    for (const QString &message : messages) {
        if (!race.match(message).hasMatch())
            rest << message;
    }
    return rest;
}

QRect frameInPixels(const QWidget *window)
{
    if (hasWindowManager())
        return frameFromServer(window->winId());
    return toPixels(window->frameGeometry(), window->devicePixelRatioF());
}

QRect areaInPixels(const QScreen *screen)
{
    return toPixels(screen->availableGeometry(), screen->devicePixelRatio());
}

bool waitForMaximised(const QWidget *window, bool maximised, int timeoutMs)
{
    if (!hasWindowManager())
        return true;
    const quintptr id = window->winId();
    return QTest::qWaitFor(
        [&] {
            const QStringList states = serverView(id).states;
            const bool vertical = states.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_VERT"));
            const bool horizontal = states.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_HORZ"));
            return vertical == maximised && horizontal == maximised;
        },
        timeoutMs);
}

bool waitForMinimised(const QWidget *window, bool minimised, int timeoutMs)
{
    if (!hasWindowManager())
        return true;
    const quintptr id = window->winId();
    return QTest::qWaitFor(
        [&] {
            const ServerView view = serverView(id);
            return view.states.contains(QLatin1String("_NET_WM_STATE_HIDDEN")) == minimised
                && view.viewable != minimised;
        },
        timeoutMs);
}

bool waitForPlaced(const QWidget *window, int timeoutMs)
{
    // The offscreen platform places a window at once.
    if (!isChild())
        return true;
    const quintptr id = window->winId();
    // Qt's logical pixels at a scale above 1 round to the screen's either way.
    const auto near = [](const QRect &a, const QRect &b) {
        return qAbs(a.x() - b.x()) <= 1 && qAbs(a.y() - b.y()) <= 1 && qAbs(a.width() - b.width()) <= 1
            && qAbs(a.height() - b.height()) <= 1;
    };
    ServerView view;
    QRect held;
    const bool placed = QTest::qWaitFor(
        [&] {
            view = serverView(id);
            held = toPixels(window->geometry(), window->devicePixelRatioF());
            if (!view.viewable || view.client.isEmpty() || (hasWindowManager() && !view.framed))
                return false;
            // A window the window manager sizes itself: once Qt has been
            // told the size and place it gave.
            if (view.asked.isEmpty() || view.states.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_VERT"))
                || view.states.contains(QLatin1String("_NET_WM_STATE_FULLSCREEN")))
                return near(view.client, held);
            // Else once the window manager has done what was asked, or has
            // told Qt (ConfigureNotify) where it put the window instead (it
            // keeps a title bar on the screen, and moves a frame asked for by
            // its corner by a pixel or two). What Qt holds alone does not do
            // for a window that got what it asked: with no decoration, the
            // client's place inside its frame is all that Qt may read then.
            const QRect frame = view.client.marginsAdded(view.extents);
            return near(QRect(view.askedForFrame ? frame.topLeft() : view.client.topLeft(), view.client.size()),
                       view.asked)
                || near(view.client, held);
        },
        timeoutMs);
    if (!placed)
        qInfo("%s not placed: the server has %d,%d %dx%d (%s, %s), asked %d,%d %dx%d, Qt %d,%d %dx%d",
            window->metaObject()->className(), view.client.x(), view.client.y(), view.client.width(),
            view.client.height(), view.viewable ? "viewable" : "not viewable", view.framed ? "framed" : "no frame",
            view.asked.x(), view.asked.y(), view.asked.width(), view.asked.height(), held.x(), held.y(), held.width(),
            held.height());
    return placed;
}

int run(const QSize &screen, const QString &program, const QStringList &arguments, const Environment &environment,
    const QString &outputFile, int seconds, Desktop desktop)
{
    return run(std::vector<QSize> { screen }, program, arguments, environment, outputFile, seconds, desktop);
}

int run(const std::vector<QSize> &heads, const QString &program, const QStringList &arguments,
    const Environment &environment, const QString &outputFile, int seconds, Desktop desktop)
{
    const bool nested = heads.size() > 1;
    if (nested)
        desktop = Desktop::WindowManager;
    // The heads stand side by side on the outer screen, as Xephyr's windows.
    QSize screen(0, 0);
    QStringList headOptions;
    for (const QSize &head : heads) {
        screen = QSize(screen.width() + head.width(), qMax(screen.height(), head.height()));
        headOptions << QStringLiteral("-screen %1x%2").arg(head.width()).arg(head.height());
    }
    // -a takes the next free display from -n on (xvfb-run reads its options
    // in order: -n first, or -a looks from 99); a random start keeps runs of
    // other users and other clones on the machine off each other's.
    QList<QByteArray> argv { "xvfb-run", "-n", QByteArray::number(100 + QRandomGenerator::global()->bounded(800)), "-a",
        "-s", QStringLiteral("-screen 0 %1x%2x24").arg(screen.width()).arg(screen.height()).toLatin1() };
    if (desktop == Desktop::WindowManager)
        argv << "bash"
             << "-c" << (nested ? QByteArray(kWithHeads) : QByteArray()) + kWithWindowManager << "r7xvfb";
    argv << QFile::encodeName(program);
    for (const QString &argument : arguments)
        argv << argument.toLocal8Bit();
    std::vector<char *> pointers;
    for (QByteArray &argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    // The environment is made before the fork: the child of a threaded
    // process may only call async-signal-safe functions.
    std::vector<std::pair<QByteArray, QByteArray>> variables { { "QT_QPA_PLATFORM", "xcb" },
        { "QT_XCB_GL_INTEGRATION", "none" }, { kChildVariable, "1" } };
    if (desktop == Desktop::WindowManager)
        variables.emplace_back(kWindowManagerVariable, "openbox");
    if (nested)
        variables.emplace_back("R7_XVFB_HEADS", headOptions.join(QLatin1Char(' ')).toLatin1());
    for (const auto &variable : environment)
        variables.emplace_back(variable.first.toLocal8Bit(), variable.second.toLocal8Bit());
    QList<QByteArray> entries;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        const QByteArray name = text.left(text.indexOf('='));
        bool replaced = false;
        for (const auto &variable : variables)
            replaced = replaced || variable.first == name;
        if (!replaced)
            entries << text;
    }
    for (const auto &variable : variables)
        entries << variable.first + '=' + variable.second;
    std::vector<char *> envp;
    for (QByteArray &entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const QByteArray output = QFile::encodeName(outputFile);

    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // A session of its own: a run that outlives its time ends whole
        // (xvfb-run, its Xvfb and the program), and nothing else with it.
        ::setsid();
        if (!output.isEmpty()) {
            const int fd = ::open(output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                ::_exit(127);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        ::execvpe(pointers.front(), pointers.data(), envp.data());
        ::_exit(127);
    }
    const long limit = long(seconds) * 1000;
    for (long waited = 0;; waited += 50) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR)
            return -1;
        if (waited >= limit) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        pause(50);
    }
}

} // namespace r7xvfb
