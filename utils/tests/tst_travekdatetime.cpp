/*
 * Checks a date-time type that holds a count of seconds since 2000-01-01 00:00:00 in an unsigned
 * 32-bit value. Qt Test runs each `_data` slot first and then calls the slot of the matching name
 * once per row, so the fetched names and types must match the columns. Fixed rows cover building
 * from fields and formatting as text, while a further test compares random values with a Python
 * calendar. Conversion from fields stops at the end of 2098, yet larger values still have to be
 * readable as dates.
 */
#include "TravekDateTime.h"

#include "FiscalTime.h"

#include <QRandomGenerator>
#include <QtTest>

// Runs with TZ=UTC: Qt 5 shifts a local time that falls into a DST gap.
class TravekDateTimeTest : public QObject
{
    Q_OBJECT
private slots:
    void fromFields_data()
    {
        QTest::addColumn<QVector<uint>>("fields");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint32>("value");

        QTest::newRow("start") << QVector<uint> { 2000, 1, 1, 0, 0, 0 } << true << 0u;
        // January and February 2000 have 31 + 29 = 60 days, and 60 * 86400 = 5184000.
        QTest::newRow("after the first leap day") << QVector<uint> { 2000, 3, 1, 0, 0, 0 } << true << 5184000u;
        QTest::newRow("2001") << QVector<uint> { 2001, 1, 1, 0, 0, 0 } << true << 31622400u;
        // 8826 days from 2000-01-01 give 762566400 seconds, and 14:25:03 adds 51903. The next row
        // is the second just before that midnight.
        QTest::newRow("2024-03-01 14:25:03") << QVector<uint> { 2024, 3, 1, 14, 25, 3 } << true << 762618303u;
        QTest::newRow("leap day 2024") << QVector<uint> { 2024, 2, 29, 23, 59, 59 } << true << 762566399u;
        QTest::newRow("last second") << QVector<uint> { 2098, 12, 31, 23, 59, 59 } << true << 3124223999u;
        QTest::newRow("no leap day 2023") << QVector<uint> { 2023, 2, 29, 0, 0, 0 } << false << 0u;
        QTest::newRow("2099") << QVector<uint> { 2099, 1, 1, 0, 0, 0 } << false << 0u;
        QTest::newRow("1999") << QVector<uint> { 1999, 12, 31, 0, 0, 0 } << false << 0u;
        QTest::newRow("hour 24") << QVector<uint> { 2024, 1, 1, 24, 0, 0 } << false << 0u;
        QTest::newRow("minute 60") << QVector<uint> { 2024, 1, 1, 0, 60, 0 } << false << 0u;
        QTest::newRow("second 60") << QVector<uint> { 2024, 1, 1, 0, 0, 60 } << false << 0u;
        QTest::newRow("month 0") << QVector<uint> { 2024, 0, 1, 0, 0, 0 } << false << 0u;
        QTest::newRow("month 13") << QVector<uint> { 2024, 13, 1, 0, 0, 0 } << false << 0u;
        QTest::newRow("day 0") << QVector<uint> { 2024, 1, 0, 0, 0, 0 } << false << 0u;
        QTest::newRow("April 31") << QVector<uint> { 2024, 4, 31, 0, 0, 0 } << false << 0u;
        // The largest 32-bit uint would turn into -1 if narrowed to int, so the range check has to
        // hold for the unsigned value.
        QTest::newRow("huge year") << QVector<uint> { 4294967295u, 1, 1, 0, 0, 0 } << false << 0u;
    }

