// The sale-line list's statements against the sqlite3 tool: the select list
// follows the shared column positions; the payment-form choice as a join and
// the payment names as a per-line sub-select give the rows, in the order, of
// the former form (a table "tempdocs" written into the file, a grouped
// join); the filter's conditions give in the model what the tool gives; the
// statement names no table of its own.
#include "ListStatements.h"
#include "MSqlQuery.h"
#include "R7ListColumns.h"
#include "SaleFilter.h"
#include "SaleItemListModel.h"
#include "SaleRig.h"
#include "SqlRig.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// Test data columns travel through QVariant, so addColumn and QFETCH need these two types known to
// the meta-type system. The macro has to stand at global scope, hence before the unnamed
// namespace.
Q_DECLARE_METATYPE(SaleFilterFields)
Q_DECLARE_METATYPE(QVector<testkit::IndexDocument>)

namespace {

const QStringList &names()
{
    // Fetched once and handed out by reference. The list serves both as the column names given to
    // the tool and as the map from a field name to its position in a row.
    static const QStringList all = saletest::resultNames();
    return all;
}

// The fields the ORDER BY terms of a column compare, in order.
QStringList sortKeyFields(int column)
{
    // Indexed by the list's column number, so the caller must pass 0 to 12. Apart from column 0,
    // which is the date itself, each entry ends in saledate, the tie-breaker of the ORDER BY.
    // Column 10, for example, gives "cashier" and then "saledate". A change to the sort terms in
    // saleSortText must be repeated here.
    static const char *const keys[] = {"saledate",          "docnum,saledate", "fiscalnumber,saledate",
                                       "doctype,saledate",  "price,saledate",  "quantitynorm,saledate",
                                       "jm,saledate",       "vat,saledate",    "value,saledate",
                                       "name,saledate",     "cashier,saledate", "payform,saledate",
                                       "nip,saledate"};
    return QString::fromLatin1(keys[column]).split(QLatin1Char(','));
}

// group_concat promises no order of its parts, so two right answers may read "KARTA,GOTÓWKA" and
// "GOTÓWKA,KARTA". Sorting the parts makes both "GOTÓWKA,KARTA". Repeated names are kept, so a
// name listed twice still differs from the same name listed once.
QJsonValue payformSet(const QJsonValue &value)
{
    // A NULL from the tool is no string and passes through unchanged, so it stays different from
    // an empty text.
    if (!value.isString())
        return value;
    QStringList parts = value.toString().split(QLatin1Char(','));
    parts.sort();
    return parts.join(QLatin1Char(','));
}

// Picks out of a row the values its sort order depends on, in the order of the terms. Two rows
// with equal keys may stand in either order without breaking the sort.
QJsonArray keyOf(const QJsonArray &row, const QStringList &keyFields)
{
    QJsonArray key;
    for (const QString &field : keyFields) {
        // Each key field must be a name that names() holds, since indexOf gives -1 for others and
        // no cell would be read.
        const QJsonValue value = row.at(names().indexOf(field));
        key.append(field == QLatin1String("payform") ? payformSet(value) : value);
    }
    return key;
}

// Turns a row into one text that can be sorted and compared, as JSON arrays have no ordering of
// their own. The row is taken by value because its payment cell is rewritten.
QString canonical(QJsonArray row)
{
    row[R7ListColumns::SalePayForm] = payformSet(row.at(R7ListColumns::SalePayForm));
    return QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact));
}

