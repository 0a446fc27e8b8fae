// Input: a mode byte, then key material, digest and signature.
//   bit 0 of the mode: 0 hex key, 1 certificate (DER or PEM);
//   bit 1: SHA-1 or SHA-256 form; bit 2: a digest of the wrong length.
// Hex: one byte of modulus length, one of exponent length, the modulus and
// exponent bytes (given to the key as hex text), then digest and signature.
// Certificate: two bytes (big-endian) of certificate length, the certificate,
// then digest and signature. Only the sized forms are called: they must never
// read past the signature they are given.
#include "PublicKey.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 3)
        return 0;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), int(size));
    const int mode = bytes[0];
    const bool useSha256 = mode & 2;
    int offset = 1;
    PublicKey key;
    if (mode & 1) {
        const int length = (bytes[1] << 8) | bytes[2];
        offset = 3;
        key = PublicKey(input.mid(offset, length));
        offset += length;
    } else {
        const int nLength = bytes[1];
        const int eLength = bytes[2];
        offset = 3;
        const QByteArray n = input.mid(offset, nLength);
        offset += nLength;
        const QByteArray e = input.mid(offset, eLength);
        offset += eLength;
        key = PublicKey(QString::fromLatin1(n.toHex()), QString::fromLatin1(e.toHex()));
    }
    int digestLength = useSha256 ? 32 : 20;
    if (mode & 4)
        digestLength = (mode >> 3) % 40;
    const QByteArray digest = input.mid(offset, digestLength);
    offset += digest.size();
    // The signature in a block of exactly its size, so any over-read shows.
    const QByteArray rest = input.mid(offset);
    std::unique_ptr<char[]> exact(new char[size_t(rest.size() > 0 ? rest.size() : 1)]);
    memcpy(exact.get(), rest.constData(), size_t(rest.size()));
    const QByteArray signature = QByteArray::fromRawData(exact.get(), rest.size());

    const int result = useSha256 ? key.verifySHA256Sign(digest, signature) : key.verifySHASign(digest, signature);
    if (result != 0 && key.cryptoResult() != 0)
        abort();
    if (key.cryptoToString().isEmpty())
        abort();
    // Moves and copies of whatever was built stay usable.
    PublicKey moved(std::move(key));
    PublicKey copy(moved);
    copy.verifySHASign(digest, signature);
    return 0;
}
