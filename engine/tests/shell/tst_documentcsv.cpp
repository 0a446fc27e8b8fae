// The document list's CSV export: formula-text cells, the total in the
// locale's decimal separator without group separators, the type named as the
// device's journal layout names it, and whole lines against the hand-written
// golden file (hostile texts kept inside their cells).
#include "DocumentCsv.h"
#include "Files.h"
#include "NameTables.h"
#include "R7ListColumns.h"

#include <QFile>
#include <QTest>

#include <vector>

namespace {

QByteArray golden(const QString &name)
{
    QFile file(testkit::sourceDir() + QStringLiteral("/engine/tests/documents/data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing " + name.toUtf8() + ">";
    return file.readAll();
}

QVector<QVariant> row(int volume, int docid, int type, int cancelled, int number, const QString &date, int fiscal,
                      const QVariant &total, const QVariant &nip, const QVariant &sysnum, const QVariant &transact,
                      const QVariant &cashier, const QVariant &payform)
{
    using namespace R7ListColumns;
    // Filled as a std::vector: QVector's writable operator[] may detach a
    // shared empty vector, and GCC's sanitizer build warns of writes there.
    std::vector<QVariant> r(DocColumnCount);
    r[DocVolumeNo] = volume;
    r[DocDocId] = docid;
    r[DocDocType] = type;
    r[DocDocNumber] = number;
    r[DocDocDate] = date;
    r[DocCancelled] = cancelled;
    r[DocId] = docid;
    r[DocFilePath] = QStringLiteral("%1/EJ0/DOC/x.BIN").arg(volume);
    r[DocFiscalNumber] = fiscal;
    r[DocTotalValue] = total;
    r[DocNip] = nip;
    r[DocSysNum] = sysnum;
    r[DocTransactNo] = transact;
    r[DocCashier] = cashier;
    r[DocPayForm] = payform;
    return QVector<QVariant>(r.begin(), r.end());
}

} // namespace

class DocumentCsvTest : public QObject
{
    Q_OBJECT
private slots:
    void formulaText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("cell");
        QTest::newRow("leading zero") << "0123456789" << "\"=\"\"0123456789\"\"\"";
        QTest::newRow("empty") << "" << "\"=\"\"\"\"\"";
        QTest::newRow("one quote") << "a\"b" << "\"=\"\"a\"\"\"\"b\"\"\"";
    }
    void formulaText()
    {
        QFETCH(QString, value);
        QFETCH(QString, cell);
        QCOMPARE(DocumentCsv::formulaText(value), cell);
    }

    void amount_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("grosze");
        QTest::addColumn<QString>("text");
        QTest::newRow("Polish") << "pl_PL" << qint64(123456) << "1234,56";
        QTest::newRow("English") << "en_US" << qint64(123456) << "1234.56";
        QTest::newRow("no group separator") << "pl_PL" << qint64(123456789012) << "1234567890,12";
        QTest::newRow("English, large") << "en_GB" << qint64(123456789012) << "1234567890.12";
        QTest::newRow("negative") << "pl_PL" << qint64(-5) << "-0,05";
        QTest::newRow("zero") << "pl_PL" << qint64(0) << "0,00";
    }
    void amount()
    {
        QFETCH(QString, locale);
        QFETCH(qint64, grosze);
        QFETCH(QString, text);
        QCOMPARE(DocumentCsv::amount(grosze, QLocale(locale)), text);
    }

    // The three rows of the golden file: tax number with a leading zero, a
    // cashier with one quote, a total of 123456; layout 2's type 26 with
    // NULLs and an empty payment form; hostile texts (=, ;, LF, @).
    void linesEqualTheGoldenFile()
    {
        const NameTables names;
        const QLocale polish(QStringLiteral("pl_PL"));
        QString text = QString(QChar(0xFEFF)) + DocumentCsv::header();
        text += DocumentCsv::line(row(1, 17, 258, 0, 12, QStringLiteral("2024-03-04 10:15:00"), 106, 123456,
                                      QStringLiteral("0123456789"), QStringLiteral("000123"), QStringLiteral("T-1"),
                                      QStringLiteral("Jan \"Kowal"), QStringLiteral("GOTÓWKA")),
                                  polish, names, true);
        text += DocumentCsv::line(row(0, 3, 26, 0, 0, QStringLiteral("2024-03-01 08:00:00"), 0, QVariant(), QVariant(),
                                      QVariant(), QVariant(), QVariant(), QString()),
                                  polish, names, true);
        text += DocumentCsv::line(row(1, 18, 257, 1, 13, QStringLiteral("2024-03-04 11:00:00"), 107, -5,
                                      QStringLiteral("=1+1"), QStringLiteral("a;b"), QStringLiteral("x\ny"),
                                      QStringLiteral("@SUM(A1)"), QStringLiteral("GOTÓWKA,KARTA")),
                                  polish, names, true);
        QCOMPARE(text.toUtf8(), golden(QStringLiteral("documents.csv")));
    }

    void typeFollowsTheLayout()
    {
        const NameTables names;
        const QVector<QVariant> r = row(1, 1, 26, 0, 1, QString(), 0, 0, {}, {}, {}, {}, {});
        const QString layout2 = DocumentCsv::line(r, QLocale::c(), names, true).section(QLatin1Char(';'), 3, 3);
        QCOMPARE(layout2, QStringLiteral("Blokada prowadzenia ewidencji"));
        const QString other = DocumentCsv::line(r, QLocale::c(), names, false).section(QLatin1Char(';'), 3, 3);
        QCOMPARE(other, names.displayName(26, false));
    }
};

QTEST_GUILESS_MAIN(DocumentCsvTest)
#include "tst_documentcsv.moc"
