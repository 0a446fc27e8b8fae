// The verification of a fiscal dump handler: keys, maker signatures, the five
// hash chains with the numbering of daily reports, and the 2048-bit signatures.
#include "R7KELFiscalDumpHandler.h"

#include "NameTables.h"
#include "R7KELFiscalDumpChain.h"

#include <PublicKey.h>
#include <R7Digest.h>
#include <R7Log.h>

#include <QCryptographicHash>
#include <QtEndian>

#include <algorithm>
#include <iterator>

namespace {

// These values are compared with the type of a chain record, both to pick its chain and to leave
// receipts and invoices out of stage 4.
constexpr int kTypeDaily = 256;
constexpr int kTypeInvoice = 257;
constexpr int kTypeReceipt = 258;

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// The four bytes of a volume number as they enter the hash under KEY.SIG. Volume 1 gives 00 00 00
// 01 big-endian and 01 00 00 00 little-endian, so the two orders yield different digests.
QByteArray u32(quint32 value, bool bigEndian)
{
    QByteArray bytes(4, '\0');
    if (bigEndian)
        qToBigEndian(value, bytes.data());
    else
        qToLittleEndian(value, bytes.data());
    return bytes;
}

// One of the five chains: its documents and how they link.
struct ChainRow
{
    int type;
    // Read as UTF-8 because of the Polish letters, while stageName is read as Latin-1 and has to
    // stay within that set.
    const char *name;      // in messages
    bool hashLink;         // 'm' = SHA-256(previous 'm' || own 't'), else 0xB7 repeats the previous 'm'
    // When false, the cancel mark is ignored and chainStage() also collects the fiscal numbers of
    // the row's documents for dailyNumbering().
    bool cancelledFilter;
    bool cancelled;        // the mark required with the filter
    const char *stageName; // in the log
};

// The position of a row is the number chainOf() hands to callers, so reordering the rows changes
// that public result as well as the order in which verify() reports errors.
const ChainRow kChains[] = {
    { kTypeDaily, "raportów dobowych", true, false, false, "DAILY CHAIN" },
    { kTypeReceipt, "paragonów anulowanych", true, true, true, "CANCELLED RECEIPTS" },
    { kTypeInvoice, "faktur anulowanych", true, true, true, "CANCELLED INVOICES" },
    { kTypeReceipt, "paragonów", false, true, false, "RECEIPTS" },
    { kTypeInvoice, "faktur", false, true, false, "INVOICES" },
};

// The index in kChains of the chain a document belongs to, or -1.
int chainIndex(int type, bool cancelled)
{
    // No two rows accept the same document, so the first match is the only one. A receipt (258)
    // with the cancel mark gives 1, without it 3; a daily report gives 0 whatever its mark; a type
    // outside the table gives -1.
    for (std::size_t i = 0; i < std::size(kChains); ++i) {
        const ChainRow &row = kChains[i];
        if (row.type == type && (!row.cancelledFilter || row.cancelled == cancelled))
            return int(i);
    }
    return -1;
}

using Record = R7KELFiscalDumpChain::Record;

} // namespace

// The state of one verify() run. Keys are moved into the table: a copied
// certificate key is invalid by design.
struct R7KELFiscalDumpHandler::VerifyRun
{
    VerifyRun(R7KELFiscalDumpHandler &handler, const R7KELFiscalDumpChain &records)
        : h(handler)
        , chain(records)
    {
    }

    void keyTable();
    // Writes *code only when it returns false; the caller uses it as the second part of the error.
    bool keySignatureValid(const KeyFileDefs::Entry &entry, PublicKey &maker, QString *code) const;
    void makerSignatures();
    void chainStage(const ChainRow &row);
    const Record *previous(int position, int prevNo) const;
    bool linkHolds(const ChainRow &row, const Record &member, const Record &previous) const;
    QString hexOf(const Record &record, R7KELFiscalDumpChain::Field field) const;
    void dailyNumbering();
    void signatures2048();
    using KeyTable = std::map<std::pair<int, int>, PublicKey>;
    // Returns a pointer into the table, since a PublicKey can't be copied out. It stays good
    // through stage 4 because the table is filled in stage 1 and not changed afterwards.
    KeyTable::value_type *keyForVolAddr(int volume, int address);
    PublicKey makerPublicKey() const;