// Same multiset of rows, same sequence of sort keys (rows of equal keys in
// any order), payment names compared as sets.
void compareForms(const QJsonArray &a, const QJsonArray &b, int column)
{
    // Equal sizes are checked first, because the loop below reads b at the positions of a. A
    // failing QCOMPARE here leaves this helper alone; the calling test goes on after the call with
    // the failure recorded.
    QCOMPARE(a.size(), b.size());
    const QStringList keyFields = sortKeyFields(column);
    int runStart = 0;
    // The loop runs one step past the last row so that the final run of equal keys is compared
    // too. With keys A, A, B the rows 0 and 1 are compared at i = 2, and row 2 at i = 3. Two empty
    // results pass through once and compare two empty lists.
    for (int i = 0; i <= a.size(); ++i) {
        // Equal keys at each position prove that both forms sort alike, whatever the order within
        // a run of ties.
        if (i < a.size())
            QCOMPARE(keyOf(a.at(i).toArray(), keyFields), keyOf(b.at(i).toArray(), keyFields));
        // Looking at the keys of a is enough to find the end of a run, since b was just found to
        // have the same key at this position.
        if (i < a.size() && keyOf(a.at(i).toArray(), keyFields) == keyOf(a.at(runStart).toArray(), keyFields))
            continue;
        // Within a run the rows are compared as sorted texts: a missing, changed or doubled row
        // shows, while a different order of ties does not.
        QStringList left, right;
        for (int r = runStart; r < i; ++r) {
            left << canonical(a.at(r).toArray());
            right << canonical(b.at(r).toArray());
        }
        left.sort();
        right.sort();
        QCOMPARE(left, right);
        runStart = i;
    }
}

// The small fixture's forms: 1 cash, 4 card, 9 kind 9 (not cash on a device
// with the 0x1600000 bits, so each ticks alone).
QMap<int, PayformInfo> payformInfo()
{
    // Each map key repeats the id in its entry. Form 2 is there for the cases on the scale file.
    // Ids 1 and 9 carry the same name, so the name cannot stand in for the id.
    return {{1, {1, 0, QStringLiteral("GOTÓWKA")}}, {4, {4, 7, QStringLiteral("KARTA")}},
            {9, {9, 9, QStringLiteral("GOTÓWKA")}}, {2, {2, 2, QStringLiteral("KARTA VISA")}}};
}
constexpr quint64 kFlags = 0x1600000;

// Builds the choice of payment forms a filter receives. The text is set even when no id is given,
// so an empty list still yields a selection that has a text but no ticks.
PayformSelection ticked(const QVector<int> &ids)
{
    PayformSelection s;
    for (int id : ids)
        s.ticked << id;
    s.tickedText = QStringLiteral("wybrane");
    return s;
}

} // namespace

// The tests share two document files in one temporary directory: a small one with hand-picked
// lines and a large generated one. Both are read in place and must stay unchanged, because later
// tests rely on them. A statement that writes has to run on a copy from copyOf.
class SaleStatementsTest : public SqlTestCase
{
    Q_OBJECT
private:
    // Holds the shared files and the copies, and removes them when the test object is destroyed.
    QTemporaryDir m_dir;
    // Path of the small file. A path that is not empty also tells initEach that the set-up has
    // been through here.
    QString m_small;
    QString m_scale;

    void initEach() override
    {
        // The files are built on the first call and kept for the later ones, as writing the large
        // one for each test would be slow.
        if (!m_small.isEmpty())
            return;
        QVERIFY(m_dir.isValid());
        const QString small = m_dir.filePath(QStringLiteral("small"));
        QVERIFY(saletest::writeSaleFixture(small));
        m_small = small + QStringLiteral("/documents.db");
        const QString scale = m_dir.filePath(QStringLiteral("scale"));
        // 20000 documents with 5 lines each make 100000 sale lines, exactly the LIMIT 100000 of
        // the statement. With more lines the limit would cut the result, and two forms that order
        // ties differently could then keep different rows.
        testkit::ScaleIndexSpec spec;
        spec.documents = 20000;
        spec.saleLinesPerDocument = 5;
        QVERIFY(testkit::writeScaleDocumentIndex(scale, spec));
        m_scale = scale + QStringLiteral("/documents.db");
    }

