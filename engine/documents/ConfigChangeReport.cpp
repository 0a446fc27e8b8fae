/*
 * Builds a text report of configuration changes by walking the listed documents and printing an
 * entry for each change it recognises in their records. Two values travel from document to
 * document: the last header fields, which supply the address for a fiscalization entry, and the
 * RFD number that entries are printed with. After a document's entries, handOver() may move the
 * lines gathered so far to the sink, which keeps the formatter small on long reports. The sink
 * therefore has to be set before generate() runs.
 */
#include "ConfigChangeReport.h"

#include "ConfigChangeReport_p.h"
#include "R7OnlinePeriodReportFM.h"
#include "R7StringFormatter.h"
#include "R7VatTab.h"

#include "bcdCalculus.h"

namespace {

// Bits of the device description's flags. The first adds a program entry to a fiscalization; the
// second decides whether the first text of a 0x85 record is wrapped below its label or set beside
// "WERSJA".
constexpr quint64 kProgramWithFiscalization = 0x1000000;
constexpr quint64 kProgramNameAndVersion = 0x2000000;

// Prints one entry's heading: a separator, the label with its value, then the date cut to 16
// characters beside the RFD number. The number is padded to four places, so 7 prints as "do RFD nr
// 7".
void appendChange(R7StringFormatter *f, const QString &date, const QString &label, const QString &value, int rfd)
{
    f->AppendSeparator(false);
    f->AppFormatW(label, value);
    f->AppFormatW(QStringLiteral("  %1").arg(date.left(16)), QStringLiteral("do RFD nr %1").arg(rfd, 4));
}

bool allEmpty(const QStringList &fields)
{
    for (const QString &field : fields) {
        if (!field.isEmpty())
            return false;
    }
    return true;
}

} // namespace

ConfigChangeReport::ConfigChangeReport() = default;
ConfigChangeReport::~ConfigChangeReport() = default;

QString ConfigChangeReport::title() const
{
    return QStringLiteral("RAPORT ZMIAN W KONFIGURACJI");
}

QString ConfigChangeReport::subtitle() const
{
    // The number stays blank while no parameters are set.
    return QStringLiteral("Numer unikatowy: %1").arg(m_params ? m_params->uniqueNumber : QString());
}

// The sink receives finished lines in batches. Once it returns false it is not called again in
// that run, and later lines stay in the formatter.
void ConfigChangeReport::setSink(std::function<bool(const QStringList &)> sink)
{
    m_sink = std::move(sink);
}

void ConfigChangeReport::handOver()
{
    const QStringList &lines = m_formatter->lines();
    if (!m_sink || m_sinkFailed || lines.size() < kSinkLines)
        return;
    // The register keeps no line counts, so clearing them loses nothing.
    const QString last = lines.last();
    // Both copies are taken before Clear(), since lines may refer to the formatter's own list. Of
    // 500 lines, 499 would go to the sink and the last would open the emptied formatter.
    const QStringList done = lines.mid(0, lines.size() - 1);
    m_formatter->Clear();
    m_formatter->Append(last, false);
    m_sinkFailed = !m_sink(done);
}

