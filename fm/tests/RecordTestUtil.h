/*
 * Turns record bodies into record objects and readable text for the tests. A kind string picks the
 * record class, that class's own stream operator reads the body from the device, and the text
 * dump, when asked for, is taken from the same object straight after the read. The device's status
 * and position are not checked here, so a test that cares about leftover or short input has to
 * look at the device itself. Two further helpers convert between hex text and the raw bytes of a
 * tBcdVal.
 */
#pragma once

// Small helpers shared by the record and model tests.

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

#include <QBuffer>
#include <QStringList>
#include <QTextStream>

#include <cstring>
#include <memory>

namespace fmtest {

// Bytes are copied in the order written, starting at the first byte of the value. Longer input is
// cut at sizeof(tBcdVal); with shorter input the remaining bytes stay as the default constructor
// left them.
inline tBcdVal bcd(const char *hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    tBcdVal value;
    std::memcpy(&value, bytes.constData(), qMin<size_t>(size_t(bytes.size()), sizeof value));
    return value;
}

// The length is passed explicitly, so zero bytes inside the value do not end the array.
inline QByteArray bytesOf(const tBcdVal &value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
}

template <typename Record>
QString dump(const Record &record)
{
    QString text;
    QTextStream stream(&text);
    stream << record;
    stream.flush();
    return text;
}

// Takes the concrete record type so that the stream operators for that class are chosen, and only
// then gives the record back as its base. A null dumpText skips the dump.
template <typename Record>
std::shared_ptr<R7fmRecordBase> readAs(QIODevice &device, std::shared_ptr<Record> record, QString *dumpText)
{
    device >> *record;
    if (dumpText)
        *dumpText = dump(*record);
    return record;
}

// A record of the kind named "string:<type>:<width>", "service", "readonly",
// "updatefailed", "clearram", "protmem", "keyreplace", "datechange", "firmware",
// "address", "ptu", "fiscalize" or "daily:<layout>:<flags>", read from the device.
inline std::shared_ptr<R7fmRecordBase> readKind(const QString &kind, QIODevice &device, QString *dumpText = nullptr)
{
    // value() yields an empty string for a missing part, and that converts to 0: plain "string"
    // reads as type 0 with width 0.
    const QStringList parts = kind.split(QLatin1Char(':'));
    const QString name = parts.value(0);
    if (name == QLatin1String("string")) {
        return readAs(device,
            std::make_shared<R7fmRecordString>(static_cast<R7fm::recTypes>(parts.value(1).toInt()), parts.value(2).toInt()),
            dumpText);
    }
    if (name == QLatin1String("service"))
        return readAs(device, std::make_shared<R7fmRecordService>(), dumpText);
    if (name == QLatin1String("readonly"))
        return readAs(device, std::make_shared<R7fmRecordReadOnly>(), dumpText);
    if (name == QLatin1String("updatefailed"))
        return readAs(device, std::make_shared<R7fmRecordUpdateFailed>(), dumpText);
    if (name == QLatin1String("clearram"))
        return readAs(device, std::make_shared<R7fmRecordClearRam>(), dumpText);
    if (name == QLatin1String("protmem"))
        return readAs(device, std::make_shared<R7fmRecordProtMemChange>(), dumpText);
    if (name == QLatin1String("keyreplace"))
        return readAs(device, std::make_shared<R7fmRecordKeyReplace>(), dumpText);
    if (name == QLatin1String("datechange"))
        return readAs(device, std::make_shared<R7fmRecordDateChange>(), dumpText);
    if (name == QLatin1String("firmware"))
        return readAs(device, std::make_shared<R7fmRecordFirmwareUpdate>(), dumpText);
    if (name == QLatin1String("address"))
        return readAs(device, std::make_shared<R7fmRecordAddress>(), dumpText);
    if (name == QLatin1String("ptu"))
        return readAs(device, std::make_shared<R7fmRecordPTU>(), dumpText);
    if (name == QLatin1String("fiscalize"))
        return readAs(device, std::make_shared<R7fmRecordFiscalize>(), dumpText);
    // The flags are parsed with base 0, so "daily:1:0x3d000" and "daily:1:249856" give the same
    // record, while a leading 0 alone means octal. The layout is decimal.
    if (name == QLatin1String("daily")) {
        return readAs(device,
            std::make_shared<R7fmRecordDaily>(
                static_cast<R7DeviceDescription::layoutTypes>(parts.value(1).toUInt()), parts.value(2).toULongLong(nullptr, 0)),
            dumpText);
    }
    // An unknown name leaves the device unread and dumpText untouched, so callers must test the
    // pointer.
    return nullptr;
}

} // namespace fmtest
