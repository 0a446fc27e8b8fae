// What the main window's reports, listings and viewer cost as the selection
// or the archive grows:
// - the sale-lines report of N lines as text and as CSV: the snapshot taken
//   in the GUI thread, then the report streaming its lines into the file
//   (lines/s) through the report worker on its own thread, as the main
//   window runs it, next to python3 writing the same rows (the floor);
// - the document CSV export through the window: the real documents list
//   (model and proxy) over a generated "documents.db", every row selected,
//   the window's export writing the file (rows/s, the GUI thread's busy time,
//   the memory the selection's index list takes), next to python3's
//   csv.writer on the same rows read beforehand;
// - the viewer stepping with "Następny" through archives of N entries (time
//   per step), next to the same renderer drawing the same documents with no
//   dialog (the floor);
// - the sale-selection summary over N selected lines: the summary alone on a
//   model, and through the window (select all, and many selection signals in
//   one turn: how many times the summary ran and what the GUI thread spent),
//   next to the same sums over values held in a vector.
// Each figure with the peak resident size (VmHWM) of its own run.
//   bench_mainreports [--lines 10000,100000] [--documents 200000,2000000]
//                     [--viewer 10000,200000] [--summary 100000] [--no-floor]
// A size of 0 leaves that figure out.
// Generated "documents.db" files are kept in the working folder, keyed by
// their size ("bench_mainreports-<documents>[-<lines per document>]").
#include "DeviceBuilder.h"
#include "DocumentIndex.h"
#include "DocumentViewDialog.h"
#include "Files.h"
#include "JournalDocumentWriter.h"
#include "JournalSummaryRecords.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "R7CacheArchive.h"
#include "R7KELArchiveTracker.h"
#include "R7KELAsyncReports.h"
#include "R7KELDocumentRenderer.h"
#include "R7KELReportParams.h"
#include "R7DocumentStack.h"
#include "R7KelApp.h"
#include "R7ListColumns.h"
#include "R7UserPrompts.h"
#include "SaleLinesReport.h"
#include "SaleRig.h"
#include "SaleItemListModel.h"
#include "SaleSummary.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QItemSelectionModel>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <functional>

namespace {

qint64 statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts the peak over again from the RSS now (Linux: "5" to clear_refs), so
// each figure's VmHWM is its own run's; what earlier figures freed is given
// back first, or the peak would start above what the process uses.
bool resetPeakRss()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Bytes the heap hands out now: the growth of the RSS hides memory that
// earlier figures freed and malloc keeps for the next ones.
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

double mb(qint64 kb)
{
    return double(kb) / 1024.0;
}

qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The prompts of the window and the viewer: the file dialog answers with the
// file given, messages are kept, a dialog runs the bench's own steps.
class BenchPrompts : public R7UserPrompts
{
public:
    QString saveAs;
    QStringList messages;
    std::function<int(QDialog &)> onDialog;

