#pragma once

#include "r7kengine_export.h"

#include <QString>
#include <QStringList>

#include <functional>

class R7KELReportParams;
class R7StringFormatter;

// The register of configuration changes of a device, read from the listed
// journal documents of its cache archive: per change what changed, the new
// value, the date and the daily report that reports it. Documents are read
// and walked one at a time, so the list may be as long as the journal.
// With a sink, finished lines are handed over every kSinkLines lines instead
// of being kept (the last line stays: a separator looks back at it), so a
// register written to a text file holds only its last lines.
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

    // Takes finished lines; false when they could not be written (the report
    // then keeps the rest of its lines, and its caller reports the failure).
    void setSink(std::function<bool(const QStringList &)> sink);

    static constexpr int kSinkLines = 1000;

private:
    void handOver();

    R7KELReportParams *m_params = nullptr;
    R7StringFormatter *m_formatter = nullptr;
    QString m_errorText;
    QString m_text;
    bool m_flag = false;
    std::function<bool(const QStringList &)> m_sink;
    bool m_sinkFailed = false;
};
