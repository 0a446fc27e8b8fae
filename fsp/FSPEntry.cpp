/*
 * Builds a listing entry, deriving its UTC date from raw seconds and keeping both.
 */
#include "FSPEntry.h"

FSPEntry::FSPEntry() = default;

FSPEntry::FSPEntry(quint32 rawTime, const QString &name, qint32 type, quint64 size)
    : m_modTime(QDateTime::fromSecsSinceEpoch(qint64(rawTime), Qt::UTC))
    , m_rawTime(rawTime)
    , m_name(name)
    , m_type(type)
    , m_size(size)
{
}
