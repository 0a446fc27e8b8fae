// The packed rows of a result: every value the SQLite driver gives (and any
// other) reads back as the QVariant that went in, type, value and nullness
// alike, at any row and column and whatever width the row's value positions
// need; a statement over every kind of column reads through the SQL layer as
// QSqlQuery reads it on its own connection; and a synchronous result larger
// than one chunk arrives whole.
#include "MSqlChunk_p.h"
#include "MSqlQuery.h"
#include "SqlRig.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace {

// Type and nullness are compared apart from the value because QVariant's == is too lenient alone:
// it converts between numeric types, so an int 1 equals a 64-bit 1, and a null string equals an
// empty one.
bool same(const QVariant &a, const QVariant &b)
{
    return a.userType() == b.userType() && a.isNull() == b.isNull() && a.isValid() == b.isValid() && a == b;
}

// The text is cut to 40 characters, which keeps the 70000-character values out of a failure
// message.
QString describe(const QVariant &v)
{
    const QString text = v.toString();
    return QStringLiteral("%1 %2 null=%3")
        .arg(QString::fromLatin1(v.typeName()))
        .arg(text.size() > 40 ? text.left(40) + QStringLiteral("...") : text)
        .arg(v.isNull());
}

} // namespace

class MSqlChunkTest : public SqlTestCase
{
    Q_OBJECT

private slots:
    void valuesReadBackAsTheyWentIn_data();
    void valuesReadBackAsTheyWentIn();
    void everyKindOfColumnReadsAsQtReadsIt();
    void aSynchronousResultLargerThanAChunkArrivesWhole();
};

void MSqlChunkTest::valuesReadBackAsTheyWentIn_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("invalid") << QVariant();
    // A typed null is a valid QVariant that is null, unlike the invalid one above; the two must
    // stay apart.
    QTest::newRow("null text") << QVariant(QVariant::String);
    // Built from "" so that the string is empty but not null. It must not read back as the null
    // text of the row above.
    QTest::newRow("empty text") << QVariant(QString(QLatin1String("")));
    QTest::newRow("ASCII") << QVariant(QStringLiteral("1/EJ0/DOC/0/00/00/00000021.BIN"));
    QTest::newRow("Latin-1") << QVariant(QStringLiteral("Café ×÷ ÿ"));
    QTest::newRow("Polish") << QVariant(QStringLiteral("Gotówka, Żółć"));
    QTest::newRow("outside the BMP") << QVariant(QStringLiteral("a\U0001F600b"));
    // Half of a surrogate pair has no valid UTF-8 form, so a text that passed through UTF-8 would
    // come back changed.
    QTest::newRow("a lone surrogate") << QVariant(QString(QChar(0xD800)));
    // The length is given because the text would otherwise end at the NUL.
    QTest::newRow("NUL inside") << QVariant(QString::fromLatin1("a\0b", 3));
    QTest::newRow("long text") << QVariant(QString(70000, QLatin1Char('x')));
    QTest::newRow("64-bit zero") << QVariant(qint64(0));
    QTest::newRow("64-bit -1") << QVariant(qint64(-1));
    QTest::newRow("64-bit max") << QVariant(std::numeric_limits<qint64>::max());
    QTest::newRow("64-bit min") << QVariant(std::numeric_limits<qint64>::min());
    QTest::newRow("int") << QVariant(int(-123456));
    QTest::newRow("int min") << QVariant(std::numeric_limits<int>::min());
    QTest::newRow("double") << QVariant(1300.25);
    QTest::newRow("negative zero") << QVariant(-0.0);
    QTest::newRow("null bytes") << QVariant(QVariant::ByteArray);
    QTest::newRow("empty bytes") << QVariant(QByteArray(""));
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff\x10", 3));
    QTest::newRow("a date (kept aside)") << QVariant(QDate(2024, 3, 4));
    QTest::newRow("a bool (kept aside)") << QVariant(true);
}

