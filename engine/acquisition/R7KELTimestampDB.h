#pragma once

#include "r7kengine_export.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

class QByteArray;
class QIODevice;

// The optional "timestamps.json" of a cache archive: a time for some journal
// files, which the index rebuild and the fiscal-memory rebuild take in place
// of the archive entry's own time. Names are compared without regard to letter
// case; times are seconds since 1970 UTC and may lie past 2038.
//
// A virtual device carries one element per document, about 58 bytes each: a
// table of millions of documents is over a hundred megabytes. So the file is
// parsed as a stream, never held whole nor as a JSON tree, and the table is
// one block of upper-cased UTF-8 names plus an array of (name, time) sorted
// by name, about 50 bytes a name. JSON is read as QJsonDocument reads it
// (the last of duplicate keys counts, at most 1024 levels of nesting, a
// number that overflows a double, or whose digits are not all zero but that
// comes out as zero, makes the file invalid), but strictly: forms Qt lets
// through that are no JSON (raw control characters in a text, a lone
// surrogate escape, "1." or ".5") make the file invalid.
// A single value or gap of more than 16 MiB does too, so that no text or
// number is ever held larger than that.
class R7KENGINE_EXPORT R7KELTimestampDB
{
public:
    // Replaces the table; false (and an empty table) for a file of the wrong
    // shape. Bad elements are skipped one by one.
    bool load(const QByteArray &bytes);

    enum class Read {
        Table,      // the table is the file's
        WrongShape, // logged as load() logs it; the table is empty
        Unreadable, // the stream failed; the table is empty, nothing logged
    };
    // Gives a name's slot in a caller's index of names: the same slot
    // (0 <= slot < slotCount) for names equal without regard to letter case, -1
    // for a name the caller never looks up.
    using SlotOf = std::function<int(const QString &name)>;
    // load() from a stream, which is read to its end whatever the file holds,
    // so that a stream that checks its data at its end (an archive entry's)
    // judges all of it. With `slotOf`, only names it gives a slot are kept:
    // the table is then never larger than the caller's index, whatever the
    // stream inflates to.
    Read load(QIODevice &stream, const SlotOf &slotOf = {}, int slotCount = 0);

    // The time of the name, or 0 when the table has none.
    qint64 lookup(const QString &name) const;
    int size() const { return int(m_rows.size()); }

private:
    // The parser's handler, which fills the table.
    class Builder;

    struct Row
    {
        quint64 offset; // into m_names
        quint32 length;
        qint64 seconds;
    };
    std::vector<char> m_names;
    std::vector<Row> m_rows;
};
