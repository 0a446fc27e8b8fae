#pragma once

// Shared by the document renderer's tests: the font check, fixture documents
// and archives, the parameters of a device, golden texts, and the pictures a
// person looks at (a drawn document stacked into a scene, as PNG).

#include "JournalDocumentWriter.h"
#include "R7DocumentStack.h"
#include "R7KELDocumentRenderer.h"
#include "R7KELReportParams.h"
#include "ReportLineItem.h"

#include "Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QFont>
#include <QFontInfo>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextStream>

#include <cmath>
#include <utility>
#include <vector>

namespace docrig {

// Empty when the three families the renderer draws with resolve to
// themselves and Monoid is fixed pitch; otherwise what is missing.
inline QString missingDocumentFonts()
{
    struct Needed
    {
        const char *family;
        const char *package;
    };
    QStringList missing;
    for (const Needed &n : {Needed{"Monoid", "fonts-monoid"}, Needed{"Monoid Tight", "fonts-monoid-tight"},
                            Needed{"Open Sans", "fonts-open-sans"}}) {
        const QString family = QString::fromLatin1(n.family);
        const QString found = QFontInfo(QFont(family)).family();
        if (found != family)
            missing << QStringLiteral("\"%1\" resolves to \"%2\" (%3)").arg(family, found, QLatin1String(n.package));
    }
    if (!QFontInfo(QFont(QStringLiteral("Monoid"))).fixedPitch())
        missing << QStringLiteral("\"Monoid\" is not fixed pitch (fonts-monoid)");
    return missing.join(QStringLiteral("; "));
}

#define DOCRIG_REQUIRE_FONTS()                                                                                         \
    do {                                                                                                               \
        const QString missing_ = docrig::missingDocumentFonts();                                                       \
        QVERIFY2(missing_.isEmpty(), qPrintable(missing_));                                                            \
    } while (0)

using Records = std::vector<std::pair<quint16, QByteArray>>;

inline QByteArray document(const Records &records)
{
    testkit::JournalDocumentWriter writer;
    for (const auto &record : records)
        writer.record(record.first, record.second);
    return writer.bytes();
}

inline R7KELReportParams deviceParams(quint32 layout, quint64 flags = 0, R7CacheArchive *archive = nullptr,
                                      const QString &font = QStringLiteral("Liberation Mono"))
{
    R7KELReportParams params;
    params.deviceDescription.setEclayout(layout);
    params.deviceDescription.setFlags(flags);
    params.archive = archive;
    params.setFontName(font);
    return params;
}

inline QString sourceDir()
{
    return testkit::sourceDir() + QStringLiteral("/engine/tests/documents");
}

// A golden text: one plain line per file line, UTF-8, "\n" line ends. A line
// holding only "<empty>" stands for an empty line (an editor keeps it).
inline QStringList golden(const QString &name)
{
    QFile file(sourceDir() + QStringLiteral("/golden/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing golden file %1>").arg(name)};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line == QLatin1String("<empty>"))
            line.clear();
    }
    return lines;
}

// Plain lines as golden-file lines: a line with embedded "\n" (a wrapped
// item) becomes several lines.
inline QStringList flatten(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines)
        out << line.split(QLatin1Char('\n'));
    return out;
}

// First differing line, for a readable failure.
inline QString firstDifference(const QStringList &actual, const QStringList &expected)
{
    for (int i = 0; i < qMax(actual.size(), expected.size()); ++i) {
        const QString a = i < actual.size() ? actual.at(i) : QStringLiteral("<none>");
        const QString e = i < expected.size() ? expected.at(i) : QStringLiteral("<none>");
        if (a != e)
            return QStringLiteral("line %1: got \"%2\", expected \"%3\"").arg(i + 1).arg(a, e);
    }
    return QString();
}

// The text of a text item, or of a line drawn as one; empty for others.
inline QString plainTextOf(const QGraphicsItem *item)
{
    if (const auto *text = qgraphicsitem_cast<const QGraphicsTextItem *>(item))
        return text->toPlainText();
    if (item->type() == ReportLineItem::Type)
        return static_cast<const ReportLineItem *>(item)->text();
    return QString();
}

// The texts of the text items and lines, in order.
inline QStringList plainTexts(const QList<QGraphicsItem *> &items)
{
    QStringList out;
    for (const QGraphicsItem *item : items) {
        if (item->type() == QGraphicsTextItem::Type || item->type() == ReportLineItem::Type)
            out << plainTextOf(item);
    }
    return out;
}

