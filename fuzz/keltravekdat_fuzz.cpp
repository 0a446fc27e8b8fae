// Medium descriptions come from devices, folders and archives: the byte
// reader and the stream reader must agree, and the JSON form must keep
// every field.
#include "R7KELTravekDat.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const R7KELTravekDat fromBytes(bytes);

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    R7KELTravekDat fromStream;
    buffer >> fromStream;
    if (fromBytes.isValid() != fromStream.isValid())
        std::abort();

    R7KELTravekDat copy;
    if (!copy.fromJson(fromBytes.toJson()))
        std::abort();
    if (copy.uniq != fromBytes.uniq || copy.nip != fromBytes.nip || copy.no_ewid != fromBytes.no_ewid
        || copy.soft_version != fromBytes.soft_version || copy.workmode != fromBytes.workmode
        || copy.volid != fromBytes.volid || copy.version != fromBytes.version || copy.devtype != fromBytes.devtype
        || copy.firstdoc != fromBytes.firstdoc)
        std::abort();
    return 0;
}