    QMessageBox::StandardButton message(QWidget *, const Message &m) override
    {
        messages << m.text;
        return QMessageBox::Ok;
    }
    QString chooseFile(QWidget *, FileQuestion &) override { return saveAs; }
    void openUrl(const QUrl &, QObject *, const Opened &) override { }
    int execDialog(QDialog &dialog) override { return onDialog ? onDialog(dialog) : int(QDialog::Rejected); }
};

BenchPrompts &prompts()
{
    static BenchPrompts *installed = [] {
        auto *p = new BenchPrompts;
        R7UserPrompts::install(p);
        return p;
    }();
    return *installed;
}

// The generated "documents.db" of that size, written once into the working
// folder; empty on failure.
QString scaleFolder(qint64 documents, int saleLinesPerDocument)
{
    QString name = QStringLiteral("bench_mainreports-%1").arg(documents);
    if (saleLinesPerDocument > 0)
        name += QStringLiteral("-%1").arg(saleLinesPerDocument);
    const QString folder = QDir::current().absoluteFilePath(name);
    QDir().mkpath(folder);
    if (QFile::exists(QDir(folder).filePath(QStringLiteral("documents.db"))))
        return folder;
    QElapsedTimer timer;
    timer.start();
    testkit::ScaleIndexSpec spec;
    spec.documents = documents;
    spec.saleLinesPerDocument = saleLinesPerDocument;
    QString error;
    if (!testkit::writeScaleDocumentIndex(folder, spec, &error)) {
        std::printf("cannot write %s: %s\n", qPrintable(folder), qPrintable(error));
        QFile::remove(QDir(folder).filePath(QStringLiteral("documents.db")));
        return QString();
    }
    std::printf("generated %s in %.1f s\n", qPrintable(folder), double(timer.elapsed()) / 1000.0);
    return folder;
}

// The main window with the generated device open and its list complete.
bool openScaleDevice(MainWindow &window, const QString &folder, const char *typeTag)
{
    window.setupViews();
    window.resize(1400, 800);
    mwtest::DeviceRow row;
    row.uniq = QStringLiteral("BEN0000001");
    row.folder = folder;
    row.displayName = QStringLiteral("Bench");
    row.type = mwtest::deviceType(typeTag);
    QElapsedTimer timer;
    timer.start();
    const bool opened = mwtest::openDevice(window, row, 60 * 60 * 1000);
    std::printf("  device opened in %.1f s (%s)\n", double(timer.elapsed()) / 1000.0, opened ? "ok" : "FAILED");
    return opened;
}

QList<qint64> sizes(const QStringList &args, const QString &option, const QList<qint64> &defaults)
{
    const int at = args.indexOf(option);
    if (at < 0 || at + 1 >= args.size())
        return defaults;
    QList<qint64> out;
    // "0" skips the figure.
    for (const QString &part : args.at(at + 1).split(QLatin1Char(','))) {
        if (part.toLongLong() > 0)
            out << part.toLongLong();
    }
    return out;
}

// The python floor; no time limit (2 000 000 rows take a while).
QByteArray runFloor(const QStringList &arguments)
{
    QProcess python;
    const QString script = testkit::sourceDir() + QStringLiteral("/bench/mainreports_floor.py");
    python.start(QStringLiteral("python3"), QStringList{script} + arguments);
    python.waitForFinished(-1);
    return python.readAllStandardOutput() + python.readAllStandardError();
}

// The rows the python floor makes by the same rule (bench/mainreports_floor.py).
R7SaleLineRow saleRow(int i)
{
    R7SaleLineRow r;
    r.saleDate = QStringLiteral("2024-03-%1 10:%2:00").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10,
                                                                                                    QLatin1Char('0'));
    r.docNumber = 1 + i / 5;
    r.docType = i % 7 ? 258 : 257;
    r.vat = i % 7;
    r.value = 100 + i % 10000;
    r.name = QStringLiteral("Towar numer %1 \"specjalny\"").arg(i % 5000);
    r.cancelled = i % 97 == 0;
    r.storno = i % 31 == 0;
    r.volume = i % 100 ? 1 : 0;
    r.quantity = 1000 + i % 3000;
    r.quantityDiv = 3;
    r.price = 99 + i % 700;
    r.unit = i % 3 ? QStringLiteral("szt") : QStringLiteral("kg");
    r.quantityNorm = qint64(r.quantity) * 10;
    r.cashier = QStringLiteral("Kasjer %1").arg(i % 7);
    r.payForms = i % 5 ? QStringLiteral("GOTÓWKA") : QStringLiteral("GOTÓWKA,KARTA");
    return r;
}

