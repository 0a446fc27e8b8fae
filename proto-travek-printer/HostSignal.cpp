#include "HostSignal.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace travek_printer {

namespace {

// A pipe whose reader has gone raises SIGPIPE, which would end the host
// program: the signal is blocked in this thread around the write, and one
// it raised is taken before it is unblocked.
ssize_t writeWithoutSigpipe(int fd, const void *bytes, size_t count)
{
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    const ssize_t n = ::write(fd, bytes, count);
    const int err = errno;
    if (n < 0 && err == EPIPE) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) {
            const timespec none{0, 0};
            sigtimedwait(&pipeOnly, nullptr, &none);
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = err;
    return n;
}

} // namespace

bool WriteWithoutBlocking(int fd, const void *bytes, size_t count)
{
    if (fd <= 0)
        return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) || !(p.revents & POLLOUT))
        return false;
    ssize_t n = ::send(fd, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK)
        n = writeWithoutSigpipe(fd, bytes, count);
    return n == static_cast<ssize_t>(count);
}

} // namespace travek_printer
