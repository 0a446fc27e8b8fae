/*
 * Checks the maker's signature on the volumes' description files and picks up the device type on
 * the way. verify() stores the type before it tests the signature, so deviceType() stays 0 until
 * the first call.
 */
#include "R7KELVerifierStageMEDIUM.h"

#include <PublicKey.h>
#include <R7KELTravekDat.h>
#include <R7Log.h>

#include <QCryptographicHash>

R7KELVerifierStageMEDIUM::R7KELVerifierStageMEDIUM(const R7StaticRSAKey &makerKey)
    : m_makerKey(makerPublicKey(makerKey))
{
}

R7KELVerifierStageMEDIUM::~R7KELVerifierStageMEDIUM() = default;

QString R7KELVerifierStageMEDIUM::pattern() const
{
    // The dot is escaped, so "MEDIUMXDAT" does not match; the digits before the slash may be
    // absent.
    return QStringLiteral("^[0-9]*/EJ0/(MEDIUM|TRAVEK)\\.DAT$");
}

QString R7KELVerifierStageMEDIUM::tag() const
{
    return QStringLiteral("MEDIUM");
}

QString R7KELVerifierStageMEDIUM::displayName() const
{
    return QStringLiteral("plików opisów nośnika");
}

QString R7KELVerifierStageMEDIUM::sigFileName(const QString &name) const
{
    return siblingSigName(name);
}

R7KELVerifierStage::VerifyResult R7KELVerifierStageMEDIUM::verify(const QByteArray &signature,
                                                                   const QByteArray &data, const QString &name)
{
    // A description too short to read leaves the type 0.
    m_deviceType = R7KELTravekDat(data).devtype;
    // Only the file's bytes are hashed, with no unique number or volume, so there is no byte order
    // to try and the name serves just the messages.
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    if (m_makerKey->verifySHASign(digest, signature))
        return Ok;
    setErrorText(QStringLiteral("Błąd weryfikacji pliku: %1 (Kod: %2)").arg(name, m_makerKey->cryptoToString()));
    R7LOG(10) << "Verify FAILED: " << name << " - SHA1";
    return Failed;
}