    // Not const: the stages append their errors to the handler through it.
    R7KELFiscalDumpHandler &h;
    // A reference, not a copy, so the chain must be sorted and detached from other handlers before
    // the run is built.
    const R7KELFiscalDumpChain &chain;
    // Ordered by volume, then address; the search in keyForVolAddr() relies on that order.
    KeyTable keys;
    // Fiscal numbers of the daily reports, each held once. Every chainStage() call empties the
    // set, so it has to be read before the next chain is walked.
    std::set<int> dailyNumbers;
    // Only ever goes from false to true, so a later stage that finds nothing can't hide an earlier
    // problem.
    bool result = false;
};

PublicKey R7KELFiscalDumpHandler::VerifyRun::makerPublicKey() const
{
    // Goes through the handler's makerKey(), so a key given to setMakerKey() takes effect for both
    // the key files and the 512-bit signatures.
    const R7StaticRSAKey key = h.makerKey();
    return PublicKey(QString::fromLatin1(key.n().toHex()), QString::fromLatin1(key.e().toHex()));
}

int R7KELFiscalDumpHandler::chainOf(const ChainInfo &info)
{
    return chainIndex(info.type, info.cancelled);
}

bool R7KELFiscalDumpHandler::verifyReadsSig2048(int type, bool cancelled)
{
    // Keep this in step with what chainStage() and signatures2048() read. A cancelled receipt
    // needs 't' for its hash link, a receipt that is not cancelled links by 0xB7 and is skipped in
    // stage 4, and a type outside the chains needs 't' for stage 4 alone.
    const int chain = chainIndex(type, cancelled);
    return (chain >= 0 && kChains[chain].hashLink) || (type != kTypeReceipt && type != kTypeInvoice);
}

bool R7KELFiscalDumpHandler::linkHolds(const ChainInfo &member, const ChainInfo &previous)
{
    // The member alone decides which rule applies. Neither the type of the previous document nor
    // the number in 0xB6 is compared here, so the caller must pass the right pair.
    const int chain = chainOf(member);
    if (chain < 0)
        return false;
    if (kChains[chain].hashLink) {
        // The order of the two parts matters: the previous 'm' goes in first, then the member's
        // own 't'.
        R7Digest &sha256 = R7Digest::ofThisThread(R7Digest::Sha256);
        sha256.addData(previous.thisSha);
        sha256.addData(member.sig2048);
        return sha256.result() == member.thisSha;
    }
    return member.prevSha == previous.thisSha;
}

bool R7KELFiscalDumpHandler::verify()
{
    R7LOG(4) << "Starting signatures and chains verification";
    // Sorting comes before the run is built: previous() does a binary search over file numbers,
    // and chainToChange() may replace a shared chain, which would leave the run with a reference
    // to the old one.
    sortByAddress(indexes());
    // Documents arrive in file order: a sorted chain is left alone (and shared).
    if (m_chain && !m_chain->sortedByNumber())
        chainToChange().sortByNumber();
    // Errors pile up through addError(), so a second verify() would otherwise repeat those of the
    // first.
    m_errors.clear();

    // Stands in when no document was pushed. It is a named object declared before the run because
    // the run keeps a reference to it; the stages then simply loop over nothing.
    const R7KELFiscalDumpChain none;
    VerifyRun run(*this, m_chain ? *m_chain : none);
    // Has to come before signatures2048(), which looks up the keys accepted here.
    run.keyTable();
    run.makerSignatures();
    for (const ChainRow &row : kChains) {
        run.chainStage(row);
        // Must follow the daily chain at once, as the next chainStage() clears the numbers it
        // reads.
        if (row.type == kTypeDaily)
            run.dailyNumbering();
    }
    run.signatures2048();
    return run.result;
}

// Stage 1: the keys of the journal. A volume's own key counts only when its
// KEY.SIG, made by the maker over the key, the unique number and the volume,
// verifies: otherwise a replaced KEY.DER would vouch for its own signatures.
void R7KELFiscalDumpHandler::VerifyRun::keyTable()
{
    PublicKey maker = makerPublicKey();
    for (const KeyFileDefs::Entry &entry : h.m_keyFiles.entries()) {
        // An entry can hold a signature without a key, because add() sets the two halves
        // separately. There is nothing to check in that case.
        if (entry.key.isEmpty())
            continue;
        const QString description = QStringLiteral("Klucz dla woluminu %1 i adresu %2 jest nieprawidłowy")
                                        .arg(entry.volume)
                                        .arg(entry.address);
        PublicKey key(entry.key);
        if (!key.validKey()) {
            h.addError(description, QStringLiteral("błąd odczytu klucza"));
            R7LOG(10) << "Key in question:" << QString::fromLatin1(entry.key.toBase64());
            result = true;
            continue;
        }
        QString code;
        // Address 0 is the volume's own key file, the one that comes with a KEY.SIG; the test is
        // short-circuited for other addresses.
        if (entry.address == 0 && !keySignatureValid(entry, maker, &code)) {
            h.addError(description, code);
            result = true;
            continue;
        }
        // A rejected key never gets this far. Documents that would have used it fall back to a
        // lower address of the same volume, or get the missing-key error in stage 4.
        keys.insert_or_assign({ entry.volume, entry.address }, std::move(key));
    }
    R7LOG(4) << "Using " << quint64(keys.size()) << " keys";
}

