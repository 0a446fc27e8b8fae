/*
 * Checks the conversions between seconds since 2000, calendar fields and texts, together with the
 * Polish offset. The expected results come from three sources: fixed values, a Python calendar
 * script and Qt's time zone database. A function ending in _data fills a table, and Qt Test runs
 * the function of the same name once per row. Each test builds its own values, so their order does
 * not matter. Random samples differ from run to run, and the failure messages name the seed or the
 * instant needed to repeat a case.
 */
#include "datePresented.h"

#include "FiscalTime.h"

#include <QRandomGenerator>
#include <QTimeZone>
#include <QtTest>

#include <climits>
#include <ctime>
#include <limits>

namespace {

// 10957 days of 86400 seconds: thirty years of 365 days plus the seven leap days from 1972 to
// 1996.
constexpr qint64 kEpoch2000 = 946684800; // 2000-01-01 00:00:00 UTC in Unix seconds
// 8000 years are 20 Gregorian cycles of 146097 days, which is 2921940 days of 86400 seconds. This
// is the first value whose fields no longer follow the seconds.
constexpr quint64 kFieldLimit = 252455616000ULL; // 10000-01-01 00:00:00

// Prints the fields as held, so comparing two of these texts compares all six fields without going
// through the seconds.
QString utcDateTime(const datePresented &d)
{
    return datePresented::FormatISOUTCDate(d) + QLatin1Char(' ') + datePresented::FormatISOUTCTime(d);
}

} // namespace

class DatePresentedTest : public QObject
{
    Q_OBJECT
private slots:
    // The default constructor leaves fields that do not match its seconds. The texts tell the two
    // apart: the plain date shows the fields, the local date is worked out from the seconds.
    void defaultAndZeroValues()
    {
        datePresented unset;
        QVERIFY(!unset.IsValid());
        QCOMPARE(unset.year(), 1900);
        QCOMPARE(unset.FormatISODate(), QStringLiteral("1900-01-00"));
        QCOMPARE(unset.FormatISOLocalDate(), QStringLiteral("2000-01-01"));
        // The copy has to be taken before unset.breakup() below; afterwards the source would
        // already hold matching fields and the copy would prove nothing.
        const datePresented copy(unset);
        QCOMPARE(copy.FormatISODate(), QStringLiteral("2000-01-01"));
        unset.breakup();
        QCOMPARE(unset.FormatISODate(), QStringLiteral("2000-01-01"));

        // Unlike the default constructor, this one breaks the seconds up. The value is still not
        // valid, because IsValid() tests the seconds alone: the first instant of 2000 and "not
        // set" are the same value.
        const datePresented zero(quint64(0));
        QVERIFY(!zero.IsValid());
        QCOMPARE(zero.FormatISODate(), QStringLiteral("2000-01-01"));
        // An ordinary January value would show 01:00 here; zero is printed without the hour of
        // offset.
        QCOMPARE(zero.FormatISOLocalDateTimeNoSec(), QStringLiteral("2000-01-01 00:00"));
        QCOMPARE(zero.FormatISOLocalTime(), QStringLiteral("00:00:00"));
        QCOMPARE(datePresented::FormatISOUTCDateTimeZulu(zero), QStringLiteral("2000-01-01T00:00:00.000Z"));
    }

