#include "R7KELReadoutFetchList.h"

#include <QByteArray>

#include <cstring>

namespace {

// Records and names both live in QByteArrays: their growth goes through
// realloc, which moves a large block by remapping it instead of holding an
// old and a new copy at once (a QVector would copy).
struct Record
{
    qint64 offset; // of the path in the names
    qint64 size;
    quint32 mtime;
    quint32 length; // characters, kWide set when stored as UTF-16
};

constexpr quint32 kWide = 0x80000000u;

bool isLatin1(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

} // namespace

struct R7KELReadoutFetchList::Private
{
    QByteArray records;
    QByteArray names;
};

R7KELReadoutFetchList::R7KELReadoutFetchList()
    : d(std::make_unique<Private>())
{
}

R7KELReadoutFetchList::~R7KELReadoutFetchList() = default;

void R7KELReadoutFetchList::append(const ToRead &file)
{
    const QString &path = file.devicePath;
    Record record { d->names.size(), file.size, file.mtime, quint32(path.size()) };
    if (isLatin1(path)) {
        d->names.append(path.toLatin1());
    } else {
        record.length |= kWide;
        d->names.append(reinterpret_cast<const char *>(path.utf16()), path.size() * int(sizeof(ushort)));
    }
    d->records.append(reinterpret_cast<const char *>(&record), int(sizeof(record)));
}

qint64 R7KELReadoutFetchList::count() const
{
    return d->records.size() / qint64(sizeof(Record));
}

ToRead R7KELReadoutFetchList::at(qint64 i) const
{
    Q_ASSERT(i >= 0 && i < count());
    Record record;
    std::memcpy(&record, d->records.constData() + i * qint64(sizeof(Record)), sizeof(record));
    const char *name = d->names.constData() + record.offset;
    const int length = int(record.length & ~kWide);
    ToRead file;
    if (record.length & kWide) {
        file.devicePath = QString(length, Qt::Uninitialized);
        std::memcpy(file.devicePath.data(), name, size_t(length) * sizeof(ushort));
    } else {
        file.devicePath = QString::fromLatin1(name, length);
    }
    file.mtime = record.mtime;
    file.size = record.size;
    return file;
}

void R7KELReadoutFetchList::clear()
{
    d->records = QByteArray();
    d->names = QByteArray();
}
