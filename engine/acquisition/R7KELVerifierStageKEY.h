#pragma once

#include "R7KELVerifierStage.h"

#include <QMap>

// The device's public-key files ("<v>/EJ0/KEY.DER"), signed by the maker over
// SHA-1 of the key, the unique number and the volume number. Older devices
// write the volume little-endian. The first key file whose volume reads
// differently in the two orders and that verifies in one of them decides the
// device's order, and every later key file is checked in that order only. A
// key file that fails in both orders decides nothing: one damaged file must
// not turn the checks of a whole device into the wrong order. Volume 0 reads
// the same either way, so a device may leave the stage undecided; the
// document stage then decides from its documents.
class R7KENGINE_EXPORT R7KELVerifierStageKEY : public R7KELVerifierStage
{
public:
    R7KELVerifierStageKEY(const QString &uniq, const R7StaticRSAKey &makerKey);
    ~R7KELVerifierStageKEY() override;

    // Accepted key files (DER certificates) by entry name.
    const QMap<QString, QByteArray> &acceptedKeys() const { return m_accepted; }
    NumberOrder numberOrder() const { return m_order; }

    QString pattern() const override;
    QString tag() const override;
    QString displayName() const override;
    QString sigFileName(const QString &name) const override;
    VerifyResult verify(const QByteArray &signature, const QByteArray &data, const QString &name) override;

private:
    std::unique_ptr<PublicKey> m_makerKey;
    std::unique_ptr<R7Digest> m_sha1;
    QByteArray m_uniq; // Latin-1, with its terminating zero
    QMap<QString, QByteArray> m_accepted;
    NumberOrder m_order = NumberOrder::Undecided;
};
