#pragma once

#include "R7fmRecordBase.h"

class QIODevice;
class QTextStream;

// A replacement of the protected memory (journal medium): the last daily report
// and document numbers on the old one. memoryNo is not stored in the body.
class R7FM_EXPORT R7fmRecordProtMemChange : public R7fmRecordBase
{
public:
    R7fmRecordProtMemChange();

    unsigned int lastDocNumber() const;
    unsigned short lastDailyNumber() const;
    unsigned int memoryNo() const;
    void setLastDocNumber(const unsigned int &number);
    void setLastDailyNumber(const unsigned short &number);
    void setMemoryNo(unsigned int number);

    QJsonObject toJson() const override;
    bool fromJson(const QJsonObject &obj) override;

private:
    unsigned int m_lastDocNumber = 0;
    unsigned short m_lastDailyNumber = 0;
    unsigned int m_memoryNo = 1;
};

// Stored: last daily number (2 bytes), then last document number (4 bytes).
R7FM_EXPORT QIODevice &operator>>(QIODevice &device, R7fmRecordProtMemChange &record);
R7FM_EXPORT QTextStream &operator<<(QTextStream &stream, const R7fmRecordProtMemChange &record);
