/*
 * Runs child programs with a time limit on both start and finish, and reads size figures of the
 * current process from /proc.
 */
#include "Process.h"

#include <QFile>
#include <QProcess>

namespace testkit {

ProcessResult runProcess(const QString &program, const QStringList &arguments, const QByteArray &input,
                         const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted(60000))
        return result;
    process.write(input);
    // Gives the tool its end of input; one that reads stdin to the end would otherwise wait until
    // the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash has no meaningful exit code, so it becomes -1, but its output is still returned.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

qint64 statusBytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = field + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        // "VmSize:   1234 kB" gives 1234 * 1024 = 1263616.
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

} // namespace testkit