bool R7KELFiscalDumpHandler::VerifyRun::keySignatureValid(const KeyFileDefs::Entry &entry, PublicKey &maker,
                                                         QString *code) const
{
    if (entry.signature.isEmpty()) {
        *code = QStringLiteral("brak podpisu w pliku");
        return false;
    }
    // The signed bytes are the key file, the unique number as Latin-1, one zero byte and then the
    // volume in four bytes. Changing the order or dropping the zero byte changes the digest, and
    // genuine signatures would fail.
    const QByteArray signedPart = entry.key + h.getUniq().toLatin1() + QByteArray(1, '\0');
    // Older devices wrote the volume little-endian.
    for (const bool bigEndian : { true, false }) {
        const QByteArray digest = QCryptographicHash::hash(signedPart + u32(quint32(entry.volume), bigEndian),
                                                           QCryptographicHash::Sha1);
        if (maker.verifySHASign(digest, entry.signature))
            return true;
    }
    *code = maker.cryptoToString();
    return false;
}

// Stage 2: the maker's 512-bit signature of every document that carries one.
void R7KELFiscalDumpHandler::VerifyRun::makerSignatures()
{
    // One key object serves the whole loop, so the error text has to be fetched right after the
    // call that failed.
    PublicKey maker = makerPublicKey();
    int verified = 0;
    int failures = 0;
    for (int i = 0; i < chain.size(); ++i) {
        const Record &info = chain.at(i);
        if (chain.size(info, R7KELFiscalDumpChain::Sig512) == 0)
            continue;
        ++verified;
        if (!maker.verifySHASign(chain.view(info, R7KELFiscalDumpChain::ThisSha1),
                                 chain.view(info, R7KELFiscalDumpChain::Sig512))) {
            h.addError(R7KELFiscalDumpChain::path(info), maker.cryptoToString());
            ++failures;
            result = true;
        }
    }
    R7LOG(4) << "Stage result - verified " << verified << " files, failures " << failures;
}

// The document a chain member names as its predecessor: the last one with that
// file number at or before the member's own position. The chain is sorted by
// file number, so that is one binary search over [begin, position].
const Record *R7KELFiscalDumpHandler::VerifyRun::previous(int position, int prevNo) const
{
    // The first position in [0, position] whose number is above prevNo.
    int low = 0;
    // Starts one past the member, so the member's own position is included. With numbers 3, 5, 5,
    // 8, position 3 and prevNo 5, the search ends at low = 3 and the candidate is the second 5;
    // with prevNo 4 it ends at low = 1, the candidate is 3, and the result is null.
    int high = position + 1;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (prevNo < chain.at(middle).thisNo)
            high = middle;
        else
            low = middle + 1;
    }
    // Every number in the range is above prevNo, and reading low - 1 would run off the front.
    if (low == 0)
        return nullptr;
    const Record &candidate = chain.at(low - 1);
    // The search only finds the last number not above prevNo, so equality must still be tested. A
    // prevNo above the member's own number therefore yields null.
    return candidate.thisNo == prevNo ? &candidate : nullptr;
}

// As linkHolds, on the records kept.
bool R7KELFiscalDumpHandler::VerifyRun::linkHolds(const ChainRow &row, const Record &member,
                                                  const Record &previous) const
{
    using Chain = R7KELFiscalDumpChain;
    // Must apply the same rule as the public linkHolds(); here the row is already known and the
    // bytes are read from the chain's records without building a ChainInfo.
    if (row.hashLink) {
        R7Digest &sha256 = R7Digest::ofThisThread(R7Digest::Sha256);
        sha256.addData(chain.data(previous, Chain::ThisSha), chain.size(previous, Chain::ThisSha));
        sha256.addData(chain.data(member, Chain::Sig2048), chain.size(member, Chain::Sig2048));
        return sha256.result() == chain.view(member, Chain::ThisSha);
    }
    return chain.equal(member, Chain::PrevSha, previous, Chain::ThisSha);
}

