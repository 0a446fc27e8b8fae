// Fiscal-report documents: the journal copy of a fiscal-memory report entry
// (record 0x80) draws its records 0x81 to 0x8E; any other record of such a
// document is passed over. The address and data-sending blocks are also used
// by the configuration reports, with their own formatter.
//
// Field roles as printed, against the journal store's getters:
//
//   record  role                                   member
//   0x81    VAT rates                              get0x81
//   0x82    old / new date                         get0x82 [0] / [1]
//   0x83    currency code                          get0x8xG(i, 3)
//   0x84    repository address                     get0x8xG(i, 100)
//   0x85    program name / checksum                get0x85 [0] / [1]
//   0x86    service mode                           get0x86eD3D2
//   0x87    protected-memory number                get0x87
//   0x88    service person id                      get0x8xG(i, 20)
//   0x89    update-server address                  get0x8xG(i, 140)
//   0x8A    certificate offset / key kind          get0x8A <0> / <1>
//   0x8B    six address texts                      get0x8x2(i, {6, 70, 70, 70, 15, 15})
//   0x8C    command code / EventHub state          commandCode / numberAt42
//           WebApi / document-kind mask            numberAt46 / byteAt50
//   0x8D    switch / threshold amount              get0x8Dg <0> / <1>
//   0x8E    key bytes                              get0x8E

#include "R7DocumentMarkup.h"
#include "R7KELDocumentRendererPrivate.h"

#include "R7OnlinePeriodReportFM.h"
#include "R7VatTab.h"
#include "bcdCalculus.h"

using namespace r7docrender;

