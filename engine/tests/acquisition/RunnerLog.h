#pragma once

// What a helper program logged, for the test that ran it: a run in a process
// of its own logs nowhere a test can read. With R7_RUNNER_LOG naming a file,
// the run's lines (level 4, errors with them) are written there as it ends;
// a run that is killed writes none.
#include "LogCapture.h"

#include <QFile>

#include <memory>

class RunnerLog
{
public:
    RunnerLog()
    {
        if (!qEnvironmentVariableIsEmpty("R7_RUNNER_LOG"))
            m_capture = std::make_unique<testkit::LogCapture>(4);
    }
    ~RunnerLog()
    {
        if (!m_capture)
            return;
        QFile file(qEnvironmentVariable("R7_RUNNER_LOG"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(m_capture->text().toUtf8());
    }
    RunnerLog(const RunnerLog &) = delete;
    RunnerLog &operator=(const RunnerLog &) = delete;

private:
    std::unique_ptr<testkit::LogCapture> m_capture;
};
