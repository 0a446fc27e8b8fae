#pragma once

#include "R7fmRecordBase.h"

#include "datePresented.h"

class QIODevice;
class QTextStream;

// A change of the device clock: the time before and after, as stored (UTC).
class R7FM_EXPORT R7fmRecordDateChange : public R7fmRecordBase
{
public:
    R7fmRecordDateChange();

    datePresented before() const;
    datePresented after() const;
    void setBefore(const datePresented &before);
    void setAfter(const datePresented &after);

    QJsonObject toJson() const override;
    bool fromJson(const QJsonObject &obj) override;

private:
    datePresented m_before = datePresented(quint64(0));
    datePresented m_after = datePresented(quint64(0));
};

R7FM_EXPORT QIODevice &operator>>(QIODevice &device, R7fmRecordDateChange &record);
// Prints the stored times without conversion to local time.
R7FM_EXPORT QTextStream &operator<<(QTextStream &stream, const R7fmRecordDateChange &record);
