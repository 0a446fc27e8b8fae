#pragma once

#include "r7protmem_export.h"

#include <QJsonObject>
#include <QString>

class QByteArray;
class QIODevice;

// The medium description of one journal volume ("EJ0/MEDIUM.DAT" or
// "EJ0/TRAVEK.DAT"): which device and volume the journal belongs to.
// Texts keep every byte of the file as one Latin-1 character, NULs included,
// because callers compare and hash them as they were stored.
class R7PROTMEM_EXPORT R7KELTravekDat
{
public:
    // Every layout version has at least this many bytes.
    static constexpr int minimumSize = 28;

    R7KELTravekDat() = default;
    // A shorter array than minimumSize leaves the defaults (not valid).
    explicit R7KELTravekDat(const QByteArray &bytes);

    bool isValid() const { return volid != -1; }

    QJsonObject toJson() const;
    // False, changing nothing, unless both "version" and "workmode" are present.
    bool fromJson(const QJsonObject &object);

    QString uniq;
    QString nip;
    QString no_ewid;
    QString soft_version;
    quint16 workmode = 0;
    qint32 volid = -1;
    quint16 version = 1;
    qint32 devtype = 0;
    qint32 firstdoc = 0;
};

// Reads a description from the device's current position. Fewer than
// minimumSize bytes leave the object as it was; from there on a file that
// ends early reads its missing tail as zeros.
R7PROTMEM_EXPORT QIODevice &operator>>(QIODevice &device, R7KELTravekDat &description);
