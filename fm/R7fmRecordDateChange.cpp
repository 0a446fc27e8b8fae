/*
 * Carries the two times around a clock change between the device's stored form, JSON and a text
 * dump. A device read goes through the setters, while fromJson assigns the fields itself once the
 * object has passed its checks. JSON holds each time as decimal tick text.
 */
#include "R7fmRecordDateChange.h"

#include "R7fmIo.h"

#include <QIODevice>
#include <QTextStream>

R7fmRecordDateChange::R7fmRecordDateChange()
    : R7fmRecordBase(R7fm::recDateChange)
{
}

datePresented R7fmRecordDateChange::before() const
{
    return m_before;
}

datePresented R7fmRecordDateChange::after() const
{
    return m_after;
}

void R7fmRecordDateChange::setBefore(const datePresented &before)
{
    // Only the tick count is taken over from the argument.
    m_before = datePresented(before.GetTicks());
}

void R7fmRecordDateChange::setAfter(const datePresented &after)
{
    m_after = datePresented(after.GetTicks());
}

QJsonObject R7fmRecordDateChange::toJson() const
{
    QJsonObject obj = R7fmRecordBase::toJson();
    obj.insert(QStringLiteral("class"), QStringLiteral("49d72f7c"));
    // Decimal text keeps every digit, where a JSON number read as a double is exact only up to
    // 2^53.
    obj.insert(QStringLiteral("before"), QString::number(m_before.GetTicks()));
    obj.insert(QStringLiteral("after"), QString::number(m_after.GetTicks()));
    return obj;
}

bool R7fmRecordDateChange::fromJson(const QJsonObject &obj)
{
    // Both checks come before the assignments, so a refused object leaves the two times as they
    // were.
    if (!R7fmRecordBase::fromJson(obj) || !r7fm::hasKeys(obj, { "before", "after" }))
        return false;
    m_before = datePresented(r7fm::jsonDecimal(obj, QStringLiteral("before")));
    m_after = datePresented(r7fm::jsonDecimal(obj, QStringLiteral("after")));
    return true;
}

QIODevice &operator>>(QIODevice &device, R7fmRecordDateChange &record)
{
    // The time before the change is stored first, each as a 4-byte number.
    record.setBefore(datePresented(r7fm::readNumber(device, 4)));
    record.setAfter(datePresented(r7fm::readNumber(device, 4)));
    return device;
}

QTextStream &operator<<(QTextStream &stream, const R7fmRecordDateChange &record)
{
    const datePresented before = record.before();
    const datePresented after = record.after();
    stream << ">>BEGIN R7fmRecordDateChange\n"
           << "  Before   : " << before.FormatISODate() << " " << before.FormatISOTime() << "\n"
           << "  After    : " << after.FormatISODate() << " " << after.FormatISOTime() << "\n"
           << "<<END R7fmRecordDateChange";
    return stream;
}
