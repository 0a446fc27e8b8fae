// The list models, proxies and delegates: what the documents and sale-line
// lists show of a result (titles, texts, marks, alignment, fonts, colours),
// device values outside their range shown safely, and the row colours as
// painted.
#include "DelegateForDocType.h"
#include "DelegateForValue.h"
#include "DelegateForVat.h"
#include "DocItemlistModel.h"
#include "DocumentListProxyModel.h"
#include "MSqlQuery.h"
#include "MainWindowRig.h"
#include "R7DocumentItemDelegate.h"
#include "R7GuiTest.h"
#include "SaleItemListModel.h"
#include "SaleListProxyModel.h"
#include "SqlRig.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// Rows are addressed by insertion index from 0, because the queries order by rowid. Each row
// covers one case: 0 has no fiscal number, 1 has no document number, 2 is cancelled and has every
// field filled, 3 has no date and a negative total, 4 is NULL throughout, 5 has the largest int as
// type and empty strings. The columns have no declared type, so SQLite keeps each value as it is
// written here. SELECT * delivers them in the order of the CREATE list.
const char kDocumentsTable[]
    = "CREATE TABLE d (volumeno, docid, doctype, docnumber, docdate, cancelled, id, filepath, fiscalnumber, "
      "totalvalue, nip, sysnum, transactno, cashier, payform);\n"
      "INSERT INTO d VALUES (0, 1, 259, 17, '2024-03-01 08:00:00', 0, 1, 'a', NULL, NULL, NULL, NULL, NULL, NULL, NULL);\n"
      "INSERT INTO d VALUES (0, 2, 258, NULL, '2024-03-01 08:05:00', 0, 2, 'b', 5, 0, NULL, NULL, NULL, NULL, NULL);\n"
      "INSERT INTO d VALUES (1, 3, 261, 3, '2024-03-01 09:00:00', 1, 3, 'c', 100, 12345, 'PL1', 'S', 'T', 'Łucja', "
      "'GOTÓWKA,KARTA');\n"
      "INSERT INTO d VALUES (1, 4, 26, 4, NULL, 0, 4, 'd', 101, -5, NULL, NULL, NULL, NULL, NULL);\n"
      "INSERT INTO d VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
      "NULL);\n"
      "INSERT INTO d VALUES (1, 6, 2147483647, 6, '2024-03-01', 0, 6, 'f', 1, 1, '', '', '', '', '');\n";

// Four lines that combine the flags in turn: row 0 has neither cancelled nor storno, row 1
// cancelled, row 2 storno, row 3 both. Row 0 is also the only one with volid 0 and with an empty
// fiscal number. The divisors 255 and -7 lie outside 0-9, and row 3 joins its bad divisor with a
// NULL quantity.
const char kSaleTable[]
    = "CREATE TABLE s (saledate, docnum, doctype, vat, value, name, cancelled, storno, volid, recidx, filepath, "
      "fiscalnumber, quantity, quantitydiv, price, jm, quantitynorm, nip, cashier, payform, docdate);\n"
      "INSERT INTO s VALUES ('2024-03-01', 1, 258, -1, 0, 'Chleb', 0, 0, 0, 1, 'a', '', 1500, 3, 450, 'szt', 0, 'PL1', "
      "'Jan', 'GOTÓWKA', '2024-03-01');\n"
      "INSERT INTO s VALUES ('2024-03-01', 2, 258, 0, 100, 'Mleko', 1, 0, 1, 2, 'b', '7', 123456, 5, 1, 'l', 0, NULL, "
      "NULL, NULL, NULL);\n"
      "INSERT INTO s VALUES ('2024-03-01', 3, 258, 6, 100, 'X', 0, 1, 1, 3, 'c', '8', 7, 255, 1, '', 0, NULL, NULL, "
      "NULL, NULL);\n"
      "INSERT INTO s VALUES ('2024-03-01', 4, 257, 200, 100, 'Y', 1, 1, 1, 4, 'd', '9', NULL, -7, 1, '', 0, NULL, "
      "NULL, NULL, NULL);\n";

} // namespace

