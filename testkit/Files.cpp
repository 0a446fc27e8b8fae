/*
 * Reads and writes whole files for the test programs and finds the folders they work from.
 * sourceDir() takes the environment variable first; only when that is unset or empty does it read
 * the note file beside the program, through buildProgram() and readWholeFile().
 */
#include "Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testkit {

namespace {

// Written at configure time beside the programs (testkit/CMakeLists.txt).
const char kSourceNote[] = "r7-source-dir.txt";

QString notedSourceDir()
{
    const QString note = buildProgram(QString::fromLatin1(kSourceNote));
    const QString noted = QString::fromUtf8(readWholeFile(note)).trimmed();
    if (noted.isEmpty())
        qWarning("R7_TEST_SOURCE_DIR is not set and %s cannot be read: committed test data cannot be found",
                 qPrintable(note));
    return noted;
}

} // namespace

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeWholeFile(const QString &path, const QByteArray &bytes)
{
    // QFile does not create folders, so the parent path must exist before open(); mkpath() also
    // succeeds when it is already there.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure, and flush() brings out an error that Qt's buffer would
    // still hide.
    return file.write(bytes) == bytes.size() && file.flush();
}

QString sourceDir()
{
    const QString fromEnv = qEnvironmentVariable("R7_TEST_SOURCE_DIR");
    return fromEnv.isEmpty() ? notedSourceDir() : fromEnv;
}

QString buildProgram(const QString &fileName)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName;
}

} // namespace testkit