// A model with the sale list's 21 columns, standing for the list's source.
void fillSaleModel(QStandardItemModel &model, int lines)
{
    using namespace R7ListColumns;
    model.setRowCount(0);
    model.setColumnCount(SaleColumnCount);
    model.setRowCount(lines);
    for (int i = 0; i < lines; ++i) {
        const R7SaleLineRow r = saleRow(i);
        const auto set = [&](int column, const QVariant &value) { model.setData(model.index(i, column), value); };
        set(SaleSaleDate, r.saleDate);
        set(SaleDocNum, r.docNumber);
        set(SaleDocType, r.docType);
        set(SaleVat, r.vat);
        set(SaleValue, r.value);
        set(SaleName, r.name);
        set(SaleCancelled, int(r.cancelled));
        set(SaleStorno, int(r.storno));
        set(SaleVolId, r.volume);
        set(SaleQuantity, r.quantity);
        set(SaleQuantityDiv, r.quantityDiv);
        set(SalePrice, r.price);
        set(SaleJm, r.unit);
        set(SaleQuantityNorm, r.quantityNorm);
        set(SaleCashier, r.cashier);
        set(SalePayForm, r.payForms);
    }
}

qint64 snapshotBytes(const QVector<R7SaleLineRow> &rows)
{
    qint64 bytes = qint64(rows.size()) * qint64(sizeof(R7SaleLineRow));
    for (const R7SaleLineRow &r : rows)
        bytes += 2 * (r.saleDate.size() + r.name.size() + r.unit.size() + r.cashier.size() + r.payForms.size());
    return bytes;
}

// The report run as the main window runs it: the worker on a thread of its
// own, streaming into its output file; returns seconds, -1 on failure.
double reportThroughWorker(const R7KELReportParams &params)
{
    QElapsedTimer timer;
    timer.start();
    auto *thread = new QThread;
    auto *worker = new R7KELAsyncReports;
    worker->setParams(params);
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(worker, &AsyncReportsBase::ready, thread, &QThread::quit);
    QObject::connect(worker, &AsyncReportsBase::ready, worker, &QObject::deleteLater);
    QString result = QStringLiteral("no result");
    QEventLoop loop;
    QObject::connect(worker, &AsyncReportsBase::ready, &loop, [&result](const QString &text) { result = text; },
                     Qt::QueuedConnection);
    QObject::connect(thread, &QObject::destroyed, &loop, &QEventLoop::quit);
    thread->start();
    worker->do_process();
    loop.exec();
    QCoreApplication::processEvents();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!result.isEmpty()) {
        std::printf("report failed: %s\n", qPrintable(result));
        return -1;
    }
    return seconds;
}

void saleLines(qint64 lines, const QString &folder)
{
    QStandardItemModel model;
    fillSaleModel(model, int(lines));
    resetPeakRss();
    const qint64 rssBefore = statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    R7KELReportParams params;
    QModelIndexList chosen;
    chosen.reserve(model.rowCount());
    for (int i = 0; i < model.rowCount(); ++i)
        chosen << model.index(i, 0);
    params.saleLines = MainWindow::saleSnapshot(MainWindow::sortedSelection(chosen));
    const double snapshotMs = double(timer.nsecsElapsed()) / 1e6;
    const qint64 bytes = snapshotBytes(params.saleLines);
    for (int mode : {2, 4}) {
        params.outputMode = mode;
        params.reportType = 5;
        params.outputPath = QDir(folder).filePath(mode == 4 ? QStringLiteral("sale.csv") : QStringLiteral("sale.txt"));
        const double seconds = reportThroughWorker(params);
        std::printf("sale-lines %-4s %8lld lines: %9.0f lines/s (%.3f s), snapshot %.1f ms (%.1f MB), VmRSS growth "
                    "%.1f MB, VmHWM %.1f MB\n",
                    mode == 4 ? "csv" : "text", lines, double(lines) / seconds, seconds, snapshotMs,
                    double(bytes) / 1048576.0, double(statusKb("VmRSS:") - rssBefore) / 1024.0,
                    double(statusKb("VmHWM:")) / 1024.0);
    }
    timer.restart();
    SaleSummary summary;
    for (int i = 0; i < model.rowCount(); ++i) {
        summary.add(model.index(i, R7ListColumns::SaleValue).data().toLongLong(),
                    model.index(i, R7ListColumns::SaleCancelled).data().toInt() != 0,
                    model.index(i, R7ListColumns::SaleStorno).data().toInt() != 0);
    }
    const QString html = summary.html();
    std::printf("summary on a model %8lld lines: %.2f ms (%d characters)\n", lines, double(timer.nsecsElapsed()) / 1e6,
                int(html.size()));
}

