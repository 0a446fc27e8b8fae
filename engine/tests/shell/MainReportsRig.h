#pragma once

#include <QString>

#include <functional>

class QDialog;

// What the tests of the main window's report runs share: a cached device of
// fiscal-memory files only, the report dialogs driven as a user would, and
// the number of threads the process runs.
namespace reportrig {

struct FmDevice
{
    QString uniq = QStringLiteral("FMR00000000001");
    bool fiscal = true;
    bool sale = true;        // SALE.DAT in the archive
    bool recIdx = true;      // RECIDX.DAT in the archive
    bool garbledEcr = false; // ECR_DATA.DAT that is no JSON
    int years = 0;           // > 0: testkit's long scenario of that many years instead
};

// A cached device whose archive holds only fiscal-memory files: a
// certificate, a fiscalisation (unless not fiscal) and three daily reports
// with sales.
// Rescans the cache; returns the folder, empty on failure.
QString writeFmDevice(const FmDevice &spec);

// Threads of this process (workers have no parent object to count them by).
int runningThreads();

// Which report dialog came and the kind it was prepared for.
struct SeenDialog
{
    QString type; // "range" (report parameters), "format" (output format), else the class name
    int kind = -1;
};
// Records the dialog and cancels it.
std::function<void(QDialog &)> cancelAndRecord(SeenDialog *seen);
// Chooses the output of the range dialog ("m_pdfexport", "m_txtExport" or
// "m_pdfview") and accepts it.
std::function<void(QDialog &)> acceptWith(const QString &format);

} // namespace reportrig
