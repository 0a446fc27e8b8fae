// What the main window's reports and listings cost as the selection grows:
// - the sale-lines report of N lines as text and as CSV: the snapshot taken
//   in the GUI thread, then the report streaming its lines into the file
//   (lines/s) through the report worker on its own thread, as the main
//   window runs it, next to python3 writing the same rows (the floor);
// - the document CSV export's lines over the rows of a generated
//   "documents.db" (rows/s), next to python3's csv.writer on the same rows;
// - the sale-selection summary over N selected lines.
// Each figure with the peak resident size (VmHWM).
//   bench_mainreports [--lines 10000,100000] [--documents 200000,2000000] [--no-floor]
#include "DocumentCsv.h"
#include "DocumentIndex.h"
#include "MainWindow.h"
#include "NameTables.h"
#include "R7KELAsyncReports.h"
#include "R7KELReportParams.h"
#include "R7ListColumns.h"
#include "R7StringFormatter.h"
#include "SaleLinesReport.h"
#include "SaleSummary.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>
#include <QTextStream>

#include <cstdio>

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

QList<qint64> sizes(const QStringList &args, const QString &option, const QList<qint64> &defaults)
{
    const int at = args.indexOf(option);
    if (at < 0 || at + 1 >= args.size())
        return defaults;
    QList<qint64> out;
    for (const QString &part : args.at(at + 1).split(QLatin1Char(',')))
        out << part.toLongLong();
    return out;
}

// The python floor; no time limit (2 000 000 rows take a while).
QByteArray runFloor(const QStringList &arguments)
{
    QProcess python;
    python.start(QStringLiteral("python3"), QStringList{QStringLiteral(BENCH_FLOOR_SCRIPT)} + arguments);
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
    std::printf("summary %8lld lines: %.2f ms (%d characters)\n", lines, double(timer.nsecsElapsed()) / 1e6,
                int(html.size()));
}

void documentCsv(qint64 documents, const QString &cacheRoot, const QString &folder, bool floor)
{
    const QString dbFolder = QDir(cacheRoot).filePath(QStringLiteral("bench_mainreports-%1").arg(documents));
    QDir().mkpath(dbFolder);
    const QString db = QDir(dbFolder).filePath(QStringLiteral("documents.db"));
    if (!QFile::exists(db)) {
        testkit::ScaleIndexSpec spec;
        spec.documents = documents;
        QString error;
        if (!testkit::writeScaleDocumentIndex(dbFolder, spec, &error)) {
            std::printf("cannot write %s: %s\n", qPrintable(db), qPrintable(error));
            return;
        }
    }
    QVector<QVector<QVariant>> rows;
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        connection.setDatabaseName(db);
        connection.open();
        QSqlQuery query(connection);
        query.exec(QStringLiteral("SELECT volumeno,docid,doctype,docnumber,docdate,cancelled,id,filepath,fiscalnumber,"
                                  "totalvalue,nip,sysnum,transactno,cashier,'GOTÓWKA' FROM documents ORDER BY "
                                  "volumeno,docid"));
        while (query.next()) {
            QVector<QVariant> row(R7ListColumns::DocColumnCount);
            for (int c = 0; c < R7ListColumns::DocColumnCount; ++c)
                row[c] = query.value(c);
            rows << row;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    const qint64 rssBefore = statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    QFile file(QDir(folder).filePath(QStringLiteral("documents.csv")));
    file.open(QIODevice::WriteOnly);
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out.setGenerateByteOrderMark(true);
    out << DocumentCsv::header();
    const NameTables names;
    QLocale locale = QLocale::system();
    for (const QVector<QVariant> &row : rows)
        out << DocumentCsv::line(row, locale, names, false);
    out.flush();
    file.close();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("document-csv %8lld rows: %9.0f rows/s (%.3f s), VmRSS growth %.1f MB, VmHWM %.1f MB\n", documents,
                double(rows.size()) / seconds, seconds, double(statusKb("VmRSS:") - rssBefore) / 1024.0,
                double(statusKb("VmHWM:")) / 1024.0);
    if (floor) {
        std::printf("  floor: %s",
                    runFloor({QStringLiteral("documents"), db, QDir(folder).filePath(QStringLiteral("floor.csv"))})
                        .constData());
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The worker lays text out with the page renderer's fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
        documentCsv(documents, QDir::currentPath(), dir.path(), floor);
    return 0;
}
