// Input: a flag byte, two bytes (big-endian) of signature length, the
// signature, then the data file. With bit 0 of the flag set the data is first
// signed with testkit's catalogue key, so decompression and JSON parsing of
// hostile bytes are reached; otherwise the signature bytes are used as given.
#include "CSignedJsonLoader.h"
#include "Files.h"
#include "crypto.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 3)
        return 0;
    static QTemporaryDir dir;
    static const QByteArray key = testkit::publicKeyPem(testkit::TestKey::Catalogue);
    if (!dir.isValid())
        abort();

    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), int(size));
    const bool sign = bytes[0] & 1;
    const int signatureLength = (bytes[1] << 8) | bytes[2];
    QByteArray signature = input.mid(3, signatureLength);
    const QByteArray data = input.mid(3 + signatureLength);
    if (sign)
        signature = testkit::signDigest(testkit::TestKey::Catalogue, QCryptographicHash::Sha256,
                                        QCryptographicHash::hash(data, QCryptographicHash::Sha256));

    const QString path = dir.filePath(QStringLiteral("catalogue.json.gz"));
    if (!testkit::writeWholeFile(path, data) || !testkit::writeWholeFile(dir.filePath("catalogue.sign"), signature))
        abort();
    CSignedJsonLoader loader(path, nullptr, key);
    const bool loaded = loader.load();
    if (loaded != (loader.getError() == 0))
        abort();
    if (loaded && loader.getDocument().isNull())
        abort();
    if (!loaded && (loader.getError() < 1 || loader.getError() > 9 || loader.getError() == 7))
        abort();
    return 0;
}
