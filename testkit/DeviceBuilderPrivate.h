#pragma once

// Internals shared by the DeviceBuilder sources: the document generator, the
// chain state and the signing steps. Not for use outside testkit.

#include "DeviceBuilder.h"
#include "FmFiles.h"
#include "JournalSaleRecords.h"
#include "crypto.h"

#include <QCryptographicHash>

#include <array>
#include <vector>

namespace testkit {
namespace devbuild {

// One planned document: its type and form, before any byte is written.
struct PlanItem
{
    int ordinal = 0;
    int volume = 0;
    quint32 fileNo = 0;
    int type = 0;
    bool cancelled = false;
    int form = 0; // 256: 0 'p', 1 'B'; 262: 0 'I', 1 'Z'; 1: set by the flavour
    bool keyReplacement = false; // a type-15 document that announces the signing key
    QDateTime time;
};

// A document on its way through content, chain and signing.
struct DocWork
{
    BuiltDocument info;
    QDateTime time;
    QByteArray content;      // every record before 0xB6
    QByteArray chainRecords; // 0xB6 and 0xB7
    // Virtual hash source text; empty: the digest is over the bytes before 't'.
    QByteArray sourceText;
    bool hasSource = false;
    QByteArray t, m, trueM;
    QByteArray bytes; // the finished file
    QByteArray sigFile;
    TestKey tKey = TestKey::DeviceA;
    bool tSigned = false;
    // Tampers on this document.
    QSet<Tamper> tampers;
    int ordinal = 0;
};

struct ResolvedDevice
{
    DeviceSpec spec;
    int deviceType = 104;
    int layout = 1;      // journal layout
    int fmLayout = 1;
    quint64 flags = 0x3d000;
    bool isVirtual = false;
    TestKey makerKey = TestKey::Maker0;
    QString uniq;
    QByteArray uniqRaw; // Latin-1, spaces removed
};

ResolvedDevice resolve(const DeviceSpec &spec);

// The fiscal memory's builder with the device's identity and CERT.DAT's first entry.
FmBuilder fiscalMemoryBuilder(const ResolvedDevice &device);

QByteArray sha1(const QByteArray &data);
QByteArray sha256(const QByteArray &data);
QByteArray u32be(quint32 value);
QByteArray u32le(quint32 value);

// Signatures with each private key parsed once per thread, so many threads can
// sign at once.
QByteArray threadSign(TestKey key, QCryptographicHash::Algorithm algorithm, const QByteArray &digest);

// What the documents of a device look like. Printed: every record a device
// prints, in its printed order (header texts, logo, title, lines, totals,
// payments, footer, barcode), with the sale lines, payments, cashiers and
// barcodes varying from document to document. Plain: a few records per
// document, quick to make; the large mode writes these, so the benchmarks'
// archives keep their bytes and their speed.
enum class Bodies { Printed, Plain };

// Builds documents one after another; all running numbers live here.
class Generator
{
public:
    explicit Generator(const ResolvedDevice &device, Bodies bodies = Bodies::Printed);

    // The record bytes (content only) and summary of one planned document.
    DocWork content(const PlanItem &item);