// Returns 1 when the documents cannot be opened and 0 otherwise, even if single files were
// skipped. Both pointers are stored and used without a null check, and subtitle() still reads
// params afterwards, so it must outlive the report's use.
int ConfigChangeReport::generate(R7KELReportParams *params, R7StringFormatter *formatter)
{
    m_params = params;
    m_formatter = formatter;
    m_flag = false;
    m_sinkFailed = false;
    R7StringFormatter *f = formatter;
    f->setWidth(50);
    r7configreports::ListedDocuments documents;
    if (!documents.open(*params, m_errorText))
        return 1;

    const quint64 flags = params->deviceDescription.flags();
    if (params->deviceDescription.eclayout() == 2) {
        f->AppendSeparator(false);
        f->AppFormatC(QStringLiteral("POCZĄTEK WYDRUKU Z BAZY DANYCH"));
    }
    f->AppendSeparator(false);
    f->AppFormatC(QStringLiteral("REJESTR ZMIAN W KONFIGURACJI"));

    // Seven empty strings: the name at index 0 and the address at 1 to 6. Indexing and mid() thus
    // work before the first 'H' document has been met.
    QStringList header = QVector<QString>(7).toList();
    // Entries found before any 'p' or 'B' record are counted towards number 1.
    int rfdNumber = 1;
    // Each document is walked as soon as it is parsed: only one is held.
    documents.forEach([&](const QString &listDate, const R7ProtMemFile &doc) {
        const bool kept = doc.containsFiscalization() || doc.contains(0x8D) || (doc.type() == 256 && doc.contains('p'))
                          || doc.contains(0x80) || doc.contains('H');
        // Leaving here changes neither header nor rfdNumber, and skipping handOver() is harmless
        // because nothing was printed.
        if (!kept)
            return;
        const QString date = doc.date().isEmpty() ? listDate : doc.date();
        if (doc.contains('p') || doc.contains('B')) {
            // Such a document prints nothing and only moves the counter: after number 41, later
            // entries say 42. A 'p' record is preferred when both are present. As the first
            // branch, it also hides any other records in the document.
            rfdNumber = doc.getpB(doc.idxOf(doc.contains('p') ? 'p' : 'B')).number + 1;
        } else if (doc.containsFiscalization()) {
            const R7ProtMemFile::Record_o0xD1 record = doc.getFiscalization();
            appendChange(f, date, QStringLiteral("NUMER UNIKATOWY"), params->uniqueNumber, rfdNumber);
            appendChange(f, date, QStringLiteral("NUMER EWIDENCYJNY"), record.inventoryNo, rfdNumber);
            appendChange(f, date, QStringLiteral("NIP"), record.nip, rfdNumber);
            appendChange(f, date, QStringLiteral("ZMIANA STAWEK PTU"), QString(), rfdNumber);
            R7OnlinePeriodReportFM::BFPrnVatSection(f, toTab(record.vat));
            appendChange(f, date, QStringLiteral("ZMIANA ADRESU PUNKTU SPRZEDAŻY"), QString(), rfdNumber);
            // The address comes from the last 'H' document walked before this one, without the
            // name at index 0; with no such document all six lines are empty.
            const QStringList address = header.mid(1, 6);
            R7KELDocumentRenderer::printAddressList(f, &address);
            if (flags & kProgramWithFiscalization) {
                appendChange(f, date, QStringLiteral("AKTUALIZACJA PROGRAMU PRACY"), QString(), rfdNumber);
                f->AppFormatW(QStringLiteral("  WERSJA"), record.textAt87);
                const QString hash = doc.getFwHashFromFiscalization();
                if (!hash.isEmpty())
                    f->AppFormatIndentSecondMultiline(hash, 0);
            }
        } else if (doc.contains('H')) {
            const QStringList fields = r7configreports::headerFields(doc);
            // Empty means all seven fields empty: a blank name with an
            // address is a header all the same.
            if (allEmpty(header) || allEmpty(fields) || header.at(0) != fields.at(0)) {
                // The first header of the walk gets here even with a blank name, because the
                // stored one is still wholly empty. Later, a new address under an unchanged name
                // prints nothing.
                appendChange(f, date, QStringLiteral("ZMIANA NAZWY PODATNIKA"), QString(), rfdNumber);
                f->AppendWrapped(fields.at(0), f->width(), 2, false);
            }
            // Stored even when nothing was printed, so that a changed address reaches a following
            // fiscalization entry.
            header = fields;
        } else if (doc.contains(0x80)) {
            // These changes take their number from the document's own 0x80 record, so 12 there
            // prints as 13. The running rfdNumber is neither used nor changed.
            const int own = std::get<2>(doc.get0x80(doc.idxOf(0x80))) + 1;
            const auto &catalog = doc.catalog();
            // One document may hold several changes, each printed in catalog order. The index is
            // passed on to the getters for 0x81, 0x85 and 0x8D so that they read the very record
            // matched here.
            for (unsigned int i = 0; i < catalog.size(); ++i) {
                switch (catalog[i].code()) {
                case 0x81:
                    appendChange(f, date, QStringLiteral("ZMIANA STAWEK PTU"), QString(), own);
                    R7OnlinePeriodReportFM::BFPrnVatSection(f, toTab(doc.get0x81(i)));
                    break;
                case 0x85: {
                    // Read below with value(), which gives an empty string when the list is
                    // shorter than expected, where at() would be out of range.
                    const QStringList texts = doc.get0x85(i);
                    appendChange(f, date, QStringLiteral("AKTUALIZACJA PROGRAMU PRACY"), QString(), own);
                    if (flags & kProgramNameAndVersion) {
                        f->AppFormatW(QStringLiteral("  NAZWA I WERSJA PROGRAMU PRACY"), QString());
                        f->AppFormatWrappedRightAlign(QString(), texts.value(0));
                    } else {
                        f->AppFormatW(QStringLiteral("  WERSJA"), texts.value(0));
                    }
                    f->AppendWrapped(texts.value(1), f->width(), 0, false);
                    break;
                }
                case 0x8B:
                    appendChange(f, date, QStringLiteral("ZMIANA ADRESU PUNKTU SPRZEDAŻY"), QString(), own);
                    R7KELDocumentRenderer::printAddress(f, &doc);
                    break;
                case 0x8C:
                    appendChange(f, date, QStringLiteral("ZMIANA KONFIGURACJI HARMONOGRAMU"), QString(), own);
                    R7KELDocumentRenderer::printSendSettings(f, &doc, params);
                    break;
                case 0x8D: {
                    // The first element tells whether the codes are on; when it is false,
                    // "Wyłączone" is printed in place of the amount.
                    const auto qr = doc.get0x8Dg(i);
                    appendChange(f, date, QStringLiteral("KODY QR NA PARAGONACH"), QString(), own);
                    const tBcdVal amount = std::get<1>(qr);
                    f->AppFormatW(QStringLiteral("  Kwota"),
                                  std::get<0>(qr) ? bcdCalculus::Bcd2AscStr(&amount, 2) : QStringLiteral("Wyłączone"));
                    break;
                }
                default:
                    break;
                }
            }
        }
        // Called between documents, never in the middle of one, so the formatter is not emptied
        // while an entry is being printed.
        handOver();
    });

    // No handover follows the walk: the closing lines, with whatever the last handover left,
    // remain in the formatter for the caller.
    f->AppendSeparator(false);
    f->AppFormatC(QStringLiteral("KONIEC WYDRUKU Z BAZY DANYCH"));
    f->AppendSeparator(false);
    // Placed after the walk because files are loaded during it, so the list of skipped ones is
    // complete only now.
    if (!documents.skipped().isEmpty()) {
        f->AppendEmpty(1);
        f->AppendSeparator(false);
        f->AppFormatC(QStringLiteral("BŁĘDY"));
        f->Append(QStringLiteral("Pominięto pliki z powodu problemów"), true);
        f->Append(QStringLiteral("z ich załadowaniem:"), true);
        for (const QString &path : documents.skipped())
            f->Append(path, true);
    }
    f->AppendEmpty(1);
    f->AppendSeparator(false);
    f->AppFormatC(QStringLiteral("KONIEC RAPORTU"));
    f->AppendSeparator(false);
    return 0;
}
