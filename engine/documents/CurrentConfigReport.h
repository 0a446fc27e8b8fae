#pragma once

#include "r7kengine_export.h"

#include <QString>

class R7KELReportParams;
class R7StringFormatter;

// The current configuration of a device (identity, program, taxpayer and
// address, VAT rates, currency), taken from the newest listed journal document
// of each relevant sort in its cache archive. Documents are read one at a
// time; only the newest of each sort is kept.
//
// Runs on the report worker's thread; one object per run.
class R7KENGINE_EXPORT CurrentConfigReport
{
public:
    CurrentConfigReport();
    ~CurrentConfigReport();
    CurrentConfigReport(const CurrentConfigReport &) = delete;
    CurrentConfigReport &operator=(const CurrentConfigReport &) = delete;

    // 0 on success; 1 when the cache archive cannot be opened (nothing written).
    int generate(R7KELReportParams *params, R7StringFormatter *formatter);
    QString errorText() const { return m_errorText; }
    QString title() const;
    QString subtitle() const;

private:
    R7KELReportParams *m_params = nullptr;
    R7StringFormatter *m_formatter = nullptr;
    QString m_errorText;
    QString m_text;
    bool m_flag = false;
};