    QByteArray certificateDer(TestKey key) const;
    quint32 jsonCertOffset = 0;      // of DeviceA (type 1) in CERT.DAT
    quint32 replacementCertOffset = 0; // of DeviceB in CERT.DAT

private:
    void addFiscalization(DocWork &w, const PlanItem &item);
    void closeFiscalization(DocWork &w, QByteArray content, const QByteArray &after, const QString &name,
                            quint32 seconds) const;
    void addDaily(DocWork &w, const PlanItem &item);
    void addSale(DocWork &w, const PlanItem &item);
    // The lines after the first of DeviceSpec::saleLines; their value.
    qint64 addMoreSaleLines(QByteArray &c, const sale::Reca &first, quint32 number);
    void addHeaded(DocWork &w, const PlanItem &item, quint8 kind);
    void addEvent(DocWork &w, const PlanItem &item);
    // The printed bodies (DeviceBuilderPrinted.cpp).
    void addPrintedFiscalization(DocWork &w, const PlanItem &item);
    void addPrintedDaily(DocWork &w, const PlanItem &item);
    void addReceipt(DocWork &w, const PlanItem &item);
    void addInvoice(DocWork &w, const PlanItem &item);
    void addNonFiscal(DocWork &w, const PlanItem &item);
    void addPeriodicReport(DocWork &w, const PlanItem &item);
    void addHeaderText(DocWork &w, const PlanItem &item);
    void addGraphics(DocWork &w, const PlanItem &item);
    QByteArray printedTop() const;
    void closeReport(DocWork &w, QByteArray content, const sale::RecD &title, const QByteArray &barcode) const;
    void nextDaily();
    QByteArray dailyReport(const PlanItem &item, quint32 seconds, quint32 docNo) const;
    void closeDaily(DocWork &w, QByteArray content, const sale::RecD &title) const;

    ResolvedDevice m_dev;
    Bodies m_bodies = Bodies::Printed;
    quint32 m_dailyNumber = 0;
    quint32 m_fiscalNumber = 0;
    quint32 m_docNumber = 1000;
    quint32 m_headerFileNo = 0;
    quint32 m_logoFileNo = 0;
    int m_dailyCount = 0;
    int m_receipts = 0;
    int m_invoices = 0;
    int m_nonFiscal = 0;
    int m_paidReceipts = 0;
    // The volume of the document being made: the header and logo numbers
    // belong to it.
    int m_volume = -1;
    // The rates in force: a VAT change document changes them for the sales after it.
    std::array<quint16, 7> m_rates;
};

// Helpers the DeviceBuilder sources share.
std::array<quint16, 7> standardRates();
quint32 deviceSeconds(const QDateTime &time);
// The fiscal time stamp as the hash sources write it.
QByteArray zulu(quint32 seconds2000);
// An amount as the maker's BCD text writer prints it with two decimals, the
// comma removed.
QByteArray amountText(qint64 hundredths);
QByteArray record(quint16 code, const QByteArray &payload);
// A text record split in two pieces, as devices split long texts anywhere.
QByteArray c2Records(const QByteArray &json);
QByteArray jpkDaily(qint64 gross, qint64 tax);

// The sequential part: chains, 'm' and 0xB6/0xB7.
class Chainer
{
public:
    explicit Chainer(const ResolvedDevice &device);

    // Before signing 't' (virtual): the chain records of the document.
    void placeInChain(DocWork &w);
    // After 't' where 'm' depends on it; before it where it does not.
    void computeM(DocWork &w);

private:
    struct ChainState
    {
        quint32 lastFileNo = 0;
        QByteArray lastM;
    };
    ResolvedDevice m_dev;
    QByteArray m_physPrev;
    int m_physPrevVolume = 0;
    std::array<ChainState, 7> m_chains;
};

DocumentChain chainOf(const ResolvedDevice &device, const DocWork &w);
// Whether 't' can be signed before the chain records are known.
bool tIndependentOfChain(const ResolvedDevice &device, const DocWork &w);
// Whether 'm' is made from 't' (so 't' must be signed first).
bool tBeforeM(const ResolvedDevice &device, const DocWork &w);

// Signs 't' of the document.
void signT(const ResolvedDevice &device, DocWork &w);
// Appends 'm' and the maker signature, applies the after-signing tampers.
void finish(const ResolvedDevice &device, DocWork &w);

// The planned documents of a spec, in (volume, number) order.
std::vector<PlanItem> plan(const ResolvedDevice &device);

// A document type picked for ordinal i of a large device.
int largeType(qint64 i, bool *cancelled);

QByteArray utHeaderLocal(const QDateTime &time);
QByteArray utHeaderCentral(const QDateTime &time);

} // namespace devbuild
} // namespace testkit
