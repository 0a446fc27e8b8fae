// The "documents.db" writer: the schema equals the reference DDL, the file is
// sound and accepted by the index library, hand-chosen rows land as given, and
// the scale rules hold, all read back with the sqlite3 tool.

#include "DocumentIndex.h"
#include "Files.h"
#include "Process.h"
#include "R7ProtMem.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using testkit::IndexDocument;

namespace {

// Each test has testkit write a documents.db into a temporary folder of its own and then questions
// that file through a separate sqlite3 process, so the checks depend on what reached the disk and
// not on the writer's own state. The answers are compared as the text the tool prints, or as JSON
// rows where single fields matter. The schema test builds a second database from the reference DDL
// beside the first and compares the two object lists. The scale tests work out the expected counts
// by arithmetic from the number of documents.
QString dbFile(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("documents.db"));
}

// The SQL goes in through standard input, which lets callers use the shell's dot commands such as
// .read and .dump as well as statements.
QString sqlite3(const QString &file, const QString &sql, const QStringList &options = {})
{
    const testkit::ProcessResult r
        = testkit::runProcess(QStringLiteral("sqlite3"), options + QStringList {QStringLiteral("-batch"), file},
                              sql.toUtf8());
    // The failure text takes the place of the result, so a comparison with expected output fails
    // and shows the tool's own message.
    if (r.exitCode != 0)
        return QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(r.err));
    // Trimming drops the final newline; a query whose only value is NULL therefore gives an empty
    // string.
    return QString::fromUtf8(r.out).trimmed();
}

// Text that is not a JSON array, such as the failure marker or the empty output of a query without
// rows, becomes an empty array.
QJsonArray rows(const QString &file, const QString &sql)
{
    return QJsonDocument::fromJson(sqlite3(file, sql, {QStringLiteral("-json")}).toUtf8()).array();
}

// The schema objects as "type|name|table|sql" lines in a fixed order (the
// writer creates its indexes after the rows, so sqlite_master's own order
// differs from the DDL's).
QStringList schemaOf(const QString &file)
{
    QStringList lines;
    // SQLite creates sqlite_sequence by itself for AUTOINCREMENT. The escaped underscore is
    // literal, so the pattern drops the full-text index's own tables, named textindex_ and a
    // suffix, but keeps textindex itself.
    const QJsonArray array = rows(file, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE "
                                                       "name <> 'sqlite_sequence' AND name NOT LIKE 'textindex\\_%' "
                                                       "ESCAPE '\\';"));
    for (const QJsonValue &value : array) {
        const QJsonObject row = value.toObject();
        QString sql = row.value(QStringLiteral("sql")).toString();
        // SQLite stores the statement text as it was written, so runs of blanks and line breaks
        // are folded to one space; only the wording then counts.
        sql.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
        lines << QStringLiteral("%1|%2|%3|%4")
                     .arg(row.value(QStringLiteral("type")).toString(), row.value(QStringLiteral("name")).toString(),
                          row.value(QStringLiteral("tbl_name")).toString(), sql.trimmed());
    }
    lines.sort();
    return lines;
}

// Builds reference.db in the folder of the index under test and lists its schema with the same
// function, so both sides are normalised alike.
QStringList referenceSchema(const QString &folder)
{
    const QString file = QDir(folder).filePath(QStringLiteral("reference.db"));
    const QString loaded
        = sqlite3(file, QStringLiteral(".read '%1/protmem/tests/data/schema.sql'\n").arg(testkit::sourceDir()));
    // A successful .read prints nothing. Any output is a failure and comes back as the only line,
    // which the caller's size check rejects.
    if (!loaded.isEmpty())
        return {loaded};
    return schemaOf(file);
}

// Fills the columns that every chosen row needs; volume 0 and docid 7 give the path
// "0/EJ0/DOC/0/00/00/7.BIN". A null date is meant to land as NULL.
IndexDocument document(int volume, int docid, int type, const QString &date)
{
    IndexDocument d;
    d.volume = volume;
    d.docid = docid;
    d.doctype = type;
    d.filepath = QStringLiteral("%1/EJ0/DOC/0/00/00/%2.BIN").arg(volume).arg(docid);
    d.docdate = date;
    d.filedate = date;
    return d;
}

} // namespace

