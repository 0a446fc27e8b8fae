/*
 * Loads a library chosen at run time, fills a holder with its function addresses, and packs serial
 * settings into one word. The table from serviceImportTable points at the holder's own fields, and
 * LoadSelectedLibrary writes through it, so the holder must outlive the table. The returned
 * QLibrary belongs to the caller until it is stored in the holder, whose destructor deletes it.
 */
#include "ServiceLibrary.h"

#include "R7Log.h"

#include <QDir>
#include <QLibrary>
#include <QStringList>

ServiceLibraryHolder::~ServiceLibraryHolder()
{
    delete library;
}

QVector<ImportTableItem> serviceImportTable(ServiceLibraryHolder &h)
{
    // Views a field of any function pointer type as void *, so that one table can cover all the
    // signatures.
    auto slot = [](auto &fn) { return reinterpret_cast<void **>(&fn); };
    return {
        {QStringLiteral("Port_Open"), slot(h.Port_Open)},
        {QStringLiteral("Port_Close"), slot(h.Port_Close)},
        {QStringLiteral("Port_LoggingStart"), slot(h.Port_LoggingStart)},
        {QStringLiteral("Port_LoggingStop"), slot(h.Port_LoggingStop)},
        {QStringLiteral("Port_SetBaudRate"), slot(h.Port_SetBaudRate)},
        {QStringLiteral("LBSVCDATAXCHNG"), slot(h.LBSVCDATAXCHNG)},
        {QStringLiteral("GetStatus_CashRegister"), slot(h.GetStatus_CashRegister)},
        {QStringLiteral("GetStatus_Printer"), slot(h.GetStatus_Printer)},
        {QStringLiteral("LBSERM"), slot(h.LBSERM)},
        {QStringLiteral("SetTimeoutDialogFunc"), slot(h.SetTimeoutDialogFunc)},
    };
}

QLibrary *LoadSelectedLibrary(const QString &file, QVector<ImportTableItem> &items)
{
    // A bare name would let the system search other folders, some of them
    // writable by users: only an absolute path is loaded.
    if (!QDir::isAbsolutePath(file)) {
        R7LOG(10) << QStringLiteral("Load library %1 failed at construction.").arg(file);
        return nullptr;
    }
    auto *library = new QLibrary(file);
    if (!library->load()) {
        R7LOG(10) << QStringLiteral("Load library %1 failed at construction.").arg(file) << " " << library->errorString();
        delete library;
        return nullptr;
    }
    for (ImportTableItem &item : items) {
        QFunctionPointer fn = library->resolve(item.name.toLatin1().constData());
        if (!fn) {
            R7LOG(-10) << QString::asprintf("Error importing: %s\n", item.name.toLatin1().constData());
            // Deleting a QLibrary does not unload it, so unload comes first. After a null result
            // the slots must not be called: those resolved before the missing name still hold
            // addresses in the unloaded library.
            library->unload();
            delete library;
            return nullptr;
        }
        *item.slot = reinterpret_cast<void *>(fn);
    }
    return library;
}

namespace r7fsp {

SerialSettings parseSerialSettings(const QString &text)
{
    // Empty parts are kept so that later parts hold their positions; a missing part reads as an
    // empty string.
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    auto part = [&parts](int i) { return i < parts.size() ? parts.at(i) : QString(); };
    SerialSettings s;
    s.port = part(0);
    // "COM1" alone keeps 9600, while "COM1,abc" gives 0.
    uint32_t baud = 9600;
    if (parts.size() > 1) {
        bool ok = false;
        baud = parts.at(1).toUInt(&ok);
        if (!ok)
            baud = 0;
    }
    const QString dataBits = part(2);
    const QString parity = part(3);
    const QString flow = part(5);
    // The rate shares the word with flags in bits 27 to 31, so it must stay below 134217728.
    // "COM1,115200,8,N,1,H" gives 0x1C200 | 0x80000000 = 0x8001C200.
    uint32_t word = baud;
    if (flow == QLatin1String("S"))
        word |= 1u << 30;
    // Missing data bits also count as other than 8, so "COM1" alone gives 0x20002580.
    if (dataBits != QLatin1String("8"))
        word |= 1u << 29;
    if (parity == QLatin1String("E"))
        word |= 1u << 28;
    if (parity == QLatin1String("O"))
        word |= 1u << 27;
    if (flow == QLatin1String("H"))
        word |= 1u << 31;
    s.word = word;
    return s;
}

} // namespace r7fsp
