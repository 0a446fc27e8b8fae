/*
 * Runs the poppler command-line tools on a PDF and turns their output into fonts, words, images,
 * text lines and page pictures. Each query goes through run(), which hands back the tool's
 * standard output or, on failure, an empty array and a message in m_error. The parsers turn empty
 * output into an empty result, so m_error is what tells a failed tool from a PDF with nothing to
 * report.
 */
#include "PdfTools.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace testkit {

namespace {

// The ampersand must be decoded last. Otherwise "&amp;lt;", which stands for the literal text
// "&lt;", would be decoded twice and end up as "<".
QString decodeEntities(QString text)
{
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

// Page breaks (form feeds) are removed, and so is the one empty entry that a final newline leaves.
// Blank lines in between are kept, since callers address lines by index. Empty output gives an
// empty list.
QStringList textLines(const QByteArray &output)
{
    QString text = QString::fromUtf8(output);
    text.remove(QLatin1Char('\f'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The column spans of a table whose header is underlined with runs of '-'.
QVector<QPair<int, int>> columnSpans(const QString &dashes)
{
    QVector<QPair<int, int>> spans;
    const QRegularExpression run(QStringLiteral("-+"));
    auto it = run.globalMatch(dashes);
    while (it.hasNext()) {
        const auto match = it.next();
        // "---- --" gives the spans {0, 4} and {5, 2}.
        spans.append({match.capturedStart(), match.capturedLength()});
    }
    return spans;
}

} // namespace

QByteArray PdfTools::run(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForStarted(30000)) {
        // Only the first failure is recorded, so a later one that follows from it can't hide the
        // cause.
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 cannot be started: install the Debian package poppler-utils").arg(tool);
        return QByteArray();
    }
    // A tool that reads its standard input sees the end at once instead of waiting for data.
    process.closeWriteChannel();
    // The limit is ten minutes. A timeout, a crash and a non-zero exit code all count as failure,
    // and output written before that is discarded.
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 %2 failed: %3")
                          .arg(tool, arguments.join(QLatin1Char(' ')),
                               QString::fromLocal8Bit(process.readAllStandardError()));
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

QMap<QString, QString> PdfTools::pdfInfo(const QString &pdf)
{
    QMap<QString, QString> fields;
    for (const QString &line : textLines(run(QStringLiteral("pdfinfo"), {pdf}))) {
        const int colon = line.indexOf(QLatin1Char(':'));
        // Splits at the first colon only, so a value such as a time keeps its own colons. Lines
        // with no colon, or with nothing before it, are skipped.
        if (colon > 0)
            fields.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return fields;
}

QVector<PdfFont> PdfTools::pdfFonts(const QString &pdf)
{
    QVector<PdfFont> fonts;
    const QStringList lines = textLines(run(QStringLiteral("pdffonts"), {pdf}));
    // The first line holds the titles and the second the dashes that give the column positions;
    // without both there is nothing to parse.
    if (lines.size() < 2)
        return fonts;
    // name, type, encoding, emb, sub, uni, object ID
    const QVector<QPair<int, int>> spans = columnSpans(lines.at(1));
    // Column 3 (emb) is the last one read, so four spans are needed.
    if (spans.size() < 4)
        return fonts;
    const auto cell = [&](const QString &line, int column) {
        const auto &span = spans.at(column);
        // A cell reaches to the start of the next column, or to the line end for the last one.
        // Cutting by position rather than at blanks keeps values with spaces whole, such as the
        // type "CID TrueType".
        const int end = column + 1 < spans.size() ? spans.at(column + 1).first : line.size();
        return line.mid(span.first, end - span.first).trimmed();
    };
    for (int i = 2; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.trimmed().isEmpty())
            continue;
        fonts.append({cell(line, 0), cell(line, 1), cell(line, 3) == QLatin1String("yes")});
    }
    return fonts;
}

QStringList PdfTools::pdfText(const QString &pdf, int page, const QRectF &crop, double pitch)
{
    // The same number as first and last page limits the output to that page.
    QStringList arguments{QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                          QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    // A pitch of zero or less leaves the character spacing to pdftotext.
    if (pitch > 0)
        arguments << QStringLiteral("-fixed") << QString::number(pitch, 'f', 4);
    if (!crop.isNull()) {
        // At 72 dpi a pixel of the crop area is a point.
        const QRect area = crop.toAlignedRect();
        // The aligned rectangle is rounded outward so that no edge of the crop is lost: x = 10.5
        // with width 10 becomes x = 10 with width 11.
        arguments << QStringLiteral("-r") << QStringLiteral("72") << QStringLiteral("-x")
                  << QString::number(area.x()) << QStringLiteral("-y") << QString::number(area.y())
                  << QStringLiteral("-W") << QString::number(area.width()) << QStringLiteral("-H")
                  << QString::number(area.height());
    }
    // The dash sends the text to standard output, where run() collects it; without it pdftotext
    // would write a file.
    arguments << pdf << QStringLiteral("-");
    return textLines(run(QStringLiteral("pdftotext"), arguments));
}

QStringList PdfTools::pdfRawText(const QString &pdf)
{
    // With no page range this covers the whole document, and -raw keeps the text in content stream
    // order instead of rebuilding the page layout.
    return textLines(run(QStringLiteral("pdftotext"),
                         {QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                          QStringLiteral("-")}));
}

QVector<PdfWord> PdfTools::pdfWords(const QString &pdf, int page)
{
    const QString html = QString::fromUtf8(
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                          QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                          QString::number(page), pdf, QStringLiteral("-")}));
    // The lazy group stops at the first closing tag, so each match holds one word. The number
    // pattern also accepts negative coordinates.
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>)re"));
    QVector<PdfWord> words;
    auto it = word.globalMatch(html);
    while (it.hasNext()) {
        const auto match = it.next();
        // The coordinates are in points, with y growing downward from the top of the page, which
        // suits QRectF.
        const QPointF topLeft(match.captured(1).toDouble(), match.captured(2).toDouble());
        const QPointF bottomRight(match.captured(3).toDouble(), match.captured(4).toDouble());
        words.append({decodeEntities(match.captured(5)), QRectF(topLeft, bottomRight)});
    }
    return words;
}

QStringList PdfTools::pdfToPng(const QString &pdf, int dpi, const QString &prefix, int firstPage, int lastPage)
{
    QStringList arguments{QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), QStringLiteral("-f"),
                          QString::number(firstPage)};
    // A last page of zero or less means up to the end of the document.
    if (lastPage > 0)
        arguments << QStringLiteral("-l") << QString::number(lastPage);
    // The result is written to files, so the returned output is of no use. The files are then
    // found by name: the prefix "out/p" matches "p-1.png" in the directory "out".
    run(QStringLiteral("pdftoppm"), arguments << pdf << prefix);
    const QFileInfo base(prefix);
    const QString pattern = base.fileName() + QStringLiteral("-*.png");
    const QStringList names = QDir(base.absolutePath()).entryList({pattern}, QDir::Files, QDir::Name);
    QStringList files;
    for (const QString &name : names)
        files << base.absoluteDir().filePath(name);
    // pdftoppm pads page numbers to one width, so the names sort in page order.
    return files;
}

QVector<PdfImage> PdfTools::pdfImages(const QString &pdf)
{
    QVector<PdfImage> images;
    const QStringList lines = textLines(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}));
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList cells = lines.at(i).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The encoding in cell 8 is the last one read, so shorter lines are skipped. The cells
        // used are 0 (page), 2 (type), 3 and 4 (size) and 8.
        if (cells.size() < 9)
            continue;
        images.append({cells.at(0).toInt(), cells.at(3).toInt(), cells.at(4).toInt(), cells.at(2), cells.at(8)});
    }
    return images;
}

} // namespace testkit
