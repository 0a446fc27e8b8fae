// Input: one byte of name length, two bytes (big-endian) of data length, the
// name, the data, then the JWS text. Each input is checked without roots and
// with the demo maker root.
#include "R7Jose.h"
#include "crypto.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 3)
        return 0;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), int(size));
    const int nameLength = bytes[0];
    const int dataLength = (bytes[1] << 8) | bytes[2];
    int offset = 3;
    const QString name = QString::fromLatin1(input.mid(offset, nameLength));
    offset += nameLength;
    const QByteArray data = input.mid(offset, dataLength);
    offset += dataLength;
    const QByteArray jws = input.mid(offset);

    static const QList<QByteArray> roots { testkit::makerRootCertificate() };
    for (int withRoots = 0; withRoots < 2; ++withRoots) {
        R7Jose jose;
        if (withRoots)
            jose.setTrustedRoots(roots);
        const int type = jose.verifyFromData(data, jws, name);
        if (type < 0 || type > 11)
            abort();
        if (jose.textError().isEmpty())
            abort();
        const int headerType = jose.verifyJWS(jws);
        if (headerType < 0 || headerType > 11)
            abort();
    }
    return 0;
}
