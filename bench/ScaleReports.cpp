// The report steps of the scale run: the periodic report over the whole
// fiscal memory and the print-out of 1 000 documents, each to PDF through the
// report worker as the main window starts it, next to Qt's own floor of the
// same text (and pictures) drawn straight into a QPdfWriter.
#include "ScaleSteps.h"

#include "BenchProcess.h"
#include "PdfFloor.h"
#include "ReportWorkerRig.h"

#include "AsyncReportsHelper.h"
#include "PDFRendererDocuments.h"
#include "QGraphicsImageItem.h"
#include "R7CacheArchive.h"
#include "R7KELDiskCache.h"
#include "R7KELDocumentRenderer.h"
#include "R7KELFiscalMemoryLoader.h"
#include "R7OnlinePeriodReportFM.h"
#include "R7StringFormatter.h"
#include "R7WorkerRunner.h"
#include "ReportLineItem.h"

#include <R7fm.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGraphicsTextItem>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimeZone>
#include <QTimer>

#include <cstdio>
#include <limits>
#include <memory>

namespace scale {

namespace {

constexpr int kPrinted = 1000;

// A PDF's page count (pdfinfo) and the MD5 of its text (pdftotext -layout),
// in which the time of printing (any minute from `from` to `to`, in this
// process's zone, in Polish time, where the reports print it under the test
// environment, or in UTC) reads "<now>" and the date of printing "<today>":
// two builds that print the same report give the same digest, on any day.
struct PdfFacts
{
    int pages = 0;
    QByteArray textMd5;
};

PdfFacts pdfFacts(const QString &file, QDateTime from, const QDateTime &to)
{
    PdfFacts facts;
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), { file });
    info.waitForFinished(-1);
    for (const QByteArray &line : info.readAllStandardOutput().split('\n')) {
        if (line.startsWith("Pages:"))
            facts.pages = line.mid(6).trimmed().toInt();
    }
    QProcess text;
    text.start(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), file, QStringLiteral("-") });
    text.waitForFinished(-1);
    QByteArray bytes = text.readAllStandardOutput();
    const QList<QTimeZone> zones { QTimeZone::systemTimeZone(), QTimeZone(QByteArrayLiteral("Europe/Warsaw")),
                                   QTimeZone::utc() };
    from = from.toUTC();
    from.setTime(QTime(from.time().hour(), from.time().minute()));
    QSet<QDate> days;
    for (; from <= to; from = from.addSecs(60)) {
        for (const QTimeZone &zone : zones) {
            const QDateTime there = from.toTimeZone(zone);
            bytes.replace(there.toString(QStringLiteral("yyyy-MM-dd hh:mm")).toLatin1(), "<now>");
            days.insert(there.date());
        }
    }
    // The page header's date of printing ("Warszawa, dnia 16 grudnia 2026
    // roku"): a run after midnight must not read as a different report.
    QString printed = QString::fromUtf8(bytes);
    for (const QDate &day : qAsConst(days)) {
        printed.replace(QRegularExpression(QStringLiteral("dnia %1 \\w+ %2 roku").arg(day.day()).arg(day.year()),
                                           QRegularExpression::UseUnicodePropertiesOption),
                        QStringLiteral("dnia <today> roku"));
    }
    bytes = printed.toUtf8();
    facts.textMd5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
    return facts;
}

// The report worker's run, as the main window starts it.
struct Run
{
    QDateTime started;
    QDateTime ended;
    Measured measured;
    // The process's CPU meanwhile: the worker's, as the GUI thread only waits.
    double cpu = 0;
    bool ok = false;
};

Run runWorker(const R7KELReportParams &params, R7fm *fm, std::unique_ptr<R7CacheArchive> archive = nullptr)
{
    Run run;
    run.started = QDateTime::currentDateTime();
    workerrig::Outcome outcome;
    const double cpu = bench::cpuSeconds();
    run.measured = measure([&] { outcome = workerrig::run(params, fm, {}, std::move(archive)); });
    run.cpu = bench::cpuSeconds() - cpu;
    run.ended = QDateTime::currentDateTime();
    run.ok = outcome.ready == QStringList { QString() };
    if (!run.ok)
        std::fprintf(stderr, "scale_run: report: %s\n", qPrintable(outcome.ready.join(QLatin1Char('|'))));
    return run;
}