inline QString artefactPath(const QString &name)
{
    QString root = qEnvironmentVariable("R7_ARTEFACT_DIR");
    if (root.isEmpty())
        root = QDir::currentPath() + QStringLiteral("/artefacts");
    const QString folder =
        root + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Stacks the items into a scene (which takes them over and deletes them) and
// paints it on white at zoom.
// Without smoothing, for the barcode reader: every module stays solid black.
inline QImage renderDocument(const QList<QGraphicsItem *> &items, double zoom, bool smooth = true)
{
    QGraphicsScene scene;
    const double height = stackDocumentItems(items, &scene);
    QRectF area = scene.itemsBoundingRect();
    area.setTop(std::min(0.0, area.top()));
    area.setLeft(std::min(0.0, area.left()));
    area.setBottom(std::max(area.bottom(), height));
    QImage image(int(std::ceil(area.width() * zoom)) + 1, int(std::ceil(area.height() * zoom)) + 1,
                 QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.setRenderHint(QPainter::TextAntialiasing, smooth);
    scene.render(&painter, QRectF(0, 0, area.width() * zoom, area.height() * zoom), area);
    painter.end();
    return image;
}

// renderDocument saved under the artefact folder; returns the path.
inline QString saveDocumentPng(const QList<QGraphicsItem *> &items, const QString &name, double zoom = 2.0,
                               bool smooth = true)
{
    const QString path = artefactPath(name);
    renderDocument(items, zoom, smooth).save(path, "PNG");
    return path;
}

// The part of the stacked scene around one item (a barcode), with a white
// margin of quiet zone, painted without smoothing at zoom: what a barcode
// reader gets to see of the drawn document. The scene takes the items over.
inline QString saveItemRegionPng(const QList<QGraphicsItem *> &items, const QGraphicsItem *item,
                                 const QString &name, double zoom, double margin = 20)
{
    QGraphicsScene scene;
    stackDocumentItems(items, &scene);
    const QRectF area = item->sceneBoundingRect().adjusted(-margin, -margin, margin, margin);
    QImage image(int(std::ceil(area.width() * zoom)), int(std::ceil(area.height() * zoom)), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene.render(&painter, QRectF(0, 0, area.width() * zoom, area.height() * zoom), area);
    painter.end();
    const QString path = artefactPath(name);
    image.save(path, "PNG");
    return path;
}

// One document through a renderer of its own.
struct Rendered
{
    bool ok = false;
    QList<QGraphicsItem *> items;
    QStringList lines;
    QString error;

    Rendered() = default;
    Rendered(const Rendered &) = delete;
    Rendered &operator=(const Rendered &) = delete;
    Rendered(Rendered &&other) noexcept
        : ok(other.ok)
        , items(std::move(other.items))
        , lines(std::move(other.lines))
        , error(std::move(other.error))
    {
        other.items.clear();
    }
    ~Rendered() { qDeleteAll(items); }
    // Hands the items over (to a scene or a print-out).
    QList<QGraphicsItem *> take()
    {
        QList<QGraphicsItem *> out;
        out.swap(items);
        return out;
    }
};

inline Rendered renderWith(R7KELDocumentRenderer &renderer, const QByteArray &bytes, const QString &path,
                           bool noGraphics = false, const QString &label = QStringLiteral("2024-05-06 07:08:09"),
                           int ordinal = 0)
{
    Rendered out;
    if (!renderer.loadDocumentData(bytes, path, label)) {
        out.error = renderer.lastError();
        return out;
    }
    out.ok = renderer.renderSingle(out.items, out.lines, noGraphics, 8.0, ordinal);
    if (!out.ok)
        out.error = renderer.lastError();
    return out;
}

inline Rendered renderBytes(const QByteArray &bytes, quint32 layout = 0, bool noGraphics = false,
                            const QString &path = QStringLiteral("1/EJ0/DOC/0/00/00/00000021.BIN"),
                            quint64 flags = 0)
{
    R7KELDocumentRenderer renderer;
    R7KELReportParams params = deviceParams(layout, flags);
    renderer.setParams(params);
    return renderWith(renderer, bytes, path, noGraphics);
}

// The header block lines of a document drawn with ordinal 0 (padded to 50).
inline QStringList headerBlock(const QStringList &texts)
{
    QStringList out;
    for (const QString &text : texts)
        out << text.leftJustified(50, QLatin1Char(' '));
    out << QStringLiteral(" ");
    return out;
}

} // namespace docrig