    void fromFields()
    {
        QFETCH(QVector<uint>, fields);
        QFETCH(bool, valid);
        QFETCH(quint32, value);
        // A non-zero start value shows whether a refused conversion wrote to its output; zero
        // would hide a reset.
        TravekDateTime result(12345);
        QCOMPARE(TravekDateTime::toTime(result, fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]), valid);
        QCOMPARE(result.value(), valid ? value : 12345u); // unchanged when refused
    }

    void texts_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("text");

        QTest::newRow("date and time") << 762618303u << 0 << "2024-03-01;14:25";
        QTest::newRow("date") << 762618303u << 1 << "2024-03-01";
        QTest::newRow("time") << 762618303u << 2 << "14:25";
        QTest::newRow("short date") << 762618303u << 4 << "01-03-24";
        QTest::newRow("format 3") << 762618303u << 3 << "";
        QTest::newRow("format -1") << 762618303u << -1 << "";
        QTest::newRow("zero") << 0u << 0 << "2000-01-01;00:00";
        // The devices count 2100 as a leap year: one day off the Gregorian date.
        QTest::newRow("2100-02-29 exists") << 3160857600u << 1 << "2100-02-29";
        // 4294967295 is 49710 days and 23295 seconds. With every fourth year a leap year, 136
        // years take 49674 days, and the remaining 36 lead from 2136-01-01 to 6 February; 23295
        // seconds are 06:28:15.
        QTest::newRow("largest value") << 4294967295u << 1 << "2136-02-06";
        QTest::newRow("largest value time") << 4294967295u << 2 << "06:28";
    }

    void texts()
    {
        QFETCH(quint32, value);
        QFETCH(int, format);
        QFETCH(QString, text);
        QCOMPARE(TravekDateTime(value).toString(format), text);
    }

    void localDateTime()
    {
        QCOMPARE(TravekDateTime(4294967295u).toDateTime(),
            QDateTime(QDate(2136, 2, 6), QTime(6, 28, 15), Qt::LocalTime));
        QCOMPARE(TravekDateTime(762618303u).toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(14, 25, 3), Qt::LocalTime));
        QCOMPARE(TravekDateTime().toDateTime(), QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime));
    }

    void agreesWithPythonCalendarBefore2100()
    {
        // Python's calendar and the devices' agree until 2100-02-28.
        const quint32 seed = QRandomGenerator::global()->generate() % 1000000;
        // The last second of 2099 is the upper bound, which keeps the samples clear of 2100-02-29,
        // where the calendars part.
        const qint64 limit = testkit::secondsSince2000(QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC)) - 1;
        const auto rows = testkit::gregorianOracle(
            { QStringLiteral("seconds"), QStringLiteral("5000"), QString::number(seed), QString::number(limit) });
        // Must come before the loop, which would otherwise pass without comparing anything when no
        // rows arrive.
        QVERIFY2(rows.size() == 5000, "python3 calendar script failed");
        for (const QVector<qint64> &r : rows) {
            const TravekDateTime value { quint32(r[0]) };
            const QDateTime expected { QDate(int(r[1]), int(r[2]), int(r[3])), QTime(int(r[4]), int(r[5]), int(r[6])),
                Qt::LocalTime };
            // Each row holds the seconds, then year, month, day, hour, minute and second. The seed
            // is printed so that a failing sample can be generated again.
            QVERIFY2(value.toDateTime() == expected, qPrintable(QStringLiteral("seed %1, value %2").arg(seed).arg(r[0])));
            // Samples from 2099 are checked in one direction only, because toTime refuses that
            // year.
            if (r[1] <= 2098) {
                TravekDateTime back;
                QVERIFY(TravekDateTime::toTime(back, uint(r[1]), uint(r[2]), uint(r[3]), uint(r[4]), uint(r[5]), uint(r[6])));
                QCOMPARE(back.value(), value.value());
            }
        }
    }

    void comparisons()
    {
        const TravekDateTime a(10), b(11);
        QVERIFY(a <= b && !(b <= a) && a <= a);
        QVERIFY(b >= a && !(a >= b) && b >= b);
        TravekDateTime c;
        c = b;
        QCOMPARE(c.value(), 11u);
        c = TravekDateTime(4294967295u);
        // Catches a signed comparison, in which 4294967295 would count as -1 and sort below 11.
        QVERIFY(c >= b);
    }
};

QTEST_GUILESS_MAIN(TravekDateTimeTest)
#include "tst_travekdatetime.moc"
