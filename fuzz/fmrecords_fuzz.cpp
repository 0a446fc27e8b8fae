// Record bodies from RECDATA.DAT: the first byte chooses the class (the daily
// report in each stored form), the rest is read with the byte reader. Then the
// dump, and a JSON round trip into a fresh record, whose JSON must be the same.

#include "FmRecordKinds.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int kind = data[0] % fmfuzz::kindCount;
    QByteArray body(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    QBuffer buffer(&body);
    buffer.open(QIODevice::ReadOnly);

    const auto record = fmfuzz::make(kind);
    QString text;
    QTextStream out(&text);
    fmfuzz::readAndDump(record, &buffer, out);
    out.flush();

    const QJsonObject first = record->toJson();
    const auto fresh = fmfuzz::make(kind);
    if (!fresh->fromJson(first))
        std::abort();
    if (fresh->toJson() != first)
        std::abort();
    return 0;
}
