#pragma once

#include <QByteArray>

#include <functional>

namespace testkit {

// Sends the process's standard error stream (file descriptor 2) to a private
// temporary file while it lives, so a test can read what was echoed there.
// The C stream is flushed on both ends; restores the old stream on destruction.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Everything written to standard error since construction.
    QByteArray text() const;

private:
    int m_savedFd = -1;
    int m_captureFd = -1;
};

struct ChildResult
{
    int exitCode = -1;     // the child's exit status, or -1 if it did not exit normally
    QByteArray stdErr;     // what the child wrote to standard error
};

// Runs the function in a forked child whose standard error goes to a pipe;
// the child exits with status 0 after the function returns. Keeps a test
// alive even when the code under test writes to a closed stream.
ChildResult runInChild(const std::function<void()> &body);

} // namespace testkit
