#pragma once

#include <QByteArray>
#include <QString>

namespace testkit {

// The whole content of a file, or an empty array when it cannot be read.
QByteArray readWholeFile(const QString &path);

// Writes the bytes, creating missing folders; false when anything failed.
bool writeWholeFile(const QString &path, const QByteArray &bytes);

// The folder of the checked-out sources (for committed test data).
QString sourceDir();

} // namespace testkit
