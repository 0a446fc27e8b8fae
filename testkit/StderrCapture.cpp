/*
 * Collects standard error in two ways: StderrCapture redirects descriptor 2 of the running process
 * to a file, while runInChild forks and reads the child's output through a pipe. Both rely on
 * flushing the C stream before descriptors change hands.
 */
#include "StderrCapture.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace testkit {

StderrCapture::StderrCapture()
{
    std::fflush(stderr);
    char name[] = "/tmp/r7-stderr-XXXXXX";
    m_captureFd = mkstemp(name);
    if (m_captureFd < 0)
        return;
    // The file loses its name at once but lives until its last descriptor closes, so nothing is
    // left behind even after a crash.
    unlink(name);
    m_savedFd = dup(STDERR_FILENO);
    dup2(m_captureFd, STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    std::fflush(stderr);
    if (m_savedFd >= 0) {
        dup2(m_savedFd, STDERR_FILENO);
        close(m_savedFd);
    }
    if (m_captureFd >= 0)
        close(m_captureFd);
}

QByteArray StderrCapture::text() const
{
    std::fflush(stderr);
    QByteArray out;
    if (m_captureFd < 0)
        return out;
    // Descriptor 2 shares its file offset with m_captureFd; pread leaves that offset alone, so
    // later output still lands at the end.
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = pread(m_captureFd, buffer, sizeof buffer, offset);
        if (n <= 0)
            break;
        out.append(buffer, int(n));
        offset += n;
    }
    return out;
}

ChildResult runInChild(const std::function<void()> &body)
{
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    // Text still buffered at the fork would be copied into the child and could appear twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDERR_FILENO);
        close(fds[1]);
        body();
        std::fflush(stderr);
        _exit(0);
    }
    // While the parent held a write end, read would never report end of file.
    close(fds[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.stdErr.append(buffer, int(n));
    }
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace testkit