// The fiscal memory as the main window reads it before a report: on a worker
// of a runner while the GUI thread turns its event loop. Its time, and the
// GUI thread's longest stretch between two turns meanwhile (a 1 ms heartbeat):
// what the window stands still for.
struct ModelLoad
{
    std::shared_ptr<R7fm> model;
    double seconds = 0;
    double longestStretchMs = 0;
};

ModelLoad loadModel(R7KELDiskCache &cache, const QString &uniq)
{
    ModelLoad out;
    R7WorkerRunner runner;
    auto *loader = new R7KELFiscalMemoryLoader(cache.getPathByUniq(uniq), &cache.catalog(), false);
    QEventLoop loop;
    QObject::connect(loader, &R7KELFiscalMemoryLoader::ready, &loop, [&](std::shared_ptr<R7fm> model, QString) {
        out.model = std::move(model);
        loop.quit();
    });
    QElapsedTimer clock;
    qint64 last = 0;
    const auto beat = [&] {
        const qint64 now = clock.nsecsElapsed();
        out.longestStretchMs = qMax(out.longestStretchMs, (now - last) / 1e6);
        last = now;
    };
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, beat);
    clock.start();
    heartbeat.start();
    runner.start(
        loader, [loader] { loader->run(); }, {}, &R7KELFiscalMemoryLoader::ready);
    loop.exec();
    beat();
    out.seconds = clock.nsecsElapsed() / 1e9;
    return out;
}

// The font a text item draws its text in on paper: its point size where the
// layout measured it (the screen's resolution, as the item has no device of
// its own) taken through the item's scale to the page's 120 units an inch.
QFont paperFont(QFont font, double scale)
{
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    const double pixels = font.pointSizeF() > 0 ? font.pointSizeF() * dpi / 72 : font.pixelSize();
    font.setPointSizeF(pixels * scale * 72 / 120);
    return font;
}

// One piece per line of the item (a text item may hold several blocks),
// sharing the item's height.
void addTextPieces(bench::FloorDocument &document, const QGraphicsItem *item, const QString &text, const QFont &font)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QFont paper = paperFont(font, item->scale());
    for (const QString &line : lines) {
        bench::FloorPiece piece;
        piece.text = line;
        piece.font = paper;
        piece.x = item->pos().x();
        piece.height = PDFRendererDocuments::boundingHeight(item) / lines.size();
        document.pieces << piece;
    }
}

// The printed documents' text lines and pictures, as the renderer makes them
// for the print-out; with their fonts, places and sizes, each document after
// the heading the print-out gives it.
QVector<bench::FloorDocument> floorDocuments(R7KELReportParams params)
{
    QVector<bench::FloorDocument> out;
    R7CacheArchive archive;
    if (!archive.open(params.deviceFolder + QStringLiteral("/cache")))
        return out;
    params.archive = &archive;
    R7KELDocumentRenderer renderer;
    // The print job's scale: a printed document is drawn at 0.625.
    renderer.setScale(0.625);
    renderer.setParams(params);
    AsyncReportsHelper hlp;
    const QTextCharFormat headingFormat = hlp.formats().value(5);
    for (int i = 0; i < renderer.documentCount(); ++i) {
        if (!renderer.loadDocument(i))
            continue;
        QList<QGraphicsItem *> items;
        QStringList lines;
        if (!renderer.renderSingle(items, lines, false, 8.0, i + 1))
            continue;
        bench::FloorDocument document;
        {
            const std::unique_ptr<QGraphicsItem> heading(
                hlp.createDecoratedLineItem(QStringLiteral("   Dokument nr %1   ").arg(i + 1), headingFormat));
            addTextPieces(document, heading.get(), QStringLiteral("   Dokument nr %1   ").arg(i + 1),
                          headingFormat.font());
        }
        for (QGraphicsItem *item : qAsConst(items)) {
            if (auto *text = dynamic_cast<QGraphicsTextItem *>(item)) {
                document.lines << text->toPlainText();
                const QTextDocument *doc = text->document();
                const QTextBlock first = doc->begin();
                QFont font = doc->defaultFont();
                if (first.isValid() && first.begin() != first.end())
                    font = first.begin().fragment().charFormat().font().resolve(font);
                addTextPieces(document, item, text->toPlainText(), font);
            } else if (item->type() == ReportLineItem::Type) {
                const auto *line = static_cast<const ReportLineItem *>(item);
                document.lines << line->text();
                addTextPieces(document, item, line->text(), line->font());
            } else if (auto *image = dynamic_cast<QGraphicsImageItem *>(item)) {
                document.images << image->image();
                bench::FloorPiece piece;
                piece.image = image->image();
                piece.imageSize = QSizeF(image->image().size()) * item->scale();
                piece.x = item->pos().x();
                piece.height = PDFRendererDocuments::boundingHeight(item);
                document.pieces << piece;
            }
        }
        qDeleteAll(items);
        out << document;
    }
    return out;
}

} // namespace

