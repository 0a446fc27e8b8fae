// Cost of dating undated documents in a large volume.
//
//   protmem_fixtime_bench [--rows N] [--compare] [--dir FOLDER]
//
// Builds the schema through the library, inserts N documents of one volume
// directly (not timed; 1 % of them undated, evenly spread, the rest dated one
// hour after their file date), then times fixTime and checks with one count
// that every undated row got its file date plus one hour. --compare also
// times the neighbour query and the update run directly, for 300 undated
// rows, on the same file without the volume/docid index.

#include "R7DeviceDescription.h"
#include "R7ProtMem.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdio>
#include <memory>

namespace {

// Picks dated rows of one volume from a docid window. The undated rows inserted below have doctype
// 261 and a null docdate, so two separate conditions keep them out.
const char kNeighbourQuery[] = "SELECT docid, docdate, filedate FROM documents WHERE docid BETWEEN :d1 AND :d2  AND "
                               "doctype NOT IN (261,262,103,143)  AND docdate IS NOT NULL  AND volumeno = :vo;";
const char kUpdate[] = "UPDATE documents SET docdate = :dd WHERE docid = :do AND volumeno = :vo;";

// Returns 1, so main can print the reason and set the exit code in one return statement.
int fail(const QString &what)
{
    std::fprintf(stderr, "protmem_fixtime_bench: %s\n", qPrintable(what));
    return 1;
}

// Literal numbers replace the placeholders, so the statement runs without binding. The plan
// depends on the indexes the file has at that moment, so it is asked for once after the drop and
// once at the end. If the query fails, the error text stands in for the plan and the run goes on.
QString planOf(QSqlDatabase &db)
{
    QSqlQuery query(db);
    QString sql = QString::fromLatin1(kNeighbourQuery);
    sql.replace(QLatin1String(":d1"), QLatin1String("100")).replace(QLatin1String(":d2"), QLatin1String("120"));
    sql.replace(QLatin1String(":vo"), QLatin1String("1"));
    if (!query.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + sql))
        return query.lastError().text();
    QStringList lines;
    while (query.next())
        lines << query.value(3).toString();
    return lines.join(QLatin1String(" / "));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rows = 300000;
    bool compare = false;
    QString folder;
    const QStringList args = app.arguments();
    // An option that takes a value but comes last fails its size test and is reported as an
    // unknown argument.
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--rows") && i + 1 < args.size())
            rows = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--compare"))
            compare = true;
        else if (args.at(i) == QLatin1String("--dir") && i + 1 < args.size())
            folder = args.at(++i);
        else
            return fail(QStringLiteral("unknown argument %1").arg(args.at(i)));
    }
    // Declared at this level because the folder must outlive each block that opens the database;
    // its destructor deletes the folder. A folder given with --dir is kept.
    std::unique_ptr<QTemporaryDir> temporary;
    if (folder.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        folder = temporary->path();
    }
    // Rows left from an earlier run in the same folder would spoil the counts.
    QFile::remove(QDir(folder).filePath(QStringLiteral("documents.db")));

    {
        // The library creates the schema here. The scope destroys this object before the next
        // connection opens the same file.
        R7ProtMem index;
        index.SetPath(folder);
        if (!index.OpenDB())
            return fail(index.lastError());
    }

    int undated = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(QDir(folder).filePath(QStringLiteral("documents.db")));
        if (!db.open())
            return fail(db.lastError().text());
        // One transaction for the whole fill; otherwise SQLite would commit each row separately.
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO documents (volumeno,filepath,docid,cancelled,doctype,docdate,"
                                      "filedate) VALUES (1,:fil,:did,0,:dt,:dd,:fild);"));
        // UTC has no clock changes, so the stored texts stay exactly one hour apart on any date.
        const QDateTime start(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
        for (int i = 1; i <= rows; ++i) {
            const QDateTime fileTime = start.addSecs(qint64(i) * 30);
            // Hits 50, 150, 250 and so on: 300000 rows give 3000 undated ones, and none has
            // another undated row within ten docids.
            const bool isUndated = i % 100 == 50;
            insert.bindValue(QStringLiteral(":fil"), QStringLiteral("1/EJ0/DOC/0/00/00/%1.BIN").arg(i, 8, 10, QLatin1Char('0')));
            insert.bindValue(QStringLiteral(":did"), i);
            // The final check finds the undated rows by doctype 261, so no dated row may use it.
            insert.bindValue(QStringLiteral(":dt"), isUndated ? 261 : 258);
            // A null string variant is stored as SQL NULL. An empty text would pass the docdate IS
            // NOT NULL tests.
            insert.bindValue(QStringLiteral(":dd"), isUndated ? QVariant(QVariant::String)
                                                              : QVariant(fileTime.addSecs(3600).toString(
                                                                  QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
            insert.bindValue(QStringLiteral(":fild"), fileTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            if (!insert.exec())
                return fail(insert.lastError().text());
            undated += isUndated;
        }
        db.commit();
        std::printf("rows %d\nundated %d\n", rows, undated);

        if (compare) {
            // The file as an older version-9 index had it.
            QSqlQuery drop(db);
            // Dropped before the transaction below starts, so the rollback undoes the updates but
            // not this. The plan printed at the end shows whether the index is back by then.
            if (!drop.exec(QStringLiteral("DROP INDEX idx_voldocid;")))
                return fail(drop.lastError().text());
            std::printf("plan_without_index %s\n", qPrintable(planOf(db)));
            // Limits the loop to undated rows that exist: 5000 rows have 50 of them, so 50 are
            // timed instead of 300.
            const int sample = std::min(300, undated);
            QSqlQuery neighbours(db);
            neighbours.setForwardOnly(true);
            neighbours.prepare(QString::fromLatin1(kNeighbourQuery));
            QSqlQuery update(db);
            update.prepare(QString::fromLatin1(kUpdate));
            // Keeps commit cost out of the loop and lets the updates be rolled back, so fixTime
            // still finds the rows undated.
            db.transaction();
            QElapsedTimer timer;
            timer.start();
            for (int n = 0; n < sample; ++n) {
                // Follows the fill pattern: n = 0 gives docid 50, n = 299 gives 29950. For docid
                // 50 the window is 40 to 60.
                const int docid = 50 + n * 100;
                neighbours.bindValue(QStringLiteral(":d1"), docid - 10);
                neighbours.bindValue(QStringLiteral(":d2"), docid + 10);
                neighbours.bindValue(QStringLiteral(":vo"), 1);
                if (!neighbours.exec())
                    return fail(neighbours.lastError().text());
                QString first;
                // Reads on after the first date is found, so the time covers fetching the whole
                // window.
                while (neighbours.next()) {
                    if (first.isEmpty())
                        first = neighbours.value(1).toString();
                }
                // The neighbour's date is written as it is, without correction; this part measures
                // cost and its values are discarded.
                update.bindValue(QStringLiteral(":dd"), first);
                update.bindValue(QStringLiteral(":do"), docid);
                update.bindValue(QStringLiteral(":vo"), 1);
                if (!update.exec())
                    return fail(update.lastError().text());
            }
            // Taken before the rollback, which is therefore not counted.
            const qint64 ns = timer.nsecsElapsed();
            db.rollback();
            std::printf("ms_per_undated_without_index %.3f\n", sample ? ns / 1e6 / sample : 0.0);
        }
        db.close();
    }
    // Qt wants a connection removed after its last handle and query are gone, hence the block that
    // ends just above.
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));

    double fixSeconds = 0;
    {
        R7ProtMem index;
        index.SetPath(folder);
        if (!index.OpenDB())
            return fail(index.lastError());
        // fixTime runs inside an open transaction, and the timer stops before the commit.
        index.startTransaction();
        QElapsedTimer timer;
        timer.start();
        const bool ok = index.fixTime(R7DeviceDescription());
        fixSeconds = timer.nsecsElapsed() / 1e9;
        if (!ok)
            return fail(QStringLiteral("fixTime failed"));
        // The check uses another connection, which cannot see these rows until they are committed.
        if (!index.commitTransaction())
            return fail(index.lastError());
    }

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(QDir(folder).filePath(QStringLiteral("documents.db")));
        if (!db.open())
            return fail(db.lastError().text());
        QSqlQuery check(db);
        // Compares text with text, so the format must equal the one used in the fill. Row 50 has
        // file time 08:25:00 and must now hold 09:25:00.
        if (!check.exec(QStringLiteral("SELECT count(*) FROM documents WHERE doctype=261 AND docdate IS NOT NULL AND "
                                       "docdate = strftime('%Y-%m-%d %H:%M:%S', filedate, '+1 hour');"))
            || !check.next())
            return fail(check.lastError().text());
        const int good = check.value(0).toInt();
        std::printf("fixtime_s %.3f\nms_per_undated %.4f\nplan_with_index %s\n", fixSeconds,
                    undated ? fixSeconds * 1000 / undated : 0.0, qPrintable(planOf(db)));
        // Ends the active statement before its connection is closed.
        check.finish();
        db.close();
        // Comes after the printing, so the timings are shown even when the check fails.
        if (good != undated)
            return fail(QStringLiteral("%1 of %2 undated rows got the expected date").arg(good).arg(undated));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return 0;
}