// The window's own export over every row of its documents list: the index
// list of the selection is made as the action makes it, then the export
// sorts it and writes each row's 15 cells read through the proxy.
void documentCsv(qint64 documents, const QString &folder, bool floor)
{
    const QString device = scaleFolder(documents, 0);
    if (device.isEmpty())
        return;
    MainWindow window;
    if (!openScaleDevice(window, device, "layout1"))
        return;
    auto *view = window.findChild<QTableView *>(QStringLiteral("m_documents"));
    const int shown = view->model()->rowCount();

    resetPeakRss();
    const qint64 rssBefore = statusKb("VmRSS:");
    const qint64 heapBefore = heapInUse();
    QElapsedTimer timer;
    timer.start();
    qint64 cpu = threadCpuNs();
    view->selectAll();
    const QModelIndexList rows = view->selectionModel()->selectedRows(0);
    const double selectMs = double(timer.nsecsElapsed()) / 1e6;
    const double selectCpuMs = double(threadCpuNs() - cpu) / 1e6;
    const qint64 heapSelected = heapInUse();

    const QString file = QDir(folder).filePath(QStringLiteral("documents.csv"));
    prompts().saveAs = file;
    prompts().messages.clear();
    timer.restart();
    cpu = threadCpuNs();
    window.exportDocumentsCsv(rows);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double exportCpuMs = double(threadCpuNs() - cpu) / 1e6;
    const qint64 hwm = statusKb("VmHWM:");
    const qint64 heapAfter = heapInUse();
    const bool done = prompts().messages == QStringList{QStringLiteral("Raport wykonany.")};
    std::printf("document-csv %8d rows through the window: %9.0f rows/s (%.3f s)%s\n"
                "  GUI thread busy: select all and the index list %.1f ms (CPU %.1f ms), export %.1f ms (CPU %.1f ms)\n"
                "  heap: the index list %.1f MB (%.0f bytes a row), left after the export %.1f MB; VmHWM %.1f MB, "
                "%.1f MB above the RSS before the selection (%.0f bytes a row); file %.1f MB\n",
                int(rows.size()), double(rows.size()) / seconds, seconds,
                done && rows.size() == shown ? "" : qPrintable(QStringLiteral(" FAILED (%1 of %2 rows, %3)")
                                                                   .arg(rows.size())
                                                                   .arg(shown)
                                                                   .arg(prompts().messages.join(QLatin1Char('|')))),
                selectMs, selectCpuMs, seconds * 1000.0, exportCpuMs, double(heapSelected - heapBefore) / 1048576.0,
                rows.isEmpty() ? 0.0 : double(heapSelected - heapBefore) / double(rows.size()),
                double(heapAfter - heapSelected) / 1048576.0, mb(hwm), mb(hwm - rssBefore),
                rows.isEmpty() ? 0.0 : double(hwm - rssBefore) * 1024.0 / double(rows.size()),
                double(QFileInfo(file).size()) / 1048576.0);
    std::fflush(stdout);
    window.unloadDevice();
    if (floor) {
        std::printf("  floor: %s",
                    runFloor({QStringLiteral("documents"), QDir(device).filePath(QStringLiteral("documents.db")),
                              QDir(folder).filePath(QStringLiteral("floor.csv"))})
                        .constData());
    }
    QFile::remove(file);
    QFile::remove(QDir(folder).filePath(QStringLiteral("floor.csv")));
}