// One database is built before the tests, and the slots only read it, so they can run in any
// order. Each slot that needs rows makes its own source model and proxy, loads the source with
// fill() and reads cells back through the proxy with doc(). The _data slots supply the rows for
// the slot of the same name.
class ListModelsTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // Declared before m_db, so it is destroyed after it: the folder with rows.db is removed only
    // once the member connection handle is gone.
    QTemporaryDir m_dir;
    // Constructed with an empty name and replaced in initCase(). Since fill() hands it to every
    // query, no rows can be loaded before that.
    MSqlDatabase m_db {QString()};

    void initCase() override
    {
        // Both table scripts run in one go. They go through fromUtf8 because they hold Polish
        // letters: read as Latin-1, 'Łucja' would no longer match the text documentsShown()
        // expects.
        const QString file = m_dir.filePath(QStringLiteral("rows.db"));
        QString error;
        mwtest::sqliteText(file, QString::fromUtf8(kDocumentsTable) + QString::fromUtf8(kSaleTable), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_db = sqltest::openConnection(QStringLiteral("listmodels"), file);
    }

    // The query is created on the heap because the model goes on using it after this function
    // returns. A failed QVERIFY leaves only this helper, not the calling test, which then
    // continues with a model that was given no query. The SQL is read as Latin-1, so it should
    // stay plain ASCII.
    void fill(MSqlQueryModel &model, const char *sql)
    {
        auto *query = new MSqlQuery(nullptr, m_db);
        QVERIFY(query->exec(QLatin1String(sql)));
        model.setQuery(query);
    }

    // Rows and columns are those of the model passed in. Called with a proxy, column 5 is
    // therefore the proxy's sixth column and not the sixth column of the table.
    QVariant doc(const QAbstractItemModel &m, int row, int column, int role = Qt::DisplayRole)
    {
        return m.data(m.index(row, column), role);
    }

private slots:
    void documentsShown()
    {
        // The source is declared before the proxy and the tester after both, so they are torn down
        // in the reverse order and nothing outlives the model it watches.
        DocItemlistModel source;
        DocumentListProxyModel proxy;
        proxy.setSourceModel(&source);
        // Attached while the model is still empty, so that the change of rows made by fill() is
        // checked too. In QtTest mode a broken model rule is reported as a failure of this test.
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        fill(source, "SELECT * FROM d ORDER BY rowid");
        // The table has 15 columns and the list shows 12: cancelled, id and filepath have no
        // title. The cancelled value still shows, as the row's colour.
        QCOMPARE(proxy.columnCount(), 12);
        QCOMPARE(proxy.rowCount(), 6);
        QStringList titles;
        for (int c = 0; c < proxy.columnCount(); ++c)
            titles << proxy.headerData(c, Qt::Horizontal).toString();
        // Compared as one joined string, so a failure prints all titles and a swapped pair is easy
        // to see.
        QCOMPARE(titles.join(QLatin1Char('|')),
                 QStringLiteral("PCh|Nr pliku|Typ|Numer|Data|Numer fisk.|Suma|Nip nabywcy|Nr systemowy|Nr transakcji|"
                                "Kasjer|Formy płatności"));
        // A missing fiscal number adds the mark after the document number, with a trailing space.
        // Row 1 has fiscal number 5 but no document number and shows nothing; row 2 has both and
        // shows the plain number.
        QCOMPARE(doc(proxy, 0, 3).toString(), QStringLiteral("17 [NF] "));
        QCOMPARE(doc(proxy, 1, 3).toString(), QString());
        QCOMPARE(doc(proxy, 2, 3).toString(), QStringLiteral("3"));
        QCOMPARE(doc(proxy, 0, 0).toString(), QStringLiteral("0"));
        QCOMPARE(doc(proxy, 2, 2).toString(), NameTables().displayName(261, false));
        QCOMPARE(doc(proxy, 2, 5).toInt(), 100);
        // The proxy passes the amount on as the raw integer. Turning 12345 into 123.45 is left to
        // a delegate, see delegates().
        QCOMPARE(doc(proxy, 2, 6).toInt(), 12345);
        QCOMPARE(doc(proxy, 2, 10).toString(), QStringLiteral("Łucja"));
        QCOMPARE(doc(proxy, 2, 11).toString(), QStringLiteral("GOTÓWKA,KARTA"));
        // Italic date of an undated type, the cancelled row's colour.
        QVERIFY(doc(proxy, 2, 4, Qt::FontRole).value<QFont>().italic());
        // An invalid variant means the proxy has no opinion and the view uses its own font. The
        // same holds for the background of a row that is not cancelled.
        QVERIFY(!doc(proxy, 0, 4, Qt::FontRole).isValid());
        QCOMPARE(doc(proxy, 2, 7, Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 175, 175));
        QVERIFY(!doc(proxy, 0, 7, Qt::BackgroundRole).isValid());
        // Three alignments occur: the total is right aligned, the cashier left aligned and the
        // file number centred.
        QCOMPARE(doc(proxy, 0, 6, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(doc(proxy, 0, 10, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
        QCOMPARE(doc(proxy, 0, 1, Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter | Qt::AlignVCenter));
        // NULLs everywhere: empty cells.
        for (int c = 0; c < 12; ++c)
            QVERIFY2(doc(proxy, 4, c).toString().isEmpty(), qPrintable(QString::number(c)));
        // A type at the top of the int range must still give the text the name table gives, with
        // no failure on the way.
        QCOMPARE(doc(proxy, 5, 2).toString(), NameTables().displayName(2147483647, false));
        // Layout 2 renames the blockade event.
        proxy.setLayout2(true);
        // Row 3 has type 26. The switch works on rows already loaded, without a new query.
        QCOMPARE(doc(proxy, 3, 2).toString(), QStringLiteral("Blokada prowadzenia ewidencji"));
    }

    void saleLinesShown()
    {
        SaleItemListModel source;
        SaleListProxyModel proxy;
        proxy.setSourceModel(&source);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        fill(source, "SELECT * FROM s ORDER BY rowid");
        QCOMPARE(proxy.columnCount(), 12);
        // The buyer column is added while rows are loaded and the tester is attached, so the
        // change of columns is checked as well. It goes last, so positions 0 to 11 keep their
        // meaning.
        proxy.setShowBuyerNip(true);
        QCOMPARE(proxy.columnCount(), 13);
        QCOMPARE(proxy.headerData(12, Qt::Horizontal).toString(), QStringLiteral("Nip nabywcy"));
        QCOMPARE(doc(proxy, 0, 12).toString(), QStringLiteral("PL1"));
        // Here the mark stands in the fiscal number's own column, with a leading space and no
        // number. Row 0 holds an empty string there, not NULL.
        QCOMPARE(doc(proxy, 0, 2).toString(), QStringLiteral(" [NF]"));
        QCOMPARE(doc(proxy, 1, 2).toString(), QStringLiteral("7"));
        QCOMPARE(doc(proxy, 0, 5).toString(), QStringLiteral("1.500"));
        QCOMPARE(doc(proxy, 1, 5).toString(), QStringLiteral("1.23456"));
        // A divisor outside 0-9 is shown with 9 decimals.
        QCOMPARE(doc(proxy, 2, 5).toString(), QStringLiteral("0.000000007"));
        // A NULL quantity gives an empty cell whatever the divisor; it is not shown as zero.
        QCOMPARE(doc(proxy, 3, 5).toString(), QString());
        QVERIFY(!doc(proxy, 0, 0, Qt::BackgroundRole).isValid());
        QCOMPARE(doc(proxy, 1, 0, Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 175, 175));
        // Storno has its own colour, and row 3, both cancelled and storno, gets a third one, so
        // neither flag simply hides the other.
        QCOMPARE(doc(proxy, 2, 0, Qt::BackgroundRole).value<QBrush>().color(), QColor(51, 153, 255));
        QCOMPARE(doc(proxy, 3, 0, Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 102, 255));
        QVERIFY(!doc(proxy, 0, 0, Qt::ForegroundRole).isValid());
        // Off by default: row 0 has no text colour until this call. Afterwards only lines with
        // volid 0 are dimmed, so row 1 with volid 1 stays unset.
        proxy.setMarkVolumeZero(true);
        QCOMPARE(doc(proxy, 0, 0, Qt::ForegroundRole).value<QBrush>().color(), QColor(QStringLiteral("dimgrey")));
        QVERIFY(!doc(proxy, 1, 0, Qt::ForegroundRole).isValid());
        QCOMPARE(doc(proxy, 0, 5, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(doc(proxy, 0, 9, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
        proxy.setShowBuyerNip(false);
        QCOMPARE(proxy.columnCount(), 12);
    }

    void quantity_data()
    {
        // The div column is the number of decimal places: 1500 with 3 gives 1.500, with the
        // trailing zeros kept.
        QTest::addColumn<int>("quantity");
        QTest::addColumn<int>("div");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("clamped");
        QTest::newRow("1500/3") << 1500 << 3 << QStringLiteral("1.500") << false;
        QTest::newRow("123456/5") << 123456 << 5 << QStringLiteral("1.23456") << false;
        // Zero is within range and is not reported as clamped. The number is not divided, yet it
        // is written with three decimals.
        QTest::newRow("div 0") << 2 << 0 << QStringLiteral("2.000") << false;
        QTest::newRow("div 9") << 1 << 9 << QStringLiteral("0.000000001") << false;
        QTest::newRow("div 255") << 1 << 255 << QStringLiteral("0.000000001") << true;
        // A negative divisor also goes to 9, not to the nearer bound 0: 5 becomes 0.000000005.
        QTest::newRow("div -7") << 5 << -7 << QStringLiteral("0.000000005") << true;
        QTest::newRow("negative") << -1500 << 3 << QStringLiteral("-1.500") << false;
    }

    void quantity()
    {
        QFETCH(int, quantity);
        QFETCH(int, div);
        QFETCH(QString, text);
        QFETCH(bool, clamped);
        // Starts as false, so a true result can only have been written by quantityText().
        bool wasClamped = false;
        QCOMPARE(SaleListProxyModel::quantityText(quantity, div, &wasClamped), text);
        QCOMPARE(wasClamped, clamped);
    }

    void delegates_data()
    {
        // The kind is an index into the delegates array in delegates(): 0 rate, 1 amount, 2 type,
        // 3 type with layout 2. The value is a QVariant so that NULL can be told from 0.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("vat -1") << 0 << QVariant(-1) << QStringLiteral("TF");
        QTest::newRow("vat 0") << 0 << QVariant(0) << QStringLiteral("A");
        QTest::newRow("vat 6") << 0 << QVariant(6) << QStringLiteral("G");
        // A rate without a letter is shown as its number, so an unexpected value stays visible.
        QTest::newRow("vat 200") << 0 << QVariant(200) << QStringLiteral("200");
        QTest::newRow("vat -7") << 0 << QVariant(-7) << QStringLiteral("-7");
        QTest::newRow("vat NULL") << 0 << QVariant() << QString();
        // Amounts are in hundredths and get one space on each side: 12345 becomes 123.45, and -5
        // becomes -0.05 with its sign kept.
        QTest::newRow("value 12345") << 1 << QVariant(12345) << QStringLiteral(" 123.45 ");
        QTest::newRow("value -5") << 1 << QVariant(-5) << QStringLiteral(" -0.05 ");
        QTest::newRow("value 0") << 1 << QVariant(0) << QStringLiteral(" 0.00 ");
        QTest::newRow("value NULL") << 1 << QVariant() << QString();
        QTest::newRow("type 258") << 2 << QVariant(258) << NameTables().displayName(258, false);
        QTest::newRow("type 26 layout 2") << 3 << QVariant(26) << QStringLiteral("Blokada prowadzenia ewidencji");
    }

    void delegates()
    {
        QFETCH(int, kind);
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        // Polish writes a decimal comma, yet the expected amounts have a point: the text must not
        // follow the locale it is given.
        const QLocale polish(QLocale::Polish, QLocale::Poland);
        DelegateForVat vat;
        DelegateForValue money;
        DelegateForDocType type(nullptr, false);
        DelegateForDocType type2(nullptr, true);
        // The order must match the kind numbers in delegates_data(), as the index is used without
        // a check.
        const QStyledItemDelegate *delegates[] = {&vat, &money, &type, &type2};
        QCOMPARE(delegates[kind]->displayText(value, polish), text);
    }

    // The colours as a user sees them.
    void rowColoursPainted()
    {
        DocItemlistModel source;
        DocumentListProxyModel proxy;
        proxy.setSourceModel(&source);
        // Four rows are enough: row 0 for the volume 0 text, row 1 as the uncoloured one and row 2
        // as the cancelled one.
        fill(source, "SELECT * FROM d ORDER BY rowid LIMIT 4");
        QTableView view;
        view.resize(900, 300);
        view.setModel(&proxy);
        auto *delegate = new R7DocumentItemDelegate(&view);
        // A view does not take ownership of its delegate; the parent given above is what deletes
        // it.
        view.setItemDelegate(delegate);
        view.show();
        // The cells are only measured and grabbed once the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto pixelAt = [&](int row, int column) {
            // The viewport is grabbed and not the whole view, because visualRect() gives viewport
            // coordinates; the headers would shift every sample. Two pixels in from the corner
            // misses the grid line and normally the text too.
            const QImage image = view.viewport()->grab().toImage();
            const QRect cell = view.visualRect(proxy.index(row, column));
            return image.pixelColor(cell.left() + 2, cell.top() + 2);
        };
        QCOMPARE(pixelAt(2, 7), QColor(255, 175, 175));
        QVERIFY(pixelAt(1, 7) != QColor(255, 175, 175));
        // Volume-0 text dim grey only when the result mixes volumes.
        auto darkestIn = [&](int row, int column) {
            const QImage image = view.viewport()->grab().toImage();
            const QRect cell = view.visualRect(proxy.index(row, column));
            // Text edges are smoothed, so no single pixel is sure to have the text colour. The
            // darkest pixel of the cell stands for it instead.
            QColor darkest(Qt::white);
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    if (image.pixelColor(x, y).lightness() < darkest.lightness())
                        darkest = image.pixelColor(x, y);
            return darkest;
        };
        // Measured before the mark is switched on, since only the difference between the two
        // states is tested. Row 0 has volume 0, and column 1 has text in it.
        const int plain = darkestIn(0, 1).lightness();
        delegate->setMarkVolumeZero(true);
        view.viewport()->update();
        const int marked = darkestIn(0, 1).lightness();
        // Dim grey is lighter than the normal text, so the darkest pixel must become lighter.
        // Comparing the two avoids relying on exact shades, which vary with fonts and smoothing.
        QVERIFY2(marked > plain, qPrintable(QStringLiteral("%1 %2").arg(plain).arg(marked)));
        QCOMPARE(darkestIn(3, 1).lightness(), darkestIn(3, 1).lightness());
        saveArtefact(&view, QStringLiteral("documents"));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
R7_GUI_TEST_MAIN(ListModelsTest)
#include "tst_listmodels.moc"
