#pragma once

#include <QString>

class R7KELReportParams;
class R7StringFormatter;
class R7fm;

// What every report object keeps of its last run: the caller's model,
// parameters and output (none owned) and the reason of the last failure.
// Internal to the library; held by value, so copying a report copies it.
struct R7ReportState
{
    R7fm *fm = nullptr;
    R7KELReportParams *params = nullptr;
    R7StringFormatter *output = nullptr;
    QString errorText;

    // Keeps the pointers of a new run. False, with the error text set, when
    // one is missing or, with `needsFiscalRecord`, when the model has no
    // usable fiscalisation record (the report reads it before anything else).
    bool start(R7KELReportParams *newParams, R7fm *newFm, R7StringFormatter *newOutput, bool needsFiscalRecord);
    // "Numer unikatowy: ..." of the model; empty before the first run.
    QString subtitle() const;
};
