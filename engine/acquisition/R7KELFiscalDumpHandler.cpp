/*
 * Builds a fiscal memory model and a chain of records for verification out of the documents of a
 * dump, pushed one at a time. pushPMFile() parses a document, drafts its chain record over the
 * document's own bytes, notes its cashier and header texts, adds an index entry or sale item to
 * the model and appends the draft. The device description must be set before pushing, because
 * parsing and decoding depend on it. sortIndex() belongs after the last push: it orders the index
 * and sets its validity. Copies of a handler share one chain until one of them pushes.
 */
#include "R7KELFiscalDumpHandler.h"

#include "NameTables.h"
#include "R7KELFiscalDumpChain.h"

#include <PublicKey.h>
#include <R7Digest.h>
#include <R7DeviceDescriptionCatalog.h>
#include <R7Log.h>
#include <R7ProtMemCodes.h>
#include <R7ProtMemFile.h>
#include <R7fmRecordAddress.h>
#include <R7fmRecordClearRam.h>
#include <R7fmRecordDaily.h>
#include <R7fmRecordDateChange.h>
#include <R7fmRecordFirmwareUpdate.h>
#include <R7fmRecordFiscalize.h>
#include <R7fmRecordKeyReplace.h>
#include <R7fmRecordPTU.h>
#include <R7fmRecordProtMemChange.h>
#include <R7fmRecordReadOnly.h>
#include <R7fmRecordService.h>
#include <R7fmRecordString.h>
#include <R7fmRecordUpdateFailed.h>
#include <bcdCalculus.h>
#include <datePresented.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <tuple>

