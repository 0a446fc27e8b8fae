// Pages per second of the two report renderers, and whether time and memory
// stay linear in pages: a text report of 10 k lines, 100 and 1 000 pages
// (one text item per line), and print-outs of 1 k and 10 k documents of about
// 30 lines and one 200 x 200 image, fed in batches as the print job does,
// their lines as the document renderer makes them (line items where they
// draw as text items; 1 k documents also with a text item per line), and
// the memory the line layouts one format keeps for reuse take when full.
// The time per page of a text report is split into making the text items
// (measured alone on the same lines) and the rest (layout, painting and
// writing the PDF). "grew" is VmHWM less the resident size when the run
// started, which holds the report's own lines (and what an earlier run left
// with the allocator): the renderer's own peak. Times are CPU seconds of the process (the machine is shared
// and wall-clock time there mostly measures the neighbours), wall-clock time
// beside them. VmHWM is the peak resident size of each run (reset before it),
// in MB. The run uses the allocator thresholds the program sets
// (bench/BenchAllocator.h; R7_BENCH_ALLOCATOR=default for glibc's own).
// Beside each run, its floor in the same run: the same lines (or each
// document's lines and image) drawn with QPainter::drawText and drawImage
// straight into a QPdfWriter, as many a page as the renderer put there
// (bench/PdfFloor.cpp), and the renderer's CPU time over the floor's.
//
//   bench_pdfpages                          the full set
//   bench_pdfpages --lines N --documents M  one run of each size (the CTest smoke run)
//   bench_pdfpages --kept-lines N           only the memory of N different lines laid out and kept
//   --output file.pdf                       keep the PDF of the last run (to compare
//                                           the pages of two builds), and its floor's
//                                           as file.pdf.floor.pdf
//   --cold                                  no warm-up before the first run
// Before the first run a short report and its floor are drawn and thrown
// away: the first report of a process also pays for what every later one
// finds ready (the font database and the fonts' files, their shapers, the
// PDF engine's first use), and only the renderer, which runs first, would
// pay it. In the program a report never runs first. --cold gives the
// figures without the warm-up.
#include "AsyncReportsBase.h"
#include "PdfFloor.h"
#include "PDFRenderer.h"
#include "PDFRendererDocuments.h"
#include "QGraphicsImageItem.h"

#include "BenchAllocator.h"
#include "BenchProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsItem>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

class BenchReport : public AsyncReportsBase
{
public:
    explicit BenchReport(const QString &file)
        : m_file(file)
    {
    }
    void generate() override {}
    QStringList &reportLines() override { return lines; }
    const QStringList &headerLines() override { return header; }
    QString title() const override { return QStringLiteral("Raport okresowy"); }
    QString subtitle() const override { return QStringLiteral("Pamięć fiskalna"); }
    QString place() const override { return QStringLiteral("Warszawa"); }
    QString fileName() const override { return m_file; }

    QStringList lines;
    QStringList header{QStringLiteral("Data        Nr raportu       Kwota"), QStringLiteral("- - - - - - - - - - - - - - - - - - - -")};

private:
    QString m_file;
};

QStringList reportLines(int count)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("%1 Raport dobowy nr %2   %3,%4")
                     .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                     .arg(i, 6, 10, QLatin1Char('0'))
                     .arg(i % 9000 + 10, 6)
                     .arg(i % 100, 2, 10, QLatin1Char('0'));
    return lines;
}

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// CPU and wall-clock time since construction or restart().
struct Stopwatch
{
    Stopwatch() { restart(); }
    void restart()
    {
        m_cpu = cpuSeconds();
        m_wall.start();
    }
    double cpu() const { return cpuSeconds() - m_cpu; }
    double wall() const { return m_wall.nsecsElapsed() / 1e9; }

private:
    double m_cpu = 0;
    QElapsedTimer m_wall;
};

// A size field of /proc/self/status, in MB.
double statusMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name(field);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

double peakMb()
{
    return statusMb("VmHWM:");
}

