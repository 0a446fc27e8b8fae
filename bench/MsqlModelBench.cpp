// How fast a device's document list fills through the SQL layer, and how long
// the GUI thread is ever blocked meanwhile: a shown QTableView over an
// MSqlQueryModel on one connection, a 5 ms heartbeat timer in the GUI thread,
// and the document-list statements on a generated "documents.db".
//   msql_model_bench [--documents N] [--db FOLDER] [--keep]
// --documents: size of the generated index (default 2 000 000);
// --db: a folder whose "documents.db" is reused (written there when missing);
// --keep: keep the generated temporary folder and print its path.
// Each statement runs in two forms: payment names joined through the grouped
// sub-select (the list's own text) and as a correlated sub-select; the two
// must give the same rows, payment names compared as sets.
#include "BenchProcess.h"
#include "DocumentIndex.h"
#include "DocumentListStatements.h"
#include "MSqlDatabase.h"
#include "MSqlQuery.h"
#include "MSqlQueryModel.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

const QString kConnection = QStringLiteral("msql_model_bench");
constexpr int kWaitMs = 15 * 60 * 1000;

struct Options
{
    qint64 documents = 2000000;
    QString folder;
    bool keep = false;
};

bool parseOptions(const QStringList &args, Options *options)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--documents") && i + 1 < args.size())
            options->documents = args.at(++i).toLongLong();
        else if (arg == QLatin1String("--db") && i + 1 < args.size())
            options->folder = args.at(++i);
        else if (arg == QLatin1String("--keep"))
            options->keep = true;
        else
            return false;
    }
    return options->documents > 0;
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// The largest gap between two ticks of a 5 ms timer in the GUI thread.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_maxGapNs = qMax(m_maxGapNs, m_sinceTick.nsecsElapsed());
            m_sinceTick.start();
        });
        m_timer.start();
        restart();
    }
    void restart()
    {
        m_maxGapNs = 0;
        m_sinceTick.start();
    }
    qint64 maxGapNs() const { return qMax(m_maxGapNs, m_sinceTick.nsecsElapsed()); }

    // The floor of the gap figures on this machine at this moment: the
    // largest gap while the GUI thread has nothing else to do.
    qint64 idleFloorNs(int ms)
    {
        restart();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return maxGapNs();
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_maxGapNs = 0;
};

// SQLite alone, on a connection of its own: time to the first row.
qint64 sqliteFirstRowNs(const QString &file, const QString &sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    sqlite3_stmt *stmt = nullptr;
    qint64 result = -1;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            result = clock.nsecsElapsed();
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

// The model's rows in order, payment names as a sorted set, as one digest.
QByteArray rowsDigest(const MSqlQueryModel &model)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const int payform = model.columnCount() - 1;
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < payform; ++column) {
            hash.addData(model.data(model.index(row, column)).toString().toUtf8());
            hash.addData("\x1f", 1);
        }
        QStringList names = model.data(model.index(row, payform)).toString().split(QLatin1Char(','));
        names.sort();
        hash.addData(names.join(QLatin1Char(',')).toUtf8());
        hash.addData("\x1e", 1);
    }
    return hash.result();
}

struct Figures
{
    qint64 sqliteFirstNs = -1;
    qint64 firstRowsNs = -1;
    qint64 finishedNs = -1;
    qint64 maxGapNs = -1;
    qint64 rows = 0;
    qint64 rssDeltaKb = 0;
    qint64 extraNs = -1; // scenario 2: the replacing call; scenario 4: the synchronous exec
    bool ok = false;
};

class Bench
{
public:
    qint64 idleFloorNs() { return m_heartbeat.idleFloorNs(2000); }

    Bench(const QString &file, QTableView *view, MSqlQueryModel *model)
        : m_file(file)
        , m_view(view)
        , m_model(model)
    {
    }

    // Starts the statement asynchronously. Once its first rows are in, either
    // replacementSql replaces it or `midway` runs (a synchronous exec) and
    // returns the time it took.
    Figures run(const QString &sql, const std::function<qint64()> &midway = {},
                const QString &replacementSql = QString())
    {
        Figures f;
        f.sqliteFirstNs = sqliteFirstRowNs(m_file, replacementSql.isEmpty() ? sql : replacementSql);
        m_model->setQuery(doclist::placeholderSql(), kConnection);
        QCoreApplication::processEvents();
        const qint64 rssBefore = bench::statusKb("VmRSS");
        QSignalSpy reset(m_model, &QAbstractItemModel::modelReset);
        QSignalSpy finished(m_model, &MSqlQueryModel::queryFinished);
        m_heartbeat.restart();
        QElapsedTimer clock;
        clock.start();
        m_model->setQueryAsync(sql, kConnection);
        if (!reset.wait(kWaitMs))
            return f;
        qint64 firstNs = clock.nsecsElapsed();
        if (!replacementSql.isEmpty()) {
            // The old query is deleted while it fetches; the figures that
            // count from here are the replacement's.
            finished.clear();
            const int resets = reset.count();
            clock.start();
            m_model->setQueryAsync(replacementSql, kConnection);
            f.extraNs = clock.nsecsElapsed();
            if (reset.count() == resets && !reset.wait(kWaitMs))
                return f;
            firstNs = clock.nsecsElapsed();
        } else if (midway) {
            f.extraNs = midway();
        }
        f.firstRowsNs = firstNs;
        if (finished.isEmpty() && !finished.wait(kWaitMs))
            return f;
        f.finishedNs = clock.nsecsElapsed();
        f.maxGapNs = m_heartbeat.maxGapNs();
        f.ok = finished.size() == 1 && finished.first().first().toBool();
        f.rows = m_model->rowCount();
        f.rssDeltaKb = bench::statusKb("VmRSS") - rssBefore;
        m_view->viewport()->update();
        return f;
    }

private:
    QString m_file;
    QTableView *m_view;
    MSqlQueryModel *m_model;
    Heartbeat m_heartbeat;
};