    // Rows stand in pairs one second apart, or on the exact instant, so that a comparison off by
    // one in the table look-up shows up.
    void localTimeAroundTransitions_data()
    {
        QTest::addColumn<quint64>("seconds");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("utc");
        QTest::addColumn<QString>("local");

        QTest::newRow("before first summer") << quint64(7347599) << 3600 << "2000-03-26 00:59" << "2000-03-26 01:59";
        // 26 March is 85 days after 1 January 2000: 85 * 86400 + 3600 = 7347600. Local time jumps
        // from 01:59:59 to 03:00:00.
        QTest::newRow("first summer starts") << quint64(7347600) << 7200 << "2000-03-26 01:00" << "2000-03-26 03:00";
        QTest::newRow("end instant is summer") << quint64(26096400) << 7200 << "2000-10-29 01:00" << "2000-10-29 03:00";
        // One second after the row above. Both UTC texts read 01:00 as the seconds are cut off,
        // but the local text falls back from 03:00 to 02:00.
        QTest::newRow("after first summer") << quint64(26096401) << 3600 << "2000-10-29 01:00" << "2000-10-29 02:00";
        QTest::newRow("June 2024") << quint64(771769845) << 7200 << "2024-06-15 12:30" << "2024-06-15 14:30";
        QTest::newRow("January 2024") << quint64(757382400) << 3600 << "2024-01-01 00:00" << "2024-01-01 01:00";
        QTest::newRow("last summer starts") << quint64(3100294800) << 7200 << "2098-03-30 01:00" << "2098-03-30 03:00";
        QTest::newRow("last summer ends") << quint64(3118438800) << 7200 << "2098-10-26 01:00" << "2098-10-26 03:00";
        QTest::newRow("after last summer") << quint64(3118438801) << 3600 << "2098-10-26 01:00" << "2098-10-26 02:00";
        // Past the end of the table the offset is 0, not 3600, so local and UTC texts are equal.
        QTest::newRow("2099 has no table") << quint64(3139862400) << 0 << "2099-07-01 00:00" << "2099-07-01 00:00";
        QTest::newRow("far future") << quint64(4294967295) << 0 << "2136-02-07 06:28" << "2136-02-07 06:28";
    }

    void localTimeAroundTransitions()
    {
        QFETCH(quint64, seconds);
        QFETCH(int, offset);
        QFETCH(QString, utc);
        QFETCH(QString, local);

        const datePresented value(seconds);
        QCOMPARE(int(datePresented::getTimeZone(value)), offset);
        QCOMPARE(datePresented::FormatISOUTCDateTimeNoSec(value), utc);
        QCOMPARE(value.FormatISODateTimeNoSec(), utc);
        QCOMPARE(value.FormatISOLocalDateTimeNoSec(), local);
        QCOMPARE(value.FormatISOLocalDate(), local.left(10));
        // The converted value counts local seconds, so its distance from the UTC value is the
        // offset itself.
        QCOMPARE(value.UTCtoLocal().GetTicks(), seconds + quint64(offset));
    }

    void textForms()
    {
        const datePresented value(quint64(771769845)); // 2024-06-15 12:30:45 UTC
        QCOMPARE(datePresented::FormatISOUTCDate(value), QStringLiteral("2024-06-15"));
        QCOMPARE(datePresented::FormatISOUTCTime(value), QStringLiteral("12:30:45"));
        QCOMPARE(datePresented::FormatISOUTCTimeNoSec(value), QStringLiteral("12:30"));
        // The stamp holds whole seconds, so the milliseconds are the fixed text .000.
        QCOMPARE(datePresented::FormatISOUTCDateTimeZulu(value), QStringLiteral("2024-06-15T12:30:45.000Z"));
        QCOMPARE(value.FormatISODate(), QStringLiteral("2024-06-15"));
        QCOMPARE(value.FormatISOTime(), QStringLiteral("12:30:45"));
        QCOMPARE(value.FormatISOLocalTime(), QStringLiteral("14:30:45"));
        QCOMPARE(value.FormatISOLocalDate(), QStringLiteral("2024-06-15"));
        QCOMPARE(value.year(), 2024);

        // Fields are formatted as held: a six-number value is not normalised,
        // and a wider number is not cut.
        const datePresented loose(2024, 0, 32, 7, 5, 3);
        // The constructor keeps day 32 in the fields while its seconds already mean 1 February.
        QCOMPARE(loose.FormatISODate(), QStringLiteral("2024-01-32"));
        // Building a second value from the seconds alone drops the loose fields and gives the real
        // date: 31 days after 1 January.
        QCOMPARE(utcDateTime(datePresented(quint64(loose.GetTicks()))), QStringLiteral("2024-02-01 07:05:03"));
        // The year comes from the fields given; had it been worked out from the seconds it would
        // stop at 9999.
        QCOMPARE(datePresented(12345, 0, 1, 0, 0, 0).FormatISODate(), QStringLiteral("12345-01-01"));
    }

