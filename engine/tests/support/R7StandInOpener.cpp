/*
 * Writes a small shell script named xdg-open into a temporary folder and puts that folder ahead of
 * the rest of PATH. Each run of the script appends its first argument to a file beside it, which
 * givenPaths() reads back. m_ready is set only after every step has succeeded, and the destructor
 * touches PATH only in that case.
 */
#include "R7StandInOpener.h"

#include <QDir>
#include <QFile>

R7StandInOpener::R7StandInOpener(int exitCode, Start start)
    : m_path(qgetenv("PATH"))
{
    if (!m_folder.isValid())
        return;
    const QString given = m_folder.filePath(QStringLiteral("given"));
    QByteArray script = start == Start::Runs ? "#!/bin/sh\n" : "#!/nonexistent/sh\n";
    // A path holds no newline here; the shell quotes it as one word.
    script += "printf '%s\\n' \"$1\" >> '" + QFile::encodeName(given) + "'\n";
    if (exitCode == 3)
        script += "echo \"xdg-open: no method available for opening '$1'\" >&2\n";
    script += "exit " + QByteArray::number(exitCode) + "\n";
    QFile opener(m_folder.filePath(QStringLiteral("xdg-open")));
    if (!opener.open(QIODevice::WriteOnly) || opener.write(script) != script.size())
        return;
    // Closed before anyone can run it: Linux refuses to execute a file still open for writing.
    opener.close();
    if (!opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return;
    qputenv("PATH", QFile::encodeName(m_folder.path()) + (m_path.isEmpty() ? QByteArray() : ":" + m_path));
    m_ready = true;
}

R7StandInOpener::~R7StandInOpener()
{
    if (m_ready)
        qputenv("PATH", m_path);
}

bool R7StandInOpener::isReady() const
{
    return m_ready;
}

QStringList R7StandInOpener::givenPaths() const
{
    QFile file(m_folder.filePath(QStringLiteral("given")));
    // The script creates this file on its first run, so no file means no path was given.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
