// The packed rows of a result: every value the SQLite driver gives (and any
// other) reads back as the QVariant that went in, type, value and nullness
// alike, at any row and column; and a statement over every kind of column
// reads through the SQL layer as QSqlQuery reads it on its own connection.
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

bool same(const QVariant &a, const QVariant &b)
{
    return a.userType() == b.userType() && a.isNull() == b.isNull() && a.isValid() == b.isValid() && a == b;
}

QString describe(const QVariant &v)
{
    return QStringLiteral("%1 %2 null=%3").arg(QString::fromLatin1(v.typeName())).arg(v.toString()).arg(v.isNull());
}

} // namespace

class MSqlChunkTest : public SqlTestCase
{
    Q_OBJECT

private slots:
    void valuesReadBackAsTheyWentIn_data();
    void valuesReadBackAsTheyWentIn();
    void everyKindOfColumnReadsAsQtReadsIt();
};

void MSqlChunkTest::valuesReadBackAsTheyWentIn_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("invalid") << QVariant();
    QTest::newRow("null text") << QVariant(QVariant::String);
    QTest::newRow("empty text") << QVariant(QString(QLatin1String("")));
    QTest::newRow("ASCII") << QVariant(QStringLiteral("1/EJ0/DOC/0/00/00/00000021.BIN"));
    QTest::newRow("Latin-1") << QVariant(QStringLiteral("Café ×÷ ÿ"));
    QTest::newRow("Polish") << QVariant(QStringLiteral("Gotówka, Żółć"));
    QTest::newRow("outside the BMP") << QVariant(QStringLiteral("a\U0001F600b"));
    QTest::newRow("a lone surrogate") << QVariant(QString(QChar(0xD800)));
    QTest::newRow("NUL inside") << QVariant(QString::fromLatin1("a\0b", 3));
    QTest::newRow("long text") << QVariant(QString(70000, QLatin1Char('x')));
    QTest::newRow("64-bit zero") << QVariant(qint64(0));
    QTest::newRow("64-bit -1") << QVariant(qint64(-1));
    QTest::newRow("64-bit max") << QVariant(std::numeric_limits<qint64>::max());
    QTest::newRow("64-bit min") << QVariant(std::numeric_limits<qint64>::min());
    QTest::newRow("int") << QVariant(int(-123456));
    QTest::newRow("double") << QVariant(1300.25);
    QTest::newRow("negative zero") << QVariant(-0.0);
    QTest::newRow("null bytes") << QVariant(QVariant::ByteArray);
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff\x10", 3));
    QTest::newRow("a date (kept aside)") << QVariant(QDate(2024, 3, 4));
    QTest::newRow("a bool (kept aside)") << QVariant(true);
}

void MSqlChunkTest::valuesReadBackAsTheyWentIn()
{
    QFETCH(QVariant, value);
    // The value among others, at the start, inside and at the end of rows.
    MSqlChunk chunk;
    const QVariantList around { QVariant(qint64(7)), QVariant(QStringLiteral("Żurek")), QVariant(QVariant::String) };
    for (int row = 0; row < 3; ++row) {
        chunk.startRow();
        for (int column = 0; column < 4; ++column)
            chunk.append(column == row + 1 || (row == 0 && column == 0) ? value : around.value(column % 3));
        ++chunk.rows;
    }
    chunk.squeeze();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            const QVariant expected
                = column == row + 1 || (row == 0 && column == 0) ? value : around.value(column % 3);
            const QVariant got = chunk.value(row, column);
            QVERIFY2(same(got, expected), qPrintable(describe(got) + QStringLiteral(" / ") + describe(expected)));
        }
    }
    QVERIFY(!chunk.value(3, 0).isValid());
}

void MSqlChunkTest::everyKindOfColumnReadsAsQtReadsIt()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("kinds.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE k (i INTEGER, r REAL, t TEXT, b BLOB, n)")));
        QVERIFY(q.exec(QStringLiteral(
            "INSERT INTO k VALUES (1, 1.5, 'tekst', x'00ff', NULL), (-9223372036854775808, -0.0, '', x'', 3),"
            "(9223372036854775807, 1e300, 'Żółć 😀', NULL, 'x'), (NULL, NULL, NULL, NULL, 2.5)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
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
    QCOMPARE(expected.size(), 4);

    const MSqlDatabase db = sqltest::openConnection(QStringLiteral("kinds"), file);
    MSqlQuery query(nullptr, db);
    QVERIFY(query.exec(sql));
    for (int row = 0; row < expected.size(); ++row) {
        for (int column = 0; column < expected.at(row).size(); ++column) {
            const QVariant got = query.value(row, column);
            QVERIFY2(same(got, expected.at(row).at(column)),
                     qPrintable(QStringLiteral("%1,%2: ").arg(row).arg(column) + describe(got) + QStringLiteral(" / ")
                                + describe(expected.at(row).at(column))));
        }
    }
}

QTEST_GUILESS_MAIN(MSqlChunkTest)
#include "tst_msqlchunk.moc"
