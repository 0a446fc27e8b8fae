#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

// Collects the conditions of one list filter into its result (`where`,
// `binds`, `lines`, `warning`). The documents and the sale filters share it,
// so both lists join, bind and fail alike.
template<typename Result>
class FilterConditions
{
public:
    explicit FilterConditions(Result &out)
        : m_out(out)
    {
    }
    void add(const QString &condition, const QString &line)
    {
        if (!m_out.where.isEmpty())
            m_out.where += QStringLiteral(" AND ");
        m_out.where += condition;
        m_out.lines << line;
    }
    void bind(const char *name, const QVariant &value) { m_out.binds.insert(QLatin1String(name), value); }
    // A range error voids everything collected so far: the caller shows the
    // warning and runs nothing.
    bool fail(const QString &warning)
    {
        m_out = Result();
        m_out.warning = warning;
        return false;
    }

private:
    Result &m_out;
};

// The date, time-of-day and joined date-and-time ranges over one timestamp
// column, as both filter panels offer them. `joinedLabel` starts the
// description line of the joined range ("Zakres dat", "Zakres daty i czasu").
template<typename Fields, typename Result>
bool addDateRanges(const Fields &f, FilterConditions<Result> &b, const QString &column, const QString &joinedLabel)
{
    const QString between = QStringLiteral("datetime(%1) BETWEEN datetime(:dfrom) AND datetime(:dto) ").arg(column);
    const bool joined = f.useDates && f.useTimes && f.dateAndTime;
    if (f.useDates && !joined) {
        const QDateTime from(f.dateFrom, QTime(0, 0, 0, 0));
        const QDateTime to(f.dateTo, QTime(23, 59, 59, 0));
        if (to < from)
            return b.fail(QStringLiteral("Data końcowa okresu nie może być wcześniejsza niż początkowa."));
        b.add(between,
            QStringLiteral("Zakres dat: %1 do %2")
                .arg(f.dateFrom.toString(Qt::ISODate), f.dateTo.toString(Qt::ISODate)));
        b.bind(":dfrom", from);
        b.bind(":dto", to);
    }
    if (f.useTimes && !joined) {
        // A range over midnight ("22:00" to "02:00") is two ranges of the day.
        const QString condition = f.timeFrom > f.timeTo
            ? QStringLiteral("((time(%1) BETWEEN time(:tfrom) AND time('23:59:59')) OR (time(%1) BETWEEN "
                             "time('00:00:00') AND time(:tto))) ")
                  .arg(column)
            : QStringLiteral("time(%1) BETWEEN time(:tfrom) AND time(:tto) ").arg(column);
        b.add(condition,
            QStringLiteral("Zakres czasu: %1 do %2")
                .arg(f.timeFrom.toString(Qt::TextDate), f.timeTo.toString(Qt::TextDate)));
        b.bind(":tfrom", f.timeFrom.toString(QStringLiteral("HH:mm:00")));
        b.bind(":tto", f.timeTo.toString(QStringLiteral("HH:mm:59")));
    }
    if (joined) {
        const QDateTime from(f.dateFrom, QTime(f.timeFrom.hour(), f.timeFrom.minute(), 0, 0));
        const QDateTime to(f.dateTo, QTime(f.timeTo.hour(), f.timeTo.minute(), 59, 999));
        if (to < from)
            return b.fail(QStringLiteral("Data i czask końcowe okresu nie mogą być wcześniejsza niż początkowe."));
        b.add(between,
            QStringLiteral("%1: %2 do %3")
                .arg(joinedLabel, f.dateFrom.toString(Qt::ISODate), f.dateTo.toString(Qt::ISODate)));
        b.bind(":dfrom", from);
        b.bind(":dto", to);
    }
    return true;
}