int reportsStep(const Layout &layout)
{
    const QString device = Layout::deviceFolder(layout.importData());
    R7KELDiskCache cache;
    cache.setDataPath(layout.importData());
    cache.query();
    const QString uniq = cache.getItemByPath(device).uniq;
    if (uniq.isEmpty())
        return std::fprintf(stderr, "scale_run: no imported device under %s\n", qPrintable(device)), 1;
    QDir().mkpath(layout.scratch());
    int failures = 0;

    // The periodic report over the whole fiscal memory. The model is read on
    // a worker before the report's worker starts, as the main window does.
    {
        R7KELReportParams params;
        params.reportType = 0;
        params.outputMode = 0;
        params.numberFrom = 1;
        params.numberTo = std::numeric_limits<quint32>::max();
        params.placeName = QStringLiteral("Warszawa");
        params.setFontName(QStringLiteral("Liberation Mono"));
        params.outputPath = layout.scratch() + QStringLiteral("/periodic.pdf");
        const ModelLoad load = loadModel(cache, uniq);
        // The worker rig takes a model of its own; copies share the records.
        auto *fm = new R7fm(*load.model);
        params.deviceDescription = fm->getThisDevice();
        const Run run = runWorker(params, fm);
        failures += run.ok ? 0 : 1;
        const PdfFacts facts = pdfFacts(params.outputPath, run.started, run.ended);
        std::unique_ptr<R7fm> again(cache.getFiscalMemory(uniq, false));
        R7OnlinePeriodReportFM report;
        R7StringFormatter formatter;
        report.generatePeriodReport(&params, again.get(), &formatter);
        const QStringList lines = formatter.lines();
        const int perPage = (lines.size() + qMax(1, facts.pages) - 1) / qMax(1, facts.pages);
        const bench::PdfFloorRun floor
            = bench::drawTextFloor(layout.scratch() + QStringLiteral("/floor.pdf"), lines, perPage, 3, 7);
        Figure f = figure(QStringLiteral("periodic report to PDF"), run.measured, layout.documents);
        f.floorName = QStringLiteral("drawText of its lines");
        f.floorSeconds = floor.wall;
        f.note = QStringLiteral("%1 lines, %2 pages (floor %3); model %4 s on a worker, longest GUI-thread "
                                "stretch meanwhile %5 ms; text md5 %6")
                     .arg(lines.size())
                     .arg(facts.pages)
                     .arg(floor.pages)
                     .arg(load.seconds, 0, 'f', 3)
                     .arg(load.longestStretchMs, 0, 'f', 1)
                     .arg(QString::fromLatin1(facts.textMd5));
        emitFigure(f);
    }

    // The print-out of 1 000 documents spread over the device.
    {
        R7KELReportParams params;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("print"));
            db.setDatabaseName(device + QStringLiteral("/documents.db"));
            db.open();
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT count(*) FROM documents"));
            q.next();
            const qint64 step = qMax<qint64>(1, q.value(0).toLongLong() / kPrinted);
            q.exec(QStringLiteral("SELECT docdate, filepath FROM documents WHERE id % %1 = 0 ORDER BY id LIMIT %2")
                       .arg(step)
                       .arg(kPrinted));
            while (q.next())
                params.documents.append({ q.value(0).toString(), q.value(1).toString() });
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("print"));
        std::unique_ptr<R7fm> fm(cache.getFiscalMemory(uniq, false));
        params.reportType = 2;
        params.outputMode = 0;
        params.placeName = QStringLiteral("Warszawa");
        params.setFontName(QStringLiteral("Liberation Mono"));
        params.deviceFolder = device;
        params.uniqueNumber = uniq;
        params.deviceDescription = fm->getThisDevice();
        params.outputPath = layout.scratch() + QStringLiteral("/print.pdf");
        // Documents are printed from the list after viewing some: the window
        // then holds the archive open (its viewer read the directory) and
        // lends the print-out a handle on it. Without a viewed document the
        // print-out reads the directory itself: the second line.
        // That one runs first, so its peak memory is measured as before.
        const Run alone = runWorker(params, nullptr);
        failures += alone.ok ? 0 : 1;
        const PdfFacts aloneFacts = pdfFacts(params.outputPath, alone.started, alone.ended);
        R7CacheArchive windows;
        QElapsedTimer opening;
        opening.start();
        if (!windows.open(device + QStringLiteral("/cache")))
            return std::fprintf(stderr, "scale_run: cannot open the archive of %s\n", qPrintable(device)), failures + 1;
        const double openSeconds = opening.nsecsElapsed() / 1e9;
        const Run run = runWorker(params, nullptr, windows.reopen());
        failures += run.ok ? 0 : 1;
        const PdfFacts facts = pdfFacts(params.outputPath, run.started, run.ended);
        windows.close();
        const QVector<bench::FloorDocument> documents = floorDocuments(params);
        const int perPage = (documents.size() + qMax(1, facts.pages) - 1) / qMax(1, facts.pages);
        const bench::PdfFloorRun floor
            = bench::drawDocumentsFloor(layout.scratch() + QStringLiteral("/floor.pdf"), documents, perPage, 5);
        const bench::PdfFloorRun inFonts
            = bench::drawPiecesFloor(layout.scratch() + QStringLiteral("/floor.pdf"), documents, perPage);
        Figure f = figure(QStringLiteral("print-out of %1 documents to PDF").arg(params.documents.size()),
                          run.measured, params.documents.size());
        f.floorName = QStringLiteral("drawText+drawImage of their text and pictures");
        f.floorSeconds = floor.wall;
        // CPU seconds beside the wall: on a busy machine they vary less.
        f.note = QStringLiteral("%1 pages (floor %2); CPU %3 s, floor's %4 s (%5 x); floor in the print-out's own "
                                "fonts and sizes %6 s (%7 x); archive held open by the window (its directory read %8 "
                                "s before, not counted; peak memory counted past the next line's run, which ran "
                                "first); text md5 %9")
                     .arg(facts.pages)
                     .arg(floor.pages)
                     .arg(run.cpu, 0, 'f', 3)
                     .arg(floor.cpu, 0, 'f', 3)
                     .arg(run.cpu / floor.cpu, 0, 'f', 2)
                     .arg(inFonts.cpu, 0, 'f', 3)
                     .arg(run.cpu / inFonts.cpu, 0, 'f', 2)
                     .arg(openSeconds, 0, 'f', 3)
                     .arg(QString::fromLatin1(facts.textMd5));
        emitFigure(f);
        Figure a = figure(QStringLiteral("print-out of %1 documents to PDF, archive opened by it").arg(params.documents.size()),
                          alone.measured, params.documents.size());
        a.floorName = f.floorName;
        a.floorSeconds = floor.wall;
        a.note = QStringLiteral("%1 pages; CPU %2 s (%3 x the floor's, %4 x the one in its own fonts); text md5 %5")
                     .arg(aloneFacts.pages)
                     .arg(alone.cpu, 0, 'f', 3)
                     .arg(alone.cpu / floor.cpu, 0, 'f', 2)
                     .arg(alone.cpu / inFonts.cpu, 0, 'f', 2)
                     .arg(QString::fromLatin1(aloneFacts.textMd5));
        emitFigure(a);
    }
    QFile::remove(layout.scratch() + QStringLiteral("/floor.pdf"));
    return failures;
}

} // namespace scale
