// The document index database: schema creation, version check, connections,
// transactions and clearing. The sqlite3 tool reads and prepares the files,
// so the library is never checked only against itself.

#include "IndexTestSupport.h"
#include "Files.h"
#include "R7ProtMem.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace indextest;

namespace {

// Expected when the version check finds no database file to open; compared in full.
const QString kOpenFailed = QStringLiteral("Nie można otworzyć bazy danych dla urządzenia. Zregeneruj bazę danych.");

// Builds the whole expected text around the reason in brackets, so the cases spell out just the
// part that differs.
QString invalidMessage(const QString &reason)
{
    return QStringLiteral("Baza danych urządzenia jest nieprawidłowa (%1). Zregeneruj bazę danych.").arg(reason);
}

// Schema rows in creation order, without the tables SQLite and FTS5 keep for themselves.
QStringList schemaRows(const QString &file)
{
    QStringList rows;
    // The escaped underscore drops FTS5's helper tables, named textindex_ plus a suffix, but keeps
    // textindex itself. Without the escape, the underscore would stand for any single character.
    const QJsonArray array = sqlite3Rows(file,
                                         QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                                        "WHERE name <> 'sqlite_sequence' AND name NOT LIKE "
                                                        "'textindex\\_%' ESCAPE '\\' ORDER BY rowid;"));
    for (const QJsonValue &value : array) {
        const QJsonObject row = value.toObject();
        // Spacing is normalised, so the layout of the SQL text does not count as a difference. The
        // four values go in with one arg call, so a percent sign inside the SQL is not taken for a
        // marker.
        rows << QStringLiteral("%1|%2|%3|%4")
                    .arg(row.value(QStringLiteral("type")).toString(), row.value(QStringLiteral("name")).toString(),
                         row.value(QStringLiteral("tbl_name")).toString(),
                         normalisedSpace(row.value(QStringLiteral("sql")).toString()));
    }
    return rows;
}

// Builds an empty index in the folder through the library and closes it.
bool createIndex(const QString &folder)
{
    // The local object is destroyed on return, which closes its connection before the caller
    // touches the file.
    R7ProtMem index;
    index.SetPath(folder);
    return index.OpenDB();
}

// A statement on the file, as another program would run it.
void run(const QString &folder, const QString &sql)
{
    const CliResult result = sqlite3(dbPath(folder), sql);
    // A failed check returns from this helper, not from the test that called it: the test is
    // marked failed but goes on running.
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
}

int count(const QString &folder, const QString &table)
{
    // Counting through the tool's own connection sees committed rows, not what an open transaction
    // still holds.
    return cli(dbPath(folder), QStringLiteral("SELECT count(*) FROM %1;").arg(table)).toInt();
}

// Fills every index table with one document the way an import does.
void fillIndex(const QString &folder)
{
    // Leaves one row in each of the five content tables and does not touch kel, which still holds
    // just its version row. Tests can then look for a change from 1 to 0.
    run(folder,
        QStringLiteral("INSERT INTO documents(volumeno,filepath,docid,doctype,docdate,filedate) VALUES "
                       "(1,'1/EJ0/DOC/0/00/00/00000001.BIN',1,258,'2024-01-15 10:00:00','2024-01-15 09:00:00');"
                       "INSERT INTO sale(docid,filepath,name) VALUES (1,'1/EJ0/DOC/0/00/00/00000001.BIN','Masło');"
                       "INSERT INTO textindex(rowid,name) VALUES (1,'Masło');"
                       "INSERT INTO payforms(paytype,payname) VALUES (0,'GOTÓWKA');"
                       "INSERT INTO paydocs(id_document,id_payform) VALUES (1,1);"));
}

// Collects Qt's own messages while an object of this class lives, to catch complaints such as a
// connection being removed while still in use. State is static because Qt's message handler is a
// plain function without an object. Use one at a time: a second would overwrite the saved handler.
class MessageCounter
{
public:
    MessageCounter() { s_previous = qInstallMessageHandler(&MessageCounter::handle); }
    // Puts the former handler back, also when a failed check leaves the test early.
    ~MessageCounter() { qInstallMessageHandler(s_previous); }
    static QStringList warnings() { return s_warnings; }
    // The list outlives the objects, so a test clears it before it starts to collect.
    static void reset() { s_warnings.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        // Warnings and anything more severe are kept. Messages are not passed on to the previous
        // handler while this one is installed.
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_warnings << text;
    }
    static QtMessageHandler s_previous;
    static QStringList s_warnings;
};
QtMessageHandler MessageCounter::s_previous = nullptr;
QStringList MessageCounter::s_warnings;

} // namespace

