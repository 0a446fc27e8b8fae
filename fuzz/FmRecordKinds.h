/*
 * Turns a small number into an empty fiscal-memory record, then reads that record from a device
 * and prints it. make() hands the record out through its base class, and readAndDump() finds the
 * concrete class again by trying one cast after another, because the stream operators are applied
 * to the concrete type. The two lists must therefore agree: a class added to make() but not to the
 * cast chain would be neither read nor printed, with no error. No state is kept between calls.
 */
#pragma once

// The record classes the fiscal-memory fuzz targets drive, chosen by a number:
// four text widths, the simple records, the fiscalisation record and the daily
// report in each of its five stored forms.

#include "R7fmRecordAddress.h"
#include "R7fmRecordClearRam.h"
#include "R7fmRecordDaily.h"
#include "R7fmRecordDateChange.h"
#include "R7fmRecordFirmwareUpdate.h"
#include "R7fmRecordFiscalize.h"
#include "R7fmRecordKeyReplace.h"
#include "R7fmRecordPTU.h"
#include "R7fmRecordProtMemChange.h"
#include "R7fmRecordReadOnly.h"
#include "R7fmRecordService.h"
#include "R7fmRecordString.h"
#include "R7fmRecordUpdateFailed.h"

#include <QIODevice>
#include <QString>
#include <QTextStream>

#include <memory>

namespace fmfuzz {

// One more than the highest kind: cases 0 to 19 plus kind 20, which falls to the default. Raise it
// together with a new case.
constexpr int kindCount = 21;

// Takes the layout as a plain number and casts it unchecked; make() passes 0, 1 and 2.
inline std::shared_ptr<R7fmRecordDaily> daily(quint32 layout, unsigned long long flags)
{
    return std::make_shared<R7fmRecordDaily>(static_cast<R7DeviceDescription::layoutTypes>(layout), flags);
}

// A fresh record of kind k (0 .. kindCount - 1).
inline std::shared_ptr<R7fmRecordBase> make(int k)
{
    switch (k) {
    // Kinds 0 to 3 share one class and differ only in record code and width.
    case 0: return std::make_shared<R7fmRecordString>(R7fm::recCurrency, 3);
    case 1: return std::make_shared<R7fmRecordString>(R7fm::recDataTransferConfig, 100);
    case 2: return std::make_shared<R7fmRecordString>(R7fm::recUpdateSource, 140);
    case 3: return std::make_shared<R7fmRecordString>(R7fm::recTechInspection, 20);
    case 4: return std::make_shared<R7fmRecordService>();
    case 5: return std::make_shared<R7fmRecordReadOnly>();
    case 6: return std::make_shared<R7fmRecordUpdateFailed>();
    case 7: return std::make_shared<R7fmRecordClearRam>();
    case 8: return std::make_shared<R7fmRecordProtMemChange>();
    case 9: return std::make_shared<R7fmRecordKeyReplace>();
    case 10: return std::make_shared<R7fmRecordDateChange>();
    case 11: return std::make_shared<R7fmRecordFirmwareUpdate>();
    case 12: return std::make_shared<R7fmRecordAddress>();
    case 13: return std::make_shared<R7fmRecordPTU>();
    case 14: return std::make_shared<R7fmRecordFiscalize>();
    case 15: return daily(0, 0);
    // Kinds 16 to 19 keep layout 1 and vary the flags alone; 17 is 19 with 0x8000 added.
    case 16: return daily(1, 0x3d000);
    case 17: return daily(1, 0x1008000);
    case 18: return daily(1, 0x80000);
    case 19: return daily(1, 0x1000000);
    // Same flags as kind 19 under layout 2. Numbers out of range also end here, so the result is
    // never null.
    default: return daily(2, 0x1000000);
    }
}

// Returns false without touching the device or the output when the record is of another class, so
// a failed attempt has no effect on the next.
template <typename Record>
bool readAndDump(const std::shared_ptr<R7fmRecordBase> &base, QIODevice *device, QTextStream &out)
{
    auto record = std::dynamic_pointer_cast<Record>(base);
    if (!record)
        return false;
    // Without a device the record is printed in the state it already has.
    if (device)
        *device >> *record;
    out << *record;
    return true;
}

// Reads the record from the device (when given) and writes its dump.
inline void readAndDump(const std::shared_ptr<R7fmRecordBase> &r, QIODevice *device, QTextStream &out)
{
    // The || chain stops at the first match, so the record is read once. If one class ever derives
    // from another in the list, the derived one must come first, as a cast to its base would
    // succeed too.
    readAndDump<R7fmRecordString>(r, device, out) || readAndDump<R7fmRecordService>(r, device, out)
        || readAndDump<R7fmRecordReadOnly>(r, device, out) || readAndDump<R7fmRecordUpdateFailed>(r, device, out)
        || readAndDump<R7fmRecordClearRam>(r, device, out) || readAndDump<R7fmRecordProtMemChange>(r, device, out)
        || readAndDump<R7fmRecordKeyReplace>(r, device, out) || readAndDump<R7fmRecordDateChange>(r, device, out)
        || readAndDump<R7fmRecordFirmwareUpdate>(r, device, out) || readAndDump<R7fmRecordAddress>(r, device, out)
        || readAndDump<R7fmRecordPTU>(r, device, out) || readAndDump<R7fmRecordFiscalize>(r, device, out)
        || readAndDump<R7fmRecordDaily>(r, device, out);
}

} // namespace fmfuzz
