/*
 * Supplies what concrete stages share: signature entry names, the maker's key and the digest
 * checked with it. uniqTerminated() prepares one input of makerDigest(), and showsOrder() tells
 * whether the two byte orders of a number give it different input.
 */
#include "R7KELVerifierStage.h"

#include <PublicKey.h>
#include <R7Digest.h>
#include <R7StaticRSAKey.h>

#include <QtEndian>

R7KELVerifierStage::~R7KELVerifierStage() = default;

QString R7KELVerifierStage::siblingSigName(const QString &name)
{
    // Made in one piece: the verifier asks it for every document.
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder: "A.B/C" becomes "A.B/C.SIG", while
    // "1/EJ0/DOC/5.BIN" becomes "1/EJ0/DOC/5.SIG".
    const int stem = dot > slash ? dot : name.size();
    QString out;
    out.reserve(stem + 4);
    out.append(name.constData(), stem);
    out.append(QLatin1String(".SIG"));
    return out;
}

std::unique_ptr<PublicKey> R7KELVerifierStage::makerPublicKey(const R7StaticRSAKey &key)
{
    return std::make_unique<PublicKey>(QString::fromLatin1(key.n().toHex()), QString::fromLatin1(key.e().toHex()));
}

void R7KELVerifierStage::makerDigest(R7Digest &sha1, const QByteArray &signedBytes, int signedLength,
                                     const QByteArray &uniqTerminated, quint32 number, bool littleEndian,
                                     unsigned char *out)
{
    // Clamped to the data: a negative length hashes none of it, one past the end all of it.
    sha1.addData(signedBytes.constData(), qBound(0, signedLength, signedBytes.size()));
    sha1.addData(uniqTerminated);
    uchar raw[4];
    if (littleEndian)
        qToLittleEndian<quint32>(number, raw);
    else
        qToBigEndian<quint32>(number, raw);
    sha1.addData(reinterpret_cast<const char *>(raw), 4);
    sha1.result(out);
}

QByteArray R7KELVerifierStage::uniqTerminated(const QString &uniq)
{
    // The explicit length is needed because a "\0" literal would append nothing.
    return uniq.toLatin1() + QByteArray(1, '\0');
}

bool R7KELVerifierStage::showsOrder(quint32 number)
{
    // 1 swaps to 16777216 and shows the order; 16777217 (0x01000001) swaps to itself and does not.
    return qbswap(number) != number;
}

const char *R7KELVerifierStage::orderName(NumberOrder order)
{
    switch (order) {
    case NumberOrder::BigEndian:
        return "big-endian";
    case NumberOrder::LittleEndian:
        return "little-endian";
    case NumberOrder::Undecided:
        break;
    }
    return "undecided";
}
