// A write's transaction of the document index commits nothing once a read
// inside it failed or SQLite ended it by itself: neither what the write added
// before nor what it adds after. SQLite rolls the whole transaction back on
// its own when a statement meets a full disk or an I/O error, also a read
// that has to spill the page cache to make room; from then on each statement
// would commit on its own. The file is read back with the sqlite3 tool. The
// real faults (a spill that cannot write, a read of the file that fails) hit
// a child of this program under strace's fault injection.
//
// SQLite calls a B-tree page that one read could not fetch (EIO) damaged,
// the same words as for pages that are not a database's. The looks that
// decide whether an index is to go (a committed value of a writer, the
// schema version) must not take one failed read for damage, and must still
// call damage what every read says is damage.

#include "Files.h"
#include "IndexTestSupport.h"
#include "Process.h"
#include "R7DeviceDescription.h"
#include "R7ProtMem.h"
#include "SaleDocument.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

#include <unistd.h>

// SQLite's connection type: IndexTestSupport.h's sqlite3() runs the tool.
using Handle = ::sqlite3;
using indextest::cli;
using indextest::dbPath;

namespace {

const QString kBefore = QStringLiteral("1/EJ0/DOC/0/00/01/00000101.BIN");
const QString kAfter = QStringLiteral("1/EJ0/DOC/0/00/01/00000102.BIN");
const QString kRetry = QStringLiteral("1/EJ0/DOC/0/00/01/00000103.BIN");

R7DeviceDescription device()
{
    R7DeviceDescription description;
    description.setEclayout(1);
    return description;
}

// A receipt with sale lines and payments: each file touches every table.
QByteArray receipt(int number)
{
    testkit::SaleDocumentSpec spec;
    spec.number = number;
    spec.date = QDateTime(QDate(2024, 1, 15), QTime(9, 0), Qt::UTC);
    spec.cashier = QStringLiteral("Anna");
    spec.lines = {
        { 'a', QStringLiteral("Masło ekstra"), 0, 799, 2000, 3, 1598, 0, QStringLiteral("szt") },
        { 'a', QStringLiteral("Chleb"), 2, 420, 1500, 3, 630, 0, QStringLiteral("kg") },
    };
    spec.payments = { { 2, 2228, QStringLiteral("Visa") } };
    spec.total = 2228;
    return testkit::saleDocument(spec);
}

bool add(R7ProtMem &index, const QString &path, int number)
{
    return index.AddFile(receipt(number), path, 1, QDateTime(QDate(2024, 1, 15), QTime(10, 5)), device());
}

// The sqlite3 handle behind the index's own connection: the connection that
// appeared since `before` on the file. R7ProtMem names it by a fresh UUID.
Handle *connectionHandle(const QStringList &before, const QString &file)
{
    Handle *found = nullptr;
    for (const QString &name : QSqlDatabase::connectionNames()) {
        if (before.contains(name))
            continue;
        // A copy of the connection must not outlive this scope: the index
        // could not remove it without a warning.
        const QSqlDatabase database = QSqlDatabase::database(name, false);
        if (QFileInfo(database.databaseName()) != QFileInfo(file) || !database.driver())
            continue;
        const QVariant handle = database.driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            found = *static_cast<Handle *const *>(handle.constData());
    }
    return found;
}

// A read of the index that fails while SQLite keeps the transaction open:
// SQLite refuses to compile its statement (an authorizer denies it), or its
// step is stopped after it gave its first row (a progress handler
// interrupts it). A read-only statement that fails so leaves the transaction
// alone, as it does on a damaged page, unlike a full disk or an I/O error.
// Each fires once, so the writes around the read run as they would.
struct ReadFault
{
    enum Kind { None, Refuse, StopAfterRow };
    Kind kind = None;
    bool rowGiven = false;

    void install(Handle *handle)
    {
        sqlite3_set_authorizer(handle, &ReadFault::authorize, this);
        sqlite3_progress_handler(handle, 1, &ReadFault::progress, this);
        sqlite3_trace_v2(handle, SQLITE_TRACE_ROW, &ReadFault::row, this);
    }
    void arm(Kind fault)
    {
        kind = fault;
        rowGiven = false;
    }