namespace {

// Prints the entries of a fiscal-memory report copy as indented lines. The handlers append to
// walk.formatter without flushing, so the lines keep record order. The address and data-sending
// blocks sit in helpers that take any formatter, which lets the handlers and the public static
// functions print the same text. handle8A also keeps state in the renderer: the certificates,
// loaded from the archive on first need and reused for later documents. addFiscalReportHandlers
// puts the handlers in a table apart from the ordinary one, since a fiscal report is dispatched by
// its own set of codes.
const char kCertificateFile[] = "FMEM/CERT.DAT";

// Pairs six fixed labels with the texts by position. The labels are padded to 13 characters so
// that the colons line up. textAt is used because the list may be shorter than six, and is empty
// when printAddressList gets no texts.
void addressFrom(R7StringFormatter *f, const QStringList &texts)
{
    static const char *const labels[] = {"Kod pocztowy:", "Miejscowość :", "Poczta      :",
                                         "Ulica       :", "Numer domu  :", "Numer lokalu:"};
    for (int k = 0; k < 6; ++k)
        f->AppFormatWIndentMultiline(QString::fromUtf8(labels[k]), textAt(texts, k), 2);
}

// The six lengths follow the order of the labels in addressFrom; changing one list without the
// other would put texts beside the wrong labels.
void addressAt(R7StringFormatter *f, const R7ProtMemFile &file, unsigned int index)
{
    addressFrom(f, file.get0x8x2(index, {6, 70, 70, 70, 15, 15}));
}

// Prints the command code, the two server states and a yes or no for each document kind. The
// layout is a parameter because callers outside a document walk have no walk to take it from.
void sendSettingsAt(R7StringFormatter *f, const R7ProtMemFile &file, unsigned int index, quint32 deviceLayout)
{
    const auto s = file.get0x8C(index);
    f->AppFormatWIndentMultiline(QStringLiteral("Kod komendy "), s.commandCode, 2);
    // All bits set means offline and 0 means online; any other value, such as 5, is printed as the
    // number itself.
    QString state = QString::number(s.numberAt42);
    if (s.numberAt42 == 0xFFFFFFFFu)
        state = QStringLiteral("Offline");
    else if (s.numberAt42 == 0)
        state = QStringLiteral("Online");
    f->AppFormatWIndent(QStringLiteral("Wysyłka EventHub"), state, 2);
    f->AppFormatWIndent(QStringLiteral("Sprawdzanie WebApi"), QString::number(s.numberAt46), 2);
    f->AppFormatWIndent(QStringLiteral("Szczegółowa wysyłka danych:"), QString(), 2);
    struct Kind
    {
        const char *label;
        quint8 bit;
        bool invoice;
    };
    // One bit of byteAt50 per kind, printed in this order: a mask of 0x05 gives TAK for Paragon
    // and Faktura and NIE for the others.
    static const Kind kinds[] = {
        {"Paragon", 0x01, false},         {"Paragon anulowany", 0x02, false}, {"Faktura", 0x04, true},
        {"Faktura anulowana", 0x08, true}, {"Raport dobowy", 0x10, false},     {"Wydruk niefiskalny", 0x20, false},
        {"Zdarzenie", 0x40, false},       {"Raport fiskalizacji", 0x80, false},
    };
    for (const Kind &kind : kinds) {
        // Layout 2 leaves out the two invoice kinds, so six lines are printed instead of eight,
        // whatever their bits say.
        if (kind.invoice && deviceLayout == 2)
            continue;
        f->AppFormatWIndent(QString::fromUtf8(kind.label),
                            (s.byteAt50 & kind.bit) ? QStringLiteral("TAK") : QStringLiteral("NIE"), 4);
    }
}

void handle81(DocumentWalk &walk, unsigned int index)
{
    const std::vector<unsigned short> rates = walk.doc.get0x81(index);
    R7OnlinePeriodReportFM::BFPrnVatSection(&walk.formatter, toTab(std::vector<quint16>(rates.begin(), rates.end())));
}

void handle82(DocumentWalk &walk, unsigned int index)
{
    const std::vector<datePresented> dates = walk.doc.get0x82(index);
    // A missing date is replaced by a default-constructed one, so the line keeps both of its parts
    // when the record holds fewer than two dates.
    const auto text = [&](size_t k) {
        return k < dates.size() ? dates[k].FormatISOLocalDateTimeNoSec() : datePresented().FormatISOLocalDateTimeNoSec();
    };
    walk.formatter.Append(QStringLiteral("  z %1 na %2").arg(text(0), text(1)));
}

void handle83(DocumentWalk &walk, unsigned int index)
{
    walk.formatter.Append(QStringLiteral("  Waluta ewidencyjna: %1").arg(walk.doc.get0x8xG(index, 3)));
}

void handle84(DocumentWalk &walk, unsigned int index)
{
    walk.formatter.AppFormatWIndentMultiline(QStringLiteral("Adres serwera repozytorium:"),
                                             walk.doc.get0x8xG(index, 100), 2);
}

void handle85(DocumentWalk &walk, unsigned int index)
{
    const QStringList program = walk.doc.get0x85(index);
    R7StringFormatter &f = walk.formatter;
    // With this flag the name stands right-aligned under a common heading and the checksum follows
    // without a label; otherwise both get their own indented label.
    if (walk.deviceFlags & 0x2000000) {
        f.AppFormatW(QStringLiteral("  NAZWA I WERSJA PROGRAMU PRACY"), QString());
        f.AppFormatWrappedRightAlign(QString(), textAt(program, 0));
        f.AppendWrapped(textAt(program, 1), walk.width, 0, false);
    } else {
        f.AppFormatWIndentMultiline(QStringLiteral("Nazwa programu pracy:"), textAt(program, 0), 2);
        f.AppFormatWIndentMultiline(QStringLiteral("Suma kontrolna:"), textAt(program, 1), 2);
    }
}

void handle86(DocumentWalk &walk, unsigned int index)
{
    walk.formatter.Append(QStringLiteral("  Tryb serwisowy: %1")
                              .arg(walk.doc.get0x86eD3D2(index) ? QStringLiteral("WEJŚCIE") : QStringLiteral("WYJŚCIE")));
}

void handle87(DocumentWalk &walk, unsigned int index)
{
    walk.formatter.Append(QStringLiteral("  Numer pamięci chronionej: %1").arg(walk.doc.get0x87(index)));
}

void handle88(DocumentWalk &walk, unsigned int index)
{
    walk.formatter.Append(QStringLiteral("  ID serwisanta: %1").arg(walk.doc.get0x8xG(index, 20)));
}

void handle89(DocumentWalk &walk, unsigned int index)
{
    walk.formatter.AppFormatWIndentMultiline(QStringLiteral("Adres serwera aktualizacji:"),
                                             walk.doc.get0x8xG(index, 140), 2);
}

// Prints the key's kind and offset, then the certificate found at that offset as hex digits.
// Layout 2 stops after the kind and does not touch the archive.
void handle8A(DocumentWalk &walk, unsigned int index)
{
    const auto key = walk.doc.get0x8A(index);
    const quint32 offset = std::get<0>(key);
    const QString kind = std::get<1>(key) ? QStringLiteral("ENC") : QStringLiteral("TLS");
    R7StringFormatter &f = walk.formatter;
    if (walk.layout == 2) {
        f.Append(QStringLiteral("  Typ: %1").arg(kind));
        return;
    }
    // The offset is padded to eight lower-case hex digits: 416 prints as 0x000001a0.
    f.Append(QStringLiteral("  Typ: %1 Offset: 0x%2").arg(kind).arg(offset, 8, 16, QLatin1Char('0')));
    // Read once per renderer; a missing file is tried again at the next key.
    if (!walk.r.certificatesLoaded) {
        if (const std::optional<QByteArray> file = walk.r.readEntry(QString::fromLatin1(kCertificateFile))) {
            walk.r.certificates.parseCertificates(*file);
            // The flag records that the file was read, not that it held certificates, so a file
            // that yields none is not read again.
            walk.r.certificatesLoaded = true;
            R7DOCLOG(10) << "Certificates read from " << kCertificateFile << ": " << walk.r.certificates.count();
        } else {
            R7DOCLOG(10) << "No readable " << kCertificateFile << " in the archive";
        }
    }
    // The kind and offset are already printed by now; without the file just the hex lines are
    // missing.
    if (!walk.r.certificatesLoaded)
        return;
    const QByteArray certificate = walk.r.certificates.getCertAtOffset(offset);
    // Two digits per byte, wrapped to the paper: 100 bytes give 200 digits, or five lines at 40
    // columns. An offset without a certificate adds nothing.
    if (!certificate.isEmpty())
        f.AppendWrapped(QString::fromLatin1(certificate.toHex().toUpper()), walk.width, 0, false);
}

// Ignores its own index and prints the record the walk noted in firstAddress, which must therefore
// be set before the handlers run; a further 0x8B record would repeat the same address.
void handle8B(DocumentWalk &walk, unsigned int)
{
    addressAt(&walk.formatter, walk.doc, unsigned(walk.firstAddress));
}

// Like the address, this prints the record noted by the walk rather than the one being visited.
// The layout comes from the device description in the parameters, not from walk.layout.
void handle8C(DocumentWalk &walk, unsigned int)
{
    sendSettingsAt(&walk.formatter, walk.doc, unsigned(walk.firstSendSettings),
                   walk.r.params.deviceDescription.eclayout());
}

// The threshold amount is printed only when the switch is on; otherwise its stored value is left
// out.
void handle8D(DocumentWalk &walk, unsigned int index)
{
    const auto qr = walk.doc.get0x8Dg(index);
    R7StringFormatter &f = walk.formatter;
    f.AppendEmpty(1);
    f.Append(QStringLiteral("  Drukowanie QR code:"));
    if (std::get<0>(qr))
        f.Append(QStringLiteral("  Włączone od wartości: %1").arg(amount(std::get<1>(qr))));
    else
        f.Append(QStringLiteral("  Wyłączone"));
}

void handle8E(DocumentWalk &walk, unsigned int index)
{
    const QByteArray key = walk.doc.get0x8E(index);
    if (!key.isEmpty())
        walk.formatter.AppendWrapped(QString::fromLatin1(key.toHex().toUpper()), walk.width, 0, false);
}

} // namespace