QString R7KELFiscalDumpHandler::VerifyRun::hexOf(const Record &record, R7KELFiscalDumpChain::Field field) const
{
    return hex(chain.view(record, field));
}

// Stage 3, one chain, walked from the newest document down.
void R7KELFiscalDumpHandler::VerifyRun::chainStage(const ChainRow &row)
{
    const QString stage = QString::fromLatin1(row.stageName);
    const QString chainName = QString::fromUtf8(row.name);
    R7LOG(4) << stage << " Stage started ";
    dailyNumbers.clear();
    int verified = 0;
    int failures = 0;
    // Set once a document without a predecessor was met. Any older member after that lies beyond
    // the chain's beginning.
    bool restart = false;
    for (int i = chain.size() - 1; i >= 0; --i) {
        const Record &x = chain.at(i);
        if (x.type != row.type)
            continue;
        // Only the daily row has no cancel filter, so just daily-report numbers are collected.
        if (!row.cancelledFilter)
            dailyNumbers.insert(x.fiscalNo);
        else if (x.cancelled != row.cancelled)
            continue;
        ++verified;
        // Take documents 1 to 4 with predecessors 0, 1, 0, 3. The walk checks 4, stops at 3, and
        // then reports 2, the newest member beyond the break. Document 1 ends the chain again, but
        // nothing older follows, so no second error is added.
        if (restart) {
            R7LOG(10) << stage << " Chain re-started at number " << x.thisNo;
            h.addError(QStringLiteral("Plik o numerze %1 rozpoczyna ponownie łańcuch %2").arg(x.thisNo).arg(chainName),
                       QStringLiteral("dokument poza łancuchem"));
            result = true;
            // Cleared so that one break gives one error and not one for each older document.
            restart = false;
        }
        // Covers both 0 and the -1 a document has when it names no predecessor. There is no link
        // to check, and the walk goes on to look for older members.
        if (x.prevNo <= 0) {
            R7LOG(10) << stage << " Chain end. File number " << x.thisNo << " Fiscal no= " << std::max(x.fiscalNo, 0)
                      << " non-fiscal no. " << std::max(x.nonFiscalNo, 0);
            restart = true;
            continue;
        }
        // Searches documents of all types, not just this chain's. If none has the number, the
        // error names the missing file and restart stays unset, so the next older member is not
        // reported as a restart too.
        const Record *p = previous(i, x.prevNo);
        if (!p) {
            ++failures;
            R7LOG(10) << stage << " Current: " << x.thisNo << " expected previous " << x.prevNo;
            h.addError(QStringLiteral("Brak pliku o numerze %1 w łańcuchu %2").arg(x.prevNo).arg(chainName),
                       QStringLiteral("brak dokumentu w zbiorze"));
            result = true;
            continue;
        }
        if (linkHolds(row, x, *p))
            continue;
        const QString wrong = QStringLiteral("Podpis pliku o numerze %1 w łańcuchu %2 niepoprawny").arg(x.thisNo).arg(chainName);
        if (row.hashLink) {
            // Computed again only for the log line of a broken link.
            const QByteArray calculated
                = QCryptographicHash::hash(chain.view(*p, R7KELFiscalDumpChain::ThisSha)
                                               + chain.view(x, R7KELFiscalDumpChain::Sig2048),
                                           QCryptographicHash::Sha256);
            R7LOG(10) << stage << " Current: " << x.thisNo << " previous " << p->thisNo << " Current SHA : "
                      << hexOf(x, R7KELFiscalDumpChain::ThisSha) << " previous sha "
                      << hexOf(*p, R7KELFiscalDumpChain::ThisSha) << " Current RSA : "
                      << hexOf(x, R7KELFiscalDumpChain::Sig2048) << " Calculated SHA: " << hex(calculated);
            h.addError(wrong, QStringLiteral("błąd podpisu SHA256"));
        } else {
            R7LOG(10) << stage << " Current: " << x.thisNo << " previous " << p->thisNo << " Current previous SHA : "
                      << hexOf(x, R7KELFiscalDumpChain::PrevSha) << " previous sha "
                      << hexOf(*p, R7KELFiscalDumpChain::ThisSha);
            h.addError(wrong, QStringLiteral("błąd zgodności podpisów SHA256"));
        }
        result = true;
        ++failures;
    }
    R7LOG(4) << stage << " Stage finished ";
    if (row.hashLink)
        R7LOG(10) << "Stage result - verified " << verified << " files, failures " << failures;
}

