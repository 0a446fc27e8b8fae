#pragma once

#include "R7KELVerifierStage.h"

#include <QList>

// The fiscal-memory files ("FMEM/*.DAT"), each signed by a JWS in its ".SIG"
// entry. The signing certificate must chain to one of the trusted roots: the
// JWS alone binds the data only to the certificate it carries, so without the
// roots anyone could re-sign a changed file. An empty root list checks the
// binding only.
class R7KENGINE_EXPORT R7KELVerifierStageFMEM : public R7KELVerifierStage
{
public:
    R7KELVerifierStageFMEM();
    ~R7KELVerifierStageFMEM() override;

    void setTrustedRoots(const QList<QByteArray> &roots) { m_roots = roots; }

    QString pattern() const override;
    QString tag() const override;
    QString displayName() const override;
    QString sigFileName(const QString &name) const override;
    VerifyResult verify(const QByteArray &signature, const QByteArray &data, const QString &name) override;

private:
    QList<QByteArray> m_roots;
};