    // A copy the former form may write its table into.
    QString copyOf(const QString &file, const QString &tag)
    {
        // QFile::copy does not overwrite, so a file left under the same tag is removed first. An
        // empty string reports a failed copy, and the caller has to check for it.
        const QString copy = m_dir.filePath(QStringLiteral("copy-%1.db").arg(tag));
        QFile::remove(copy);
        return QFile::copy(file, copy) ? copy : QString();
    }

private slots:
    void selectListFollowsTheColumns()
    {
        // The model addresses cells by the shared column numbers, so the select list must have the
        // same length and order. Two positions are pinned by their SQL text, and the names of the
        // whole list are compared below.
        QCOMPARE(ListStatements::saleFields().size(), int(R7ListColumns::SaleColumnCount));
        QCOMPARE(ListStatements::saleFields().at(R7ListColumns::SaleFilePath), QStringLiteral("sale.filepath"));
        QCOMPARE(ListStatements::saleFields().at(R7ListColumns::SaleDocDate), QStringLiteral("documents.docdate"));
        for (bool fullText : {false, true}) {
            QString error;
            // The search word is written into the text because this call passes no bound values.
            // Both shapes of the statement are run, with and without the full-text table, and both
            // with the payment join.
            const QString sql = ListStatements::saleStatement(
                fullText ? QStringLiteral("textindex.name MATCH 'chleb' ") : QString(), QStringLiteral("1"),
                ListStatements::saleSortText(0, 0), fullText);
            // With headers on, the tool's first output line holds the column names separated by
            // "|", so that line alone is split and compared.
            const QString out = mwtest::sqliteText(m_small, QStringLiteral(".headers on\n") + sql, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(out.section(QLatin1Char('\n'), 0, 0).split(QLatin1Char('|')), names());
        }
    }

    void statementText()
    {
        // The second argument picks the direction, 0 for ASC and 1 for DESC, and touches the first
        // term only: sorting by payment form descending still breaks ties by ascending date.
        // Column 0 is the date and needs no second term.
        QCOMPARE(ListStatements::saleSortText(0, 1), QStringLiteral("datetime(sale.saledate)  DESC "));
        QCOMPARE(ListStatements::saleSortText(9, 0),
                 QStringLiteral("sale.name COLLATE NOCASE  ASC,datetime(sale.saledate) ASC "));
        QCOMPARE(ListStatements::saleSortText(11, 1), QStringLiteral("payform  DESC,datetime(sale.saledate) ASC "));
        // Columns on either side of the valid range, 13 and -1, give an empty text, while the loop
        // below checks that each valid column gives one.
        QCOMPARE(ListStatements::saleSortText(13, 0), QString());
        QCOMPARE(ListStatements::saleSortText(-1, 0), QString());
        for (int column = 0; column < ListStatements::kSaleSortColumns; ++column)
            QVERIFY(!ListStatements::saleSortText(column, 0).isEmpty());

        // Forms 1 and 9, sorted by the cashier descending: the documents
        // table itself, restricted by the join, and the row limit at the end.
        const QString sql = ListStatements::saleStatement(QString(), QStringLiteral("1,9"),
                                                          ListStatements::saleSortText(10, 1), false);
        QVERIFY(!sql.contains(QLatin1String("tempdocs")));
        // DISTINCT matters here: a document paid with both form 1 and form 9 has two rows in
        // paydocs, and without it the join would return each of its sale lines twice.
        QVERIFY(sql.contains(QLatin1String(
            "FROM sale JOIN documents ON (documents.id=sale.docid) JOIN (SELECT DISTINCT id_document FROM paydocs "
            "WHERE id_payform IN (1,9)) AS PP ON (PP.id_document=documents.id) ")));
        QVERIFY(sql.contains(QLatin1String(",documents.nip,documents.cashier,(SELECT group_concat(")));
        QVERIFY(sql.endsWith(QLatin1String("ORDER BY documents.cashier  DESC,datetime(sale.saledate) ASC  LIMIT 100000;")));
        const QString fts = ListStatements::saleStatement(QStringLiteral("textindex.name MATCH :tn "), QString(),
                                                          ListStatements::saleSortText(0, 0), true);
        // With a search the full-text table leads the join and its rowid is the sale line's id.
        // With no payment form ticked, the PP join has to be absent, as the next check says.
        QVERIFY(fts.contains(QLatin1String(" FROM textindex JOIN sale ON (textindex.rowid=sale.id) JOIN documents")));
        QVERIFY(!fts.contains(QLatin1String("PP")));
        QVERIFY(fts.endsWith(QLatin1String(" LIMIT 100000;")));
    }

    // The join and the sub-select against the former statements, run by the
    // tool: the former on a copy (it writes its table), ours on the file.
    void sameRowsAsTheFormerForm_data()
    {
        // The scale flag picks the file, forms holds the ticked ids, and order is the direction as
        // saleSortText takes it.
        QTest::addColumn<bool>("scale");
        QTest::addColumn<QVector<int>>("forms");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<SaleFilterFields>("fields");
        SaleFilterFields none;
        SaleFilterFields nip;
        nip.withNip = true;
        SaleFilterFields cashier;
        cashier.cashier = QStringLiteral("Łucja");
        // Three form sets, three sort columns and three conditions make 27 rows. The columns are
        // the date, the cashier and the tax number; the cashier column alone is sorted descending.
        const QVector<QVector<int>> formSets = {{1, 9}, {4}, {1, 4, 9}};
        for (const QVector<int> &forms : formSets) {
            for (int column : {0, 10, 12}) {
                for (int condition = 0; condition < 3; ++condition) {
                    const SaleFilterFields &f = condition == 0 ? none : condition == 1 ? nip : cashier;
                    QTest::addRow("forms %s col %d %s", qPrintable(ListStatements::sqlIntList(forms)), column,
                                  condition == 0 ? "alone" : condition == 1 ? "nip" : "cashier")
                        << false << forms << column << (column == 10 ? 1 : 0) << f;
                }
            }
        }
        // With no forms ticked the former statement needs no "tempdocs" table, so these rows
        // compare the payment-name sub-select without the join.
        for (int column : {0, 9, 11})
            QTest::addRow("no forms col %d", column) << false << QVector<int>() << column << 1 << none;
        SaleFilterFields fts;
        fts.advanced = true;
        fts.name = QStringLiteral("tow*");
        QTest::newRow("full text, forms 4") << false << QVector<int> {4} << 11 << 0 << fts;
        // The large file brings long runs of equal keys and the full number of lines, which the
        // small one cannot.
        QTest::newRow("scale col 0 forms 2") << true << QVector<int> {2} << 0 << 1 << none;
        QTest::newRow("scale col 11") << true << QVector<int>() << 11 << 0 << none;
        QTest::newRow("scale col 10 cashier forms 1") << true << QVector<int> {1} << 10 << 0 << cashier;
        QTest::newRow("scale col 12 nip") << true << QVector<int> {1, 2} << 12 << 1 << nip;
    }

    void sameRowsAsTheFormerForm()
    {
        QFETCH(bool, scale);
        QFETCH(QVector<int>, forms);
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(SaleFilterFields, fields);
        const QString file = scale ? m_scale : m_small;
        const SaleFilterResult filter = SaleFilter::build(fields, ticked(forms), payformInfo(), kFlags);
        // Each ticked form has to come back as itself, since both statements are built from this
        // id list. A filter that added or dropped an id would change both alike, and the
        // comparison of rows would not show it.
        QCOMPARE(filter.payformIds, ListStatements::sqlIntList(forms));
        QString error;
        const QJsonArray ours = mwtest::sqliteRows(
            file,
            ListStatements::saleStatement(filter.where, filter.payformIds,
                                          ListStatements::saleSortText(column, order), filter.fullText),
            filter.binds, names(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The row's tag names the copy, with blanks replaced to keep the file name simple, so tags
        // should stay unique and fit for a file name.
        const QString copy = copyOf(file, QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        QVERIFY(!copy.isEmpty());
        // Filter text, bound values, sort column and direction are the same for both statements,
        // which leaves the form of the statement as the one difference. The table is prepended so
        // that it exists when the select runs.
        QString former = saletest::referenceStatement(filter.where, filter.payformIds, column, order, filter.fullText);
        if (!filter.payformIds.isEmpty())
            former.prepend(saletest::referenceTempdocs(filter.payformIds));
        const QJsonArray theirs = mwtest::sqliteRows(copy, former, filter.binds, names(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // No invoice of the fixture is paid by card alone.
        QCOMPARE(ours.isEmpty(), forms == QVector<int> {4} && fields.withNip);
        compareForms(ours, theirs, column);
        QFile::remove(copy);
    }

    // Each condition alone and a few together: what the model holds at the
    // end is what the tool gives for the same statement and values.
    void modelRowsEqualTheTool_data()
    {
        // The minimum is a floor on the number of rows. Without it a condition that matches
        // nothing would pass, as two empty results are equal.
        QTest::addColumn<bool>("scale");
        QTest::addColumn<SaleFilterFields>("fields");
        QTest::addColumn<QVector<int>>("forms");
        QTest::addColumn<int>("minimum");
        // One variable is reused for the rows. It is reset where a condition should stand alone,
        // and where the reset is missing the row builds on the one before, so moving rows about
        // can change what they test.
        SaleFilterFields f;
        f.useDates = true;
        f.dateFrom = QDate(2020, 1, 3);
        f.dateTo = QDate(2020, 1, 4);
        QTest::newRow("dates") << true << f << QVector<int>() << 1000;
        f = SaleFilterFields();
        f.useTimes = true;
        // The start is later than the end, so the window runs over midnight: 23:00 and 07:00 lie
        // in it, 12:00 does not.
        f.timeFrom = QTime(22, 0);
        f.timeTo = QTime(8, 30);
        QTest::newRow("times wrapping") << true << f << QVector<int>() << 1000;
        // The times of the row before stay set. Joined with the dates, the bounds read 2020-01-02
        // 22:00 and 2020-01-03 08:30.
        f.useDates = true;
        f.dateAndTime = true;
        f.dateFrom = QDate(2020, 1, 2);
        f.dateTo = QDate(2020, 1, 3);
        QTest::newRow("joined date and time") << true << f << QVector<int>() << 1000;
        f = SaleFilterFields();
        f.useValues = true;
        // 1.15 has no exact binary form. With both bounds equal, any difference between how the
        // stored and the bound value are rounded would lose lines, and the row asks for at least
        // three.
        f.valueFrom = 1.15;
        f.valueTo = 1.15;
        QTest::newRow("value 1.15") << false << f << QVector<int>() << 3;
        f = SaleFilterFields();
        f.statusIndex = 2;
        QTest::newRow("cancelled") << false << f << QVector<int>() << 4;
        f = SaleFilterFields();
        f.docTypeIndex = 2;
        QTest::newRow("invoices") << false << f << QVector<int>() << 4;
        f = SaleFilterFields();
        f.lineTypeIndex = 2;
        QTest::newRow("storno") << false << f << QVector<int>() << 4;
        f = SaleFilterFields();
        f.useNumbers = true;
        f.numberFrom = 2;
        f.numberTo = 101;
        QTest::newRow("numbers either") << false << f << QVector<int>() << 3;
        // The number filter stays switched on from the row above and only its kind and range
        // change. The range 102 to 106 holds five numbers, matching the minimum of 5.
        f.numberKind = 2;
        f.numberFrom = 102;
        f.numberTo = 106;
        QTest::newRow("fiscal numbers") << false << f << QVector<int>() << 5;
        QTest::newRow("forms 4") << false << SaleFilterFields() << QVector<int> {4} << 5;
        f = SaleFilterFields();
        f.withNip = true;
        // The blanks around the digits are deliberate: the condition must still find at least two
        // lines.
        f.nip = QStringLiteral(" 5260 ");
        QTest::newRow("nip containing") << false << f << QVector<int>() << 2;
        f = SaleFilterFields();
        f.nonfiscal = true;
        QTest::newRow("non-fiscal left out") << false << f << QVector<int>() << 11;
        f = SaleFilterFields();
        f.vatIndex = 1;
        QTest::newRow("vat A") << false << f << QVector<int>() << 2;
        f = SaleFilterFields();
        f.cashier = QStringLiteral("Jan");
        QTest::newRow("cashier") << false << f << QVector<int>() << 2;
        f = SaleFilterFields();
        f.advanced = true;
        f.name = QStringLiteral("tow*");
        QTest::newRow("full text prefix") << false << f << QVector<int>() << 3;
        // The advanced flag is still set from above, so this name and the next three are full-text
        // queries. The quotes make it a phrase, whose words must follow each other.
        f.name = QStringLiteral("\"woda-źródlana 1.5l\"");
        QTest::newRow("full text phrase") << false << f << QVector<int>() << 1;
        f.name = QStringLiteral("kawa* NOT kawa_mielona");
        QTest::newRow("full text NOT") << false << f << QVector<int>() << 1;
        f.name = QStringLiteral("chleb AND żytni");
        QTest::newRow("full text AND") << false << f << QVector<int>() << 1;
        f.name = QStringLiteral("Mąka*");
        QTest::newRow("full text on the scale file") << true << f << QVector<int>() << 1000;
        // The reset clears the advanced flag, so the name is now a LIKE pattern with its own
        // percent signs.
        f = SaleFilterFields();
        f.name = QStringLiteral("%ka%");
        QTest::newRow("like") << false << f << QVector<int>() << 3;
        f.name = QStringLiteral("  %ż%");
        QTest::newRow("like, leading blanks") << false << f << QVector<int>() << 2;
        f = SaleFilterFields();
        f.statusIndex = 1;
        f.vatIndex = 2;
        QTest::newRow("status and vat") << false << f << QVector<int>() << 1;
        f = SaleFilterFields();
        f.useDates = true;
        // Both ends are the same day, which has to count as a whole day and not as an empty range.
        f.dateFrom = QDate(2020, 1, 2);
        f.dateTo = QDate(2020, 1, 2);
        f.cashier = QStringLiteral("Ż");
        QTest::newRow("date and cashier, forms 2") << true << f << QVector<int> {2} << 10;
    }

    void modelRowsEqualTheTool()
    {
        QFETCH(bool, scale);
        QFETCH(SaleFilterFields, fields);
        QFETCH(QVector<int>, forms);
        QFETCH(int, minimum);
        const QString file = scale ? m_scale : m_small;
        const SaleFilterResult filter = SaleFilter::build(fields, ticked(forms), payformInfo(), kFlags);
        // The rows are meant to be valid filters; a warning would mean the builder objected to the
        // input.
        QVERIFY(filter.warning.isEmpty());
        const QString sql = ListStatements::saleStatement(filter.where, filter.payformIds,
                                                          ListStatements::saleSortText(0, 0), filter.fullText);
        // Taken before the file is opened and compared at the end, this hash shows that running
        // the list leaves the user's data file byte for byte as it was.
        const QString before = mwtest::sha256(file);
        {
            // The inner block ends the life of the model and the connection before the file is
            // hashed again.
            const MSqlDatabase db = sqltest::openConnection(QStringLiteral("salestatements"), file);
            SaleItemListModel model;
            // The spy is attached before the query starts, so the finishing signal cannot be
            // missed.
            QSignalSpy finished(&model, &MSqlQueryModel::queryFinished);
            auto *query = new MSqlQuery(nullptr, db);
            query->prepare(sql);
            for (auto it = filter.binds.constBegin(); it != filter.binds.constEnd(); ++it)
                query->bindValue(it.key(), it.value());
            // The model receives the prepared and bound query before it starts, so it is already
            // in place when results arrive.
            model.setQueryAsync(query);
            query->execAsync();
            // wait runs the event loop until the signal comes and returns false after 60 seconds,
            // which fails the test instead of hanging it. The signal's first argument is the
            // success flag checked next.
            QVERIFY(finished.wait(60000));
            QCOMPARE(finished.first().first().toBool(), true);
            QString error;
            const QJsonArray tool = mwtest::sqliteRows(file, sql, filter.binds, names(), &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY2(tool.size() >= minimum, qPrintable(QString::number(tool.size())));
            // Here the rows must agree in order as well, ties included, because both sides run the
            // same statement on the same file. compareForms is for statements that differ.
            QCOMPARE(sqltest::modelRows(model), tool);
            db.close();
        }
        QCOMPARE(mwtest::sha256(file), before);
    }

    // The receipts' and invoices' bounds, a sub-select each along an index:
    // the former aggregate's values, whatever the other types hold beyond
    // them, with NULL numbers, dates datetime() rewrites or cannot read, and
    // no receipt at all.
    void boundsAsTheFormerAggregate_data()
    {
        QTest::addColumn<QVector<testkit::IndexDocument>>("documents");
        QTest::addColumn<bool>("scale");
        using Documents = QVector<testkit::IndexDocument>;
        const Documents fixture = mwtest::smallDocuments();
        // Returns a changed copy of the fixture, leaving the original for the next row. Types
        // other than 257 and 258 keep their values, so a bound that wrongly took them in would
        // differ from the former aggregate.
        const auto changed = [&fixture](const std::function<void(testkit::IndexDocument &)> &change) {
            Documents documents = fixture;
            for (testkit::IndexDocument &d : documents) {
                if (d.doctype == 257 || d.doctype == 258)
                    change(d);
            }
            return documents;
        };
        QTest::newRow("fixture") << fixture << false;
        QTest::newRow("numbers NULL") << changed([](testkit::IndexDocument &d) {
            d.docnumber = QVariant();
            d.fiscalnumber = QVariant();
        }) << false;
        // The counter lives outside the lambda because changed calls it once per matching
        // document. The first four get one date each and the rest keep theirs. datetime() turns
        // "2024-02-27T23:00:00Z" into "2024-02-27 23:00:00" and gives NULL for "not a date".
        int receipt = 0;
        QTest::newRow("dates rewritten or unreadable") << changed([&receipt](testkit::IndexDocument &d) {
            const char *const dates[] = {"2024-02-27T23:00:00Z", "not a date", "2024-03-09 08:00", ""};
            if (receipt < 4)
                d.docdate = QString::fromLatin1(dates[receipt++]);
        }) << false;
        QTest::newRow("no receipt or invoice") << changed([](testkit::IndexDocument &d) { d.doctype = 256; }) << false;
        QTest::newRow("empty") << Documents() << false;
        // The document list is ignored when the scale flag is set; the empty one merely fills the
        // column.
        QTest::newRow("20000 documents") << Documents() << true;
    }

    void boundsAsTheFormerAggregate()
    {
        QFETCH(QVector<testkit::IndexDocument>, documents);
        QFETCH(bool, scale);
        QString file = m_scale;
        QTemporaryDir dir;
        // Each small row gets an index of its own in a directory that goes away with the test
        // call, so the changed documents never reach the shared files.
        if (!scale) {
            QVERIFY(testkit::writeDocumentIndex(dir.path(), documents));
            file = dir.filePath(QStringLiteral("documents.db"));
        }
        // The six result columns: lowest and highest document number, highest and lowest fiscal
        // number, first and last date. This local list hides the function names() inside this
        // method.
        const QStringList names {QStringLiteral("mind"), QStringLiteral("maxd"), QStringLiteral("maxf"),
                                 QStringLiteral("minf"), QStringLiteral("mindate"), QStringLiteral("maxdate")};
        // Each bound reads an index in its own order, none the type's index.
        mwtest::compareWithAggregate(file, ListStatements::saleBounds(), saletest::referenceBounds(), names, 6,
                                     QStringLiteral("idx_doctype"));
    }

    // LIKE folds ASCII letters only; the full-text index folds by its
    // tokenizer (Polish capitals too).
    void caseFolding()
    {
        // Counts the lines a name filter finds in the small file, with no payment form ticked, so
        // that the name is the only condition that varies.
        auto count = [this](const SaleFilterFields &f) {
            const SaleFilterResult filter = SaleFilter::build(f, PayformSelection(), {}, 0);
            const QString sql = ListStatements::saleStatement(filter.where, QString(),
                                                              ListStatements::saleSortText(0, 0), filter.fullText);
            return mwtest::sqliteRows(m_small, sql, filter.binds, names()).size();
        };
        SaleFilterFields f;
        f.name = QStringLiteral("%towar%");
        QCOMPARE(count(f), 3);
        // Ł and Ó lie outside ASCII, so LIKE does not match them with ł and ó and finds nothing,
        // while the lower-case pattern finds the line. The same capitals in a full-text search
        // find it again.
        f.name = QStringLiteral("%ŁÓDKA%");
        QCOMPARE(count(f), 0);
        f.name = QStringLiteral("%łódka%");
        QCOMPARE(count(f), 1);
        f.advanced = true;
        f.name = QStringLiteral("ŁÓDKA");
        QCOMPARE(count(f), 1);
    }
};

QTEST_GUILESS_MAIN(SaleStatementsTest)
#include "tst_salestatements.moc"
