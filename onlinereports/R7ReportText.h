#pragma once

#include "R7ReportErrors.h"
#include "R7StringFormatter.h"

#include <QString>

class R7DamagedEntries;
struct ReportSelection;

// Lines and helpers every fiscal-memory report writes the same way. Internal
// to the library.
namespace r7reporttext {

// An empty formatter of the output's width: joining it keeps the output's width.
R7StringFormatter localFormatter(const R7StringFormatter &output);

// "OD <start>" / "DO <end>", then "OD RAPORTU n" / "DO RAPORTU m" or "-".
void rangeLines(R7StringFormatter &out, const ReportSelection &selection);

// "POMINIĘTE USZKODZONE ZAPISY" with the count, only when entries were left out.
void damageNote(R7StringFormatter &out, const R7DamagedEntries &damaged);

// The current local time, flush right.
void currentTimeLine(R7StringFormatter &out);

} // namespace r7reporttext