    static int authorize(void *self, int action, const char *, const char *, const char *, const char *)
    {
        auto *fault = static_cast<ReadFault *>(self);
        if (fault->kind != Refuse || action != SQLITE_SELECT)
            return SQLITE_OK;
        fault->kind = None;
        return SQLITE_DENY;
    }
    static int progress(void *self)
    {
        auto *fault = static_cast<ReadFault *>(self);
        if (fault->kind != StopAfterRow || !fault->rowGiven)
            return 0;
        fault->kind = None;
        return 1;
    }
    static int row(unsigned, void *self, void *, void *)
    {
        static_cast<ReadFault *>(self)->rowGiven = true;
        return 0;
    }
};

// The whole file as the sqlite3 tool dumps it: schema, rows and sequences.
QString dump(const QString &file)
{
    return cli(file, QStringLiteral(".dump\n"));
}

QString documentsHolding(const QString &file, const QStringList &paths)
{
    QStringList quoted;
    for (const QString &path : paths)
        quoted << QLatin1Char('\'') + path + QLatin1Char('\'');
    return cli(file, QStringLiteral("SELECT count(*) FROM documents WHERE filepath IN (%1);").arg(quoted.join(',')));
}

const char kChildMode[] = "-child-write";
const char kReport[] = "child: ";

// Child mode: fills the index of `folder` inside one transaction with files
// that write nothing to the file yet (the default cache holds every page
// they change), then runs the read (documentPaths or documentPathCount) of
// the committed rows and goes on as a writer would: one more file and the
// commit. "spill" shrinks the page cache first, so that the read has to
// write the transaction's pages to the file to make room. At the read's
// first row it makes one getppid call, a mark that strace records. Prints
// what each step gave.
int writingChild(const QString &folder, const QString &read, const QString &fault)
{
    const auto report = [](const char *key, const QString &value) {
        std::printf("%s%s=%s\n", kReport, key, value.toUtf8().constData());
        std::fflush(stdout);
    };
    const QStringList before = QSqlDatabase::connectionNames();
    R7ProtMem index;
    index.SetPath(folder);
    if (!index.OpenDB()) {
        report("open", index.lastError());
        return 2;
    }
    Handle *handle = connectionHandle(before, dbPath(folder));
    if (!handle) {
        report("open", QStringLiteral("no sqlite3 handle"));
        return 2;
    }
    index.startTransaction();
    for (int i = 1; i <= 20; ++i) {
        if (!add(index, QStringLiteral("9/EJ0/DOC/0/00/01/%1.BIN").arg(i, 8, 10, QLatin1Char('0')), 200 + i)) {
            report("fill", QStringLiteral("file %1: %2").arg(i).arg(index.lastError()));
            return 2;
        }
    }
    report("fill", QStringLiteral("ok"));
    char *error = nullptr;
    if (fault == QLatin1String("spill")
        && sqlite3_exec(handle, "PRAGMA cache_size=10;", nullptr, nullptr, &error) != SQLITE_OK) {
        report("cache", QString::fromUtf8(error));
        sqlite3_free(error);
        return 2;
    }
    static bool marking = true;
    sqlite3_trace_v2(
        handle, SQLITE_TRACE_ROW,
        [](unsigned, void *, void *, void *) {
            if (marking)
                ::getppid();
            marking = false;
            return 0;
        },
        nullptr);
    if (read == QLatin1String("documentPaths")) {
        QSet<QString> paths;
        const bool ok = index.documentPaths(&paths);
        report("read", QStringLiteral("%1 with %2 paths").arg(ok ? "true" : "false").arg(paths.size()));
    } else {
        report("read", QString::number(index.documentPathCount()));
    }
    report("autocommit", QString::number(sqlite3_get_autocommit(handle)));
    report("failed", QString::number(index.transactionFailed()));
    report("after", QString::number(add(index, QStringLiteral("8/EJ0/DOC/0/00/01/00000001.BIN"), 1)));
    report("commit", QString::number(index.commitTransaction()));
    report("error", index.lastError());
    return 0;
}

// strace's arguments before a program: record every pread64 of the file
// (with the paths of the descriptors) and every getppid.
QStringList recordingReads(const QString &log)
{
    return { QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-y"), QStringLiteral("-s"),
        QStringLiteral("0"), QStringLiteral("-o"), log, QStringLiteral("-e"), QStringLiteral("trace=pread64,getppid") };
}

// In such a recording, the number (from 1) among the pread64 calls of `file`
// of the first one after the first getppid; 0 when there is none.
int readAfterTheMark(const QString &log, const QString &file)
{
    QFile text(log);
    if (!text.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression call(QStringLiteral("^\\d+\\s+(pread64|getppid)\\((?:\\d+<([^>]*)>)?"));
    int reads = 0;
    bool marked = false;
    while (!text.atEnd()) {
        const QRegularExpressionMatch m = call.match(QString::fromUtf8(text.readLine()));
        if (!m.hasMatch())
            continue;
        if (m.captured(1) == QLatin1String("getppid")) {
            marked = true;
        } else if (m.captured(2) == file) {
            ++reads;
            if (marked)
                return reads;
        }
    }
    return 0;
}

// The environment of a traced program: LeakSanitizer's own ptrace cannot run
// under strace's.
QProcessEnvironment tracedEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
    return environment;
}

const char kLookMode[] = "-child-look";
const QString kSeal = QStringLiteral("seal of the archive the index describes");

QString paramReadName(R7ProtMem::ParamRead read)
{
    switch (read) {
    case R7ProtMem::ParamRead::Found:
        return QStringLiteral("Found");
    case R7ProtMem::ParamRead::Absent:
        return QStringLiteral("Absent");
    case R7ProtMem::ParamRead::Broken:
        return QStringLiteral("Broken");
    case R7ProtMem::ParamRead::Unreadable:
        return QStringLiteral("Unreadable");
    }
    return QStringLiteral("?");
}

// The name of the version look's result, and its message.
QString versionCheckName(const QString &folder, QString *message)
{
    switch (R7ProtMem::versionCheck(folder, message)) {
    case R7ProtMem::VersionCheck::Usable:
        return QStringLiteral("Usable");
    case R7ProtMem::VersionCheck::Invalid:
        return QStringLiteral("Invalid");
    case R7ProtMem::VersionCheck::Unreadable:
        return QStringLiteral("Unreadable");
    }
    return QStringLiteral("?");
}

// Child mode: one look at the committed index of `folder`, as recovery or
// the main window makes it: "param" reads the writer's value "archive",
// "version" checks the schema version. Prints the result and its text.
int lookingChild(const QString &folder, const QString &look)
{
    const auto report = [](const char *key, const QString &value) {
        std::printf("%s%s=%s\n", kReport, key, value.toUtf8().constData());
        std::fflush(stdout);
    };
    if (look == QLatin1String("param")) {
        QString value;
        QString error;
        report("look", paramReadName(R7ProtMem::readCommittedParam(folder, QStringLiteral("archive"), &value, &error)));
        report("text", value.isEmpty() ? error : value);
    } else {
        QString message;
        report("look", versionCheckName(folder, &message));
        report("text", message);
    }
    return 0;
}

// One pread64 of a file in a recording: where, how much, and whether it
// failed.
struct FileRead
{
    qint64 offset = 0;
    qint64 size = 0;
    bool failed = false;
};

// The pread64 calls of `file` in a recording made with recordingReads().
QVector<FileRead> readsOf(const QString &log, const QString &file)
{
    QVector<FileRead> reads;
    QFile text(log);
    if (!text.open(QIODevice::ReadOnly))
        return reads;
    static const QRegularExpression call(
        QStringLiteral("^\\d+\\s+pread64\\(\\d+<([^>]*)>, .*, (\\d+), (\\d+)\\) = (-?\\d+)"));
    while (!text.atEnd()) {
        const QRegularExpressionMatch m = call.match(QString::fromUtf8(text.readLine()));
        if (m.hasMatch() && m.captured(1) == file)
            reads.append({ m.captured(3).toLongLong(), m.captured(2).toLongLong(), m.captured(4).toLongLong() < 0 });
    }
    return reads;
}

} // namespace

class ProtMemTransactionTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<R7ProtMem> m_index;
    Handle *m_handle = nullptr;
    ReadFault m_fault;

    QString file() const { return dbPath(m_dir->path()); }

    void open()
    {
        const QStringList before = QSqlDatabase::connectionNames();
        m_index = std::make_unique<R7ProtMem>();
        m_index->SetPath(m_dir->path());
        QVERIFY2(m_index->OpenDB(), qPrintable(m_index->lastError()));
        m_handle = connectionHandle(before, file());
        QVERIFY(m_handle);
        m_fault.arm(ReadFault::None);
        m_fault.install(m_handle);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        m_index.reset();
        m_handle = nullptr;
        m_dir.reset();
    }

    // Each row: a write's transaction (a value set, a file added unless the
    // read must find the index empty or is itself the first file), then the
    // read, with SQLite's transaction ended before it or the read failing
    // inside it; then one more file and the commit.
    //
    // "ended" stands for SQLite's own rollback: a statement that meets ENOSPC
    // or EIO (a read too, when it spills the cache) makes SQLite roll back
    // every change of the transaction and return to autocommit, behind the
    // back of Qt's driver, which keeps no state of its own. A ROLLBACK on the
    // connection's own sqlite3 handle leaves the connection in that very
    // state; the real thing is the child under strace below.
    void failedOrEndedTransactionCommitsNothing_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        for (const char *read : { "look-up of the first file", "deferIndexes", "documentPathCount", "documentPaths" }) {
            QTest::addRow("%s after SQLite ended the transaction", read) << read << "ended"
                                                                         << "Błąd bazy danych: ";
            QTest::addRow("%s refused inside the transaction", read) << read << "refused"
                                                                     << "not authorized";
        }
        QTest::newRow("documentPaths stopped after its first row") << "documentPaths"
                                                                   << "stopped"
                                                                   << "interrupted";
    }

    void failedOrEndedTransactionCommitsNothing()
    {
        QFETCH(QString, read);
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        const bool lookUp = read.startsWith(QLatin1String("look-up"));
        const bool defer = read == QLatin1String("deferIndexes");
        open();
        if (QTest::currentTestFailed())
            return;
        // deferIndexes reads only an index without documents. Otherwise
        // documents are there, added outside any transaction: the look-up
        // then finds rows, and the paths are several.
        if (!defer) {
            for (int i = 0; i < 3; ++i)
                QVERIFY(add(*m_index, QStringLiteral("1/EJ0/DOC/0/00/00/%1.BIN").arg(i, 8, 10, QLatin1Char('0')), i));
        }
        const QString committed = dump(file());
        QVERIFY(committed.contains(QLatin1String("CREATE TABLE documents")));

        m_index->startTransaction();
        QVERIFY(m_index->setParam(QStringLiteral("stage"), QStringLiteral("writing")));
        // deferIndexes finds no document when SQLite dropped the one added
        // before it; inside the transaction it would find it and decline.
        if (!lookUp && !(defer && fault != QLatin1String("ended")))
            QVERIFY(add(*m_index, kBefore, 101));
        if (fault == QLatin1String("ended")) {
            QCOMPARE(sqlite3_exec(m_handle, "ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
            QCOMPARE(sqlite3_get_autocommit(m_handle), 1);
        } else {
            m_fault.arm(fault == QLatin1String("refused") ? ReadFault::Refuse : ReadFault::StopAfterRow);
        }

        QString saw;
        bool readFailed = false;
        if (lookUp) {
            const bool added = add(*m_index, kBefore, 101);
            saw = QStringLiteral("AddFile %1").arg(added);
            readFailed = !added;
        } else if (defer) {
            const bool deferred = m_index->deferIndexes();
            saw = QStringLiteral("deferIndexes %1").arg(deferred);
            readFailed = !deferred;
        } else if (read == QLatin1String("documentPathCount")) {
            const qint64 count = m_index->documentPathCount();
            saw = QStringLiteral("documentPathCount %1").arg(count);
            readFailed = count == -1;
        } else {
            QSet<QString> paths;
            const bool ok = m_index->documentPaths(&paths);
            saw = QStringLiteral("documentPaths %1 with %2 paths").arg(ok).arg(paths.size());
            readFailed = !ok && paths.isEmpty();
        }
        QCOMPARE(m_fault.kind, ReadFault::None); // the fault, if armed, fired
        const int autocommit = sqlite3_get_autocommit(m_handle);
        const bool failedAfterRead = m_index->transactionFailed();
        const bool addedAfter = add(*m_index, kAfter, 102);
        const bool commitReturned = m_index->commitTransaction();
        const QString error = m_index->lastError();
        const bool failedAfterCommit = m_index->transactionFailed();
        const QString held = documentsHolding(file(), { kBefore, kAfter });
        const QString stage = cli(file(), QStringLiteral("SELECT count(*) FROM kel WHERE param='stage';"));
        const QString now = dump(file());
        qInfo().noquote() << "read:" << saw << "| autocommit after it:" << autocommit
                          << "| transactionFailed:" << failedAfterRead << "| later AddFile:" << addedAfter
                          << "| commit:" << commitReturned << "| error:" << error
                          << "| documents of the transaction in the file:" << held << "| stage rows:" << stage
                          << "| file as before:" << (now == committed);

        if (fault == QLatin1String("ended")) {
            // Whatever it reads after SQLite's rollback, nothing writes.
            if (lookUp || defer)
                QVERIFY(readFailed);
        } else {
            // The fixture failed the read only, as intended.
            QCOMPARE(autocommit, 0);
            QVERIFY2(readFailed, qPrintable(saw));
        }
        QVERIFY(failedAfterRead);
        QVERIFY(!addedAfter);
        QVERIFY(!commitReturned);
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(!failedAfterCommit);
        QCOMPARE(held, QStringLiteral("0"));
        QCOMPARE(stage, QStringLiteral("0"));
        QCOMPARE(now, committed);
        QCOMPARE(cli(file(), QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));

        // The writer's next transaction starts clean and commits.
        m_index->startTransaction();
        QVERIFY2(add(*m_index, kRetry, 103), qPrintable(m_index->lastError()));
        QVERIFY(!m_index->transactionFailed());
        QVERIFY2(m_index->commitTransaction(), qPrintable(m_index->lastError()));
        QCOMPARE(documentsHolding(file(), { kRetry }), QStringLiteral("1"));
        QCOMPARE(cli(file(), QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    }

    // The real thing, in a child of this program under strace's fault
    // injection: the child fills the index inside one transaction, and the
    // disk fails during a read of the committed rows; the read, the next
    // file and the commit must leave the file as it was. "spill": the read
    // has to write the transaction's pages to the file to make room (the
    // child shrinks the cache), and the first write of the file fails (the
    // child writes nothing to the file before the read, and reports a file
    // that failed otherwise): SQLite rolls the transaction back by itself.
    // "read": the first read of the file after the statement's first row
    // fails, the call that a first run of the child recorded (the child marks
    // its first row). SQLite takes an I/O error of a read for a damaged page:
    // the transaction stays open, though the connection can do nothing more
    // in it.
    void diskFailsDuringARead_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("autocommit");
        QTest::newRow("documentPaths spills, I/O error") << "documentPaths"
                                                         << "spill"
                                                         << "EIO"
                                                         << "disk I/O error" << 1;
        QTest::newRow("documentPaths spills, full disk") << "documentPaths"
                                                         << "spill"
                                                         << "ENOSPC"
                                                         << "brak miejsca na dysku" << 1;
        QTest::newRow("documentPathCount spills, I/O error") << "documentPathCount"
                                                             << "spill"
                                                             << "EIO"
                                                             << "disk I/O error" << 1;
        QTest::newRow("documentPaths, I/O error reading after its first row") << "documentPaths"
                                                                              << "read"
                                                                              << "EIO"
                                                                              << "malformed" << 0;
    }

    void diskFailsDuringARead()
    {
        QFETCH(QString, read);
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QFETCH(QString, reason);
        QFETCH(int, autocommit);
        open();
        if (QTest::currentTestFailed())
            return;
        m_index.reset();
        // Committed documents over many pages, none of which the child's
        // files change: the read has to load them.
        QCOMPARE(cli(file(),
                     QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                                    "INSERT INTO documents(volumeno, filepath, docid, doctype, docdate, filedate) "
                                    "SELECT 1, printf('1/EJ0/DOC/0/00/01/%08d.BIN', i), i, 261, NULL, "
                                    "'2024-01-15 09:00:00' FROM n;")),
            QString());
        const QString committed = dump(file());
        const QString db = QFileInfo(file()).canonicalFilePath();
        const QStringList child
            = { QCoreApplication::applicationFilePath(), QLatin1String(kChildMode), m_dir->path(), read, fault };

        QString call = QStringLiteral("pwrite64");
        int nth = 1;
        if (fault == QLatin1String("read")) {
            const QByteArray bytes = testkit::readWholeFile(db);
            const QString log = m_dir->filePath(QStringLiteral("reads.log"));
            const testkit::ProcessResult recorded
                = testkit::runProcess(QStringLiteral("strace"), recordingReads(log) + child, {}, tracedEnvironment());
            QVERIFY2(recorded.exitCode == 0, recorded.err.right(2000).constData());
            QVERIFY2(recorded.out.contains("read=true"), recorded.out.constData());
            call = QStringLiteral("pread64");
            nth = readAfterTheMark(log, db);
            QVERIFY(nth > 0);
            // The recorded run committed: the file goes back to what it was.
            QVERIFY(testkit::writeWholeFile(db, bytes));
            QVERIFY(!QFileInfo::exists(db + QStringLiteral("-journal")));
            QCOMPARE(dump(file()), committed);
        }
        const testkit::ProcessResult run = testkit::runProcess(QStringLiteral("strace"),
            QStringList { QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=") + call,
                QStringLiteral("-e"), QStringLiteral("inject=%1:error=%2:when=%3").arg(call, error).arg(nth),
                QStringLiteral("-P"), db }
                + child,
            {}, tracedEnvironment());
        QHash<QString, QString> steps;
        for (const QByteArray &line : run.out.split('\n')) {
            if (!line.startsWith(kReport))
                continue;
            const QString text = QString::fromUtf8(line.mid(int(qstrlen(kReport))));
            steps.insert(text.section(QLatin1Char('='), 0, 0), text.section(QLatin1Char('='), 1));
        }
        const QString held = cli(file(),
            QStringLiteral("SELECT count(*) FROM documents WHERE filepath LIKE '9/%' OR "
                           "filepath LIKE '8/%';"));
        const QString now = dump(file());
        qInfo().noquote() << call << nth << "fails | child:" << run.exitCode << "| fill:" << steps.value("fill")
                          << "| read:" << steps.value("read") << "| autocommit after it:" << steps.value("autocommit")
                          << "| transactionFailed:" << steps.value("failed")
                          << "| later AddFile:" << steps.value("after") << "| commit:" << steps.value("commit")
                          << "| error:" << steps.value("error") << "| documents of the transaction in the file:" << held
                          << "| file as before:" << (now == committed);

        QVERIFY2(run.exitCode == 0, run.err.right(2000).constData());
        QCOMPARE(steps.value("fill"), QStringLiteral("ok"));
        QCOMPARE(steps.value("read"),
            read == QLatin1String("documentPaths") ? QStringLiteral("false with 0 paths") : QStringLiteral("-1"));
        QCOMPARE(steps.value("autocommit"), QString::number(autocommit));
        QCOMPARE(steps.value("failed"), QStringLiteral("1"));
        QCOMPARE(steps.value("after"), QStringLiteral("0"));
        QCOMPARE(steps.value("commit"), QStringLiteral("0"));
        QVERIFY2(steps.value("error").contains(reason), qPrintable(steps.value("error")));
        QCOMPARE(held, QStringLiteral("0"));
        QCOMPARE(now, committed);
        QCOMPARE(cli(file(), QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    }

    // A committed index, sound, looked at by a child of this program under
    // strace: the writer's value ("param", as recovery reads it) or the
    // schema version ("version", as the main window checks it), both in the
    // table kel. "once": the first read of kel's page fails with EIO, the
    // call found in a recording of the same child run; the look must not
    // call the index damaged. "always": every read of that page fails, as on
    // a bad sector; "overwritten": the page holds junk. Those two are damage.
    void damageOnlyWhenASecondReadAgrees_data()
    {
        QTest::addColumn<QString>("look");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("text"); // the value or message, or a part of the error
        const QString invalid = QStringLiteral(
            "Baza danych urządzenia jest nieprawidłowa (brak tabeli parametrów). Zregeneruj bazę danych.");
        const QString malformed = QStringLiteral("database disk image is malformed");
        QTest::newRow("writer's value, one read of its page fails") << "param"
                                                                    << "once"
                                                                    << "Found" << kSeal;
        QTest::newRow("schema version, one read of its page fails") << "version"
                                                                    << "once"
                                                                    << "Usable" << QString();
        QTest::newRow("writer's value, every read of its page fails") << "param"
                                                                      << "always"
                                                                      << "Broken" << malformed;
        QTest::newRow("schema version, every read of its page fails") << "version"
                                                                      << "always"
                                                                      << "Invalid" << invalid;
        QTest::newRow("writer's value, its page overwritten") << "param"
                                                              << "overwritten"
                                                              << "Broken" << malformed;
        QTest::newRow("schema version, its page overwritten") << "version"
                                                              << "overwritten"
                                                              << "Invalid" << invalid;
    }

    void damageOnlyWhenASecondReadAgrees()
    {
        QFETCH(QString, look);
        QFETCH(QString, fault);
        QFETCH(QString, result);
        QFETCH(QString, text);
        {
            R7ProtMem index;
            index.SetPath(m_dir->path());
            QVERIFY2(index.OpenDB(), qPrintable(index.lastError()));
            index.startTransaction();
            QVERIFY(add(index, kBefore, 101));
            QVERIFY(index.setParam(QStringLiteral("archive"), kSeal));
            QVERIFY2(index.commitTransaction(), qPrintable(index.lastError()));
        }
        const QString db = QFileInfo(file()).canonicalFilePath();
        const qint64 pageSize = cli(db, QStringLiteral("PRAGMA page_size;")).toLongLong();
        const qint64 root
            = cli(db, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name='kel';")).toLongLong();
        QVERIFY(pageSize > 0 && root > 1);
        const qint64 page = (root - 1) * pageSize;
        if (fault == QLatin1String("overwritten")) {
            QFile junk(db);
            QVERIFY(junk.open(QIODevice::ReadWrite) && junk.seek(page));
            QCOMPARE(junk.write(QByteArray(int(pageSize), 'x')), pageSize);
        }
        const QByteArray bytes = testkit::readWholeFile(db);

        // Runs the child under strace, failing the pread64 calls of the file
        // that `when` names (none when empty); gives its report and the
        // file's reads.
        const QString log = m_dir->filePath(QStringLiteral("reads.log"));
        const auto runChild = [&](const QString &when, QHash<QString, QString> *steps) {
            QStringList arguments = recordingReads(log);
            arguments.last() = QStringLiteral("trace=pread64");
            if (!when.isEmpty())
                arguments << QStringLiteral("-e") << QStringLiteral("inject=pread64:error=EIO:when=") + when;
            arguments << QStringLiteral("-P") << db << QCoreApplication::applicationFilePath()
                      << QLatin1String(kLookMode) << m_dir->path() << look;
            const testkit::ProcessResult run
                = testkit::runProcess(QStringLiteral("strace"), arguments, {}, tracedEnvironment());
            steps->clear();
            for (const QByteArray &line : run.out.split('\n')) {
                if (line.startsWith(kReport)) {
                    const QString step = QString::fromUtf8(line.mid(int(qstrlen(kReport))));
                    steps->insert(step.section(QLatin1Char('='), 0, 0), step.section(QLatin1Char('='), 1));
                }
            }
            if (run.exitCode != 0)
                steps->insert(QStringLiteral("exit"), QString::fromUtf8(run.err.right(2000)));
            return readsOf(log, db);
        };
        // The numbers (from 1) among the file's reads of those of kel's page.
        const auto pageReads = [&](const QVector<FileRead> &reads) {
            QVector<int> numbers;
            for (int i = 0; i < reads.size(); ++i) {
                if (reads.at(i).offset == page)
                    numbers << i + 1;
            }
            return numbers;
        };

        QHash<QString, QString> steps;
        QString when;
        QVector<FileRead> reads = runChild(when, &steps);
        if (fault != QLatin1String("overwritten")) {
            // The sound file, looked at: kel's page is read once, whole.
            QVERIFY2(!steps.contains(QStringLiteral("exit")), qPrintable(steps.value(QStringLiteral("exit"))));
            QCOMPARE(steps.value(QStringLiteral("look")), look == QLatin1String("param") ? "Found" : "Usable");
            const QVector<int> sound = pageReads(reads);
            QCOMPARE(sound.size(), 1);
            QCOMPARE(reads.at(sound.first() - 1).size, pageSize);
            when = QString::number(sound.first());
            reads = runChild(when, &steps);
            // strace fails the page's first read and from it every read as
            // far on as the page's next read; the checks below show that
            // this hit every read of the page and no other.
            const QVector<int> again = pageReads(reads);
            if (fault == QLatin1String("always") && again.size() > 1) {
                when += QStringLiteral("+%1").arg(again.at(1) - again.at(0));
                reads = runChild(when, &steps);
            }
        }
        const QVector<int> numbers = pageReads(reads);
        int pageFailed = 0;
        int otherFailed = 0;
        for (int i = 0; i < reads.size(); ++i)
            (numbers.contains(i + 1) ? pageFailed : otherFailed) += reads.at(i).failed;
        qInfo().noquote() << "EIO at" << (when.isEmpty() ? QStringLiteral("no read") : QStringLiteral("read ") + when)
                          << "| reads of the file:" << reads.size() << "| of kel's page:" << numbers.size()
                          << "| of them failed:" << pageFailed << "| other reads failed:" << otherFailed
                          << "| look:" << steps.value(QStringLiteral("look"))
                          << "| text:" << steps.value(QStringLiteral("text"));

        QVERIFY2(!steps.contains(QStringLiteral("exit")), qPrintable(steps.value(QStringLiteral("exit"))));
        // The fault hit kel's page as the row says, and nothing else.
        QCOMPARE(otherFailed, 0);
        QVERIFY(!numbers.isEmpty());
        if (fault == QLatin1String("once"))
            QCOMPARE(pageFailed, 1);
        else if (fault == QLatin1String("always"))
            QCOMPARE(pageFailed, numbers.size());
        else
            QCOMPARE(pageFailed, 0);
        QCOMPARE(steps.value(QStringLiteral("look")), result);
        if (result == QLatin1String("Broken"))
            QVERIFY2(
                steps.value(QStringLiteral("text")).contains(text), qPrintable(steps.value(QStringLiteral("text"))));
        else
            QCOMPARE(steps.value(QStringLiteral("text")), text);
        // A look writes nothing, and the file stays as sound as it was.
        QCOMPARE(testkit::readWholeFile(db), bytes);
        if (fault != QLatin1String("overwritten"))
            QCOMPARE(cli(db, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    }
};

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], kLookMode) == 0) {
        QCoreApplication app(argc, argv);
        return lookingChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc == 5 && qstrcmp(argv[1], kChildMode) == 0) {
        QCoreApplication app(argc, argv);
        return writingChild(
            QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    }
    QCoreApplication app(argc, argv);
    ProtMemTransactionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_protmemtransaction.moc"
