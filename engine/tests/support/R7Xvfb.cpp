#include "R7Xvfb.h"

#include <QFile>
#include <QRandomGenerator>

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

void pause(long milliseconds)
{
    timespec wait { milliseconds / 1000, (milliseconds % 1000) * 1000000L };
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) { }
}

} // namespace

namespace r7xvfb {

bool isChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

int run(const QSize &screen, const QString &program, const QStringList &arguments, const Environment &environment,
    const QString &outputFile, int seconds)
{
    // -a takes the next free display from -n on; a random start keeps runs
    // of other users and other clones on the machine off each other's.
    QList<QByteArray> argv { "xvfb-run", "-a", "-n", QByteArray::number(100 + QRandomGenerator::global()->bounded(800)),
        "-s", QStringLiteral("-screen 0 %1x%2x24").arg(screen.width()).arg(screen.height()).toLatin1(),
        QFile::encodeName(program) };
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
