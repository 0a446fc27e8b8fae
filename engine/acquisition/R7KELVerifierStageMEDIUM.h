#pragma once

#include "R7KELVerifierStage.h"

// The medium descriptions of the journal volumes ("<v>/EJ0/MEDIUM.DAT" or
// "TRAVEK.DAT"), signed by the maker over SHA-1 of the whole file. The stage
// also keeps the device type of the last description it read, whatever its
// signature gives, because the documents are parsed by that type.
class R7KENGINE_EXPORT R7KELVerifierStageMEDIUM : public R7KELVerifierStage
{
public:
    explicit R7KELVerifierStageMEDIUM(const R7StaticRSAKey &makerKey);
    ~R7KELVerifierStageMEDIUM() override;

    qint32 deviceType() const { return m_deviceType; }

    QString pattern() const override;
    QString tag() const override;
    QString displayName() const override;
    QString sigFileName(const QString &name) const override;
    VerifyResult verify(const QByteArray &signature, const QByteArray &data, const QString &name) override;

private:
    std::unique_ptr<PublicKey> m_makerKey;
    qint32 m_deviceType = 0;
};