class DocumentIndexWriterTest : public QObject
{
    Q_OBJECT

private slots:
    // The three documents differ in which optional fields they set, so each optional column read
    // here is seen both as NULL and with a value. The query uses quote() because plain output
    // would show NULL and an empty string alike.
    void chosenRowsLandAsGiven()
    {
        QVector<IndexDocument> docs;
        IndexDocument a = document(0, 7, 259, QStringLiteral("2024-01-02 10:00:00"));
        a.cashier = QStringLiteral("Łucja Źdźbło");
        docs << a;
        IndexDocument b = document(1, 8, 258, QString());
        b.cancelled = true;
        b.docnumber = 12;
        b.fiscalnumber = 34;
        b.totalvalue = 1999;
        b.payments = {{0, QStringLiteral("GOTÓWKA")}};
        docs << b;
        IndexDocument c = document(1, 9, 257, QStringLiteral("2024-01-03 11:30:00"));
        c.nip = QStringLiteral("5252525252");
        c.sysnum = QStringLiteral("S1");
        c.transactno = QStringLiteral("T1");
        // The card comes first here, yet cash keeps id 1 below because document 2 already used it:
        // a payment form gets one row at its first use and is shared afterwards.
        c.payments = {{2, QStringLiteral("KARTA")}, {0, QStringLiteral("GOTÓWKA")}};
        docs << c;

        QTemporaryDir dir;
        QString error;
        QVERIFY2(testkit::writeDocumentIndex(dir.path(), docs, &error), qPrintable(error));
        const QString file = dbFile(dir.path());
        QCOMPARE(sqlite3(file, QStringLiteral(
                                   "SELECT id,volumeno,filepath,docid,cancelled,quote(docnumber),quote(fiscalnumber),"
                                   "doctype,quote(docdate),quote(totalvalue),quote(nip),quote(sysnum),"
                                   "quote(transactno),quote(cashier) FROM documents ORDER BY id;")),
                 QStringLiteral("1|0|0/EJ0/DOC/0/00/00/7.BIN|7|0|NULL|NULL|259|'2024-01-02 10:00:00'|NULL|NULL|NULL|"
                                "NULL|'Łucja Źdźbło'\n"
                                "2|1|1/EJ0/DOC/0/00/00/8.BIN|8|1|12|34|258|NULL|1999|NULL|NULL|NULL|NULL\n"
                                "3|1|1/EJ0/DOC/0/00/00/9.BIN|9|0|NULL|NULL|257|'2024-01-03 11:30:00'|NULL|"
                                "'5252525252'|'S1'|'T1'|NULL"));
        QCOMPARE(sqlite3(file, QStringLiteral("SELECT id,paytype,payname FROM payforms ORDER BY id;")),
                 QStringLiteral("1|0|GOTÓWKA\n2|2|KARTA"));
        QCOMPARE(sqlite3(file, QStringLiteral("SELECT id_document,id_payform FROM paydocs ORDER BY 1,2;")),
                 QStringLiteral("2|1\n3|1\n3|2"));
        QCOMPARE(sqlite3(file, QStringLiteral("SELECT value FROM kel WHERE param='dbversion';")), QStringLiteral("9"));
        // Of the journal modes only WAL is recorded in the database file, so "delete" shows that
        // the file was not left in WAL mode.
        QCOMPARE(sqlite3(file, QStringLiteral("PRAGMA journal_mode;")), QStringLiteral("delete"));
        // A leftover journal could make the next reader roll the file back.
        QVERIFY(!QFile::exists(file + QStringLiteral("-journal")));
    }

    void schemaEqualsTheReferenceAndTheLibraryAcceptsIt_data()
    {
        QTest::addColumn<int>("documents");
        QTest::addColumn<int>("saleLines");
        // A negative count selects writeDocumentIndex() with one document; the other rows go
        // through the scale writer.
        QTest::newRow("chosen rows") << -1 << 0;
        QTest::newRow("scale, no sale lines") << 1000 << 0;
        QTest::newRow("scale with sale lines") << 300 << 2;
    }

