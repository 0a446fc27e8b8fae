/*
 * Writes the certificates of a fiscal memory as text: a heading, then one block per certificate,
 * then a closing line. The model's certificate map supplies the offset as key, and the type and
 * DER bytes as value. The run's pointers are kept in m_state, from which subtitle() and
 * errorText() answer afterwards.
 */
#include "R7OnlineCertificatesReportFM.h"

#include "R7StringFormatter.h"
#include "R7fm.h"

namespace {

// "Pusty" is an erased slot; a type this program does not know prints its number.
QString typeName(int type)
{
    switch (type) {
    case 0: return QStringLiteral("TLS Urządzenie");
    case 1: return QStringLiteral("JSON Urządzenie");
    case 2: return QStringLiteral("JSON Oprogramowanie");
    case 3: return QStringLiteral("CA Producenta");
    case 4: return QStringLiteral("CA Repozytorium");
    case 5: return QStringLiteral("CA Azure");
    case 6: return QStringLiteral("JSON Repozytorium");
    case 7: return QStringLiteral("TLS Azure");
    case 8: return QStringLiteral("TLS Serwer CPD");
    case 9: return QStringLiteral("E-Paragon");
    case 255: return QStringLiteral("Pusty");
    default: return QString::number(type);
    }
}

} // namespace

R7OnlineCertificatesReportFM::R7OnlineCertificatesReportFM() = default;
R7OnlineCertificatesReportFM::R7OnlineCertificatesReportFM(const R7OnlineCertificatesReportFM &other) = default;
R7OnlineCertificatesReportFM &
R7OnlineCertificatesReportFM::operator=(const R7OnlineCertificatesReportFM &other) = default;
R7OnlineCertificatesReportFM::~R7OnlineCertificatesReportFM() = default;

int R7OnlineCertificatesReportFM::generateCertificatesReport(R7KELReportParams *params, R7fm *fm,
                                                             R7StringFormatter *output)
{
    // The report reads no parameter, so a null one is no reason to stop.
    m_state.params = params;
    // Stored before the null check, so even a run that writes nothing replaces the pointers of the
    // run before.
    m_state.fm = fm;
    m_state.output = output;
    if (!fm || !output)
        return 0;
    R7StringFormatter &out = *output;
    // Set before any text goes out, because the hexadecimal block below wraps at out.width().
    out.setWidth(40);

    const R7fmCertificatesDatabase &store = fm->getCertificates();
    // An empty store is a valid result: it gets its own short text without heading or closing
    // line, and still returns 0.
    if (store.count() == 0) {
        out.AppendSeparator(false);
        out.AppFormatC(QStringLiteral("W pamięci fiskalnej nie odnaleziono"));
        out.AppFormatC(QStringLiteral("żadnych certyfikatów."));
        out.AppendSeparator(false);
        return 0;
    }
    out.AppendSeparator(false);
    out.AppFormatC(QStringLiteral("RAPORT CERTYFIKATÓW"));
    out.AppFormatC(QStringLiteral("Z PAMIĘCI FISKALNEJ"));
    int number = 0;
    const R7fmCertificatesDatabase::CertMap &certificates = store.getCertificates();
    for (auto it = certificates.cbegin(); it != certificates.cend(); ++it) {
        const QByteArray &der = it.value().second;
        out.AppendSeparator(false);
        // Incremented before use, so the first certificate is number 1.
        out.AppFormatW(QStringLiteral("L.p. %1, ").arg(++number),
                       QStringLiteral("Typ: %1").arg(typeName(int(it.value().first))));
        // The length counts DER bytes, not printed digits: 600 bytes become 1200 hexadecimal
        // digits, which fill 30 lines of 40.
        out.AppFormatW(QStringLiteral("Offset %1").arg(it.key()), QStringLiteral("Długość: %1").arg(der.size()));
        out.AppendEmpty(1);
        out.AppendWrapped(QString::fromLatin1(der.toHex().toUpper()), out.width(), 0, false);
    }
    out.AppendSeparator(false);
    out.AppFormatC(QStringLiteral("KONIEC RAPORTU"));
    out.AppendSeparator(false);
    return 0;
}

QString R7OnlineCertificatesReportFM::title() const
{
    return QStringLiteral("RAPORT CERTYFIKATÓW Z PAMIĘCI FISKALNEJ");
}

QString R7OnlineCertificatesReportFM::subtitle() const
{
    return m_state.subtitle();
}

QString R7OnlineCertificatesReportFM::errorText() const
{
    return m_state.errorText;
}
