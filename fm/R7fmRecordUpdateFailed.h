/*
 * Declares a record around one unsigned cause code: the overrides take it to and from JSON, while
 * the free operators read it from a device and print it.
 */
#pragma once

#include "R7fmRecordBase.h"

class QIODevice;
class QTextStream;

// A failed firmware update and its cause code.
class R7FM_EXPORT R7fmRecordUpdateFailed : public R7fmRecordBase
{
public:
    R7fmRecordUpdateFailed();

    unsigned int cause() const;
    void setCause(const unsigned int &cause);

    QJsonObject toJson() const override;
    bool fromJson(const QJsonObject &obj) override;

private:
    unsigned int m_cause = 0;
};

R7FM_EXPORT QIODevice &operator>>(QIODevice &device, R7fmRecordUpdateFailed &record);
R7FM_EXPORT QTextStream &operator<<(QTextStream &stream, const R7fmRecordUpdateFailed &record);
