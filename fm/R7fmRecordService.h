/*
 * Declares a record around one int: the overrides take it to and from JSON, while the free
 * operators read it from a device and print it.
 */
#pragma once

#include "R7fmRecordBase.h"

class QIODevice;
class QTextStream;

// Service mode entered (val not 0) or left (0).
class R7FM_EXPORT R7fmRecordService : public R7fmRecordBase
{
public:
    R7fmRecordService();

    int val() const;
    void setVal(int val);

    QJsonObject toJson() const override;
    bool fromJson(const QJsonObject &obj) override;

private:
    int m_val = 0;
};

R7FM_EXPORT QIODevice &operator>>(QIODevice &device, R7fmRecordService &record);
R7FM_EXPORT QTextStream &operator<<(QTextStream &stream, const R7fmRecordService &record);
