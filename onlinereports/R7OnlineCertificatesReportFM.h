#pragma once

#include "r7onlinereports_export.h"

#include "R7ReportState.h"

#include <QString>

class R7KELReportParams;
class R7StringFormatter;
class R7fm;

// The certificates a device keeps in its fiscal memory: for each its running
// number, type, offset in CERT.DAT, length and DER bytes in hexadecimal. The
// report reads no parameter and always succeeds; the output's width becomes 40.
//
// One object per run, one thread at a time; copies copy the pointers and the
// error text.
class R7ONLINEREPORTS_EXPORT R7OnlineCertificatesReportFM
{
public:
    R7OnlineCertificatesReportFM();
    R7OnlineCertificatesReportFM(const R7OnlineCertificatesReportFM &other);
    R7OnlineCertificatesReportFM &operator=(const R7OnlineCertificatesReportFM &other);
    ~R7OnlineCertificatesReportFM();

    // Appends the report to the output; always 0 (a null model or output
    // writes nothing).
    int generateCertificatesReport(R7KELReportParams *params, R7fm *fm, R7StringFormatter *output);

    QString title() const;
    // "Numer unikatowy: ..." of the model; empty before the first run.
    QString subtitle() const;
    QString errorText() const;

private:
    R7ReportState m_state;
};
