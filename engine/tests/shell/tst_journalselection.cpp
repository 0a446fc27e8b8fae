// The journal reports' document selections: which report prints which types
// under which title and kind, the fiscal-only condition, and the statements
// run by the sqlite3 tool on a fixture with volumes 0, 2 and 10 (the current
// configuration's documents in volume then id order, its one last daily
// report among them).
#include "DocumentIndex.h"
#include "MainWindowRig.h"
#include "ReportStatements.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace ReportStatements;

namespace {

// Builds one index row whose path and date follow from its numbers: doc(10, 3, 256) gives
// "10/EJ0/DOC/0/00/00/00000003.BIN" and "2024-03-11 10:00:00". Documents of one volume share a
// date, and a higher volume has a later one.
testkit::IndexDocument doc(int volume, int docid, int type)
{
    testkit::IndexDocument d;
    d.volume = volume;
    d.docid = docid;
    d.doctype = type;
    d.docnumber = docid;
    d.filepath = QStringLiteral("%1/EJ0/DOC/0/00/00/%2.BIN").arg(volume).arg(docid, 8, 10, QLatin1Char('0'));
    d.docdate = QStringLiteral("2024-03-%1 10:00:00").arg(volume + 1, 2, 10, QLatin1Char('0'));
    d.filedate = d.docdate;
    return d;
}

// The statement of the current-configuration report as first written: a
// UNION of two ordered sub-selects, whose order SQLite chooses.
QString unionStatement(const QString &types, const QString &condition)
{
    // The second half adds a single row, the newest document of type 256. UNION promises no order
    // for the combined rows, whatever the sub-selects ask for.
    return QStringLiteral("SELECT filepath,docdate FROM (SELECT filepath,docdate FROM documents WHERE doctype in (%1) "
                          "%2 ORDER BY volumeno,docid) a UNION SELECT filepath,docdate FROM (SELECT filepath,docdate "
                          "FROM documents WHERE doctype=256 %3 ORDER BY volumeno DESC,docid DESC LIMIT 1) b;")
        .arg(types, condition, condition);
}

// Keeps the first column, which is filepath because run() names it first; the paths alone identify
// the rows and their order.
QStringList paths(const QJsonArray &rows)
{
    QStringList out;
    for (const QJsonValue &row : rows)
        out << row.toArray().at(0).toString();
    return out;
}

} // namespace