    void schemaEqualsTheReferenceAndTheLibraryAcceptsIt()
    {
        QFETCH(int, documents);
        QFETCH(int, saleLines);
        QTemporaryDir dir;
        QString error;
        if (documents < 0) {
            QVERIFY2(testkit::writeDocumentIndex(dir.path(), {document(1, 1, 258, QString())}, &error),
                     qPrintable(error));
        } else {
            testkit::ScaleIndexSpec spec;
            spec.documents = documents;
            spec.saleLinesPerDocument = saleLines;
            QVERIFY2(testkit::writeScaleDocumentIndex(dir.path(), spec, &error), qPrintable(error));
        }
        const QString file = dbFile(dir.path());
        const QStringList expected = referenceSchema(dir.path());
        // Guards the comparison below: a reference that failed to load would have one line or
        // none.
        QVERIFY(expected.size() > 40);
        QCOMPARE(schemaOf(file), expected);
        QCOMPARE(sqlite3(file, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
        QString message;
        // The library takes the folder and not the path of the database file.
        QVERIFY2(R7ProtMem::checkDatabaseVersion(dir.path(), &message), qPrintable(message));
    }

    void scaleRules_data()
    {
        QTest::addColumn<int>("documents");
        QTest::newRow("20000") << 20000;
        // 3217 is no multiple of any step in the rules, so each division has to round down the way
        // the writer does.
        QTest::newRow("uneven 3217") << 3217;
    }

    void scaleRules()
    {
        QFETCH(int, documents);
        QTemporaryDir dir;
        testkit::ScaleIndexSpec spec;
        spec.documents = documents;
        QString error;
        QVERIFY2(testkit::writeScaleDocumentIndex(dir.path(), spec, &error), qPrintable(error));
        const QString file = dbFile(dir.path());
        const int n = documents;

        // Counted here from the rules, independently of the writer's loop.
        const int events = n / 1000, undated = n / 500 - n / 1000, daily = n / 100 - n / 500;
        // Each kind takes the multiples of its step that no rarer kind has taken, and receipts
        // take the rest. For 3217 that is 3 events, 3 undated, 26 daily, 32 invoices and 3153
        // receipts, which add up to 3217 again.
        const int invoices = n / 50 - n / 100, receipts = n - n / 50;
        QString types = QStringLiteral("256|%1\n257|%2\n258|%3\n261|%4").arg(daily).arg(invoices).arg(receipts).arg(
            undated);
        // GROUP BY gives no row for an empty group, so the line is expected only when there are
        // events.
        if (events > 0)
            types.append(QStringLiteral("\n<events>|%1").arg(events)); // numbers sort before text
        QCOMPARE(sqlite3(file, QStringLiteral("SELECT CASE WHEN doctype<256 THEN '<events>' ELSE doctype END, "
                                              "count(*) FROM documents GROUP BY 1 ORDER BY 1;")),
                 types);
        // Events cycle through 2..27 in document order.
        const QJsonArray eventRows
            = rows(file, QStringLiteral("SELECT doctype, totalvalue FROM documents WHERE doctype<256 ORDER BY id;"));
        for (int i = 0; i < eventRows.size(); ++i) {
            // With 3217 documents the three events have the types 2, 3 and 4.
            QCOMPARE(eventRows[i].toObject().value(QStringLiteral("doctype")).toInt(), 2 + i % 26);
            QVERIFY(eventRows[i].toObject().value(QStringLiteral("totalvalue")).isNull());
        }
        QCOMPARE(sqlite3(file, QStringLiteral("SELECT count(*) FROM documents WHERE volumeno=0;")),
                 QString::number(n / 100));
        // A count and a highest id that are both n / 100 mean that volume 0 holds exactly the
        // first documents, ids 1 to 32 for 3217. Over no rows max() is NULL, which prints as
        // nothing.
        QCOMPARE(sqlite3(file, QStringLiteral("SELECT max(id) FROM documents WHERE volumeno=0;")),
                 n / 100 ? QString::number(n / 100) : QString());
        // Every 97th receipt is cancelled, counted among receipts only: 19600 / 97 gives 202 and
        // 3153 / 97 gives 32.
        QCOMPARE(sqlite3(file, QStringLiteral("SELECT count(*) FROM documents WHERE cancelled=1;")),
                 QString::number(receipts / 97));
        QCOMPARE(sqlite3(file, QStringLiteral("SELECT count(*) FROM documents WHERE cancelled=1 AND doctype<>258;")),
                 QStringLiteral("0"));
        QCOMPARE(sqlite3(file, QStringLiteral("SELECT count(*) FROM documents WHERE docdate IS NULL;")),
                 QString::number(undated));
        QCOMPARE(sqlite3(file, QStringLiteral("SELECT count(*) FROM documents WHERE doctype=257 AND "
                                              "length(nip)=10;")),
                 QString::number(invoices));
        QCOMPARE(sqlite3(file, QStringLiteral("SELECT docdate, filedate FROM documents WHERE id IN (1,2) ORDER BY "
                                              "id;")),
                 QStringLiteral("2020-01-01 08:00:00|2020-01-01 07:00:00\n2020-01-01 08:01:00|2020-01-01 07:01:00"));
        // Each id stands for one minute after the start, so id 3 is 08:02:00. An undated document
        // still uses up its minute, which keeps the formula valid for the ids after it.
        QCOMPARE(sqlite3(file, QStringLiteral("SELECT count(*) FROM documents WHERE docdate IS NOT NULL AND "
                                              "strftime('%s',docdate)-strftime('%s','2020-01-01 08:00:00')<>60*(id-1);")),
                 QStringLiteral("0"));
        QCOMPARE(sqlite3(file, QStringLiteral("SELECT count(*) FROM documents WHERE sysnum IS NOT NULL AND transactno "
                                              "IS NOT NULL;")),
                 QString::number(n / 10));
        // DISTINCT inside count() leaves NULL out, so only real cashier names are counted.
        QCOMPARE(sqlite3(file, QStringLiteral("SELECT count(DISTINCT cashier) FROM documents;")), QStringLiteral("7"));
        // The same name appears with types 0 and 9, so a payment form is identified by type and
        // name together.
        QCOMPARE(sqlite3(file, QStringLiteral("SELECT id,paytype,payname FROM payforms ORDER BY id;")),
                 QStringLiteral("1|0|GOTÓWKA\n2|2|KARTA VISA\n3|7|VOUCHER\n4|9|GOTÓWKA"));
        // Every sale document pays cash; the sale documents among every 5th
        // also by card.
        const int sales = invoices + receipts;
        // For 3217 this is 643 - 32 = 611. The other multiples of 50 are invoices, so they stay
        // in.
        const int salesFifth = n / 5 - n / 100; // every multiple of 100 is a report or an event
        QCOMPARE(sqlite3(file, QStringLiteral("SELECT id_payform, count(*) FROM paydocs GROUP BY 1 ORDER BY 1;")),
                 QStringLiteral("1|%1\n2|%2").arg(sales).arg(salesFifth));
        QCOMPARE(sqlite3(file, QStringLiteral("SELECT count(*) FROM paydocs JOIN documents ON id=id_document WHERE "
                                              "doctype NOT IN (257,258);")),
                 QStringLiteral("0"));
    }

    // Files a and b share a spec and must agree; c differs only in its seed and must not.
    void sameSpecSameFile()
    {
        QTemporaryDir a, b, c;
        testkit::ScaleIndexSpec spec;
        spec.documents = 500;
        spec.saleLinesPerDocument = 1;
        QVERIFY(testkit::writeScaleDocumentIndex(a.path(), spec));
        QVERIFY(testkit::writeScaleDocumentIndex(b.path(), spec));
        spec.seed = 2;
        QVERIFY(testkit::writeScaleDocumentIndex(c.path(), spec));
        // The dump compares the rows as SQL text, not the bytes of the files.
        const QString dump = QStringLiteral(".dump documents sale\n");
        QCOMPARE(sqlite3(dbFile(a.path()), dump), sqlite3(dbFile(b.path()), dump));
        QVERIFY(sqlite3(dbFile(a.path()), dump) != sqlite3(dbFile(c.path()), dump));
        // The full-text index was rebuilt over the sale lines.
        QCOMPARE(sqlite3(dbFile(a.path()), QStringLiteral("SELECT count(*) FROM textindex WHERE textindex MATCH "
                                                          "'\"chleb\"*';")),
                 sqlite3(dbFile(a.path()), QStringLiteral("SELECT count(*) FROM sale WHERE name LIKE 'chleb%';")));
        // One line per sale document gives 495 rows for 500 documents, because the five multiples
        // of 100 are not sales.
        QCOMPARE(sqlite3(dbFile(a.path()), QStringLiteral("SELECT count(*) FROM sale;")),
                 sqlite3(dbFile(a.path()),
                         QStringLiteral("SELECT count(*) FROM documents WHERE doctype IN (257,258);")));
    }
};

// No test needs a GUI, so a core application is enough. The class is declared in this source file,
// which is why moc's output is included after it.
QTEST_GUILESS_MAIN(DocumentIndexWriterTest)
#include "tst_testkit_documentindex.moc"