double residentMb()
{
    return statusMb("VmRSS:");
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct TextRun
{
    int pages = 0;
    double seconds = 0;
    double wall = 0;
    double itemSeconds = 0;
    double peak = 0;
    double start = 0;
};

TextRun textReport(const QString &file, int lines)
{
    TextRun run;
    BenchReport report(file);
    report.lines = reportLines(lines);
    resetPeak();
    run.start = residentMb();
    Stopwatch timer;
    {
        PDFRenderer renderer(&report);
        renderer.getHlp().formats()[2].setFontPointSize(7);
        if (!renderer.prepare()) {
            std::fprintf(stderr, "%s\n", qPrintable(renderer.lastError()));
            return run;
        }
        renderer.startReport();
        while (renderer.emitPage(false)) {
        }
        run.pages = renderer.getPageNum();
        if (!renderer.finish())
            std::fprintf(stderr, "%s\n", qPrintable(renderer.lastError()));
    }
    run.seconds = timer.cpu();
    run.wall = timer.wall();
    run.peak = peakMb();

    // The same lines made into items alone (built, measured, deleted), as
    // the renderer makes them.
    AsyncReportsHelper hlp;
    QTextCharFormat format = hlp.formats().value(2);
    format.setFontPointSize(7);
    timer.restart();
    double sink = 0;
    for (const QString &line : qAsConst(report.lines)) {
        std::unique_ptr<QGraphicsItem> item(hlp.createLineItem(line, format));
        sink += AsyncReportsHelper::itemHeight(item.get());
    }
    run.itemSeconds = timer.cpu();
    if (sink < 0)
        std::puts("");
    return run;
}

void printText(const char *label, int lines, const TextRun &run, const QString &floorFile, const QStringList &text)
{
    const double perPage = run.seconds / qMax(1, run.pages) * 1000;
    const double items = run.itemSeconds / qMax(1, run.pages) * 1000;
    std::printf("text %-10s %7d lines %5d pages %7.2f s CPU (%6.2f s wall) %7.1f pages/s %8.0f lines/s  per page "
                "%6.2f ms (items %5.2f ms, layout+paint+write %5.2f ms)  VmHWM %6.1f MB (grew %5.1f MB)\n",
                label, lines, run.pages, run.seconds, run.wall, run.pages / run.seconds, lines / run.seconds, perPage,
                items, perPage - items, run.peak, run.peak - run.start);
    const int linesPerPage = (lines + qMax(1, run.pages) - 1) / qMax(1, run.pages);
    const bench::PdfFloorRun floor = bench::drawTextFloor(floorFile, text, linesPerPage, 3, 7);
    const double floorPage = floor.cpu / qMax(1, floor.pages) * 1000;
    std::printf("text %-10s floor drawText %5d pages %7.2f s CPU (%6.2f s wall)  per page %6.2f ms  renderer/floor "
                "%5.2f (load %s)\n",
                label, floor.pages, floor.cpu, floor.wall, floorPage, floorPage > 0 ? perPage / floorPage : 0.0,
                bench::loadAverages().constData());
    std::fflush(stdout);
}

QStringList documentLines(int d)
{
    QStringList lines;
    for (int i = 0; i < 30; ++i)
        lines << QStringLiteral("Pozycja %1 dokumentu %2   1 x 12,00 A").arg(i).arg(d);
    return lines;
}

QImage pattern()
{
    QImage image(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, ((x / 8 + y / 8) % 2) ? 0xffffffu : 0xff000000u);
    }
    return image;
}

// lineItems: each line as AsyncReportsHelper::createLineItem makes it,
// otherwise as a text item.
void documents(const QString &file, int count, const QString &floorFile, bool lineItems)
{
    const char *kind = lineItems ? "line items" : "text items";
    const auto makeItem = [lineItems](AsyncReportsHelper &hlp, const QString &line, const QTextCharFormat &format) {
        return lineItems ? hlp.createLineItem(line, format) : hlp.createTextItemWithFormat(line, format);
    };
    BenchReport report(file);
    const QImage image = pattern();
    resetPeak();
    const double start = residentMb();
    Stopwatch timer;
    int pages = 0;
    {
        PDFRendererDocuments renderer(&report);
        if (!renderer.prepare()) {
            std::fprintf(stderr, "%s\n", qPrintable(renderer.lastError()));
            return;
        }
        AsyncReportsHelper &hlp = renderer.getHlp();
        const QTextCharFormat format = hlp.formats().value(2);
        renderer.startReport();
        for (int d = 0; d < count; ++d) {
            DocumentGraphics document;
            for (const QString &line : documentLines(d)) {
                QGraphicsItem *item = makeItem(hlp, line, format);
                item->setScale(0.625);
                document.items << item;
            }
            document.items << new QGraphicsImageItem(image);
            document.properties.insert(0, d + 1);
            renderer.appendDoc(document);
            if (renderer.enough())
                renderer.emitPage(false);
        }
        while (renderer.emitPage(true)) {
        }
        pages = renderer.getPageNum();
        renderer.finish();
    }
    const double seconds = timer.cpu();
    const double peak = peakMb();
    std::printf("documents %6d, %s: %5d pages %7.2f s CPU (%6.2f s wall) %7.1f pages/s %8.1f documents/s  VmHWM "
                "%6.1f MB (grew %5.1f MB)\n",
                count, kind, pages, seconds, timer.wall(), pages / seconds, count / seconds, peak, peak - start);
    // The documents' items made and deleted alone: the document renderer's
    // share of a print-out, the rest is the page renderer's.
    double itemSeconds = 0;
    {
        AsyncReportsHelper hlp;
        const QTextCharFormat format = hlp.formats().value(2);
        Stopwatch items;
        for (int d = 0; d < count; ++d) {
            for (const QString &line : documentLines(d))
                delete makeItem(hlp, line, format);
            delete new QGraphicsImageItem(image);
        }
        itemSeconds = items.cpu();
    }
    std::printf("documents %6d, %s: of which making and deleting the items alone %.2f s CPU, the page renderer "
                "%.2f s\n",
                count, kind, itemSeconds, seconds - itemSeconds);
    QVector<bench::FloorDocument> floorDocuments;
    for (int d = 0; d < count; ++d)
        floorDocuments.append({ documentLines(d), { image }, {} });
    const bench::PdfFloorRun floor
        = bench::drawDocumentsFloor(floorFile, floorDocuments, (count + qMax(1, pages) - 1) / qMax(1, pages), 5);
    std::printf("documents %6d, %s: floor drawText+drawImage %5d pages %7.2f s CPU (%6.2f s wall)  renderer/floor "
                "%5.2f, without the items %5.2f (load %s)\n",
                count, kind, floor.pages, floor.cpu, floor.wall, floor.cpu > 0 ? seconds / floor.cpu : 0.0,
                floor.cpu > 0 ? (seconds - itemSeconds) / floor.cpu : 0.0, bench::loadAverages().constData());
    std::fflush(stdout);
}