namespace {

constexpr int kTypeFiscalize = 1;
constexpr int kTypeKeyReplace = 15;
constexpr int kTypeDaily = 256;
constexpr int kTypeInvoice = 257;
constexpr int kTypeReceipt = 258;

const QString kDefaultRegisterId = QStringLiteral("001");
const QString kDefaultCashier = QStringLiteral("KIEROWNIK");


QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// The record at the first position of a code, or the catalogue's end (which every
// getter answers with its empty value).
unsigned at(const R7ProtMemFile &file, quint16 code)
{
    return file.idxOf(code);
}

QString zulu(const datePresented &date)
{
    return datePresented::FormatISOUTCDateTimeZulu(date);
}

// The digests a chain record holds besides the document's own bytes.
struct ChainDigests
{
    QByteArray thisSha1;
    QByteArray sha4sig;
};

// A document's chain record, its bytes left where they lie: in the document
// (which the file holds), in `digests` and in `path`, all of which must
// outlive the draft. `a`: the document's record 'A', or null when it has none.
void draftChain(const R7KELFiscalDumpHandler &handler, R7KELFiscalDumpChain::Draft &draft, ChainDigests &digests,
                R7ProtMemFile &file, const QByteArray &data, int volume, int fileNo, const QString &path,
                const R7ProtMemFile::Record_A *a)
{
    using Chain = R7KELFiscalDumpChain;
    const auto put = [&draft](Chain::Field field, R7ProtMemFile::Span span) { draft.set(field, span.data, span.size); };
    draft.volume = volume;
    draft.thisNo = fileNo;
    draft.type = file.type();
    draft.path = &path;
    if (a) {
        // Only invoices and receipts take the cancelled mark from record 'A'; for other types it
        // stays false.
        if (draft.type == kTypeInvoice || draft.type == kTypeReceipt)
            draft.cancelled = a->cancelled != 0;
        draft.fiscalNo = int(a->number);
    }

    // The SHA-1 covers the document up to its x20 record, which holds the Sig512 bytes, or the
    // whole document when there is no such record.
    int sha1End = data.size();
    if (file.contains(pmcode::x20)) {
        put(Chain::Sig512, file.fixedAt(at(file, pmcode::x20), 64));
        sha1End = int(file.offsetOf(pmcode::x20, false));
    }
    R7Digest &sha1 = R7Digest::ofThisThread(R7Digest::Sha1);
    // The document's bytes are followed by the device's uniq text, one more byte and the file
    // number as four big-endian bytes, 00 00 01 02 for file 258. The uniq must therefore be in
    // place before a push, and the order of the parts is part of the digest.
    sha1.addData(data.constData(), std::min(sha1End, data.size()));
    sha1.addData(handler.getUniq().toLatin1());
    sha1.addData("", 1);
    char number[4];
    qToBigEndian(quint32(fileNo), number);
    sha1.addData(number, sizeof number);
    digests.thisSha1 = sha1.result();
    // The draft keeps a pointer to the digest's bytes, so it is set only once the digest lies in
    // its final place.
    draft.set(Chain::ThisSha1, digests.thisSha1);

    if (file.contains(pmcode::D))
        draft.nonFiscalNo = int(file.getDNumber(at(file, pmcode::D)));
    // The last one found wins: the number of record B replaces that of p, which replaces the one
    // taken from 'A'.
    if (file.contains(pmcode::p))
        draft.fiscalNo = file.getpB(at(file, pmcode::p)).number;
    if (file.contains(pmcode::B))
        draft.fiscalNo = file.getpB(at(file, pmcode::B)).number;
    if (file.contains(pmcode::xB7))
        put(Chain::PrevSha, file.fixedAt(at(file, pmcode::xB7), 32));
    if (file.contains(pmcode::xB6))
        draft.prevNo = int(file.get0xB6(at(file, pmcode::xB6)));
    if (file.contains(pmcode::m))
        put(Chain::ThisSha, file.fixedAt(at(file, pmcode::m), 32));
    if (file.contains(pmcode::t)) {
        put(Chain::Sig2048, file.fixedAt(at(file, pmcode::t), 256));
        // There are three outcomes: a ready digest is used as it is; true with no digest means the
        // document's own bytes are hashed; false leaves Sha4Sig empty.
        std::pair<bool, QByteArray> source = handler.getOnlineSigHash(file, unsigned(fileNo));
        if (!source.second.isEmpty()) {
            digests.sha4sig = std::move(source.second);
        } else if (source.first) {
            // Capped at the document's length, so the hash never reads past its end.
            const int end = std::min(int(file.offsetOf(pmcode::t, true)), data.size());
            R7Digest &sha256 = R7Digest::ofThisThread(R7Digest::Sha256);
            sha256.addData(data.constData(), end);
            digests.sha4sig = sha256.result();
        }
        draft.set(Chain::Sha4Sig, digests.sha4sig);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Records of one document

QString R7KELFiscalDumpHandler::ChainInfo::toString() const
{
    // Bytes are printed as hex, so an empty field leaves nothing after its label. The volume, the
    // fiscal and non-fiscal numbers and the cancelled mark are not printed.
    return QStringLiteral("Chain info [ ") + path + QStringLiteral("]:") + QStringLiteral(" Type: ")
        + QString::number(type) + QStringLiteral(" ThisNo: ") + QString::number(thisNo) + QStringLiteral(" PrevNo: ")
        + QString::number(prevNo) + QStringLiteral(" ThisSHA1: ") + hex(thisSha1) + QStringLiteral(" ThisSHA: ")
        + hex(thisSha) + QStringLiteral(" PrevSHA: ") + hex(prevSha) + QStringLiteral(" SHA4SIG: ") + hex(sha4sig)
        + QStringLiteral(" Sig512: ") + hex(sig512) + QStringLiteral(" Sig2048: ") + hex(sig2048);
}

// Keeps one entry for each pair of volume and address. A key and a signature of the same pair fill
// the two halves of one entry in either order, and a later push of the same half replaces the
// earlier one.
void R7KELFiscalDumpHandler::KeyFileDefs::add(const QByteArray &data, bool isKey, int volume, int address)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const Entry &e) { return e.volume == volume && e.address == address; });
    if (it == m_entries.end()) {
        Entry entry;
        entry.volume = volume;
        entry.address = address;
        it = m_entries.insert(m_entries.end(), entry);
    }
    (isKey ? it->key : it->signature) = data;
    R7LOG(10) << "Pushed keyfile [volume = " << volume << ", address = " << address << "] type = "
              << (isKey ? "KEY" : "SIG");
}

// ---------------------------------------------------------------------------
// Life cycle

R7KELFiscalDumpHandler::R7KELFiscalDumpHandler(R7DeviceDescriptionCatalog *catalog)
    : R7fm(catalog)
    , m_registerId(kDefaultRegisterId)
    , m_cashier(kDefaultCashier)
    , m_catalog(catalog)
{
}

R7KELFiscalDumpHandler::R7KELFiscalDumpHandler(const R7KELFiscalDumpHandler &other) = default;

// Lists the members one by one, while the copy constructor is defaulted: a new member is copied
// there by itself but has to be added here. The chain is only shared, and chainToChange()
// separates the two handlers at the next push.
R7KELFiscalDumpHandler &R7KELFiscalDumpHandler::operator=(const R7KELFiscalDumpHandler &other)
{
    if (this == &other)
        return *this;
    R7fm::operator=(other);
    m_errors = other.m_errors;
    m_highestFileNo = other.m_highestFileNo;
    m_volumes = other.m_volumes;
    m_device = other.m_device;
    m_keyFiles = other.m_keyFiles;
    m_media = other.m_media;
    m_cashierFileNo = other.m_cashierFileNo;
    m_registerId = other.m_registerId;
    m_cashier = other.m_cashier;
    m_cashierDocument = other.m_cashierDocument;
    m_headerRefFileNo = other.m_headerRefFileNo;
    m_headerRef = other.m_headerRef;
    m_headers = other.m_headers;
    m_chain = other.m_chain;
    m_makerKey = other.m_makerKey;
    m_catalog = other.m_catalog;
    return *this;
}

