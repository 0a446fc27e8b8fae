/*
 * Runs the ZXingReader tool once over a list of images and parses its "Key: value" lines into one
 * result per file. Results are created up front as not found, then filled in as the output is
 * walked, with current naming the result being filled, or -1 while lines are to be ignored. Start
 * and timeout failures return the same list with an error in each entry.
 */
#include "ZXingDecode.h"

#include <QProcess>

namespace testkit {

namespace {

const char kTool[] = "ZXingReader";

QVector<ZXingResult> resultsFor(const QStringList &files, const QString &error = QString())
{
    QVector<ZXingResult> results;
    for (const QString &file : files) {
        ZXingResult r;
        r.file = file;
        r.error = error;
        results.append(r);
    }
    return results;
}

// "Key:   value" -> value, or a null string when the line has another key.
QString valueOf(const QString &line, const char *key)
{
    const QString prefix = QLatin1String(key) + QLatin1Char(':');
    if (!line.startsWith(prefix))
        return QString();
    return line.mid(prefix.size()).trimmed();
}

} // namespace

// Gives, for example, "a.png: QRCode, 12 bytes, mirrored", with any error added in parentheses.
QString ZXingResult::describe() const
{
    QString text = file + (found ? QStringLiteral(": %1, %2 bytes%3").arg(format).arg(bytes.size()).arg(mirrored ? QStringLiteral(", mirrored") : QString())
                                 : QStringLiteral(": no barcode found"));
    if (!error.isEmpty())
        text += QStringLiteral(" (") + error + QLatin1Char(')');
    return text;
}

QVector<ZXingResult> zxingDecode(const QStringList &pngFiles, const QString &format)
{
    if (pngFiles.isEmpty())
        return {};
    QProcess reader;
    // -escape keeps the decoded text on its one line, so no content can pose
    // as one of the key lines below.
    reader.start(QString::fromLatin1(kTool), QStringList{QStringLiteral("-escape"), QStringLiteral("-format"), format} + pngFiles);
    if (!reader.waitForStarted(30000))
        return resultsFor(pngFiles, QStringLiteral("%1 could not be started; install the package zxing-cpp-tools").arg(QLatin1String(kTool)));
    reader.closeWriteChannel();
    // The ten minutes cover the whole batch, not each file. After a kill, the second wait lets the
    // process end before QProcess is destroyed.
    if (!reader.waitForFinished(600000)) {
        reader.kill();
        reader.waitForFinished();
        return resultsFor(pngFiles, QStringLiteral("%1 did not finish").arg(QLatin1String(kTool)));
    }

    QVector<ZXingResult> results = resultsFor(pngFiles);
    // With one file the tool prints no "File:" line.
    int current = pngFiles.size() == 1 ? 0 : -1;
    // Only moves forward, so names must come in input order. For a, b, c with output for a and c:
    // a takes index 0, c steps over b to index 2, and b stays not found. A path listed twice gets
    // a result for each of its blocks.
    int next = 0;
    const QStringList lines = QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString file = valueOf(line, "File");
        if (!file.isNull()) {
            while (next < pngFiles.size() && pngFiles.at(next) != file)
                ++next;
            current = next < pngFiles.size() ? next++ : -1;
            continue;
        }
        if (current < 0)
            continue;
        ZXingResult &r = results[current];
        // A Text line opens a symbol's block and the later Bytes line sets found, so Text with
        // found already set means another symbol. This depends on Text coming before Bytes.
        if (r.found && !valueOf(line, "Text").isNull()) {
            current = -1; // a second symbol in one file: the first one counts
            continue;
        }
        const QString bytes = valueOf(line, "Bytes");
        const QString fmt = valueOf(line, "Format");
        const QString mirrored = valueOf(line, "IsMirrored");
        if (!bytes.isNull()) {
            r.found = true;
            // fromHex skips the spaces between pairs: "41 42" becomes the two bytes "AB".
            r.bytes = QByteArray::fromHex(bytes.toLatin1());
        } else if (!fmt.isNull()) {
            r.format = fmt;
        } else if (!mirrored.isNull()) {
            r.mirrored = mirrored == QLatin1String("true");
        }
    }
    // The error stream belongs to the whole run and is not split by file, so every file without a
    // symbol gets the full text.
    const QByteArray stdErr = reader.readAllStandardError().trimmed();
    if (!stdErr.isEmpty()) {
        for (ZXingResult &r : results) {
            if (!r.found)
                r.error = QString::fromLocal8Bit(stdErr);
        }
    }
    return results;
}

} // namespace testkit
