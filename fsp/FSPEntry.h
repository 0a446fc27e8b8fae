#pragma once

#include "r7fsp_export.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// One entry of a device's directory listing, or the answer to a status
// request: times as the device sent them (seconds since 1970, UTC) and the
// name one byte per character.
class R7FSP_EXPORT FSPEntry
{
public:
    FSPEntry();
    FSPEntry(quint32 rawTime, const QString &name, qint32 type, quint64 size);

    QDateTime modTime() const { return m_modTime; }
    quint32 rawTime() const { return m_rawTime; }
    QString name() const { return m_name; }
    qint32 type() const { return m_type; } // 1 file, 2 folder; other listing types as they came
    quint64 size() const { return m_size; }

private:
    QDateTime m_modTime;
    quint32 m_rawTime = 0;
    QString m_name;
    qint32 m_type = 0;
    quint64 m_size = 0;
};