// Each test works in a temporary folder of its own, so no database file is shared and the order of
// the tests does not matter.
class TestProtMemDb : public QObject
{
    Q_OBJECT

private slots:
    void creationBuildsTheReferenceSchema()
    {
        QTemporaryDir dir;
        {
            // The inner block closes the index before the tool inspects the file.
            R7ProtMem index;
            index.SetPath(dir.path());
            QVERIFY2(index.OpenDB(), qPrintable(index.lastError()));
        }
        QVERIFY(QFileInfo::exists(dbPath(dir.path())));

        QTemporaryDir refDir;
        const QString reference = dbPath(refDir.path());
        // The reference comes from schema.sql, loaded by the sqlite3 tool without the library. A
        // schema change therefore has to be made both there and in the creating code.
        const CliResult load = sqlite3(reference,
                                       QStringLiteral(".read '%1'\n")
                                           .arg(QDir(testkit::sourceDir()).filePath(QStringLiteral("protmem/tests/data/schema.sql"))));
        QVERIFY2(load.exitCode == 0, qPrintable(load.err));

        const QStringList expected = schemaRows(reference);
        // Fixes the reference at 59 entries, so a script that loaded partly or not at all is
        // noticed before the two lists are compared.
        QCOMPARE(expected.size(), 6 + 51 + 2); // six tables, their indexes and the two unique ones
        // The lists are ordered, so the objects must also be created in the same order as in the
        // script.
        QCOMPARE(schemaRows(dbPath(dir.path())), expected);
        QCOMPARE(cli(dbPath(dir.path()), QStringLiteral("SELECT param, value FROM kel;")),
                 QStringLiteral("dbversion|9"));
        QCOMPARE(cli(dbPath(dir.path()), QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));

        // The preset text shows that a successful check leaves the caller's message alone.
        QString message = QStringLiteral("untouched");
        QVERIFY(R7ProtMem::checkDatabaseVersion(dir.path(), &message));
        QCOMPARE(message, QStringLiteral("untouched"));
        QCOMPARE(R7ProtMem::dbVersion(), 9);
    }

    void reopeningKeepsTheSchemaAndRows()
    {
        QTemporaryDir dir;
        QVERIFY(createIndex(dir.path()));
        // The rows are added between two opens, so a second open that built the schema again would
        // lose them or fail.
        fillIndex(dir.path());
        R7ProtMem index;
        index.SetPath(dir.path());
        QVERIFY(index.OpenDB());
        QCOMPARE(count(dir.path(), QStringLiteral("documents")), 1);
        // Still one row: opening an existing file must not add a second version entry.
        QCOMPARE(count(dir.path(), QStringLiteral("kel")), 1);
    }

    void versionMessages_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");