// What one format's laid out lines kept for reuse take at most: lines of a
// receipt's length, every one different (so none is reused and the oldest
// go once the budget is spent), each item deleted at once. The growth stops
// at the budget, however many lines go through.
void keptLines(int count)
{
    resetPeak();
    const double start = residentMb();
    Stopwatch timer;
    {
        AsyncReportsHelper hlp;
        const QTextCharFormat format = hlp.formats().value(2);
        for (int i = 0; i < count; ++i)
            delete hlp.createLineItem(QStringLiteral("Pozycja %1 paragonu   1 x 12,00 A").arg(i), format);
        const double peak = peakMb();
        std::printf("kept lines: %7d different lines through one format %6.2f s CPU  VmHWM grew %5.1f MB (resident "
                    "%5.1f MB while kept)\n",
                    count, timer.cpu(), peak - start, residentMb() - start);
    }
    std::fflush(stdout);
}

// A page or two of each kind the run draws, renderer and floor, into files
// thrown away.
void warmUp(const QString &file, const QString &floorFile, bool documentsToo)
{
    const int lines = 500;
    textReport(file, lines);
    bench::drawTextFloor(floorFile, reportLines(lines), lines, 3, 7);
    if (!documentsToo)
        return;
    BenchReport report(file);
    PDFRendererDocuments renderer(&report);
    if (!renderer.prepare())
        return;
    DocumentGraphics document;
    for (const QString &line : documentLines(0))
        document.items << renderer.getHlp().createLineItem(line, renderer.getHlp().formats().value(2));
    document.items << new QGraphicsImageItem(pattern());
    document.properties.insert(0, 1);
    renderer.startReport();
    renderer.appendDoc(document);
    while (renderer.emitPage(true)) {
    }
    renderer.finish();
    bench::drawDocumentsFloor(floorFile, { { documentLines(0), { pattern() }, {} } }, 1, 5);
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray allocator = bench::useProgramAllocator();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int lines = 0;
    int documentCount = 0;
    int kept = 0;
    QString output;
    QStringList args = app.arguments();
    const bool cold = args.removeAll(QStringLiteral("--cold")) > 0;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--lines"))
            lines = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--documents"))
            documentCount = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--output"))
            output = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--kept-lines"))
            kept = args.at(i + 1).toInt();
    }
    if (kept > 0) {
        keptLines(kept);
        return 0;
    }
    std::printf("allocator: %s; %s\n", allocator.constData(), cold ? "cold (no warm-up)" : "after a warm-up");
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString file = output.isEmpty() ? dir.filePath(QStringLiteral("bench.pdf")) : output;
    const QString floorFile = output.isEmpty() ? dir.filePath(QStringLiteral("floor.pdf"))
                                               : output + QStringLiteral(".floor.pdf");
    if (!cold)
        warmUp(dir.filePath(QStringLiteral("warm.pdf")), dir.filePath(QStringLiteral("warm-floor.pdf")),
               documentCount > 0 || lines == 0);
    if (lines > 0 || documentCount > 0) {
        if (lines > 0)
            printText("", lines, textReport(file, lines), floorFile, reportLines(lines));
        if (documentCount > 0)
            documents(file, documentCount, floorFile, true);
        return 0;
    }
    const TextRun first = textReport(file, 10000);
    printText("10k", 10000, first, floorFile, reportLines(10000));
    const int perPage = 10000 / qMax(1, first.pages);
    for (int pages : {100, 1000}) {
        const int count = perPage * pages;
        printText(pages == 100 ? "100 pages" : "1000 pages", count, textReport(file, count), floorFile,
                  reportLines(count));
    }
    documents(file, 1000, floorFile, false);
    documents(file, 1000, floorFile, true);
    documents(file, 10000, floorFile, true);
    // One line: what a format's layouts take before keeping any.
    for (int count : { 1, 1000, 100000 })
        keptLines(count);
    return 0;
}
