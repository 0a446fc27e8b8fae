#pragma once

#include "Files.h"
#include "LogCapture.h"
#include "Process.h"

#include <QTemporaryDir>

// What the shell room's tests share: a private folder, the log of the code
// under test, the committed fixtures, and the independent tools (jq, python3,
// readelf, objcopy) they check results with.
struct ShellRig
{
    QTemporaryDir dir;
    testkit::LogCapture log{10};

    QString path(const QString &name) const { return dir.filePath(name); }

    // The log messages written since the last call.
    QStringList takeLog()
    {
        const QStringList all = log.messages();
        const QStringList fresh = all.mid(m_seen);
        m_seen = all.size();
        return fresh;
    }

    static QString fixture(const QString &relative)
    {
        return testkit::sourceDir() + QStringLiteral("/engine/tests/data/") + relative;
    }

    static testkit::ProcessResult run(const QString &program, const QStringList &arguments,
                                      const QByteArray &input = {},
                                      const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        return testkit::runProcess(program, arguments, input, environment);
    }

private:
    int m_seen = 0;
};