void report(const char *scenario, const char *form, const Figures &f, const char *extraName = nullptr)
{
    std::printf("%-28s %-10s %s sqlite-first %9.1f ms | model-first %9.1f ms | layer %+8.1f ms | finished %9.1f ms"
                " | %9lld rows | %10.0f rows/s | max GUI gap %7.1f ms | %6.0f bytes/row",
                scenario, form, f.ok ? "ok  " : "FAIL", ms(f.sqliteFirstNs), ms(f.firstRowsNs),
                ms(f.firstRowsNs - f.sqliteFirstNs), ms(f.finishedNs), static_cast<long long>(f.rows),
                f.finishedNs > 0 ? double(f.rows) / (double(f.finishedNs) / 1e9) : 0.0, ms(f.maxGapNs),
                f.rows > 0 ? double(f.rssDeltaKb) * 1024.0 / double(f.rows) : 0.0);
    if (extraName)
        std::printf(" | %s %.3f ms", extraName, ms(f.extraNs));
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options;
    if (!parseOptions(app.arguments(), &options)) {
        std::fprintf(stderr, "usage: msql_model_bench [--documents N] [--db FOLDER] [--keep]\n");
        return 2;
    }

    std::unique_ptr<QTemporaryDir> temporary;
    QString folder = options.folder;
    if (folder.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        temporary->setAutoRemove(!options.keep);
        folder = temporary->path();
    }
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("documents.db"));
    if (!QFileInfo::exists(file)) {
        QElapsedTimer clock;
        clock.start();
        testkit::ScaleIndexSpec spec;
        spec.documents = options.documents;
        QString error;
        if (!testkit::writeScaleDocumentIndex(folder, spec, &error)) {
            std::fprintf(stderr, "cannot write the index: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("generated %lld documents in %.1f s (not timed below)\n",
                    static_cast<long long>(options.documents), double(clock.elapsed()) / 1000.0);
    }
    std::printf("file %s, %.1f MiB\n", qPrintable(file), double(QFileInfo(file).size()) / (1024.0 * 1024.0));
    if (options.keep && temporary)
        std::printf("kept in %s\n", qPrintable(folder));

    const MSqlDatabase db = MSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
    db.setDatabaseName(file);
    if (!db.open()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
        return 1;
    }

    QTableView view;
    view.resize(1000, 700);
    MSqlQueryModel model;
    view.setModel(&model);
    view.show();
    Bench bench(file, &view, &model);
    std::printf("GUI gap floor (idle heartbeat, 2 s): %.1f ms\n", ms(bench.idleFloorNs()));

    bool allOk = true;
    QByteArray digests[2];
    const doclist::Payform forms[] = {doclist::Payform::Joined, doclist::Payform::Correlated};
    const char *const formNames[] = {"joined", "correlated"};
    const QString filter = QStringLiteral("doctype=257 AND datetime(docdate) >= '2020-01-02 00:00:00' AND "
                                          "datetime(docdate) < '2020-03-01 00:00:00'");
    for (int i = 0; i < 2; ++i) {
        const doclist::Payform form = forms[i];
        const QString byDefault = doclist::documentsSql(QString(), doclist::sortTerms(0, false), form);

        Figures f = bench.run(byDefault);
        report("1 default order", formNames[i], f);
        allOk = allOk && f.ok;
        digests[i] = rowsDigest(model);

        f = bench.run(doclist::documentsSql(QString(), doclist::sortTerms(4, true), form), {},
                      doclist::documentsSql(QString(), doclist::sortTerms(3, false), form));
        report("2 date desc -> column 3", formNames[i], f, "replacing call");
        allOk = allOk && f.ok;

        f = bench.run(doclist::documentsSql(filter, doclist::sortTerms(3, true), form));
        report("3 filtered, number desc", formNames[i], f);
        allOk = allOk && f.ok;

        f = bench.run(byDefault, [&db] {
            MSqlQuery query(nullptr, db);
            QElapsedTimer clock;
            clock.start();
            const bool ok = query.exec(QStringLiteral("SELECT * FROM payforms ORDER BY payname;"));
            const qint64 waited = clock.nsecsElapsed();
            return ok ? waited : qint64(-1);
        });
        report("4 sync exec mid-fetch", formNames[i], f, "exec waited");
        allOk = allOk && f.ok && f.extraNs >= 0;
    }
    const bool same = digests[0] == digests[1];
    std::printf("both forms give the same rows: %s\n", same ? "yes" : "NO");
    std::printf("peak RSS (VmHWM) %.1f MiB\n", double(bench::statusKb("VmHWM")) / 1024.0);
    return allOk && same ? 0 : 1;
}
