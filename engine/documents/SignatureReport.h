#pragma once

#include "r7kengine_export.h"

#include <QString>

class R7KELReportParams;
class R7StringFormatter;

// The text report of the signature records of chosen journal documents: per
// document its kind, number and entry, then the hexadecimal 't' (RSA-2048)
// and 'm' (SHA-256 chain) payloads as stored. It shows the stored values and
// checks nothing; the data verifier does that. Documents that cannot be read
// or parsed are listed at the end instead of stopping the report.
//
// Runs on the report worker's thread; one object per run.
class R7KENGINE_EXPORT SignatureReport
{
public:
    SignatureReport();
    ~SignatureReport();
    SignatureReport(const SignatureReport &) = delete;
    SignatureReport &operator=(const SignatureReport &) = delete;

    // 0 on success, 1 when the device's archive cannot be opened (nothing written).
    int generateReport(R7KELReportParams *params, R7StringFormatter *formatter);

    QString title() const;
    QString subtitle() const;
    QString errorText() const { return m_errorText; }

private:
    R7KELReportParams *m_params = nullptr;
    R7StringFormatter *m_formatter = nullptr;
    QString m_errorText;
    bool m_flag = false;
};
