#pragma once

#include "r7kengine_export.h"

#include <QMap>
#include <QPair>
#include <QString>

class QByteArray;

// The optional "timestamps.json" of a cache archive: a time for some journal
// files, which the index rebuild and the fiscal-memory rebuild take in place
// of the archive entry's own time. Names are compared without regard to letter
// case; times are seconds since 1970 UTC and may lie past 2038.
class R7KENGINE_EXPORT R7KELTimestampDB
{
public:
    // Replaces the table; false (and an empty table) for a file of the wrong
    // shape. Bad elements are skipped one by one.
    bool load(const QByteArray &bytes);
    // The time of the name, or 0 when the table has none.
    qint64 lookup(const QString &name) const;
    int size() const { return m_table.size(); }

private:
    // Upper-cased name -> (name as read, time).
    QMap<QString, QPair<QString, qint64>> m_table;
};