void MSqlChunkTest::valuesReadBackAsTheyWentIn()
{
    QFETCH(QVariant, value);
    // The value among others, at the start, inside and at the end of rows,
    // behind a text that makes the row's value positions 1, 2 or 4 bytes
    // wide, and rows of each width in one chunk.
    const QVariantList around {QVariant(qint64(7)), QVariant(QStringLiteral("Żurek")), QVariant(QVariant::String)};
    const int columns = 5;
    // Gives the cell for a row and column by rule, and serves both the writing and the checking.
    // Row 5, for example, starts with 300 letters (5 / 4 = 1), holds the value in column 2 (5 % 4
    // = 1, plus 1) and takes the rest from the list above: "Żurek" in columns 1 and 4, the number
    // 7 in column 3.
    const auto expected = [&](int row, int column) {
        // Rows 0 to 3 start with 1 letter, rows 4 to 7 with 300 and rows 8 to 11 with 70000, which
        // pushes the positions of the later values past what one and then two bytes can hold.
        if (column == 0)
            return QVariant(QString((row / 4) == 0 ? 1 : (row / 4) == 1 ? 300 : 70000, QLatin1Char('f')));
        const int at = row % 4;
        // The value stands in column 1, 2, 3 or 4 as the row goes through its group of four; the
        // fourth row has it in column 1 as well, so it occurs twice there.
        return column == at + 1 || (at == 3 && column == 1) ? value : around.value(column % 3);
    };
    MSqlChunk chunk(columns);
    const int rows = 12;
    for (int row = 0; row < rows; ++row) {
        chunk.startRow();
        for (int column = 0; column < columns; ++column)
            chunk.append(expected(row, column));
        chunk.endRow();
    }
    // Reading starts after squeeze(), so the values must also survive it.
    chunk.squeeze();
    QCOMPARE(chunk.rows(), rows);
    // Read out of order: nothing may depend on an earlier read.
    for (int row = rows - 1; row >= 0; --row) {
        for (int column = columns - 1; column >= 0; --column) {
            const QVariant got = chunk.value(row, column);
            QVERIFY2(same(got, expected(row, column)),
                     qPrintable(QStringLiteral("%1,%2: ").arg(row).arg(column) + describe(got) + QStringLiteral(" / ")
                                + describe(expected(row, column))));
        }
    }
    // One past the last row, one past the last column and a negative row each give an invalid
    // QVariant instead of reading outside the chunk.
    QVERIFY(!chunk.value(rows, 0).isValid());
    QVERIFY(!chunk.value(0, columns).isValid());
    QVERIFY(!chunk.value(-1, 0).isValid());
}

void MSqlChunkTest::everyKindOfColumnReadsAsQtReadsIt()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("kinds.db"));
    {
        // The block ends the life of the database handle and the query before removeDatabase(),
        // which warns about a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Column n has no declared type, so SQLite stores its values as given and their type
        // changes from row to row: NULL, an integer, a text, a real and an empty blob.
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE k (i INTEGER, r REAL, t TEXT, b BLOB, n)")));
        QVERIFY(q.exec(QStringLiteral(
            "INSERT INTO k VALUES (1, 1.5, 'tekst', x'00ff', NULL), (-9223372036854775808, -0.0, '', x'', 3),"
            "(9223372036854775807, 1e300, 'Żółć 😀', NULL, 'x'), (NULL, NULL, NULL, NULL, 2.5),"
            "(0, 0.1, 'ÿé', x'0a', x'')")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    // The last two columns are expressions and have no declared type either. In the second and
    // third rows i * 2 leaves the 64-bit range, and SQLite gives a real there instead of an
    // integer.
    const QString sql = QStringLiteral("SELECT i, r, t, b, n, i * 2, t || '!' FROM k ORDER BY rowid");
    QVector<QVariantList> expected;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(sql));
        while (q.next()) {
            QVariantList row;
            for (int c = 0; c < q.record().count(); ++c)
                row << q.value(c);
            expected << row;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    // Makes sure that there is something to compare: with no expected rows the loops below would
    // pass without a check.
    QCOMPARE(expected.size(), 5);

    const MSqlDatabase db = sqltest::openConnection(QStringLiteral("kinds"), file);
    MSqlQuery query(nullptr, db);
    QVERIFY(query.exec(sql));
    QCOMPARE(query.rowCount(), expected.size());
    for (int row = 0; row < expected.size(); ++row) {
        for (int column = 0; column < expected.at(row).size(); ++column) {
            const QVariant got = query.value(row, column);
            QVERIFY2(same(got, expected.at(row).at(column)),
                     qPrintable(QStringLiteral("%1,%2: ").arg(row).arg(column) + describe(got) + QStringLiteral(" / ")
                                + describe(expected.at(row).at(column))));
        }
    }
}

void MSqlChunkTest::aSynchronousResultLargerThanAChunkArrivesWhole()
{
    // 1 MB per row: 80 rows do not fit one chunk.
    const int rows = 80;
    // Ties the test to the real limit: if a chunk grew beyond 80 million bytes, the rows would fit
    // in one and the test would prove nothing.
    QVERIFY(rows * 1000000 > MSqlChunk::kFullBytes);
    QTemporaryDir dir;
    const MSqlDatabase db = sqltest::openConnection(QStringLiteral("large"), dir.filePath(QStringLiteral("l.db")));
    MSqlQuery query(nullptr, db);
    // The recursion counts from 1 to 80, and printf pads each number with zeros to a million
    // characters, so each row's text is as long as the others but ends differently.
    QVERIFY(query.exec(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ")
                       + QString::number(rows) + QStringLiteral(") SELECT x, printf('%01000000d', x) FROM c")));
    QCOMPARE(query.rowCount(), rows);
    for (int row = 0; row < rows; ++row) {
        QCOMPARE(query.value(row, 0), QVariant(qint64(row + 1)));
        const QString text = query.value(row, 1).toString();
        QCOMPARE(text.size(), 1000000);
        const QString number = QString::number(row + 1);
        // The whole text is compared, not just its length: for row 11 it is 999998 zeros followed
        // by "12". A failure shows the last 8 characters, where the number stands.
        QVERIFY2(text == QString(1000000 - number.size(), QLatin1Char('0')) + number,
                 qPrintable(QStringLiteral("row %1 ends with %2").arg(row).arg(text.right(8))));
    }
}

QTEST_GUILESS_MAIN(MSqlChunkTest)
#include "tst_msqlchunk.moc"
