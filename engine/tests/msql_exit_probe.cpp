// Leaves a long query running when main returns: the SQL layer's exit
// routine must end it and its connection quietly. Prints on standard output
// when the first rows came and, after the application object is gone, how
// often the per-row function was called; standard error is for Qt alone.
//   msql_exit_probe FOLDER
#include "MSqlDatabase.h"
#include "MSqlQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

std::atomic<int> g_calls {0};

void sleepMs(sqlite3_context *context, int, sqlite3_value **argv)
{
    ++g_calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(sqlite3_value_int(argv[0])));
    sqlite3_result_int(context, 0);
}

} // namespace

int main(int argc, char **argv)
{
    {
        QCoreApplication app(argc, argv);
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
    }
    std::printf("r7_sleep_ms calls: %d\n", g_calls.load());
    return 0;
}
