#pragma once

#include "R7fmRecordBase.h"

class QIODevice;
class QTextStream;

// A clear of the working memory, with the fiscal and application causes.
class R7FM_EXPORT R7fmRecordClearRam : public R7fmRecordBase
{
public:
    R7fmRecordClearRam();

    int appCause() const;
    int fiscalCause() const;
    void setAppCause(int cause);
    void setFiscalCause(int cause);

    QJsonObject toJson() const override;
    bool fromJson(const QJsonObject &obj) override;

private:
    int m_appCause = 0;
    int m_fiscalCause = 0;
};

// Stored: fiscal cause (2 bytes), then application cause (2 bytes).
R7FM_EXPORT QIODevice &operator>>(QIODevice &device, R7fmRecordClearRam &record);
R7FM_EXPORT QTextStream &operator<<(QTextStream &stream, const R7fmRecordClearRam &record);
