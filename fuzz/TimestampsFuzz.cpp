// Any bytes as "timestamps.json": load, then look a few names up.
#include "R7KELTimestampDB.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    R7KELTimestampDB db;
    db.load(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    db.lookup(QStringLiteral("1/EJ0/DOC/0/00/00/00000001.BIN"));
    db.lookup(QString());
    return 0;
}