// The list a viewer steps through: row i shows entry (i * stride) mod N, so
// the steps look entries up all over the archive.
struct StepList
{
    QVector<QString> entries;
    qint64 stride = 1;
};
StepList *g_stepList = nullptr;

bool stepNeighbour(int row, QObject *, QPair<QString, QString> *entry, int *recordIndex)
{
    const int n = g_stepList->entries.size();
    if (row < 0 || row >= n)
        return false;
    *entry = qMakePair(QStringLiteral("2024-03-04 08:00:00"), g_stepList->entries.at(int(qint64(row) * g_stepList->stride % n)));
    *recordIndex = 0;
    return true;
}

// A short receipt-like text document of its own number.
QByteArray stepDocument(int n)
{
    testkit::JournalDocumentWriter writer;
    for (int l = 1; l <= 12; ++l)
        writer.record(0x0A, testkit::summary::line(QStringLiteral("Dokument %1, linia %2").arg(n).arg(l)));
    return writer.bytes();
}

double median(QVector<qint64> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return double(values.at(values.size() / 2));
}

// "Następny" clicked through an archive of N entries, each step timed; the
// floor renders the same documents with a renderer alone (no dialog, no
// scene swap).
void viewerStepping(int entries, const QString &folder, int steps)
{
    const QString device = QDir(folder).filePath(QStringLiteral("viewer-%1").arg(entries));
    QDir().mkpath(device);
    StepList list;
    testkit::ZipOptions options;
    for (int n = 0; n < entries; ++n) {
        list.entries << testkit::documentEntryName(1, quint32(n + 1));
        options.extraEntries << qMakePair(list.entries.last(), stepDocument(n + 1));
    }
    list.stride = entries > 7919 ? 7919 : 1;
    testkit::DeviceBuilder builder(testkit::DeviceBuilder::standardPhysical());
    if (!builder.writeCacheZip(QDir(device).filePath(QStringLiteral("cache")), options)) {
        std::printf("viewer %d entries: cannot write the archive\n", entries);
        return;
    }
    options.extraEntries.clear();
    g_stepList = &list;
    resetPeakRss();
    const qint64 rssBefore = statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    R7KELArchiveTracker tracker;
    tracker.setZip(std::make_shared<R7CacheArchive>());
    const bool opened = tracker.zip()->open(QDir(device).filePath(QStringLiteral("cache")));
    const double openMs = double(timer.nsecsElapsed()) / 1e6;

    QVector<qint64> stepNs;
    QVector<qint64> stepCpuNs;
    int scenes = -1;
    prompts().onDialog = [&](QDialog &dialog) {
        auto *next = dialog.findChild<QPushButton *>(QStringLiteral("m_next"));
        for (int i = 0; i < steps + 10 && next->isEnabled(); ++i) {
            QElapsedTimer step;
            step.start();
            const qint64 cpu = threadCpuNs();
            next->click();
            if (i >= 10) { // the first steps warm the fonts and caches
                stepNs << step.nsecsElapsed();
                stepCpuNs << threadCpuNs() - cpu;
            }
        }
        scenes = dialog.findChildren<QGraphicsScene *>().size();
        return int(QDialog::Accepted);
    };
    DocumentViewRequest request;
    request.fontName = QStringLiteral("Liberation Mono");
    request.date = QStringLiteral("2024-03-04 08:00:00");
    request.path = list.entries.first();
    request.deviceFolder = device;
    request.index = 0;
    request.count = entries;
    request.tracker = &tracker;
    request.neighbour = stepNeighbour;
    {
        DocumentViewDialog viewer(nullptr, &R7KelApp::current()->settings());
        if (!opened || !viewer.open(&request))
            std::printf("viewer %d entries: the first document did not open\n", entries);
    }
    prompts().onDialog = nullptr;
    qint64 total = 0;
    for (qint64 ns : stepNs)
        total += ns;
    std::printf("viewer %7d entries: per \"Następny\" median %.2f ms, mean %.2f ms, max %.2f ms, CPU median %.2f ms "
                "(%d steps, %d scene); archive opened in %.1f ms; VmHWM %.1f MB, %.1f MB above the RSS before\n",
                entries, median(stepNs) / 1e6, stepNs.isEmpty() ? 0.0 : double(total) / stepNs.size() / 1e6,
                stepNs.isEmpty() ? 0.0 : double(*std::max_element(stepNs.begin(), stepNs.end())) / 1e6,
                median(stepCpuNs) / 1e6, int(stepNs.size()), scenes, openMs, mb(statusKb("VmHWM:")),
                mb(statusKb("VmHWM:") - rssBefore));

    // Floor: the renderer alone on the same rows' documents.
    QVector<qint64> renderNs;
    R7KELReportParams params;
    params.archive = tracker.zip();
    R7KELDocumentRenderer renderer;
    for (int i = 1; i <= qMin(steps + 10, entries - 1); ++i) {
        QPair<QString, QString> entry;
        int record = 0;
        stepNeighbour(i, nullptr, &entry, &record);
        params.documents = {entry};
        QElapsedTimer step;
        step.start();
        renderer.setParams(params);
        QStringList lines;
        QList<QGraphicsItem *> items;
        const bool rendered = renderer.loadDocument(0) && renderer.renderSingle(items, lines, false, 8.0, 0);
        QGraphicsScene scene;
        stackDocumentItems(items, &scene);
        if (i > 10 && rendered)
            renderNs << step.nsecsElapsed();
    }
    std::printf("  floor: the renderer alone on the same documents, median %.2f ms (%d documents)\n",
                median(renderNs) / 1e6, int(renderNs.size()));
    std::fflush(stdout);
    tracker.reset();
    g_stepList = nullptr;
}