    void breakupKnownValues_data()
    {
        QTest::addColumn<quint64>("seconds");
        QTest::addColumn<QString>("fields");

        // 1 January is day 0, so day 59 = 31 + 28 is 29 February in a leap year.
        QTest::newRow("leap day 2000") << quint64(59 * 86400) << "2000-02-29 00:00:00";
        QTest::newRow("last second of 2000") << quint64(366 * 86400 - 1) << "2000-12-31 23:59:59";
        // The years 2000 to 2099 have 36525 days, and 59 more make 36584 * 86400 = 3160857600. In
        // 2100 that lands on 1 March, because the century year has no 29 February.
        QTest::newRow("2100 is common") << quint64(3160857600) << "2100-03-01 00:00:00";
        QTest::newRow("32-bit maximum") << quint64(4294967295) << "2136-02-07 06:28:15";
        QTest::newRow("last breakable second") << kFieldLimit - 1 << "9999-12-31 23:59:59";
        // From this value on the fields stand still at the last second of 9999.
        QTest::newRow("year 10000") << kFieldLimit << "9999-12-31 23:59:59";
        QTest::newRow("64-bit maximum") << std::numeric_limits<quint64>::max() << "9999-12-31 23:59:59";
    }

    void breakupKnownValues()
    {
        QFETCH(quint64, seconds);
        QFETCH(QString, fields);
        const datePresented value(seconds);
        QCOMPARE(utcDateTime(value), fields);
        QCOMPARE(value.GetTicks(), seconds); // the seconds are kept even where the fields stop
    }

    // Covers regular dates, the carry rules for fields out of range, and the limits of int.
    void combineFields_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("second");
        QTest::addColumn<quint64>("seconds");

