/*
 * Checks a device's public-key files against the maker's key and collects those that pass. Each
 * verify() call takes the volume from the path, hashes it with the key bytes and the unique
 * number, and tests the signature in one or both byte orders. The order it settles on carries over
 * to later calls, so results depend on the sequence of files.
 */
#include "R7KELVerifierStageKEY.h"

#include <PublicKey.h>
#include <R7Digest.h>
#include <R7Log.h>

R7KELVerifierStageKEY::R7KELVerifierStageKEY(const QString &uniq, const R7StaticRSAKey &makerKey)
    : m_makerKey(makerPublicKey(makerKey))
    , m_sha1(std::make_unique<R7Digest>(R7Digest::Sha1))
    , m_uniq(uniqTerminated(uniq))
{
}

R7KELVerifierStageKEY::~R7KELVerifierStageKEY() = default;

QString R7KELVerifierStageKEY::pattern() const
{
    // The unescaped "." is the established pattern: it also takes "KEYXDER".
    return QStringLiteral("^[0-9]*/EJ0/KEY.DER$");
}

QString R7KELVerifierStageKEY::tag() const
{
    return QStringLiteral("KEY");
}

QString R7KELVerifierStageKEY::displayName() const
{
    return QStringLiteral("plików klucza publicznego");
}

QString R7KELVerifierStageKEY::sigFileName(const QString &name) const
{
    return siblingSigName(name);
}

R7KELVerifierStage::VerifyResult R7KELVerifierStageKEY::verify(const QByteArray &signature, const QByteArray &data,
                                                                const QString &name)
{
    bool ok = false;
    // An empty first part, which the pattern lets through, or a number above 4294967295 fails
    // here.
    const quint32 volume = name.section(QLatin1Char('/'), 0, 0).toUInt(&ok);
    if (!ok) {
        setErrorText(QStringLiteral("Błąd weryfikacji pliku: %1 (Numer nośnika)").arg(name));
        R7LOG(10) << "Verify FAILED: " << name << " - INVALID VOLNUM";
        return Failed;
    }
    const auto verifies = [&](bool littleEndian) {
        unsigned char digest[R7Digest::maxLength];
        makerDigest(*m_sha1, data, data.size(), m_uniq, volume, littleEndian, digest);
        // fromRawData() does not copy, so the digest buffer must live until the check returns; 20
        // is the byte length of a SHA-1.
        return m_makerKey->verifySHASign(QByteArray::fromRawData(reinterpret_cast<const char *>(digest), 20), signature)
            != 0;
    };
    // Undecided counts as big-endian here. Once an order is settled, a file gets this one try and
    // no retry.
    bool valid = verifies(m_order == NumberOrder::LittleEndian);
    NumberOrder shown = NumberOrder::BigEndian;
    if (!valid && m_order == NumberOrder::Undecided) {
        R7LOG(10) << "Retry with legacy version";
        valid = verifies(true);
        shown = NumberOrder::LittleEndian;
    }
    // Volume 0 passes the first try whichever order the device uses, so without this test it could
    // settle big-endian for a little-endian device.
    if (valid && m_order == NumberOrder::Undecided && showsOrder(volume)) {
        m_order = shown;
        R7LOG(10) << "Numbers signed " << orderName(m_order) << ", as " << name << " shows";
    }
    if (valid) {
        m_accepted.insert(name, data);
        return Ok;
    }
    setErrorText(QStringLiteral("Błąd weryfikacji pliku: %1 (Kod: %2)").arg(name, m_makerKey->cryptoToString()));
    R7LOG(10) << "Verify FAILED: " << name << " - SHA1";
    return Failed;
}
