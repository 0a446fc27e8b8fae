#include "R7Xvfb.h"

#include <QCoreApplication>
#include <QFile>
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

void pause(long milliseconds)
{
    timespec wait { milliseconds / 1000, (milliseconds % 1000) * 1000000L };
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) { }
}

// The frame as the X server and the window manager tell it.
// What an X tool prints about the window; empty when it failed.
QString windowInfo(quintptr windowId, const QString &tool, QStringList arguments)
{
    QProcess process;
    process.start(tool, arguments << QStringLiteral("-id") << QStringLiteral("0x") + QString::number(windowId, 16));
    return process.waitForFinished(10000) && process.exitCode() == 0 ? QString::fromLocal8Bit(process.readAll())
                                                                     : QString();
}

// The frame as the X server and the window manager tell it; the client
// area's size too when asked.
QRect frameFromServer(quintptr windowId, QSize *clientSize = nullptr)
{
    const QString info = windowInfo(windowId, QStringLiteral("xwininfo"), {});
    const auto field = [&info](const char *name) {
        const QRegularExpressionMatch m
            = QRegularExpression(QLatin1String(name) + QStringLiteral(":\\s*(-?\\d+)")).match(info);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const QRect client(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
    // left, right, top, bottom
    const QRegularExpressionMatch extents
        = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
              .match(windowInfo(windowId, QStringLiteral("xprop"), { QStringLiteral("_NET_FRAME_EXTENTS") }));
    if (client.width() <= 0 || client.height() <= 0 || !extents.hasMatch())
        return QRect();
    if (clientSize)
        *clientSize = client.size();
    return client.adjusted(-extents.captured(1).toInt(), -extents.captured(3).toInt(), extents.captured(2).toInt(),
        extents.captured(4).toInt());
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
    QTemporaryDir folder;
    if (!folder.isValid())
        return -1;
    const QString log = folder.filePath(QStringLiteral("child.log"));
    Environment variables = environment;
    variables.emplace_back(QStringLiteral("R7_TEST_SCALE_FACTOR"), QString::number(scale));
    const int code = run(screen, QCoreApplication::applicationFilePath(), functions, variables, log, seconds, desktop);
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
            const QString state = windowInfo(id, QStringLiteral("xprop"), { QStringLiteral("_NET_WM_STATE") });
            const bool vertical = state.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_VERT"));
            const bool horizontal = state.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_HORZ"));
            return !state.isEmpty() && vertical == maximised && horizontal == maximised;
        },
        timeoutMs);
}

bool waitForSteadyFrame(const QWidget *window, int timeoutMs)
{
    // Under a window manager the frame is steady only once the window has
    // the size Qt last asked for: a loaded machine can leave a request
    // unanswered for longer than the pause between two looks.
    const auto look = [window](bool *asked) {
        if (!hasWindowManager()) {
            *asked = true;
            return frameInPixels(window);
        }
        QSize client;
        const QRect frame = frameFromServer(window->winId(), &client);
        const QSize wanted = window->size() * window->devicePixelRatioF();
        *asked = qAbs(client.width() - wanted.width()) <= 1 && qAbs(client.height() - wanted.height()) <= 1;
        return frame;
    };
    QRect last;
    return QTest::qWaitFor(
        [&] {
            bool asked = false;
            const QRect now = look(&asked);
            const bool steady = asked && !now.isEmpty() && now == last;
            last = now;
            QTest::qWait(100);
            return steady;
        },
        timeoutMs);
}

int run(const QSize &screen, const QString &program, const QStringList &arguments, const Environment &environment,
    const QString &outputFile, int seconds, Desktop desktop)
{
    // -a takes the next free display from -n on (xvfb-run reads its options
    // in order: -n first, or -a looks from 99); a random start keeps runs of
    // other users and other clones on the machine off each other's.
    QList<QByteArray> argv { "xvfb-run", "-n", QByteArray::number(100 + QRandomGenerator::global()->bounded(800)), "-a",
        "-s", QStringLiteral("-screen 0 %1x%2x24").arg(screen.width()).arg(screen.height()).toLatin1() };
    if (desktop == Desktop::WindowManager)
        argv << "bash"
             << "-c" << kWithWindowManager << "r7xvfb";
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
