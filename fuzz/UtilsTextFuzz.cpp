// Device bytes and texts through the display-text helpers and the cash
// registers' date-time: bounded reads, no exception, no undefined behaviour.
#include "R7Utils.h"
#include "TravekDateTime.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    int32_t digits;
    uint32_t number;
    std::memcpy(&digits, data, 4);
    std::memcpy(&number, data + 4, 4);
    // Exactly the remaining bytes, so a read past them is a sanitizer report.
    const QByteArray bytes = QByteArray(reinterpret_cast<const char *>(data + 8), int(size - 8));
    const QString text = QString::fromUtf8(bytes);

    volatile int sink = 0;
    sink += R7Utils::BarcodetoAscii(bytes, digits).size();
    sink += R7Utils::QuantityToValue(number, digits & 1, digits >> 1).size();
    sink += R7Utils::ReformatUniq(text, digits & 1).size();
    sink += R7Utils::RemoveESCAndNL(text, digits & 1, digits & 2).size();
    sink += R7Utils::SHADetect(text);

    const TravekDateTime value(number);
    sink += value.toString(digits).size() + value.toDateTime().isValid();
    TravekDateTime parsed;
    const auto field = [&](int i) { return bytes.size() > i ? unsigned(uint8_t(bytes.at(i))) : 0u; };
    sink += TravekDateTime::toTime(parsed, 2000 + field(0), field(1), field(2), field(3), field(4), field(5));
    sink += TravekDateTime::toTime(parsed, number, unsigned(digits), field(0), field(1), field(2), field(3));
    (void)sink;
    return 0;
}
