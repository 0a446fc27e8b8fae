// The documents list's statements against the sqlite3 tool: the select list
// follows the shared column positions; the payment names as a per-row
// sub-select give the same rows in the same order as the grouped join; the
// statistics use the indexes and give the aggregate statement's values; only
// integers ever reach the SQL text, whatever the filter fields hold.
#include "DocumentFilter.h"
#include "DocumentListStatements.h"
#include "ListStatements.h"
#include "MSqlQuery.h"
#include "MSqlQueryModel.h"
#include "MainWindowRig.h"
#include "R7ListColumns.h"
#include "SqlRig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Lets the test table carry a vector of documents through addColumn and QFETCH in statistics().
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QVector<testkit::IndexDocument>)

namespace {

using ListStatements::PayformColumn;

// The names in select-list order, built once. They serve as the keys for reading the tool's rows,
// and a name's index here is its position in a row.
const QStringList &fields()
{
    static const QStringList names = ListStatements::documentFields();
    return names;
}

// One filter case for the statement builder: the condition text with its placeholders, the values
// for them, and the comma-separated payment ids that turn into a join. A default one selects all
// documents.
struct Filter
{
    QString where;
    QVariantMap binds;
    QString payformIds;
};

// The fields the ORDER BY terms of a column compare, in order.
QStringList sortKeyFields(int column)
{
    // Indexed by sort column without a check, so the column must be 0 to 11. Most columns use the
    // date as second key; the date and docid columns have a single key, and column 0 uses volume
    // and docid. Keep it in step with documentSortText().
    static const char *const keys[] = {"volumeno,docid", "docid",       "doctype,docdate",   "docnumber,docdate",
                                       "docdate",        "fiscalnumber,docdate", "totalvalue,docdate", "nip,docdate",
                                       "sysnum,docdate", "transactno,docdate",   "cashier,docdate",    "payform,docdate"};
    return QString::fromLatin1(keys[column]).split(QLatin1Char(','));
}

// Picks the sort fields out of a row by name. The payment names are sorted first, because the two
// statement forms may list them in a different order: "KARTA,GOTÓWKA" and "GOTÓWKA,KARTA" must
// count as the same key. A document without payments has a null there, which is left alone.
QJsonArray keyOf(const QJsonArray &row, const QStringList &keyFields)
{
    QJsonArray key;
    for (const QString &field : keyFields) {
        QJsonValue value = row.at(fields().indexOf(field));
        if (field == QLatin1String("payform") && value.isString()) {
            QStringList names = value.toString().split(QLatin1Char(','));
            names.sort();
            value = names.join(QLatin1Char(','));
        }
        key.append(value);
    }
    return key;
}

// The row with its payment names as a sorted set.
QByteArray canonical(QJsonArray row)
{
    // The row was passed by value, so sorting the names changes only this copy. The compact JSON
    // text makes whole rows sortable and comparable as plain strings.
    const int payform = R7ListColumns::DocPayForm;
    if (row.at(payform).isString()) {
        QStringList names = row.at(payform).toString().split(QLatin1Char(','));
        names.sort();
        row[payform] = names.join(QLatin1Char(','));
    }
    return QJsonDocument(row).toJson(QJsonDocument::Compact);
}

// Same multiset of rows, same sequence of sort keys (rows of equal keys in
// any order), payment names compared as sets.
void compareForms(const QJsonArray &a, const QJsonArray &b, int column)
{
    // Equal sizes are needed before b is read with indexes taken from a. A failed QCOMPARE leaves
    // only this helper, which is why it is the last step of its caller.
    QCOMPARE(a.size(), b.size());
    const QStringList keyFields = sortKeyFields(column);
    int runStart = 0;
    // Runs one step past the end to close the last run. With keys A, A, B the run 0-1 is compared
    // at i = 2 and the run 2-2 at i = 3. For empty arrays the first step is also the end: the size
    // test comes first in the condition, so no row is read, and two empty lists are compared.
    for (int i = 0; i <= a.size(); ++i) {
        const bool runEnds = i == a.size() || keyOf(a.at(i).toArray(), keyFields) != keyOf(a.at(runStart).toArray(), keyFields);
        // Checks the order position by position. The run comparison below could not replace this,
        // as it sorts the rows before comparing them.
        if (i < a.size())
            QCOMPARE(keyOf(a.at(i).toArray(), keyFields), keyOf(b.at(i).toArray(), keyFields));
        if (!runEnds)
            continue;
        // Rows with equal keys may come in any order, so both sides of the run are sorted before
        // they are compared. Sorting the whole result instead would hide a wrong order between
        // runs.
        QStringList left, right;
        for (int r = runStart; r < i; ++r) {
            left << QString::fromUtf8(canonical(a.at(r).toArray()));
            right << QString::fromUtf8(canonical(b.at(r).toArray()));
        }
        left.sort();
        right.sort();
        QCOMPARE(left, right);
        runStart = i;
    }
}

} // namespace

