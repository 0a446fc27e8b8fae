// Leaves a long query running when main returns: the SQL layer's exit
// routine must end it and its connection quietly. Prints on standard output
// when the first rows came and, after the application object is gone, how
// often the per-row function was called and how many connection threads are
// still running; standard error is for Qt alone.
//   msql_exit_probe FOLDER           the application object lives in main
//   msql_exit_probe FOLDER static    it outlives main, as a fuzzing harness's
//                                    does: it ends with the static objects,
//                                    after Qt's SQL module has begun to end
#include "MSqlDatabase.h"
#include "MSqlQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

std::atomic<int> g_calls {0};

// The SQL layer's threads still running, by the name it gives them.
int connectionThreadsLeft()
{
    int left = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QLatin1String("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("MSqlThread"))
            ++left;
    }
    return left;
}

void printEnd()
{
    // A thread that has ended for Qt (its wait() returned) still needs a
    // moment to leave the system's list; one never ended stays.
    int left = connectionThreadsLeft();
    for (int i = 0; left > 0 && i < 3000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = connectionThreadsLeft();
    }
    std::printf("r7_sleep_ms calls: %d\nconnection threads left: %d\n", g_calls.load(), left);
}

void sleepMs(sqlite3_context *context, int, sqlite3_value **argv)
{
    ++g_calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(sqlite3_value_int(argv[0])));
    sqlite3_result_int(context, 0);
}

// Starts the query and returns once its first rows came.
int startQuery(QCoreApplication &app, int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const MSqlDatabase db = MSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("exit-probe"));
    db.setDatabaseName(QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("exit-probe.db")));
    if (!db.open())
        return 3;
    db.runInConnectionThread([](QSqlDatabase &connection) {
        sqlite3 *raw = *static_cast<sqlite3 *const *>(connection.driver()->handle().constData());
        sqlite3_create_function_v2(raw, "r7_sleep_ms", 1, SQLITE_UTF8, nullptr, sleepMs, nullptr, nullptr,
                                   nullptr);
    });
    // A child of the application object: it still runs while the exit
    // routine ends the connection.
    auto *query = new MSqlQuery(&app, db);
    query->prepare(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<10000) "
                                  "SELECT x, r7_sleep_ms(1) FROM c"));
    QObject::connect(query, &MSqlQuery::rowsAvailable, &app, [](int, int count) {
        std::printf("first rows: %d\n", count);
        QCoreApplication::quit();
    });
    query->execAsync();
    QCoreApplication::exec();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[2], "static") == 0) {
        // Registered before the application exists, so it runs after the
        // application object (and the SQL layer's connections) are gone.
        std::atexit(printEnd);
        static QCoreApplication app(argc, argv);
        return startQuery(app, argc, argv);
    }
    int result = 0;
    {
        QCoreApplication app(argc, argv);
        result = startQuery(app, argc, argv);
    }
    if (result == 0)
        printEnd();
    return result;
}
