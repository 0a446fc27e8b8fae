// Record JSON as anyone may edit it: the input parsed as a JSON object and given
// to fromJson of every record class, then toJson and the dump.

#include "FmRecordKinds.h"

#include <QJsonDocument>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    const QJsonObject obj = doc.object();
    for (int kind = 0; kind < fmfuzz::kindCount; ++kind) {
        const auto record = fmfuzz::make(kind);
        record->fromJson(obj);
        record->toJson();
        QString text;
        QTextStream out(&text);
        fmfuzz::readAndDump(record, nullptr, out);
    }
    return 0;
}
