/*
 * Keeps the last daily report number, the last document number and a memory number, and converts
 * them between a binary device, JSON and a text dump. JSON carries all three, the device form two
 * of them. A record read from a device therefore keeps the memory number it had, which is 1 when
 * freshly constructed.
 */
#include "R7fmRecordProtMemChange.h"

#include "R7fmIo.h"

#include <QIODevice>
#include <QTextStream>

R7fmRecordProtMemChange::R7fmRecordProtMemChange()
    : R7fmRecordBase(R7fm::recProtMemChange)
{
}

unsigned int R7fmRecordProtMemChange::lastDocNumber() const
{
    return m_lastDocNumber;
}

unsigned short R7fmRecordProtMemChange::lastDailyNumber() const
{
    return m_lastDailyNumber;
}

unsigned int R7fmRecordProtMemChange::memoryNo() const
{
    return m_memoryNo;
}

void R7fmRecordProtMemChange::setLastDocNumber(const unsigned int &number)
{
    m_lastDocNumber = number;
}

void R7fmRecordProtMemChange::setLastDailyNumber(const unsigned short &number)
{
    m_lastDailyNumber = number;
}

void R7fmRecordProtMemChange::setMemoryNo(unsigned int number)
{
    m_memoryNo = number;
}

QJsonObject R7fmRecordProtMemChange::toJson() const
{
    QJsonObject obj = R7fmRecordBase::toJson();
    obj.insert(QStringLiteral("class"), QStringLiteral("434e51b8"));
    // Written as a signed 32-bit number, so a value above 2147483647 appears negative in JSON; the
    // unsigned cast in fromJson undoes this, as for "memnum".
    obj.insert(QStringLiteral("docnum"), qint32(m_lastDocNumber));
    obj.insert(QStringLiteral("daily"), int(m_lastDailyNumber));
    obj.insert(QStringLiteral("memnum"), qint32(m_memoryNo));
    return obj;
}

bool R7fmRecordProtMemChange::fromJson(const QJsonObject &obj)
{
    // Nothing in this class is assigned until the base has accepted the object and all three keys
    // are present.
    if (!R7fmRecordBase::fromJson(obj) || !r7fm::hasKeys(obj, { "docnum", "daily", "memnum" }))
        return false;
    m_lastDocNumber = static_cast<unsigned int>(r7fm::jsonInt(obj, QStringLiteral("docnum")));
    m_lastDailyNumber = static_cast<unsigned short>(r7fm::jsonInt(obj, QStringLiteral("daily")));
    m_memoryNo = static_cast<unsigned int>(r7fm::jsonInt(obj, QStringLiteral("memnum")));
    return true;
}

QIODevice &operator>>(QIODevice &device, R7fmRecordProtMemChange &record)
{
    // The order is fixed by the stored layout: the two-byte daily number precedes the four-byte
    // document number, the reverse of the order in JSON.
    record.setLastDailyNumber(static_cast<unsigned short>(r7fm::readNumber(device, 2)));
    record.setLastDocNumber(static_cast<unsigned int>(r7fm::readNumber(device, 4)));
    return device;
}

QTextStream &operator<<(QTextStream &stream, const R7fmRecordProtMemChange &record)
{
    stream << ">>BEGIN R7fmRecordProtMemChange\n"
           << "  Last daily   : " << record.lastDailyNumber() << "\n"
           << "  Last doc     : " << record.lastDocNumber() << "\n"
           << "<<END R7fmRecordProtMemChange";
    return stream;
}