// The fixture index is written once and only read afterwards, so the data rows can run in any
// order. Selections are checked first as plain values, then as SQL run against that index.
class JournalSelectionTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_db;

    // A failure comes back as a one-element list holding the message. An empty list would pass for
    // a valid result in the "nothing" case, and this way the error text shows up in the
    // comparison.
    QStringList run(const QString &sql)
    {
        QString error;
        const QJsonArray rows =
            mwtest::sqliteRows(m_db, sql, {}, {QStringLiteral("filepath"), QStringLiteral("docdate")}, &error);
        if (!error.isEmpty())
            return {QStringLiteral("<sqlite3: %1>").arg(error)};
        return paths(rows);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Volume 0 before fiscalisation, volumes 2 and 10 after; both later
        // volumes hold a header document (261) and configuration (5).
        const QVector<testkit::IndexDocument> docs = {
            doc(0, 1, 5),    doc(0, 2, 256),  doc(2, 3, 261),  doc(2, 4, 5),   doc(2, 5, 256),  doc(2, 6, 258),
            doc(10, 1, 261), doc(10, 2, 5),   doc(10, 3, 256), doc(10, 4, 256), doc(10, 5, 257), doc(10, 6, 103),
            doc(10, 7, 12),  doc(2, 8, 143),
        };
        // Ids restart in volume 10 and 2/8 is listed after that volume, so neither id order nor
        // insertion order gives the expected result. Volumes 2 and 10 also tell numeric order from
        // text order, where "10" sorts before "2".
        QVERIFY(testkit::writeDocumentIndex(m_dir.path(), docs));
        m_db = m_dir.filePath(QStringLiteral("documents.db"));
    }

    // The types column is the list joined in the order returned, so order counts: "1,5,3,7,8,261"
    // and "1,3,5,7,8,261" are different expectations.
    void selections_data()
    {
        QTest::addColumn<int>("report");
        QTest::addColumn<uint>("layout");
        QTest::addColumn<bool>("isVirtual");
        QTest::addColumn<QString>("types");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("allButSales");
        const QString events = QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,"
                                              "100,103,143");
        using R = JournalReport;
        // The values must match the declared column types, hence the cast to int and the unsigned
        // 1u.
        QTest::newRow("configuration") << int(R::CurrentConfiguration) << 1u << false << "1,5,3,7,8,261"
                                       << "Raport bieżącej konfiguracji urządzenia" << 8 << false;
        QTest::newRow("events, layout 1") << int(R::Events) << 1u << false << events
                                          << "Raport zdarzeń z pamięci chronionej" << 2 << false;
        QTest::newRow("events, layout 2") << int(R::Events) << 2u << true << events << "Raport zdarzeń z bazy danych"
                                          << 2 << false;
        // The two schedule rows cross layout and isVirtual: layout 2 without the flag names the
        // protected memory, layout 1 with it the database. The title thus follows the flag and not
        // the layout.
        QTest::newRow("schedule") << int(R::ScheduleChanges) << 2u << false << "103"
                                  << "Raport zmian harmonogramu z pamięci chronionej" << 2 << false;
        QTest::newRow("schedule, virtual") << int(R::ScheduleChanges) << 1u << true << "103"
                                           << "Raport zmian harmonogramu z bazy danych" << 2 << false;
        QTest::newRow("configuration changes") << int(R::ConfigurationChanges) << 1u << false << "1,3,5,7,8,261"
                                               << "Raport zmian konfiguracji z pamięci chronionej" << 2 << false;
        // Here the list names the types to leave out: 257 and 258 are the ones missing from the
        // "all but sales" rows below.
        QTest::newRow("configuration changes, virtual") << int(R::ConfigurationChanges) << 2u << true << "257,258"
                                                        << "Raport zmian konfiguracji z bazy danych" << 9 << true;
    }
    void selections()
    {
        QFETCH(int, report);
        QFETCH(uint, layout);
        QFETCH(bool, isVirtual);
        QFETCH(QString, types);
        QFETCH(QString, title);
        QFETCH(int, kind);
        QFETCH(bool, allButSales);
        const JournalSelection s = journalSelection(JournalReport(report), layout, isVirtual);
        QStringList list;
        for (int type : s.types)
            list << QString::number(type);
        // Joining keeps the order of the types, so a reordered list fails as well as a wrong one.
        QCOMPARE(list.join(QLatin1Char(',')), types);
        QCOMPARE(s.title, title);
        QCOMPARE(s.kind, kind);
        QCOMPARE(s.allButSales, allButSales);
    }

    void fiscalOnlyCondition()
    {
        // Volume 0 is excluded only when both arguments are true. The spaces at both ends let the
        // text be spliced between a WHERE clause and ORDER BY.
        QCOMPARE(fiscalCondition(true, true), QStringLiteral(" AND volumeno>0 "));
        QCOMPARE(fiscalCondition(true, false), QString());
        QCOMPARE(fiscalCondition(false, true), QString());
    }

    void statementsAgainstSqlite_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("expected");
        // Expected paths come from the same doc() that filled the index; the type is 0 because the
        // path does not depend on it.
        const auto p = [](int volume, int docid) { return doc(volume, docid, 0).filepath; };
        const std::vector<int> config = journalSelection(JournalReport::CurrentConfiguration, 1, false).types;
        // The listed types give 2/3, 2/4, 10/1 and 10/2, and kind 8 adds the last document of type
        // 256. That is 10/4, so 2/5 and 10/3 stay out.
        QTest::newRow("current configuration, fiscal")
            << selectionStatement(config, 8, fiscalCondition(true, true))
            << QStringList{p(2, 3), p(2, 4), p(10, 1), p(10, 2), p(10, 4)};
        // Without the condition, 0/1 of type 5 joins in front. 0/2 does not, since it is of type
        // 256 and not the last one.
        QTest::newRow("current configuration, never fiscalised")
            << selectionStatement(config, 8, fiscalCondition(true, false))
            << QStringList{p(0, 1), p(2, 3), p(2, 4), p(10, 1), p(10, 2), p(10, 4)};
        // Kind 2 adds no document of type 256. 2/8 comes before volume 10 although it was listed
        // last in the fixture.
        QTest::newRow("events") << selectionStatement(journalSelection(JournalReport::Events, 1, false).types, 2,
                                                      fiscalCondition(true, true))
                                << QStringList{p(2, 4), p(2, 8), p(10, 2), p(10, 6), p(10, 7)};
        QTest::newRow("schedule") << selectionStatement({103}, 2, QString()) << QStringList{p(10, 6)};
        // Of the 14 documents, the condition drops the two of volume 0, and the statement drops
        // 2/6 (258) and 10/5 (257), which leaves these ten.
        QTest::newRow("all but sales") << allButSalesStatement(fiscalCondition(true, true))
                                       << QStringList{p(2, 3), p(2, 4), p(2, 5), p(2, 8), p(10, 1), p(10, 2),
                                                      p(10, 3), p(10, 4), p(10, 6), p(10, 7)};
        // No document has type 99, so a successful run gives an empty list.
        QTest::newRow("nothing") << selectionStatement({99}, 2, QString()) << QStringList();
    }
    void statementsAgainstSqlite()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, expected);
        QCOMPARE(run(sql), expected);
    }

    // The statement first written returns the same rows, but volume 10's
    // before volume 2's: the current-configuration report would let the
    // older values win.
    void unionOrderDiffers()
    {
        const QString condition = fiscalCondition(true, true);
        const QStringList before = run(unionStatement(QStringLiteral("1,5,3,7,8,261"), condition));
        const QStringList now = run(selectionStatement({1, 5, 3, 7, 8, 261}, 8, condition));
        // Sets ignore order, so this proves that the rows are the same; the first rows are then
        // compared to show that only the order differs.
        QCOMPARE(QSet<QString>(before.begin(), before.end()), QSet<QString>(now.begin(), now.end()));
        QVERIFY(before.first().startsWith(QLatin1String("10/")));
        QVERIFY(now.first().startsWith(QLatin1String("2/")));
    }
};

// The tests need just the event-less core application and the sqlite3 tool, so no display is
// required.
QTEST_GUILESS_MAIN(JournalSelectionTest)
#include "tst_journalselection.moc"
