#pragma once

#include "R7fmRecordBase.h"

#include <QString>

class QIODevice;
class QTextStream;

// A fixed-width text record: currency, data-transfer configuration, update
// source, technical inspection.
class R7FM_EXPORT R7fmRecordString : public R7fmRecordBase
{
public:
    R7fmRecordString();
    R7fmRecordString(R7fm::recTypes type, int maxlen);

    QString string() const;
    int strsize() const;
    void setString(const QString &string);

    QJsonObject toJson() const override;
    bool fromJson(const QJsonObject &obj) override;

private:
    friend R7FM_EXPORT QIODevice &operator>>(QIODevice &device, R7fmRecordString &record);

    QString m_string;
    int m_strsize = 0;
};

// Reads `strsize` bytes (fewer when the device ends).
R7FM_EXPORT QIODevice &operator>>(QIODevice &device, R7fmRecordString &record);
R7FM_EXPORT QTextStream &operator<<(QTextStream &stream, const R7fmRecordString &record);
