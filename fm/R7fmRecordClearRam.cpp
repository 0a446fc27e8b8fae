/*
 * Holds the two cause codes of a memory clear and converts them between device bytes, JSON and a
 * text dump.
 */
#include "R7fmRecordClearRam.h"

#include "R7fmIo.h"

#include <QIODevice>
#include <QTextStream>

R7fmRecordClearRam::R7fmRecordClearRam()
    : R7fmRecordBase(R7fm::recClearRam)
{
}

int R7fmRecordClearRam::appCause() const
{
    return m_appCause;
}

int R7fmRecordClearRam::fiscalCause() const
{
    return m_fiscalCause;
}

void R7fmRecordClearRam::setAppCause(int cause)
{
    m_appCause = cause;
}

void R7fmRecordClearRam::setFiscalCause(int cause)
{
    m_fiscalCause = cause;
}

QJsonObject R7fmRecordClearRam::toJson() const
{
    QJsonObject obj = R7fmRecordBase::toJson();
    obj.insert(QStringLiteral("class"), QStringLiteral("970a28b8"));
    obj.insert(QStringLiteral("app_cause"), m_appCause);
    obj.insert(QStringLiteral("fiscal_cause"), m_fiscalCause);
    return obj;
}

// Nothing but the type can have changed when this returns false, as both causes are read after the
// key check.
bool R7fmRecordClearRam::fromJson(const QJsonObject &obj)
{
    if (!R7fmRecordBase::fromJson(obj) || !r7fm::hasKeys(obj, { "app_cause", "fiscal_cause" }))
        return false;
    m_appCause = r7fm::jsonInt(obj, QStringLiteral("app_cause"));
    m_fiscalCause = r7fm::jsonInt(obj, QStringLiteral("fiscal_cause"));
    return true;
}

QIODevice &operator>>(QIODevice &device, R7fmRecordClearRam &record)
{
    // The fiscal cause comes first in the stored bytes, so these two reads must not be swapped.
    // Each gives 0 to 65535; with only 3 bytes left, the application cause reads 0.
    record.setFiscalCause(int(r7fm::readNumber(device, 2)));
    record.setAppCause(int(r7fm::readNumber(device, 2)));
    return device;
}

QTextStream &operator<<(QTextStream &stream, const R7fmRecordClearRam &record)
{
    // Causes are dumped in hexadecimal: 300 prints as 0x12c.
    stream << ">>BEGIN R7fmRecordClearRam\n"
           << "  Fiscal   : 0x" << QString::number(record.fiscalCause(), 16) << "\n"
           << "  App      : 0x" << QString::number(record.appCause(), 16) << "\n"
           << "<<END R7fmRecordClearRam";
    return stream;
}