        // Every setup contains this table because the open looks for it to decide whether the
        // schema exists. Without it the open would build the full schema and hide the case under
        // test.
        const QString documents = QStringLiteral("CREATE TABLE documents (id INTEGER);");
        const QString kel = QStringLiteral("CREATE TABLE kel (id INTEGER PRIMARY KEY AUTOINCREMENT, param TEXT, "
                                           "value TEXT);");
        auto version = [&](const QString &value) {
            return documents + kel + QStringLiteral("INSERT INTO kel(param,value) VALUES ('dbversion','%1');").arg(value);
        };
        QTest::newRow("kel missing") << documents << false << invalidMessage(QStringLiteral("brak tabeli parametrów"));
        // The value 9 stands under another param, so the check must look up dbversion by name and
        // not accept whatever row it finds.
        QTest::newRow("no version row") << documents + kel + QStringLiteral("INSERT INTO kel(param,value) VALUES "
                                                                           "('other','9');")
                                        << false << invalidMessage(QStringLiteral("brak wersji bazy"));
        // Text that is no number gets a reason of its own and is not treated as an old version.
        QTest::newRow("not a number") << version(QStringLiteral("abc")) << false
                                      << invalidMessage(QStringLiteral("błędna wersja bazy"));
        QTest::newRow("older") << version(QStringLiteral("8")) << false
                               << QStringLiteral("Baza danych urządzenia jest w starszej wersji niż wymagana (jest "
                                                 "'8' wymagana '9'). Zregeneruj bazę danych aby załadować "
                                                 "urządzenie.");
        // 10 must count as newer than 9, which needs a comparison as numbers: as text, "10" sorts
        // before "9".
        QTest::newRow("newer") << version(QStringLiteral("10")) << false
                               << QStringLiteral("Baza danych urządzenia jest w nowszej wersji niż wymagana (jest "
                                                 "'10' wymagana '9'). Użyj nowszej wersji aplikacji lub zregeneruj "
                                                 "bazę danych aby załadować urządzenie.");
        QTest::newRow("current") << version(QStringLiteral("9")) << true << QStringLiteral("untouched");
    }

    // The open itself only looks for the documents table; the version is
    // the separate check's business.
    void versionMessages()
    {
        QFETCH(QString, setup);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QTemporaryDir dir;
        run(dir.path(), setup);
        {
            R7ProtMem index;
            index.SetPath(dir.path());
            // The open succeeds for a missing, broken, older or newer version alike, and the
            // messages expected below show that it does not repair the file either.
            QVERIFY2(index.OpenDB(), qPrintable(index.lastError()));
        }
        QString got = QStringLiteral("untouched");
        QCOMPARE(R7ProtMem::checkDatabaseVersion(dir.path(), &got), ok);
        QCOMPARE(got, message);
        // The message pointer is optional; the verdict must be the same without it.
        QCOMPARE(R7ProtMem::checkDatabaseVersion(dir.path(), nullptr), ok);
    }

    void failedSchemaCreationLeavesNothingBehind()
    {
        QTemporaryDir dir;
        // A foreign table called sale and no documents table: the open tries to create the schema
        // and fails on the name clash.
        run(dir.path(), QStringLiteral("CREATE TABLE sale(x);"));
        // The second attempt proves the first was undone. Had a documents table survived, the next
        // open would take the schema as present and succeed.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // A new capture for each attempt, so the counts of 1 below apply to that attempt
            // alone.
            LogCapture log(16);
            R7ProtMem index;
            index.SetPath(dir.path());
            QVERIFY(!index.OpenDB());
            QVERIFY2(index.lastError().startsWith(QStringLiteral("Błąd bazy danych: ")), qPrintable(index.lastError()));
            QVERIFY(index.lastError().contains(QStringLiteral("sale")));
            QCOMPARE(log.linesContaining(QStringLiteral("Query db create failed: ")).size(), 1);
            QCOMPARE(log.linesContaining(QStringLiteral("Query: CREATE TABLE sale ")).size(), 1);
            // Tables created before the clash must be rolled back, leaving the foreign one as the
            // sole entry.
            QCOMPARE(cli(dbPath(dir.path()),
                         QStringLiteral("SELECT group_concat(name) FROM sqlite_master;")),
                     QStringLiteral("sale"));
        }
    }

    void versionCheckCreatesNoFile()
    {
        QTemporaryDir dir;
        QString message;
        // A plain SQLite open creates a missing file. The check has to refuse instead, or merely
        // asking for the version would leave an empty database behind.
        QVERIFY(!R7ProtMem::checkDatabaseVersion(dir.path(), &message));
        QCOMPARE(message, kOpenFailed);
        // Hidden entries are listed too, so a leftover of any name would show.
        QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
    }

    void versionCheckWritesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(createIndex(dir.path()));
        const QString file = dbPath(dir.path());
        // Without write permission, the check has to manage with read access alone.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // Back-date the file so that any write would show in its time stamps.
        struct stat before = {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &before), 0);
        QFile handle(file);
        // Setting a file time needs an open handle; read mode is enough and fits the permissions
        // just set.
        QVERIFY(handle.open(QIODevice::ReadOnly));
        const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-3);
        QVERIFY(handle.setFileTime(past, QFileDevice::FileModificationTime));
        handle.close();
        // The bytes are read before the check and compared afterwards, since a time stamp alone
        // would not prove the content unchanged.
        const QByteArray bytes = testkit::readWholeFile(file);

        QString message = QStringLiteral("untouched");
        QVERIFY(R7ProtMem::checkDatabaseVersion(dir.path(), &message));
        QCOMPARE(message, QStringLiteral("untouched"));
        // Compared in whole seconds, so a file system that stores coarser times than the clock
        // gives does not upset the test.
        QCOMPARE(QFileInfo(file).lastModified().toUTC().toSecsSinceEpoch(), past.toSecsSinceEpoch());
        QCOMPARE(testkit::readWholeFile(file), bytes);
        // The database must be the sole file: no journal or other side file may remain beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("documents.db")});
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }

    void notADatabaseIsReportedAndKept()
    {
        QTemporaryDir dir;
        const QString file = dbPath(dir.path());
        // The text is 36 bytes long, so the file has 7200 bytes, well beyond SQLite's 100-byte
        // header. It is rejected for its content, not for being too short.
        const QByteArray junk = QByteArray("this is no database, just some text\n").repeated(200);
        QVERIFY(testkit::writeWholeFile(file, junk));
        {
            R7ProtMem index;
            index.SetPath(dir.path());
            QVERIFY(!index.OpenDB());
            // The error is the one for failed statements, not the one for failed opens: SQLite
            // opens a file without reading it and notices the wrong format at the first query.
            QVERIFY2(index.lastError().startsWith(QStringLiteral("Błąd bazy danych: ")), qPrintable(index.lastError()));
        }
        QString message;
        QVERIFY(!R7ProtMem::checkDatabaseVersion(dir.path(), &message));
        // An unreadable format ends in the same message as a missing kel table.
        QCOMPARE(message, invalidMessage(QStringLiteral("brak tabeli parametrów")));
        // Neither the open nor the check may overwrite a file that is not a database.
        QCOMPARE(testkit::readWholeFile(file), junk);
    }

    // A sound database that another program holds locked may be read later:
    // the check says it cannot be read now, never that it is invalid (which
    // offers a rebuild over it), and passes once the lock is gone. A writer
    // that has only reserved the file (its write not yet committed) leaves
    // it readable. The holder is python3's sqlite3 module.
    void lockedDatabaseIsUnreadableNow_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<bool>("usableWhileHeld");
        // In SQLite's rollback journal mode an exclusive lock keeps readers out, so the version
        // cannot be read while it is held.
        QTest::newRow("exclusive lock, as a writer's commit takes")
            << QStringList { QStringLiteral("BEGIN EXCLUSIVE") } << false;
        // The insert makes this a real pending write. Its row must not be seen by the check, nor
        // remain after the holder ends.
        QTest::newRow("reserved lock, a write not yet committed") << QStringList { QStringLiteral("BEGIN IMMEDIATE"),
            QStringLiteral("INSERT INTO kel(param,value) VALUES ('stage','writing')") }
                                                                  << true;
    }

    void lockedDatabaseIsUnreadableNow()
    {
        QFETCH(QStringList, statements);
        QFETCH(bool, usableWhileHeld);
        QTemporaryDir dir;
        QVERIFY(createIndex(dir.path()));
        fillIndex(dir.path());
        QProcess holder;
        // A separate process holds the lock, as another program would. isolation_level=None stops
        // the module from opening transactions itself, so the BEGIN passed in stands. It prints
        // "held" after the last statement, then waits on its input.
        holder.start(QStringLiteral("python3"),
            QStringList { QStringLiteral("-c"),
                QStringLiteral("import sqlite3, sys\n"
                               "con = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                               "for statement in sys.argv[2:]:\n"
                               "    con.execute(statement)\n"
                               "print('held', flush=True)\n"
                               "sys.stdin.readline()\n"),
                dbPath(dir.path()) }
                + statements);
        // The holder ends (rolling back) when its input closes; killed, by
        // its own PID, only when it does not.
        const auto release = [&holder] {
            // Makes a second call harmless: the test releases the holder itself, and the scope
            // guard does so again on leaving.
            if (holder.state() == QProcess::NotRunning)
                return;
            // End of input lets readline return; the script then ends without a commit, so its
            // transaction is rolled back.
            holder.closeWriteChannel();
            if (!holder.waitForFinished(30000)) {
                holder.kill();
                holder.waitForFinished();
            }
        };
        // Covers the early return of a failed check. It is declared after the process, so it runs
        // before the process object is destroyed.
        const auto guard = qScopeGuard(release);
        QVERIFY(holder.waitForStarted());
        // Waits for a complete line, and gives up after 30 s without output or when the process
        // ends. The next check then shows what python3 wrote to its error output.
        while (!holder.canReadLine() && holder.waitForReadyRead(30000)) { }
        QVERIFY2(holder.readLine().trimmed() == "held", holder.readAllStandardError().constData());

        QString message = QStringLiteral("untouched");
        // Both forms of the check run while the lock is held, and their results are kept. They are
        // compared after the release, so a mismatch does not cut short the second half of the
        // scenario.
        const bool usable = R7ProtMem::checkDatabaseVersion(dir.path(), &message);
        QString checkMessage = QStringLiteral("untouched");
        const R7ProtMem::VersionCheck check = R7ProtMem::versionCheck(dir.path(), &checkMessage);
        qInfo().noquote() << "while held:" << usable << message;
        release();
        // Shows that the holder ended by itself and was not killed, so the lock went away in the
        // ordinary manner.
        QCOMPARE(holder.exitStatus(), QProcess::NormalExit);
        QString after = QStringLiteral("untouched");
        const bool usableAfter = R7ProtMem::checkDatabaseVersion(dir.path(), &after);
        qInfo().noquote() << "after:" << usableAfter << after;

        QCOMPARE(usable, usableWhileHeld);
        // The detailed result must tell a temporary obstacle from an invalid database, which the
        // plain yes or no cannot do.
        QVERIFY(check == (usableWhileHeld ? R7ProtMem::VersionCheck::Usable : R7ProtMem::VersionCheck::Unreadable));
        QCOMPARE(checkMessage, message);
        if (usableWhileHeld) {
            QCOMPARE(message, QStringLiteral("untouched"));
        } else {
            QVERIFY2(message.startsWith(QStringLiteral("Nie można teraz odczytać bazy danych urządzenia")),
                qPrintable(message));
            // The text must contain neither the word for invalid nor the advice to rebuild,
            // because the data behind the lock is sound.
            QVERIFY2(
                !message.contains(QStringLiteral("nieprawidłowa")) && !message.contains(QStringLiteral("Zregeneruj")),
                qPrintable(message));
        }
        // The same file passes once the lock is gone, so the earlier refusal was due to the lock
        // alone.
        QVERIFY(usableAfter);
        QCOMPARE(after, QStringLiteral("untouched"));
        // Nothing of the holder's stayed.
        QCOMPARE(count(dir.path(), QStringLiteral("kel")), 1);
    }

    void failedOpensLeaveNoConnection()
    {
        QTemporaryDir dir;
        // A folder below a regular file can never be created or opened.
        QVERIFY(testkit::writeWholeFile(dir.filePath(QStringLiteral("plain")), "x"));
        // Connection names are global to the process, so the test compares with the count at the
        // start instead of expecting zero.
        const int before = QSqlDatabase::connectionNames().size();
        MessageCounter messages;
        MessageCounter::reset();
        {
            LogCapture log(16);
            R7ProtMem index;
            index.SetPath(dir.filePath(QStringLiteral("plain/device")));
            QVERIFY(!index.OpenDB());
            QVERIFY(index.lastError().startsWith(QStringLiteral("Błąd otwarcia pliku bazy danych: ")));
            // A second try on the same object must fail just as cleanly and not stumble over what
            // the first one left.
            QVERIFY(!index.OpenDB());
            QCOMPARE(log.linesContaining(QStringLiteral("Cannot open database with path: ")).size(), 2);
        }
        // Counted after the block, once the index object has been destroyed.
        QCOMPARE(QSqlDatabase::connectionNames().size(), before);
        // Qt warns when a connection is removed while queries still use it; an empty list shows
        // the cleanup ran in the right order.
        QCOMPARE(MessageCounter::warnings(), QStringList());
    }

    void reopeningReplacesTheConnection()
    {
        QTemporaryDir dir;
        const QStringList before = QSqlDatabase::connectionNames();
        MessageCounter messages;
        MessageCounter::reset();
        {
            R7ProtMem index;
            index.SetPath(dir.path());
            QVERIFY(index.OpenDB());
            const QStringList first = QSqlDatabase::connectionNames();
            QCOMPARE(first.size(), before.size() + 1);
            // Opening an object that is already open must drop the old connection and not add a
            // second one.
            QVERIFY(index.OpenDB());
            const QStringList second = QSqlDatabase::connectionNames();
            QCOMPARE(second.size(), before.size() + 1);
            // The count stays the same but the name changes, which shows that the connection is a
            // new one and was not reused.
            QVERIFY(second != first);
            QString message;
            // The static check runs beside an open index; the final comparison of names shows that
            // it leaves no connection of its own.
            QVERIFY(R7ProtMem::checkDatabaseVersion(dir.path(), &message));
        }
        QCOMPARE(QSqlDatabase::connectionNames(), before);
        QCOMPARE(MessageCounter::warnings(), QStringList());
    }

    void failedCommitIsReported()
    {
        QTemporaryDir dir;
        LogCapture log(16);
        R7ProtMem index;
        index.SetPath(dir.path());
        QVERIFY(index.OpenDB());
        // Makes sure the error text seen below comes from the commit and not from the open.
        QVERIFY(index.lastError().isEmpty());
        // No transaction was started, and SQLite refuses a COMMIT without one, which is a simple
        // way to make a commit fail.
        QVERIFY(!index.commitTransaction());
        QVERIFY2(index.lastError().startsWith(QStringLiteral("Błąd bazy danych: ")), qPrintable(index.lastError()));
        QCOMPARE(log.linesContaining(QStringLiteral("End DB transaction failed ")).size(), 1);
    }

    void transactionOutcome_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("documentsAfter");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("commit") << "commit" << 0 << "End DB transaction (commit)";
        QTest::newRow("rollback") << "rollback" << 1 << "Rollback DB transaction";
        // An index destroyed with its transaction still open commits it: leaving the scope saves
        // the work, and giving it up takes an explicit rollback.
        QTest::newRow("commit on scope") << "scope" << 0 << "End DB transaction (commit on scope)";
    }

    void transactionOutcome()
    {
        QFETCH(QString, ending);
        QFETCH(int, documentsAfter);
        QFETCH(QString, logLine);
        QTemporaryDir dir;
        QVERIFY(createIndex(dir.path()));
        fillIndex(dir.path());
        // Starts after the setup, so the log lines counted below come from the transaction under
        // test.
        LogCapture log(16);
        {
            R7ProtMem index;
            index.SetPath(dir.path());
            QVERIFY(index.OpenDB());
            index.startTransaction();
            QVERIFY(index.clearAll());
            // The "scope" case matches neither branch and leaves the ending to the destructor.
            if (ending == QLatin1String("commit"))
                QVERIFY(index.commitTransaction());
            else if (ending == QLatin1String("rollback"))
                QVERIFY(index.rollbackTransaction());
        }
        // Read after the block, when the transaction has ended in all three cases. The single row
        // survives the rollback alone.
        QCOMPARE(count(dir.path(), QStringLiteral("documents")), documentsAfter);
        QCOMPARE(count(dir.path(), QStringLiteral("sale")), documentsAfter);
        // The closing bracket in "(commit)" keeps this text from matching the "(commit on scope)"
        // line as well.
        QCOMPARE(log.linesContaining(logLine).size(), 1);
        QCOMPARE(log.linesContaining(QStringLiteral("Start DB transaction")).size(), 1);
    }

    void clearAllEmptiesEveryIndexTable()
    {
        QTemporaryDir dir;
        QVERIFY(createIndex(dir.path()));
        fillIndex(dir.path());
        R7ProtMem index;
        index.SetPath(dir.path());
        // Clearing an index that has a path but no open database must report failure.
        QVERIFY(!index.clearAll()); // not open yet
        QVERIFY(index.OpenDB());
        QVERIFY(index.clearAll());
        for (const char *table : {"documents", "sale", "paydocs", "payforms"})
            QCOMPARE(count(dir.path(), QLatin1String(table)), 0);
        // A MATCH query asks the full-text index itself, so search terms left behind after the
        // rows were deleted would be found.
        QCOMPARE(cli(dbPath(dir.path()), QStringLiteral("SELECT count(*) FROM textindex WHERE textindex MATCH 'masło';")),
                 QStringLiteral("0"));
        QCOMPARE(cli(dbPath(dir.path()), QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
        // The version row in kel must survive the clearing, or the emptied database would be
        // rejected as invalid.
        QVERIFY(R7ProtMem::checkDatabaseVersion(dir.path(), nullptr));
    }

    void clearAllFailureIsReported()
    {
        QTemporaryDir dir;
        QVERIFY(createIndex(dir.path()));
        // The open looks just for the documents table, so it still succeeds and the gap shows
        // first in clearAll.
        run(dir.path(), QStringLiteral("DROP TABLE paydocs;"));
        LogCapture log(16);
        R7ProtMem index;
        index.SetPath(dir.path());
        QVERIFY(index.OpenDB());
        QVERIFY(!index.clearAll());
        QVERIFY2(index.lastError().startsWith(QStringLiteral("Błąd bazy danych: ")), qPrintable(index.lastError()));
        // SQLite's own text names the missing table, and it has to reach the caller.
        QVERIFY(index.lastError().contains(QStringLiteral("paydocs")));
        // One logged failure: clearing stops at the first statement that fails.
        QCOMPARE(log.linesContaining(QStringLiteral("Query failed: ")).size(), 1);
    }
};

// Runs the tests with a core application object, so no display is needed.
QTEST_GUILESS_MAIN(TestProtMemDb)
#include "tst_protmemdb.moc"
