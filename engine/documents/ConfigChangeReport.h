#pragma once

#include "r7kengine_export.h"

#include <QString>

class R7KELReportParams;
class R7StringFormatter;

// The register of configuration changes of a device, read from the listed
// journal documents of its cache archive: per change what changed, the new
// value, the date and the daily report that reports it. Documents are read
// and walked one at a time, so the list may be as long as the journal.
//
// Runs on the report worker's thread; one object per run.
class R7KENGINE_EXPORT ConfigChangeReport
{
public:
    ConfigChangeReport();
    ~ConfigChangeReport();
    ConfigChangeReport(const ConfigChangeReport &) = delete;
    ConfigChangeReport &operator=(const ConfigChangeReport &) = delete;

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
