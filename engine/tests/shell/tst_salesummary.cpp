// The sale-selection summary: the four groups (a voided line of a cancelled
// document only under "Anulowane storno"), sums in double precision shown
// with 2 decimals and a point, and the HTML against hand-written golden files.
#include "SaleSummary.h"

#include <QFile>
#include <QTest>

namespace {

QString golden(const QString &name)
{
    QFile file(QStringLiteral(DOCCSV_DATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing %1>").arg(name);
    return QString::fromUtf8(file.readAll());
}

} // namespace

class SaleSummaryTest : public QObject
{
    Q_OBJECT
private slots:
    void goldenTables()
    {
        QCOMPARE(SaleSummary().html(), golden(QStringLiteral("summary-empty.html")));
        SaleSummary s;
        s.add(1234, false, false);
        s.add(500, false, true);
        QCOMPARE(s.html(), golden(QStringLiteral("summary-ordinary-storno.html")));
    }

    void groups_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("storno");
        QTest::addColumn<int>("group");
        QTest::newRow("ordinary") << false << false << 0;
        QTest::newRow("storno") << false << true << 1;
        QTest::newRow("cancelled") << true << false << 2;
        QTest::newRow("cancelled storno") << true << true << 3;
    }
    void groups()
    {
        QFETCH(bool, cancelled);
        QFETCH(bool, storno);
        QFETCH(int, group);
        SaleSummary s;
        s.add(250, cancelled, storno);
        for (int g = 0; g < 4; ++g) {
            QCOMPARE(s.count(g), g == group ? 1 : 0);
            QCOMPARE(s.sum(g), g == group ? 2.5 : 0.0);
        }
    }

    // 100 000 lines of 0.01 add up in double precision and show as 1000.00.
    void manyLinesRound()
    {
        SaleSummary s;
        for (int i = 0; i < 100000; ++i)
            s.add(1, false, false);
        QVERIFY(s.html().contains(QStringLiteral("<tbody><tr><td>100000</td><td>1000.00</td>")));
    }
};

QTEST_GUILESS_MAIN(SaleSummaryTest)
#include "tst_salesummary.moc"
