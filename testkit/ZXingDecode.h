#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace testkit {

// What ZXingReader (package zxing-cpp-tools) found in one image file.
struct ZXingResult
{
    QString file;
    bool found = false;
    QByteArray bytes;      // the decoded bytes, from the "Bytes:" line
    QString format;        // "Code128", "PDF417", "QRCode", ...
    bool mirrored = false; // "IsMirrored: true"
    QString error;         // why nothing could be read: the tool is missing, ...

    // One line for a failure message: file, what was found, any error.
    QString describe() const;
};

// Runs one `ZXingReader -format <format>` over all files and returns one
// result per file, in order. ZXingReader exits with 0 even when it finds
// nothing, so "not found" comes from its output, never from the exit status.
// When the tool cannot be run, every result carries an error naming
// zxing-cpp-tools.
QVector<ZXingResult> zxingDecode(const QStringList &pngFiles, const QString &format);

} // namespace testkit
