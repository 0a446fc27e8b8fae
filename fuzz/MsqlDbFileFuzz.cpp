// Any bytes as a device's "documents.db", read through the SQL layer as the
// document list reads it: the one connection is closed, pointed at the file
// and opened; the placeholder and statistics statements and an integrity
// check run synchronously; the documents statement streams into a query
// model whose every cell is read. Errors are expected; a crash, a sanitizer
// report or a query that never finishes is not.
#include "DocumentListStatements.h"
#include "MSqlDatabase.h"
#include "MSqlQuery.h"
#include "MSqlQueryModel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <cstdlib>

namespace {

const QString kConnection = QStringLiteral("fuzz_msql_dbfile");

// The application object lives until exit, when Qt's post routines end the
// connection thread.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "fuzz_msql_dbfile";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

void writeInput(const QString &path, const uint8_t *data, size_t size)
{
    // A journal or WAL file of the previous input would be read with this one.
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
}

void runSynchronousStatements(const MSqlDatabase &db)
{
    MSqlQuery query(nullptr, db);
    for (const QString &sql : {doclist::placeholderSql(), doclist::statisticsSql(),
                               QStringLiteral("PRAGMA integrity_check;")}) {
        if (query.exec(sql)) {
            while (query.next())
                query.record();
        } else {
            query.lastError().text();
        }
    }
}

void streamDocuments()
{
    MSqlQueryModel model;
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&model, &MSqlQueryModel::queryFinished, &loop, [&](bool) {
        finished = true;
        loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    model.setQueryAsync(doclist::documentsSql(QString(), doclist::sortTerms(0, false)), kConnection);
    if (model.isFetching()) {
        guard.start(60000);
        loop.exec();
    }
    if (!finished)
        std::abort(); // a small file never takes a minute: the query hangs
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column)
            model.data(model.index(row, column));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApplication();
    static QTemporaryDir dir;
    static const MSqlDatabase db = MSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
    const QString path = dir.filePath(QStringLiteral("documents.db"));
    db.close();
    writeInput(path, data, size);
    db.setDatabaseName(path);
    if (!db.open())
        return 0;
    runSynchronousStatements(db);
    streamDocuments();
    return 0;
}