R7KELFiscalDumpHandler::~R7KELFiscalDumpHandler() = default;

void R7KELFiscalDumpHandler::reset()
{
    // Empties the base, catalogue included. m_catalog and m_makerKey are left alone, and
    // setDevice() hands the catalogue to the base again.
    R7fm::operator=(R7fm(nullptr));
    setValid(false);
    m_errors.clear();
    m_highestFileNo = 0;
    m_volumes.clear();
    m_device = R7DeviceDescription();
    m_keyFiles.clear();
    m_media.clear();
    m_cashierFileNo = 0;
    m_registerId = kDefaultRegisterId;
    m_cashier = kDefaultCashier;
    m_cashierDocument = QByteArray();
    m_headerRefFileNo = 0;
    m_headerRef = 0;
    m_headers.clear();
    // Gives up this handler's share only; copies keep their records.
    m_chain.reset();
}

void R7KELFiscalDumpHandler::setDevice(const R7DeviceDescription &device)
{
    // The cashier's texts are read by the description their document came with.
    if (!m_cashierDocument.isNull()) {
        std::tie(m_cashier, m_registerId) = cashierTexts();
        // Null again, so that cashierTexts() now answers with the texts just stored.
        // m_cashierFileNo stays, so a document with a lower number pushed later does not replace
        // them.
        m_cashierDocument = QByteArray();
    }
    m_device = device;
    setCatalog(m_catalog);
    setDeviceId(device.deviceType());
}

void R7KELFiscalDumpHandler::setMakerKey(const R7StaticRSAKey &key)
{
    m_makerKey = key;
}