// Two index files are written once in initTestCase() and shared by the tests: a small one with
// known rows and a large generated one. The tests take their SQL from ListStatements or
// DocumentFilter and mostly compare its rows with those of the sqlite3 tool on the same file.
class ListStatementsTest : public SqlTestCase
{
    Q_OBJECT
private:
    // Owns both fixture folders and deletes them with the test object.
    QTemporaryDir m_dir;
    // Path of the small database. hostileTextsAreOnlyValues() compares its hash before and after,
    // so no test may write to it.
    QString m_small;
    // Path of the database with 20000 documents.
    QString m_scale;

    // Joins a relative path to the temporary folder. It creates nothing, hence the mkpath calls
    // before the fixtures are written.
    QString folder(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir().mkpath(folder(QStringLiteral("small")));
        QVERIFY(mwtest::writeSmallFixture(folder(QStringLiteral("small"))));
        m_small = folder(QStringLiteral("small/documents.db"));
        testkit::ScaleIndexSpec spec;
        // Large enough for the date range in modelRowsEqualTheTool() to give more than 1000 rows.
        spec.documents = 20000;
        QDir().mkpath(folder(QStringLiteral("scale")));
        QVERIFY(testkit::writeScaleDocumentIndex(folder(QStringLiteral("scale")), spec));
        m_scale = folder(QStringLiteral("scale/documents.db"));
    }

    void selectListFollowsTheColumns()
    {
        QString error;
        // With headers on, list mode prints the column names as the first line, separated by
        // vertical bars. That line shows what SQLite itself calls the selected columns.
        const QString out = mwtest::sqliteText(
            m_small, QStringLiteral(".headers on\n.mode list\n")
                         + ListStatements::documentsStatement(QString(), QString(), ListStatements::documentSortText(0, 0))
                         + QLatin1Char('\n'),
            &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(out.section(QLatin1Char('\n'), 0, 0).split(QLatin1Char('|')), fields());
        // The rows are read by position, so the number of names must equal the enum's count. A
        // column added on one side only fails here.
        QCOMPARE(fields().size(), int(R7ListColumns::DocColumnCount));
        QCOMPARE(fields().at(R7ListColumns::DocFilePath), QStringLiteral("filepath"));
        // canonical() finds the payment names by this position and keyOf() by the field name; the
        // two agree only while this holds.
        QCOMPARE(fields().at(R7ListColumns::DocPayForm), QStringLiteral("payform"));
    }

    void sortTexts()
    {
        // The texts are compared exactly, double spaces included. Order 1 means descending. In
        // column 0 it applies to both terms; in column 2 only to the first, while the date that
        // breaks ties stays ascending.
        QCOMPARE(ListStatements::documentSortText(0, 1), QStringLiteral("volumeno  DESC,docid  DESC "));
        QCOMPARE(ListStatements::documentSortText(2, 1), QStringLiteral("doctype  DESC,datetime(docdate) ASC "));
        QCOMPARE(ListStatements::documentSortText(4, 0), QStringLiteral("datetime(docdate)  ASC "));
        // A column outside the list gives an empty text and so no sorting; 12 and -1 are the first
        // values beyond each end.
        QCOMPARE(ListStatements::documentSortText(12, 0), QString());
        QCOMPARE(ListStatements::documentSortText(-1, 0), QString());
        const QString sql = ListStatements::documentsStatement(QString(), QStringLiteral("3,5"),
                                                               ListStatements::documentSortText(1, 1));
        // DISTINCT keeps a document paid with both 3 and 5 from appearing twice in the list.
        QVERIFY(sql.contains(
            QStringLiteral(" JOIN (SELECT DISTINCT id_document FROM paydocs WHERE id_payform IN (3,5)) as PP ")));
        QVERIFY(sql.endsWith(QStringLiteral("WHERE  PP.id_document=documents.id  ORDER BY docid  DESC ;")));
    }

    void bothFormsGiveTheSameRows_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QVariantMap>("binds");
        QTest::addColumn<QString>("payformIds");
        // Each case adds a different kind of condition: none, a bound date range, a fixed type
        // list, payment ids with their join, a NULL test, and a bound text with a Polish letter.
        const QVector<QPair<const char *, Filter>> filters = {
            {"none", {}},
            {"dates",
             {QStringLiteral("datetime(docdate) BETWEEN datetime(:dfrom) AND datetime(:dto) "),
              {{QStringLiteral(":dfrom"), QDateTime(QDate(2024, 3, 1), QTime(0, 0))},
               {QStringLiteral(":dto"), QDateTime(QDate(2024, 3, 2), QTime(23, 59, 59))}},
              {}}},
            {"type group", {QStringLiteral("(documents.doctype IN (1,256,257,258,260)) "), {}, {}}},
            {"payforms 1,4", {QStringLiteral(" (payform IS NOT NULL) "), {}, QStringLiteral("1,4")}},
            {"nip present", {QStringLiteral("(documents.nip IS NOT NULL) "), {}, {}}},
            {"cashier", {QStringLiteral("instr(documents.cashier,:cash) "), {{QStringLiteral(":cash"), QStringLiteral("Łucja")}}, {}}},
        };
        // On the small file every sort column is combined with both directions and every filter.
        for (int column = 0; column < ListStatements::kDocumentSortColumns; ++column) {
            for (int order = 0; order < 2; ++order) {
                for (const auto &filter : filters) {
                    QTest::addRow("small c%d o%d %s", column, order, filter.first)
                        << QStringLiteral("small") << column << order << filter.second.where << filter.second.binds
                        << filter.second.payformIds;
                }
            }
        }
        // The large file is used only for a few columns, ascending and unfiltered: volume, date,
        // total and the payment names, the last being the column the two forms compute
        // differently.
        for (int column : {0, 4, 6, 11})
            QTest::addRow("scale c%d", column) << QStringLiteral("scale") << column << 0 << QString() << QVariantMap()
                                               << QString();
    }

