#pragma once

#include "R7KELVerifierStage.h"

#include <QMap>

// The device's public-key files ("<v>/EJ0/KEY.DER"), signed by the maker over
// SHA-1 of the key, the unique number and the volume number. Older devices
// write the volume little-endian: the first key file that verifies only in
// that form sets the legacy mark, which the document stage then follows. A
// key file that fails in both forms leaves the mark as it was, so one bad
// file never turns every later check of a big-endian device into the other
// form.
class R7KENGINE_EXPORT R7KELVerifierStageKEY : public R7KELVerifierStage
{
public:
    R7KELVerifierStageKEY(const QString &uniq, const R7StaticRSAKey &makerKey);
    ~R7KELVerifierStageKEY() override;

    // Accepted key files (DER certificates) by entry name.
    const QMap<QString, QByteArray> &acceptedKeys() const { return m_accepted; }
    bool legacyMark() const { return m_legacy; }

    QString pattern() const override;
    QString tag() const override;
    QString displayName() const override;
    QString sigFileName(const QString &name) const override;
    VerifyResult verify(const QByteArray &signature, const QByteArray &data, const QString &name) override;

private:
    std::unique_ptr<PublicKey> m_makerKey;
    QString m_uniq;
    QMap<QString, QByteArray> m_accepted;
    bool m_legacy = false;
};
