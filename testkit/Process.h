#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

namespace testkit {

struct ProcessResult
{
    int exitCode = -1; // -1 when it did not start, crashed or ran past a minute
    QByteArray out, err;
};

// Runs an independent tool (jq, python3, readelf, objcopy, ...) or a helper
// program to its end, a minute at most, feeding it the input.
ProcessResult runProcess(const QString &program, const QStringList &arguments, const QByteArray &input = {},
                         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// A size field of this process's /proc/self/status ("VmSize", "VmHWM", ...)
// in bytes; 0 when it cannot be read.
qint64 statusBytes(const QByteArray &field);

} // namespace testkit
