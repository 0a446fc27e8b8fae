#include "Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testkit {

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeWholeFile(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size() && file.flush();
}

QString sourceDir()
{
    const QByteArray fromEnv = qgetenv("R7_TEST_SOURCE_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(R7_SOURCE_DIR) : QString::fromLocal8Bit(fromEnv);
}

} // namespace testkit
