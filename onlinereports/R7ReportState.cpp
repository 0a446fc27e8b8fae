/*
 * Checks and keeps the pointers a report run works with.
 */
#include "R7ReportState.h"

#include "R7ReportErrors.h"
#include "R7fm.h"
#include "R7fmRecordFiscalize.h"

bool R7ReportState::start(R7KELReportParams *newParams, R7fm *newFm, R7StringFormatter *newOutput,
                          bool needsFiscalRecord)
{
    params = newParams;
    fm = newFm;
    output = newOutput;
    // The null checks come first so that fm is not dereferenced when missing. The pointers are
    // already stored by then, so subtitle() can still name the model after a failed start.
    if (!params || !fm || !output || (needsFiscalRecord && !fm->fiscalized())) {
        errorText = r7reporttext::noFiscalisation();
        return false;
    }
    return true;
}

QString R7ReportState::subtitle() const
{
    return fm ? QStringLiteral("Numer unikatowy: %1").arg(fm->getUniq()) : QString();
}