// After the daily chain: one error per gap in the report numbers.
void R7KELFiscalDumpHandler::VerifyRun::dailyNumbering()
{
    // Without a daily report there is no first or last number, and dereferencing begin() of an
    // empty set would be undefined.
    if (dailyNumbers.empty())
        return;
    const int smallest = *dailyNumbers.begin();
    const int largest = *dailyNumbers.rbegin();
    int predecessor = smallest;
    for (auto it = std::next(dailyNumbers.begin()); it != dailyNumbers.end(); ++it) {
        // The set is sorted, so neighbours must differ by exactly one. For 1, 2, 5 the only error
        // names 3, the first number of the gap; 4 is not listed.
        if (predecessor != -1 && *it != predecessor + 1) {
            result = true;
            h.addError(QStringLiteral("Brak numeru %1 w łańcuchu numerów raportów dobowych").arg(predecessor + 1),
                       QStringLiteral("brak numeru kolejnego"));
        }
        predecessor = *it;
    }
    const int count = int(dailyNumbers.size());
    // Distinct numbers without gaps fill their range exactly: 1, 2, 5 spans 5 places but holds 3
    // numbers.
    if (largest - smallest + 1 != count)
        result = true;
    R7LOG(10) << "Stage result - verified - expected numbers " << (largest - smallest + 1) << " found " << count;
}

// The key of the volume with the greatest address not above the document's number.
R7KELFiscalDumpHandler::VerifyRun::KeyTable::value_type *R7KELFiscalDumpHandler::VerifyRun::keyForVolAddr(int volume,
                                                                                                          int address)
{
    // upper_bound() gives the first key past the wanted position, so the one before it is the
    // candidate. With keys (1,0), (1,40) and (2,0), document 39 of volume 1 gets (1,0) and
    // document 40 gets (1,40).
    auto it = keys.upper_bound({ volume, address });
    if (it == keys.begin())
        return nullptr;
    --it;
    // Stepping back can land in a lower volume, as when volume 3 has no key and (2,0) comes up. A
    // key of another volume must not be used.
    return it->first.first == volume ? &*it : nullptr;
}

// Stage 4: the 2048-bit signatures of every document but receipts and invoices.
void R7KELFiscalDumpHandler::VerifyRun::signatures2048()
{
    const NameTables names;
    R7LOG(10) << "T-signatures verification STARTED";
    int verified = 0;
    int failures = 0;
    for (int i = 0; i < chain.size(); ++i) {
        const Record &x = chain.at(i);
        // Their 't' is not kept unless they are cancelled, and then it serves only the hash link
        // of stage 3. verifyReadsSig2048() excludes the same types.
        if (x.type == kTypeReceipt || x.type == kTypeInvoice)
            continue;
        ++verified;
        if (chain.size(x, R7KELFiscalDumpChain::Sig2048) == 0 || chain.size(x, R7KELFiscalDumpChain::Sha4Sig) == 0)
            continue;
        const QString path = R7KELFiscalDumpChain::path(x);
        // Built before the key lookup because both kinds of failure, no key and a wrong signature,
        // report it.
        const QString description = QStringLiteral("Błąd podpisu RSA2048 pliku %1 (%2) ")
                                        .arg(path, names.displayName(x.type, h.m_device.isVirtual()));
        // The document's file number serves as the address, so a replacement key applies from the
        // document that carried it onwards.
        KeyTable::value_type *found = keyForVolAddr(x.volume, x.thisNo);
        if (!found) {
            R7LOG(10) << "Key not found for volume = " << x.volume << " address = " << x.thisNo;
            h.addError(description, QStringLiteral("brak klucza dla pliku"));
            ++failures;
            result = true;
            continue;
        }
        R7LOG(10) << "File " << path << " type:  " << x.type;
        R7LOG(10) << "Using key [" << found->first.first << "," << found->first.second << "]";
        PublicKey *key = &found->second;
        if (key->verifySHA256Sign(chain.view(x, R7KELFiscalDumpChain::Sha4Sig),
                                  chain.view(x, R7KELFiscalDumpChain::Sig2048))) {
            R7LOG(10) << "Verification OK: " << path << " type:  " << x.type;
        } else {
            h.addError(description, key->cryptoToString());
            ++failures;
            result = true;
        }
    }
    R7LOG(10) << "Stage - verified " << verified << " files, failures " << failures;
    R7LOG(4) << "Signatures and chains verification finished";
}