// Prints the address record that idxOf finds in the given file; a null formatter or file prints
// nothing.
void R7KELDocumentRenderer::printAddress(R7StringFormatter *formatter, const R7ProtMemFile *file)
{
    if (formatter && file)
        addressAt(formatter, *file, file->idxOf(0x8B));
}

// For callers that hold the address as texts already. Null texts still print the six labels, from
// an empty list.
void R7KELDocumentRenderer::printAddressList(R7StringFormatter *formatter, const QStringList *texts)
{
    if (formatter)
        addressFrom(formatter, texts ? *texts : QStringList());
}

// Null parameters count as layout 0, so the invoice kinds are then listed.
void R7KELDocumentRenderer::printSendSettings(R7StringFormatter *formatter, const R7ProtMemFile *file,
                                              const R7KELReportParams *params)
{
    if (formatter && file)
        sendSettingsAt(formatter, *file, file->idxOf(0x8C), params ? params->deviceDescription.eclayout() : 0);
}

namespace r7docrender {

void addFiscalReportHandlers(RecordDispatch &dispatch)
{
    auto &table = dispatch.fiscalReport;
    table.insert(0x81, &handle81);
    table.insert(0x82, &handle82);
    table.insert(0x83, &handle83);
    table.insert(0x84, &handle84);
    table.insert(0x85, &handle85);
    table.insert(0x86, &handle86);
    table.insert(0x87, &handle87);
    table.insert(0x88, &handle88);
    table.insert(0x89, &handle89);
    table.insert(0x8A, &handle8A);
    table.insert(0x8B, &handle8B);
    table.insert(0x8C, &handle8C);
    table.insert(0x8D, &handle8D);
    table.insert(0x8E, &handle8E);
}

} // namespace r7docrender