// The summary panel over N selected sale lines of the window's sale list.
void summaryThroughWindow(qint64 lines)
{
    constexpr int kLinesPerDocument = 5;
    // Sale documents are about 97 % of the generated ones.
    const qint64 documents = qMax<qint64>(100, lines * 100 / 97 / kLinesPerDocument);
    const QString device = scaleFolder(documents, kLinesPerDocument);
    if (device.isEmpty())
        return;
    MainWindow window;
    if (!openScaleDevice(window, device, "layout1-cash9") || !saletest::enterSaleMode(window, 60 * 60 * 1000)
        || !saletest::filterSale(window, 60 * 60 * 1000) || !saletest::waitForSale(window, 60 * 60 * 1000)) {
        std::printf("summary: the sale list did not fill\n");
        return;
    }
    auto *view = window.findChild<QTableView *>(QStringLiteral("m_sale"));
    const int n = view->model()->rowCount();
    QCoreApplication::processEvents();

    const auto settle = [&](int runsBefore) {
        QElapsedTimer wait;
        wait.start();
        while (window.m_saleSummaryRuns == runsBefore && wait.elapsed() < 60000)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return window.m_saleSummaryRuns - runsBefore;
    };

    // Select all: one selection signal, the summary in the next turn.
    resetPeakRss();
    int runs = window.m_saleSummaryRuns;
    QElapsedTimer timer;
    timer.start();
    qint64 cpu = threadCpuNs();
    view->selectAll();
    const double callMs = double(timer.nsecsElapsed()) / 1e6;
    const int allRuns = settle(runs);
    const double allMs = double(timer.nsecsElapsed()) / 1e6;
    const double allCpuMs = double(threadCpuNs() - cpu) / 1e6;

    // Every 100th row selected on its own, in one turn: a signal each.
    view->clearSelection();
    settle(window.m_saleSummaryRuns);
    const int signalCount = (n + 99) / 100;
    runs = window.m_saleSummaryRuns;
    timer.restart();
    cpu = threadCpuNs();
    for (int r = 0; r < n; r += 100)
        view->selectionModel()->select(view->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const int manyRuns = settle(runs);
    const double manyMs = double(timer.nsecsElapsed()) / 1e6;
    const double manyCpuMs = double(threadCpuNs() - cpu) / 1e6;

    // One computation over every line, called directly.
    view->selectAll();
    settle(window.m_saleSummaryRuns);
    timer.restart();
    window.saleSummaryHtml();
    const double oneMs = double(timer.nsecsElapsed()) / 1e6;
    const qint64 hwm = statusKb("VmHWM:");

    // Floor: the same sums over the values already in a vector.
    struct Values
    {
        qint64 value;
        bool cancelled, storno;
    };
    QVector<Values> values;
    values.reserve(n);
    const QAbstractItemModel *model = saletest::saleModel(window);
    for (int r = 0; r < model->rowCount(); ++r) {
        values.push_back({model->index(r, R7ListColumns::SaleValue).data().toLongLong(),
                          model->index(r, R7ListColumns::SaleCancelled).data().toInt() != 0,
                          model->index(r, R7ListColumns::SaleStorno).data().toInt() != 0});
    }
    timer.restart();
    SaleSummary floor;
    for (const Values &v : values)
        floor.add(v.value, v.cancelled, v.storno);
    const QString html = floor.html();
    const double floorMs = double(timer.nsecsElapsed()) / 1e6;

    // Peer of the one-by-one selection: the same select calls on a bare
    // table of as many rows, with nothing listening but the view.
    QStandardItemModel bare(n, 1);
    QTableView bareView;
    bareView.setModel(&bare);
    bareView.resize(1400, 800);
    timer.restart();
    for (int r = 0; r < n; r += 100)
        bareView.selectionModel()->select(bare.index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    const double bareMs = double(timer.nsecsElapsed()) / 1e6;

    std::printf("summary through the window, %d lines selected:\n"
                "  select all: the call %.1f ms, summary shown after %.1f ms (GUI CPU %.1f ms), %d computation(s)\n"
                "  %d rows selected one by one in one turn: %.1f ms (GUI CPU %.1f ms), %d computation(s)\n"
                "  one computation of all lines %.1f ms; VmHWM %.1f MB\n"
                "  floor: the same sums over values in a vector %.2f ms (%d characters); the same one-by-one "
                "selection of a bare table of %d rows %.1f ms\n",
                n, callMs, allMs, allCpuMs, allRuns, signalCount, manyMs, manyCpuMs, manyRuns, oneMs, mb(hwm),
                floorMs, int(html.size()), n, bareMs);
    std::fflush(stdout);
    window.unloadDevice();
}

} // namespace

int main(int argc, char **argv)
{
    // The worker lays text out with the page renderer's fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    R7KelApp app(argc, argv);
    QTemporaryDir data;
    app.setDataDirectory(data.path());
    app.prepareServices(false);
    prompts();
    const QStringList args = app.arguments();
    const bool floor = !args.contains(QStringLiteral("--no-floor"));
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_mainreports-XXXXXX")));
    for (qint64 lines : sizes(args, QStringLiteral("--lines"), {10000, 100000})) {
        saleLines(lines, dir.path());
        if (floor) {
            std::printf("  floor: %s",
                        runFloor({QStringLiteral("sale"), QString::number(lines), dir.path()}).constData());
        }
    }
    for (qint64 documents : sizes(args, QStringLiteral("--documents"), {200000, 2000000}))
        documentCsv(documents, dir.path(), floor);
    for (qint64 entries : sizes(args, QStringLiteral("--viewer"), {10000, 200000}))
        viewerStepping(int(entries), dir.path(), 300);
    for (qint64 lines : sizes(args, QStringLiteral("--summary"), {100000}))
        summaryThroughWindow(lines);
    R7UserPrompts::install(nullptr);
    return 0;
}