    void bothFormsGiveTheSameRows()
    {
        QFETCH(QString, file);
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QString, where);
        QFETCH(QVariantMap, binds);
        QFETCH(QString, payformIds);
        const QString path = file == QLatin1String("small") ? m_small : m_scale;
        const QString sort = ListStatements::documentSortText(column, order);
        QString error;
        // First form: the payment names come from a sub-select run per row. The second form below
        // differs only in the last argument, so a difference in the results can only come from how
        // the names are obtained.
        const QJsonArray correlated = mwtest::sqliteRows(
            path, ListStatements::documentsStatement(where, payformIds, sort, PayformColumn::Correlated), binds,
            fields(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QJsonArray joined = mwtest::sqliteRows(
            path, ListStatements::documentsStatement(where, payformIds, sort, PayformColumn::GroupedJoin), binds,
            fields(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Without a filter every document must be listed. Comparing the two forms alone would not
        // notice rows that both of them lose.
        if (where.isEmpty() && file == QLatin1String("small"))
            QCOMPARE(correlated.size(), mwtest::smallDocuments().size());
        compareForms(correlated, joined, column);
    }

    // What the list's model holds at the end is what the tool gives.
    void modelRowsEqualTheTool()
    {
        const MSqlDatabase db = sqltest::openConnection(QStringLiteral("liststatements"), m_scale);
        MSqlQueryModel model;
        // Created before the query starts, so that a quick finish is not missed.
        QSignalSpy finished(&model, &MSqlQueryModel::queryFinished);
        auto *query = new MSqlQuery(nullptr, db);
        const QString sql = ListStatements::documentsStatement(
            QStringLiteral("datetime(docdate) BETWEEN datetime(:dfrom) AND datetime(:dto) "), QString(),
            ListStatements::documentSortText(6, 1));
        // The upper bound ends at 23:59:59 because BETWEEN includes both ends; midnight would
        // leave out the last day.
        const QVariantMap binds {{QStringLiteral(":dfrom"), QDateTime(QDate(2020, 1, 2), QTime(0, 0))},
                                 {QStringLiteral(":dto"), QDateTime(QDate(2020, 1, 5), QTime(23, 59, 59))}};
        query->prepare(sql);
        for (auto it = binds.constBegin(); it != binds.constEnd(); ++it)
            query->bindValue(it.key(), it.value());
        // The model gets the query before it is started, so it is already attached when results
        // arrive.
        model.setQueryAsync(query);
        query->execAsync();
        QVERIFY(finished.wait(60000));
        // The first argument of the signal tells whether the query succeeded; the signal alone
        // proves only that it ended.
        QCOMPARE(finished.first().first().toBool(), true);
        const QJsonArray tool = mwtest::sqliteRows(m_scale, sql, binds, fields());
        // Keeps two empty results from passing as equal, and makes sure the model had a sizeable
        // number of rows to load.
        QVERIFY(tool.size() > 1000);
        // Compared row by row with no allowance for ties, unlike compareForms(), since both sides
        // run the very same statement on the same file.
        QCOMPARE(sqltest::modelRows(model), tool);
    }

    void statistics_data()
    {
        QTest::addColumn<QVector<testkit::IndexDocument>>("documents");
        QTest::addColumn<bool>("scale");
        // With no documents there is no smallest or largest value at all, so the two statements
        // must agree on what an empty table gives.
        QTest::newRow("empty") << QVector<testkit::IndexDocument>() << false;
        QVector<testkit::IndexDocument> nulls = mwtest::smallDocuments();
        // The rows stay but both number columns become NULL, which differs from an empty table:
        // the dates still have a minimum and a maximum.
        for (auto &d : nulls) {
            d.docnumber = QVariant();
            d.fiscalnumber = QVariant();
        }
        QTest::newRow("all numbers NULL") << nulls << false;
        QTest::newRow("fixture (mixed NULLs)") << mwtest::smallDocuments() << false;
        // The document list is unused in this case, as the scale flag selects the file written in
        // initTestCase().
        QTest::newRow("20000 documents") << QVector<testkit::IndexDocument>() << true;
    }

    void statistics()
    {
        QFETCH(QVector<testkit::IndexDocument>, documents);
        QFETCH(bool, scale);
        QString file = m_scale;
        QTemporaryDir dir;
        // Each small case writes its own file into a folder that lasts only for this run, so no
        // case sees the documents of another.
        if (!scale) {
            QVERIFY(testkit::writeDocumentIndex(dir.path(), documents));
            file = dir.filePath(QStringLiteral("documents.db"));
        }
        // The result names in pairs of minimum and maximum: document number, fiscal number, date.
        const QStringList names {QStringLiteral("mind"), QStringLiteral("maxd"), QStringLiteral("minf"),
                                 QStringLiteral("maxf"), QStringLiteral("mindate"), QStringLiteral("maxdate")};
        mwtest::compareWithAggregate(file, ListStatements::documentsStatistics(), doclist::statisticsSql(), names, 6);
    }

    void sqlIntList()
    {
        // An empty list gives an empty text, which documentsStatement() takes as no payment
        // filter.
        QCOMPARE(ListStatements::sqlIntList({}), QString());
        // The given order is kept; nothing is sorted.
        QCOMPARE(ListStatements::sqlIntList({1, 9, 4}), QStringLiteral("1,9,4"));
        // The smallest int is written as a subtraction because 2147483648 does not fit an int, so
        // its negation would not be an int constant either.
        QCOMPARE(ListStatements::sqlIntList({-2147483647 - 1, 0}), QStringLiteral("-2147483648,0"));
    }

    // A payment item whose data is not an integer is skipped and changes no SQL.
    void payformItemThatIsNotAnInteger()
    {
        // Two known payment forms, 1 and 4, keyed by their id. The second call below ticks 4 and
        // must find it here.
        const QMap<int, PayformInfo> forms {{1, {1, 0, QStringLiteral("GOTÓWKA")}}, {4, {4, 7, QStringLiteral("KARTA")}}};
        QString ids, where;
        QStringList lines;
        // Has to exist before the call, since it is used to read the message about the skipped
        // item.
        testkit::LogCapture log(-10);
        PayformSelection hostile {true, {QVariant(QStringLiteral("1) OR (1=1"))}, QStringLiteral("X")};
        DocumentFilter::payformsWhere(hostile, forms, 0, ids, where, lines);
        // With the only ticked item skipped, ids and condition stay empty, as if nothing had been
        // ticked.
        QVERIFY(ids.isEmpty());
        QVERIFY(where.isEmpty());
        QVERIFY(lines.isEmpty());
        // The rejected text must appear in the log, so that a skipped item can be traced.
        QVERIFY(log.messages().join(QLatin1Char('\n')).contains(QStringLiteral("1) OR (1=1")));
        // A valid item is added next to the bad one: 4 must come through alone, so one bad item
        // does not discard the others.
        hostile.ticked << QVariant(4);
        DocumentFilter::payformsWhere(hostile, forms, 0, ids, where, lines);
        QCOMPARE(ids, QStringLiteral("4"));
    }

    // Whatever the text fields hold, the statement text is the benign one;
    // it runs, gives the tool's rows for the same values and writes nothing.
    void hostileTextsAreOnlyValues_data()
    {
        QTest::addColumn<QString>("text");
        // The texts cover what could matter to SQL or to text conversion: quotes that would end a
        // literal, comment marks, the two LIKE wildcards, a long run of quotes, letters outside
        // Latin-1, and half of a surrogate pair, which is not valid Unicode by itself.
        QTest::newRow("drop table") << QStringLiteral("'); DROP TABLE documents;--");
        QTest::newRow("or 1=1") << QStringLiteral("\" OR 1=1 --");
        QTest::newRow("percent") << QStringLiteral("%");
        QTest::newRow("underscore") << QStringLiteral("_");
        QTest::newRow("200 quotes") << QString(200, QLatin1Char('\''));
        QTest::newRow("lone surrogate") << QString(QChar(0xD800));
        QTest::newRow("cjk") << QStringLiteral("名");
        QTest::newRow("polish") << QStringLiteral("Łucja");
    }

    void hostileTextsAreOnlyValues()
    {
        QFETCH(QString, text);
        // The hash of the whole file is taken first and compared at the end, so a change anywhere
        // in the database shows.
        const QString before = mwtest::sha256(m_small);
        // Puts the same text in every text field and switches on all three flags, so two calls
        // differ only in the text and any difference in the SQL must come from it.
        auto fieldsWith = [](const QString &value) {
            DocumentFilterFields f;
            f.withNip = f.withSysnum = f.withTransact = true;
            f.nip = f.sysnum = f.transact = f.cashier = value;
            f.typeText = value;
            return f;
        };
        const DocumentFilterResult benign = DocumentFilter::build(fieldsWith(QStringLiteral("x")), {}, {}, 0);
        const DocumentFilterResult hostile = DocumentFilter::build(fieldsWith(text), {}, {}, 0);
        QVERIFY(hostile.warning.isEmpty());
        const QString sort = ListStatements::documentSortText(0, 0);
        const QString sql = ListStatements::documentsStatement(hostile.where, hostile.payformIds, sort);
        // The statement for the tested text must equal the one for "x" byte for byte, which means
        // the text is nowhere in the SQL.
        QCOMPARE(sql.toUtf8(), ListStatements::documentsStatement(benign.where, benign.payformIds, sort).toUtf8());
        // Only the placeholder names are compared; the bound values differ on purpose.
        QCOMPARE(hostile.binds.keys(), benign.binds.keys());

        const MSqlDatabase db = sqltest::openConnection(QStringLiteral("hostile"), m_small);
        MSqlQuery query(nullptr, db);
        // Set up before execAsync(), so the signal cannot come too early to be counted.
        QSignalSpy ready(&query, &MSqlQuery::resultsReady);
        query.prepare(sql);
        for (auto it = hostile.binds.constBegin(); it != hostile.binds.constEnd(); ++it)
            query.bindValue(it.key(), it.value());
        query.execAsync();
        QVERIFY(ready.wait(30000));
        // Tells a statement that ran and found nothing from one that failed. For most of these
        // texts an empty result would be no surprise.
        QVERIFY2(ready.first().first().toBool(), qPrintable(query.lastError().text()));
        QString error;
        const QJsonArray tool = mwtest::sqliteRows(m_small, sql, hostile.binds, fields(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Both sides bind the same values, so equal rows show that the query treats the text as
        // the tool does.
        QCOMPARE(sqltest::queryRows(query), tool);
        QCOMPARE(mwtest::sha256(m_small), before);
    }
};

// A core application without a GUI is enough here, but it is needed: the waits for asynchronous
// queries run its event loop.
QTEST_GUILESS_MAIN(ListStatementsTest)
#include "tst_liststatements.moc"