        QTest::newRow("epoch") << 2000 << 0 << 1 << 0 << 0 << 0 << quint64(0);
        QTest::newRow("January") << 2024 << 0 << 1 << 0 << 0 << 0 << quint64(757382400);
        QTest::newRow("December") << 2023 << 11 << 1 << 0 << 0 << 0 << quint64(754704000);
        // 2147483648 is 2^31, the first value a signed 32-bit count could not hold.
        QTest::newRow("past 31-bit range") << 2068 << 0 << 19 << 3 << 14 << 8 << quint64(2147483648);
        QTest::newRow("2100-03-01") << 2100 << 2 << 1 << 0 << 0 << 0 << quint64(3160857600);
        QTest::newRow("9999-12-31 23:59:59") << 9999 << 11 << 31 << 23 << 59 << 59 << quint64(252455615999);
        // The true sum is -86400; the result is unsigned, so it is held at 0 instead of wrapping.
        QTest::newRow("1999 is before the start") << 1999 << 11 << 31 << 0 << 0 << 0 << quint64(0);
        QTest::newRow("month 12 is next January") << 2023 << 12 << 1 << 0 << 0 << 0 << quint64(757382400);
        QTest::newRow("month -1 is last December") << 2024 << -1 << 1 << 0 << 0 << 0 << quint64(754704000);
        // -13 is two years back plus month 11, so 2025 becomes December 2023. Truncating division
        // would give one year and a negative month.
        QTest::newRow("month -13 carries two years") << 2025 << -13 << 1 << 0 << 0 << 0 << quint64(754704000);
        QTest::newRow("day past month end adds days") << 2024 << 0 << 32 << 0 << 0 << 0 << quint64(760060800);
        // 31 December 1999 alone lies at -86400, and 48 hours add 172800, which leaves 86400. The
        // limit at 0 must therefore apply to the finished sum and not to the date part.
        QTest::newRow("hours add linearly") << 1999 << 11 << 31 << 48 << 0 << 0 << quint64(86400);
        QTest::newRow("negative seconds subtract") << 2000 << 0 << 2 << 0 << 0 << -1 << quint64(86399);
        // Even the negative extremes must be summed in a wider type than int; the result lies far
        // before 2000 and gives 0.
        QTest::newRow("smallest ints") << INT_MIN << INT_MIN << INT_MIN << INT_MIN << INT_MIN << INT_MIN << quint64(0);
        // 2147483647-01-01 plus the further fields, exactly in 64 bits.
        QTest::newRow("largest ints") << INT_MAX << 0 << 1 << 0 << 0 << 0 << quint64(67767975255312000ULL);
    }

    void combineFields()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, day);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, second);
        QFETCH(quint64, seconds);
        QCOMPARE(datePresented(year, month, day, hour, minute, second).GetTicks(), seconds);
    }

    void extremeFieldsStayDefined()
    {
        // Every field at its limit at once: the sum is still exact and the
        // offset look-up and texts still work.
        const datePresented big(INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX);
        QVERIFY(big.GetTicks() > kFieldLimit);
        QCOMPARE(datePresented::getTimeZone(big), quint16(0));
        // The local text is worked out from the seconds and so stops at the last day of 9999.
        QCOMPARE(big.FormatISOLocalDate(), QStringLiteral("9999-12-31"));
        // Here the raw fields are printed. The month is shown counted from 1, so INT_MAX is the
        // value at which adding 1 in int would overflow. Only a non-empty result is asked for.
        QVERIFY(!datePresented::FormatISOUTCDateTimeZulu(big).isEmpty());
        QCOMPARE((big + quint16(65535)).GetTicks(), big.GetTicks() + 65535);
        const datePresented top(std::numeric_limits<quint64>::max());
        // Addition stops at the 64-bit maximum instead of wrapping round to the year 2000.
        QCOMPARE((top + quint16(1)).GetTicks(), std::numeric_limits<quint64>::max());
        // The offset is 0 at this distance, so the conversion leaves the value unchanged.
        QCOMPARE(top.UTCtoLocal().GetTicks(), std::numeric_limits<quint64>::max());
    }

    void agreesWithPythonCalendar()
    {
        // A fresh seed each run widens the coverage over time; it is printed with a failure so
        // that the same sample can be requested again.
        const quint32 seed = QRandomGenerator::global()->generate() % 1000000;
        const auto fromSeconds = testkit::gregorianOracle({ QStringLiteral("seconds"), QStringLiteral("3000"), QString::number(seed),
            QString::number(kFieldLimit - 1) });
        // The 32-bit range is less than 2% of the span up to the year 9999, so it gets a sample of
        // its own, with another seed.
        const auto fromSeconds32 = testkit::gregorianOracle({ QStringLiteral("seconds"), QStringLiteral("3000"),
            QString::number(seed + 1), QStringLiteral("4294967295") });
        const auto fromFields = testkit::gregorianOracle({ QStringLiteral("fields"), QStringLiteral("3000"), QString::number(seed) });
        // Without this check a failed script would return no rows, the loops below would not run,
        // and the test would pass.
        QVERIFY2(fromSeconds.size() == 3000 && fromSeconds32.size() == 3000 && fromFields.size() == 3000,
            "python3 calendar script failed");

        // A row holds the seconds followed by year, month, day, hour, minute and second. The
        // expected value keeps the script's fields as given, so its text does not depend on
        // breakup(), the function under test.
        for (const auto &rows : { fromSeconds, fromSeconds32 }) {
            for (const QVector<qint64> &r : rows) {
                const datePresented value { quint64(r[0]) };
                // The script counts months from 1, the class from 0.
                const datePresented expected { int(r[1]), int(r[2]) - 1, int(r[3]), int(r[4]), int(r[5]), int(r[6]) };
                QVERIFY2(utcDateTime(value) == utcDateTime(expected),
                    qPrintable(QStringLiteral("seed %1, seconds %2").arg(seed).arg(r[0])));
            }
        }
        // Here the six fields come first and the seconds last. The first check covers combine();
        // then breakup() and combine() together must return the same seconds and the same text.
        for (const QVector<qint64> &r : fromFields) {
            datePresented value { int(r[0]), int(r[1]) - 1, int(r[2]), int(r[3]), int(r[4]), int(r[5]) };
            QVERIFY2(value.GetTicks() == quint64(r[6]), qPrintable(QStringLiteral("seed %1, seconds %2").arg(seed).arg(r[6])));
            // Must be taken before breakup() overwrites the fields given by the script.
            const QString fields = datePresented::FormatISOUTCDateTimeZulu(value);
            value.breakup();
            value.combine();
            QCOMPARE(value.GetTicks(), quint64(r[6]));
            QCOMPARE(datePresented::FormatISOUTCDateTimeZulu(value), fields);
        }
    }

    void offsetsAgreeWithTimeZoneDatabase()
    {
        // Named explicitly, so the host's own zone does not matter.
        const QTimeZone warsaw(QByteArrayLiteral("Europe/Warsaw"));
        // Fails early when the system has no data for the zone, rather than comparing with a
        // useless offset.
        QVERIFY(warsaw.isValid());
        auto tzdb = [&](qint64 seconds) {
            return warsaw.offsetFromUtc(QDateTime::fromSecsSinceEpoch(kEpoch2000 + seconds, Qt::UTC));
        };
        auto ours = [](qint64 seconds) { return int(datePresented::getTimeZone(datePresented(quint64(seconds)))); };

        // Walks through every year of the built-in table. The first transition after New Year is
        // the start of summer time and the next one its end; the year checks make sure that both
        // fall in the year being tested.
        for (int year = 2000; year <= 2098; ++year) {
            const QDateTime newYear(QDate(year, 1, 1), QTime(0, 0), Qt::UTC);
            const QTimeZone::OffsetData start = warsaw.nextTransition(newYear);
            const QTimeZone::OffsetData end = warsaw.nextTransition(start.atUtc);
            QCOMPARE(start.atUtc.date().year(), year);
            QCOMPARE(end.atUtc.date().year(), year);
            const qint64 s = testkit::secondsSince2000(start.atUtc);
            const qint64 e = testkit::secondsSince2000(end.atUtc);
            const QString where = QString::number(year);
            // The seconds around both transitions must agree with the database. The end instant e
            // is left out, because the two rules differ there, and is checked on its own below.
            for (qint64 probe : { s - 1, s, e - 1, e + 1 }) {
                QVERIFY2(ours(probe) == tzdb(probe), qPrintable(where + QLatin1Char(' ') + QString::number(probe)));
            }
            // The devices' rule counts the end instant itself as summer time,
            // where the database has already switched back.
            QCOMPARE(tzdb(e), 3600);
            QCOMPARE(ours(e), 7200);
        }

        // Random instants of the whole table range, away from the end instants.
        QRandomGenerator random(QRandomGenerator::global()->generate());
        // The first instant of 2099 is the exclusive upper bound. It is 3124224000, which still
        // fits the unsigned 32-bit argument of bounded().
        const qint64 last = testkit::secondsSince2000(QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC));
        for (int i = 0; i < 20000; ++i) {
            const qint64 probe = random.bounded(quint32(last));
            // An end instant is recognised from the database alone: offset 3600 now, 7200 one
            // second earlier.
            const bool endInstant = tzdb(probe) == 3600 && tzdb(probe - 1) == 7200;
            if (!endInstant)
                QVERIFY2(ours(probe) == tzdb(probe), qPrintable(QString::number(probe)));
        }
    }

    // A local value is turned back by taking off the offset; the round trip is checked in summer,
    // where that offset is 7200.
    void localToUtc()
    {
        const datePresented summer(quint64(771769845));
        QCOMPARE(summer.UTCtoLocal().LocalToUTC().GetTicks(), quint64(771769845));
        QCOMPARE(summer.UTCtoLocal().GetTicks(), quint64(771769845 + 7200));
        // The first hour of 2000 in local time has no UTC value before it.
        QCOMPARE(datePresented(quint64(1800)).LocalToUTC().GetTicks(), quint64(0));
        // 3600 is the first local second that has a UTC counterpart from 2000 on, namely 0, and
        // 3601 gives 1. The 1800 above would be negative and is held at 0.
        QCOMPARE(datePresented(quint64(3600)).LocalToUTC().GetTicks(), quint64(0));
        QCOMPARE(datePresented(quint64(3601)).LocalToUTC().GetTicks(), quint64(1));
    }

    // The results must be exactly -1, 0 or 1, not merely of the right sign.
    void dayCompare_data()
    {
        QTest::addColumn<quint64>("a");
        QTest::addColumn<quint64>("b");
        QTest::addColumn<int>("result");

        const quint64 day = 86400;
        const quint64 june15 = 771724800; // 2024-06-15 00:00:00
        // One second apart but on different days, while the next row is almost a whole day apart
        // and still equal.
        QTest::newRow("midnight follows") << june15 - 1 << june15 << -1;
        QTest::newRow("same day") << june15 + 60 << june15 + day - 1 << 0;
        QTest::newRow("next day") << june15 + day << june15 + 5 << 1;
        // 22:30 UTC is already the 16th in Polish time: no zone is applied.
        QTest::newRow("no offset") << june15 + 22 * 3600 + 1800 << june15 + 3600 << 0;
        QTest::newRow("years apart") << quint64(0) << quint64(4294967295) << -1;
        // Both values have the fields of 9999-12-31, so they count as the same day although their
        // seconds differ widely.
        QTest::newRow("beyond the field limit") << kFieldLimit - 1 << std::numeric_limits<quint64>::max() << 0;
    }

    void dayCompare()
    {
        QFETCH(quint64, a);
        QFETCH(quint64, b);
        QFETCH(int, result);
        QCOMPARE(datePresented::dayCompare(datePresented(a), datePresented(b)), result);
    }

    void constructionAndChanges()
    {
        // A QDateTime's fields are taken as held, whatever its zone.
        const QDateTime withOffset(QDate(2024, 6, 15), QTime(12, 30, 45, 999), Qt::OffsetFromUTC, 3600);
        // The one-hour offset is not taken off, which would give 11:30:45, and the 999
        // milliseconds are dropped, not rounded up.
        QCOMPARE(datePresented(withOffset).GetTicks(), quint64(771769845));
        datePresented assigned;
        assigned = withOffset;
        QCOMPARE(assigned.GetTicks(), quint64(771769845));
        assigned = QDate(2024, 6, 15);
        QCOMPARE(assigned.GetTicks(), quint64(771724800));
        QCOMPARE(datePresented(QDate(2024, 6, 15)).GetTicks(), quint64(771724800));
        // Invalid Qt values give 0 seconds, the same as an unset stamp.
        QCOMPARE(datePresented(QDate()).GetTicks(), quint64(0));
        QCOMPARE(datePresented(QDateTime()).GetTicks(), quint64(0));
        // The largest 32-bit value must come through as unsigned; a signed step in between would
        // turn it into -1.
        QCOMPARE(datePresented::from_offset_time2000(4294967295U).GetTicks(), quint64(4294967295U));
        // The dates sit around the leap rules: 29 February 2024, the last day of February in 2100,
        // which has no 29th, and the end of 2400, which is a leap year again.
        for (const QDateTime &utc : { QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC),
                 QDateTime(QDate(2100, 2, 28), QTime(12, 0), Qt::UTC),
                 QDateTime(QDate(2400, 12, 31), QTime(0, 0, 1), Qt::UTC) })
            QCOMPARE(datePresented(utc).GetTicks(), quint64(testkit::secondsSince2000(utc)));

        datePresented value(quint64(771769845));
        // 12:30:45 is 45045 seconds into the day, and 771769845 - 45045 = 771724800.
        value.ResetToMidnight();
        QCOMPARE(value.GetTicks(), quint64(771724800));
        // Starts from the midnight set just above; the last second of the day is 86399 later.
        value.SetToEndDay();
        QCOMPARE(value.GetTicks(), quint64(771724800 + 86399));

        // 65535 is the largest amount operator+ can take: 18 * 3600 + 12 * 60 + 15.
        const datePresented sum = datePresented(quint64(0)) + quint16(65535);
        QCOMPARE(datePresented::FormatISOUTCTime(sum), QStringLiteral("18:12:15"));

        const datePresented a(quint64(10)), b(quint64(11));
        QVERIFY(a < b && a <= b && a <= a && !(b < a) && a == datePresented(quint64(10)) && !(a == b));
    }

    void clockReadings()
    {
        // Only Now depends on the host's zone; it must agree with the C library's.
        const std::time_t before = std::time(nullptr);
        const datePresented now = datePresented::Now();
        // Both clocks are read after "before", so they can only be level with it or slightly ahead
        // unless the clock is set meanwhile.
        const datePresented nowUtc = datePresented::NowUTC();
        std::tm local {};
        localtime_r(&before, &local);
        // tm_gmtoff is the host's offset east of UTC in seconds, summer time included. Adding it
        // and taking off the 2000 epoch gives the count that Now() uses.
        const qint64 expectedLocal = qint64(before) + local.tm_gmtoff - kEpoch2000;
        // Two seconds are allowed for the clock moving on between the readings. The values are
        // made signed first, so that a small negative difference does not wrap to a huge one.
        QVERIFY(qAbs(qint64(now.GetTicks()) - expectedLocal) <= 2);
        QVERIFY(qAbs(qint64(nowUtc.GetTicks()) - (qint64(before) - kEpoch2000)) <= 2);
    }
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(DatePresentedTest)
#include "tst_datepresented.moc"
