#include "R7KELVerifierStageFMEM.h"

#include <R7Jose.h>
#include <R7Log.h>

R7KELVerifierStageFMEM::R7KELVerifierStageFMEM() = default;
R7KELVerifierStageFMEM::~R7KELVerifierStageFMEM() = default;

QString R7KELVerifierStageFMEM::pattern() const
{
    return QStringLiteral("^FMEM/.*\\.DAT$");
}

QString R7KELVerifierStageFMEM::tag() const
{
    return QStringLiteral("FMEM");
}

QString R7KELVerifierStageFMEM::displayName() const
{
    return QStringLiteral("plików pamięci fiskalnej");
}

QString R7KELVerifierStageFMEM::sigFileName(const QString &name) const
{
    return name + QStringLiteral(".SIG");
}

R7KELVerifierStage::VerifyResult R7KELVerifierStageFMEM::verify(const QByteArray &signature, const QByteArray &data,
                                                                 const QString &name)
{
    const QString fileName = name.section(QLatin1Char('/'), -1);
    R7Jose jose;
    // Set before every check: a JWS whose certificate does not chain to the
    // maker's roots is not the maker's, however well it binds the data.
    jose.setTrustedRoots(m_roots);
    // The data comes first: both are byte arrays, and swapped they fail every file.
    const int result = jose.verifyFromData(data, signature, fileName);
    if (result == 0)
        return Ok;
    setErrorText(QStringLiteral("Błąd weryfikacji pliku: %1 (%2)").arg(fileName, jose.textError()));
    R7LOG(10) << "Verify FAILED: " << name << " - " << result << " Crypto: " << jose.cryptoResult();
    R7LOG(10) << "Text: " << errorText();
    return Failed;
}