R7StaticRSAKey R7KELFiscalDumpHandler::makerKey() const
{
    // A key set by hand comes first. Otherwise the brand decides: brand 0 takes key 0, any other
    // brand key 1.
    if (m_makerKey)
        return *m_makerKey;
    return R7StaticRSAKey(m_device.brand() != 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Pushing

void R7KELFiscalDumpHandler::pushKeyFile(const QByteArray &data, unsigned volume, bool isKey)
{
    // Key files pushed on their own use address 0; keys found in key replacement documents use
    // their file number as the address.
    m_keyFiles.add(data, isKey, int(volume), 0);
}

void R7KELFiscalDumpHandler::pushMediumFile(const QByteArray &data)
{
    // A medium file that does not parse is dropped without a report.
    R7KELTravekDat medium(data);
    if (medium.isValid())
        m_media.push_back(medium);
}

void R7KELFiscalDumpHandler::setVolumes(const std::set<int> &volumes)
{
    m_volumes = volumes;
}

bool R7KELFiscalDumpHandler::pushPMFile(const QByteArray &data, int volume, const QDateTime &fileTime,
                                        const QString &path)
{
    Q_UNUSED(fileTime) // the index takes the date the document itself records
    R7ProtMemFile file;
    // A document that is not recognised is refused before any member changes.
    if (!file.parseKind(data, m_device))
        return false;

    // The name without folder, up to the first '.', as QFileInfo::baseName gives it.
    const QStringRef name = path.midRef(path.lastIndexOf(QLatin1Char('/')) + 1);
    // "a/b/00001234.bin" gives "00001234" and so file 1234. Without a dot the index is -1, for
    // which left() returns the whole name.
    const QStringRef baseName = name.left(name.indexOf(QLatin1Char('.')));
    bool ok = false;
    int fileNo = baseName.toInt(&ok, 10);
    if (!ok) {
        R7LOG(-10) << "Could not convert name to integer: " << baseName.toString();
        // The document is still taken, as file 0. Such a file cannot supply the cashier or the
        // header reference, since both want a number above 0.
        fileNo = 0;
    }
    m_highestFileNo = std::max(m_highestFileNo, fileNo);

    R7fmIdx entry;
    entry.date = file.origDate();
    entry.number = quint16(file.number());
    // The index has no separate field for the file number: the address carries it, and
    // sortByAddress() orders by it.
    entry.address = quint32(fileNo);

    // The record is drafted over the document's own bytes and copied once,
    // into the chain.
    const bool hasA = file.contains(pmcode::A);
    const R7ProtMemFile::Record_A a = hasA ? file.headOfA(at(file, pmcode::A)) : R7ProtMemFile::Record_A();
    R7KELFiscalDumpChain::Draft draft;
    ChainDigests digests;
    // From here until append() the draft points into data, file, digests and path, so none of them
    // may change or go away.
    draftChain(*this, draft, digests, file, data, volume, fileNo, path, hasA ? &a : nullptr);
    R7LOG(10) << R7KELFiscalDumpChain::info(draft).toString();

    if (hasA)
        takeCashier(data, fileNo);
    takeDocumentTexts(file, fileNo);
    // The model gets the hash as a pointer into the draft's bytes, which saves a copy for each
    // receipt.
    addToModel(file, entry, volume, fileNo, draft.cancelled, draft.data[R7KELFiscalDumpChain::ThisSha],
               draft.size[R7KELFiscalDumpChain::ThisSha]);
    chainToChange().append(draft, verifyReadsSig2048(draft.type, draft.cancelled));
    return true;
}

// Gives a chain that only this handler holds: a new one when there is none, a full copy when
// another handler shares it, else the present one. Each change to the chain must go through here,
// or it would show up in the copies.
R7KELFiscalDumpChain &R7KELFiscalDumpHandler::chainToChange()
{
    if (!m_chain)
        m_chain = std::make_shared<R7KELFiscalDumpChain>();
    else if (m_chain.use_count() > 1)
        m_chain = std::make_shared<R7KELFiscalDumpChain>(*m_chain);
    else // a copy just dropped on another thread has finished reading
        std::atomic_thread_fence(std::memory_order_acquire);
    return *m_chain;
}

int R7KELFiscalDumpHandler::chainSize() const
{
    return m_chain ? m_chain->size() : 0;
}

R7KELFiscalDumpHandler::ChainInfo R7KELFiscalDumpHandler::chainAt(int i) const
{
    // The check exists in debug builds only; the caller must keep the position below chainSize(),
    // which is 0 when there is no chain.
    Q_ASSERT(i >= 0 && i < chainSize());
    return m_chain->info(m_chain->at(i));
}

R7KELFiscalDumpHandler::ChainInfo R7KELFiscalDumpHandler::chainInfo(R7ProtMemFile &file, const QByteArray &data,
                                                                   int volume, int fileNo, const QString &path) const
{
    const bool hasA = file.contains(pmcode::A);
    const R7ProtMemFile::Record_A a = hasA ? file.headOfA(at(file, pmcode::A)) : R7ProtMemFile::Record_A();
    R7KELFiscalDumpChain::Draft draft;
    ChainDigests digests;
    draftChain(*this, draft, digests, file, data, volume, fileNo, path, hasA ? &a : nullptr);
    // info() copies the bytes, so the result outlives the digests and the draft. Nothing is stored
    // in the handler.
    return R7KELFiscalDumpChain::info(draft);
}

// Record 'A' of the newest document names the cashier and the register. Its
// texts are decoded only when asked for: a journal holds millions of them.
void R7KELFiscalDumpHandler::takeCashier(const QByteArray &document, int fileNo)
{
    // Strictly greater, so of two documents with the same number the first pushed is kept.
    if (fileNo > m_cashierFileNo) {
        m_cashierFileNo = fileNo;
        m_cashierDocument = document;
    }
}

// The cashier and register texts of the newest document with record 'A', read
// by the device description it was pushed with, or the defaults.
std::pair<QString, QString> R7KELFiscalDumpHandler::cashierTexts() const
{
    // Null means that no document with an 'A' record is waiting to be decoded: the members hold
    // the defaults, or the texts that setDevice() stored.
    if (m_cashierDocument.isNull())
        return { m_cashier, m_registerId };
    R7ProtMemFile file;
    // The document is parsed anew on each call, and nothing is cached. cashier() and registerId()
    // each pay for it, so a caller in a loop should keep the result.
    file.parseRecords(m_cashierDocument, m_device);
    const R7ProtMemFile::Record_A a = file.getA(at(file, pmcode::A));
    return { a.cashier.trimmed(), a.registerId.trimmed() };
}

void R7KELFiscalDumpHandler::takeDocumentTexts(const R7ProtMemFile &file, int fileNo)
{
    // Headers are kept by the number of the document that holds them, because a 'T' record refers
    // to one by that number.
    if (file.contains(pmcode::H))
        m_headers[quint32(fileNo)] = file.getH(at(file, pmcode::H));
    // The reference comes from the highest-numbered document with a 'T', whatever the push order.
    // header() resolves it only when asked, so the header itself may be pushed later.
    if (file.contains(pmcode::T) && fileNo > m_headerRefFileNo) {
        m_headerRef = file.getT(at(file, pmcode::T));
        m_headerRefFileNo = fileNo;
    }
}

namespace {

// The record object and log label of an event document, or a null record
// with an empty label when its type adds nothing.
struct EventRecord
{
    std::shared_ptr<R7fmRecordBase> record;
    const char *label = nullptr;
};

std::shared_ptr<R7fmRecordBase> fiscalizeRecord(const R7ProtMemFile &file)
{
    const R7ProtMemFile::Record_o0xD1 o = file.getFiscalization();
    auto record = std::make_shared<R7fmRecordFiscalize>();
    record->setName(o.name);
    // At most seven rates are taken; a shorter list leaves the remaining ones as the new record
    // has them.
    for (int i = 0; i < 7 && i < int(o.vat.size()); ++i)
        record->setVat(i, o.vat[size_t(i)]);
    record->setCounterMode(o.counterMode);
    record->setNip(o.nip);
    record->setWorkMode(o.workMode);
    record->setInventoryNo(o.inventoryNo);
    record->setSerialNo(o.serialNo);
    record->setCurrency(o.currency);
    return record;
}

// The same length limits both the record and the text read. Without the code in the document the
// record is still returned, with its text not set, so the event keeps its place in the index.
std::shared_ptr<R7fmRecordBase> stringRecord(const R7ProtMemFile &file, int type, quint16 code, int length)
{
    auto record = std::make_shared<R7fmRecordString>(R7fm::recTypes(type), length);
    if (file.contains(code))
        record->setString(file.get0x8xG(at(file, code), length));
    return record;
}

std::shared_ptr<R7fmRecordBase> addressRecord(const R7ProtMemFile &file)
{
    auto record = std::make_shared<R7fmRecordAddress>();
    if (!file.contains(0x8B))
        return record;
    // The widths belong to the postal code, city, post, street, number and room, in the order of
    // the setters below. All six are set or none.
    const QStringList texts = file.get0x8x2(at(file, 0x8B), { 6, 70, 70, 70, 15, 15 });
    if (texts.size() >= 6) {
        record->setPostalCode(texts[0]);
        record->setCity(texts[1]);
        record->setPost(texts[2]);
        record->setStreet(texts[3]);
        record->setNumber(texts[4]);
        record->setRoom(texts[5]);
    }
    return record;
}

std::shared_ptr<R7fmRecordBase> firmwareRecord(const R7ProtMemFile &file)
{
    auto record = std::make_shared<R7fmRecordFirmwareUpdate>();
    const QStringList texts = file.contains(0x85) ? file.get0x85(at(file, 0x85)) : QStringList();
    // Version and hash are set together or not at all.
    if (texts.size() >= 2) {
        record->setVersion(texts[0]);
        record->setSha256(texts[1]);
    }
    return record;
}

// Turns an event type into a detail record and a label, with three possible results. Both set
// means an event with details; a label alone means an event that is indexed without details;
// neither means the document adds nothing. Types 1, 15, 256, 257 and 258 do not come here, since
// addToModel() handles them itself.
EventRecord eventRecord(const R7ProtMemFile &file, int type)
{
    switch (type) {
    case 2: {
        auto record = std::make_shared<R7fmRecordClearRam>();
        record->setAppCause(0);
        record->setFiscalCause(0);
        return { record, "CLEARRAM " };
    }
    case 3: {
        auto record = std::make_shared<R7fmRecordPTU>();
        if (file.contains(0x81)) {
            const std::vector<unsigned short> vat = file.get0x81(at(file, 0x81));
            for (int i = 0; i < 7 && i < int(vat.size()); ++i)
                record->setVat(i, vat[size_t(i)]);
        }
        return { record, "VATCHANGE " };
    }
    case 4: {
        auto record = std::make_shared<R7fmRecordReadOnly>();
        // An absent value is set to 0, so the record does not depend on its initial state.
        record->setVal(file.contains(0xD3) ? file.get0x86eD3D2(at(file, 0xD3)) : 0);
        return { record, "READONLY " };
    }
    case 5: return { stringRecord(file, type, 0x83, 3), "CURRENCY " };
    case 6: return { stringRecord(file, type, 0x84, 100), "DATATRANSFER " };
    case 7: return { addressRecord(file), "ADDRESS " };
    case 8: return { firmwareRecord(file), "UPDATEFW " };
    case 9: {
        auto record = std::make_shared<R7fmRecordUpdateFailed>();
        record->setCause(0);
        return { record, "FAILEDUPDATE " };
    }
    case 10: {
        auto record = std::make_shared<R7fmRecordService>();
        // Only the low byte is kept: 0x0102 becomes 0x02.
        if (file.contains(0x86))
            record->setVal(file.get0x86eD3D2(at(file, 0x86)) & 0xFF);
        return { record, "SERVICEMODE " };
    }
    case 11: {
        auto record = std::make_shared<R7fmRecordProtMemChange>();
        if (file.contains(0x87))
            record->setMemoryNo(file.get0x87(at(file, 0x87)));
        return { record, "PROTMEMREPLACE " };
    }
    // From here on, a null record with a label marks events whose only content is their type, date
    // and number.
    case 12: return { nullptr, "VERAGLOCLEAR " };
    case 13: return { stringRecord(file, type, 0x89, 140), "UPDATESOURCE " };
    case 14: {
        auto record = std::make_shared<R7fmRecordDateChange>();
        if (file.contains(0x82)) {
            const std::vector<datePresented> dates = file.get0x82(at(file, 0x82));
            // A change needs both dates; with fewer than two the record stays as created.
            if (dates.size() >= 2) {
                record->setBefore(dates[0]);
                record->setAfter(dates[1]);
            }
        }
        return { record, "DATECHANGE " };
    }
    case 16: return { stringRecord(file, type, 0x88, 20), "SERVICE " };
    case 17: return { nullptr, "PROTMEMVERFAIL " };
    case 18: return { nullptr, "POWERFAIL " };
    case 19: return { nullptr, "NUMBERSEQFAIL " };
    case 20: return { nullptr, "DATAVERFAIL " };
    case 21: return { nullptr, "PROTMEMFULL " };
    case 22: return { nullptr, "FMFULL " };
    case 23: return { nullptr, "PRINTERDETACH " };
    case 24: return { nullptr, "CUSTDISPDETACH " };
    case 25: return { nullptr, "KEYMISSING " };
    case 26: return { nullptr, "SHAREDKEYMISSING " };
    case 27: return { nullptr, "EMERGENCY " };
    default: return {};
    }
}

} // namespace

// Adds at most one thing for a document: an index entry, a sale item, or nothing when its type is
// unknown or the record it needs is absent. `entry` arrives with date, number and address filled
// in; this adds the type and the details. A document that adds nothing here still gets its chain
// record.
void R7KELFiscalDumpHandler::addToModel(const R7ProtMemFile &file, R7fmIdx entry, int volume, int fileNo,
                                        bool cancelled, const char *thisSha, int thisShaSize)
{
    const int type = file.type();
    const char *label = nullptr;
    switch (type) {
    case kTypeFiscalize:
        if (!file.contains(pmcode::o) && !file.contains(pmcode::xD1))
            return;
        entry.record = fiscalizeRecord(file);
        label = "FISCALIZE ";
        break;
    case kTypeKeyReplace: {
        auto record = std::make_shared<R7fmRecordKeyReplace>();
        // With the record absent, the getter gives its empty value, so the event is indexed all
        // the same.
        const auto certificate = file.get0x8A(at(file, 0x8A));
        const QByteArray key = file.get0x8E(at(file, 0x8E));
        record->setCertType(R7fmCertificatesDatabase::certTypes(std::get<1>(certificate)));
        record->setKeyValue(key);
        // Only a key of this certificate type joins the key files, under the document's own
        // number, so several replacements on one volume stay apart.
        if (std::get<1>(certificate) == R7fmCertificatesDatabase::certDeviceJson)
            m_keyFiles.add(key, true, volume, fileNo);
        entry.record = record;
        label = "KEYREPLACE ";
        break;
    }
    case kTypeDaily: {
        // p is preferred to B. With neither present, the position is the catalogue's end, which
        // the next check catches.
        const unsigned index = file.contains(pmcode::p) ? at(file, pmcode::p) : at(file, pmcode::B);
        if (index >= file.catalog().size())
            return;
        const R7ProtMemFile::Record_pB pB = file.getpB(index);
        auto record = std::make_shared<R7fmRecordDaily>(
            R7DeviceDescription::layoutTypes(m_device.fmlayout()), m_device.flags());
        *record = pB.daily;
        entry.record = record;
        // The report's own number replaces the one that pushPMFile() took from the document.
        entry.number = pB.number;
        label = "DAILY ";
        break;
    }
    case kTypeInvoice:
    case kTypeReceipt:
        // Sales go to their own list and leave here, so they never take part in the index or in
        // its sorting.
        addSaleItem(file, type == kTypeInvoice, cancelled, thisSha, thisShaSize);
        return;
    default: {
        const EventRecord event = eventRecord(file, type);
        if (!event.label)
            return;
        entry.record = event.record;
        label = event.label;
        break;
    }
    }
    // Daily reports are type 256 in the documents but recDaily in the model; the other types that
    // get this far keep their number.
    entry.type = recTypes(type == kTypeDaily ? int(recDaily) : type);
    // The entry is moved from, so it must not be read after this line.
    indexes().push_back(std::move(entry));
    R7LOG(10) << "Added " << label;
}

void R7KELFiscalDumpHandler::addSaleItem(const R7ProtMemFile &file, bool invoice, bool cancelled,
                                         const char *thisSha, int thisShaSize)
{
    R7FMSaleItem item;
    // Packs two marks into one number: receipt 0, cancelled receipt 1, invoice 2, cancelled
    // invoice 3.
    item.type = quint8((invoice ? 2 : 0) + (cancelled ? 1 : 0));
    if (file.contains(pmcode::s))
        item.value = file.gets(at(file, pmcode::s)).total;
    // The first 20 hex digits, lower case: what the sale lists of virtual
    // devices have always shown. Written in place: one text per receipt, kept
    // for the device's life.
    static const char digits[] = "0123456789abcdef";
    // Ten bytes give the 20 digits. A shorter hash gives fewer, and a document without one gives
    // an empty text.
    const int bytes = std::min(thisShaSize, 10);
    item.sign = QString(2 * bytes, Qt::Uninitialized);
    QChar *out = item.sign.data();
    for (int i = 0; i < bytes; ++i) {
        // Unsigned, so that the shift yields 0 to 15: 0xAF gives "a" then "f", where a negative
        // char would index outside the digits.
        const uchar byte = uchar(thisSha[i]);
        *out++ = QLatin1Char(digits[byte >> 4]);
        *out++ = QLatin1Char(digits[byte & 0x0F]);
    }
    saleItems().push_back(std::move(item));
}

// Addresses are compared as signed numbers because they hold an int file number: a file named "-5"
// is stored as 4294967291 but sorts before file 0.
void R7KELFiscalDumpHandler::sortByAddress(std::vector<R7fmIdx> &index)
{
    // Stable, so that equal file numbers keep their push order whatever the library.
    const auto byAddress = [](const R7fmIdx &a, const R7fmIdx &b) { return qint32(a.address) < qint32(b.address); };
    // Documents are often pushed in order, and the check then spares the sort and its buffer.
    if (!std::is_sorted(index.cbegin(), index.cend(), byAddress))
        std::stable_sort(index.begin(), index.end(), byAddress);
}

// To be called again after further pushes, which append entries at the end. An empty index makes
// the model invalid.
void R7KELFiscalDumpHandler::sortIndex()
{
    sortByAddress(indexes());
    setValid(!indexes().empty());
}

QStringList &R7KELFiscalDumpHandler::errors()
{
    return m_errors;
}

QString R7KELFiscalDumpHandler::registerId() const
{
    return cashierTexts().second;
}

QString R7KELFiscalDumpHandler::cashier() const
{
    return cashierTexts().first;
}

// The caller owns the returned model. The cast is there because setFromOther() takes a pointer to
// a non-const object.
R7fm *R7KELFiscalDumpHandler::toFiscalMemory() const
{
    auto *model = new R7fm(m_catalog);
    model->setFromOther(const_cast<R7KELFiscalDumpHandler *>(this));
    model->setCatalog(m_catalog);
    return model;
}

// ---------------------------------------------------------------------------
// Hash sources, tax-report readings and header

std::pair<bool, QByteArray> R7KELFiscalDumpHandler::getOnlineSigHash(R7ProtMemFile &file, unsigned fileNo) const
{
    // Chooses what the 't' signature is taken over. The flag says whether there is a hash source
    // at all; the bytes are the digest of a text put together from the document's values. An empty
    // digest with a true flag tells draftChain() to hash the document's own bytes up to 't', which
    // is also the answer when a needed record is absent.
    const int type = file.type();
    if (type == kTypeInvoice)
        return { true, {} };
    // A receipt that was not cancelled has no source, so its Sha4Sig stays empty.
    if (type == kTypeReceipt && !file.cancelled())
        return { false, {} };

    // An absent 'D' or 'A' record contributes empty texts, its number and date included.
    const bool hasA = file.contains(pmcode::A);
    const bool hasD = file.contains(pmcode::D);
    const R7ProtMemFile::Record_A a = hasA ? file.getA(at(file, pmcode::A)) : R7ProtMemFile::Record_A();
    const R7ProtMemFile::Record_D d = hasD ? file.getD(at(file, pmcode::D)) : R7ProtMemFile::Record_D();
    const QString dText = hasD ? d.nip : QString();
    const QString aDate = hasA ? zulu(a.date) : QString();
    const QString uniq = getUniqRaw();
    // Decoded only in the branches that need it. In the daily branch x C2 may be absent; the text
    // is then empty and both JPK values come out empty.
    const auto jpkText = [&file] { return file.get0xC0C2(at(file, pmcode::xC2)); };

    QString source;
    const char *label = nullptr;
    if (type == kTypeFiscalize) {
        if ((!file.contains(pmcode::o) && !file.contains(pmcode::xD1)) || !file.contains(pmcode::xC2))
            return { true, {} };
        const R7ProtMemFile::Record_o0xD1 o = file.getFiscalization();
        const std::pair<QString, QString> fiscal = getJPKFiscal(jpkText());
        // The parts are joined without separators, in this and in the other branches, so both
        // their order and their exact text form decide the digest.
        source = o.nip + uniq + fiscal.first + fiscal.second + o.technicianId;
        label = "Fiscalize - hash source: ";
    } else if (type == kTypeDaily) {
        if (!file.contains(pmcode::p) && !file.contains(pmcode::B))
            return { true, {} };
        const std::pair<QString, QString> daily = getJPKDaily(jpkText());
        source = dText + uniq + daily.first + daily.second + aDate;
        label = "Daily - hash source: ";
    } else if (type == kTypeReceipt) {
        if (!hasA)
            return { true, {} };
        QString deviceNumber = a.deviceNumber;
        // The device number goes in without spaces.
        deviceNumber.remove(QLatin1Char(' '));
        const tBcdVal total = file.contains(pmcode::s) ? file.gets(at(file, pmcode::s)).total : tBcdVal();
        // Two decimals with the comma taken out: an amount shown as "12,34" is hashed as "1234".
        QString amount = bcdCalculus::Bcd2AscStr(&total, 2);
        amount.remove(QLatin1Char(','));
        source = dText + deviceNumber + QString::number(fileNo) + amount + aDate;
        label = "Receipt voided - hash source: ";
    } else {
        // All remaining types come here. Without 'A' or xC2 the document's bytes are hashed
        // instead.
        if (!file.contains(pmcode::xC2) || !hasA)
            return { true, {} };
        source = dText + uniq + (hasD ? QString::number(d.number) : QString()) + aDate;
        label = "NonFiscal - hash source: ";
    }
    // With all parts empty there is nothing to hash, so the caller falls back to the document's
    // bytes.
    if (source.isEmpty())
        return { true, {} };
    R7LOG(10) << label << source;
    R7Digest &sha256 = R7Digest::ofThisThread(R7Digest::Sha256);
    sha256.addData(source.toUtf8());
    return { true, sha256.result() };
}

// Gives the root object, or an empty one after logging the reason. A caller cannot tell the
// failures apart and needs no check of its own, since looking up a key in an empty object gives an
// undefined value.
QJsonObject R7KELFiscalDumpHandler::getJPK(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (document.isEmpty() || document.isNull()) {
        R7LOG(-10) << "Invalid json value: " << text << " err: " << error.errorString();
        return {};
    }
    // A document whose root is an array also ends here, because object() is then empty.
    const QJsonObject root = document.object();
    if (root.isEmpty()) {
        R7LOG(-10) << "Empty JSON root object!";
        return {};
    }
    return root;
}

namespace {

// The two values of the first element of JPK.content that holds an object
// `section` with both keys, each turned into text; two empty texts otherwise.
template <typename ToText>
std::pair<QString, QString> jpkPair(const QString &text, const QString &section, const QString &first,
                                    const QString &second, ToText toText)
{
    // An undefined value, from a failed parse or a missing key, is not an object and ends the
    // search with two empty texts.
    const QJsonValue jpk = R7KELFiscalDumpHandler::getJPK(text).value(QStringLiteral("JPK"));
    if (!jpk.isObject())
        return {};
    const QJsonValue content = jpk.toObject().value(QStringLiteral("content"));
    if (!content.isArray())
        return {};
    for (const QJsonValue &element : content.toArray()) {
        // An element that is not an object reads as an empty one, so it is passed over like one
        // without the section.
        const QJsonValue part = element.toObject().value(section);
        if (!part.isObject())
            continue;
        const QJsonObject values = part.toObject();
        // An element with only one of the keys is passed over and the search goes on, so the two
        // values always come from the same element.
        if (values.contains(first) && values.contains(second))
            return { toText(values.value(first)), toText(values.value(second)) };
    }
    return {};
}

} // namespace

std::pair<QString, QString> R7KELFiscalDumpHandler::getJPKDaily(const QString &text)
{
    // The conversion goes through QVariant so that both 1234 and "1234" give the text "1234";
    // toString() on the JSON value would give an empty text for a number. What cannot be converted
    // counts as 0.
    return jpkPair(text, QStringLiteral("rapDob"), QStringLiteral("sprzedBrutto"), QStringLiteral("podatekNal"),
                   [](const QJsonValue &v) { return QString::number(v.toVariant().toULongLong()); });
}

std::pair<QString, QString> R7KELFiscalDumpHandler::getJPKFiscal(const QString &text)
{
    // A value that is not a JSON string reads as an empty text.
    return jpkPair(text, QStringLiteral("rapFisk"), QStringLiteral("dataFisk"), QStringLiteral("sumaZm"),
                   [](const QJsonValue &v) { return v.toString(); });
}

QString R7KELFiscalDumpHandler::header() const
{
    // The reference is 0 until a 'T' record is seen, so a header in file 0 would match it;
    // otherwise the fallback below applies.
    const auto it = m_headers.find(m_headerRef);
    if (it != m_headers.end())
        return it->second;
    if (m_headers.empty())
        return QString();
    // The map is not empty here, so the step back from its end is valid.
    const auto last = std::prev(m_headers.end());
    R7LOG(-10) << "Expected header " << m_headerRef << " not found. Using last: " << last->first;
    return last->second;
}

void R7KELFiscalDumpHandler::addError(const QString &description, const QString &code)
{
    // Both values are put in by one arg() call, so a "%2" inside the description is left as it is
    // and not replaced by the code.
    const QString entry = QStringLiteral("%1 (Kod: %2)").arg(description, code);
    m_errors.append(entry);
    R7LOG(-10) << "Verify failed " << entry;
}
