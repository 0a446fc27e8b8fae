#pragma once

#include "r7kengine_export.h"

#include <R7DeviceDescription.h>
#include <R7KELTravekDat.h>
#include <R7StaticRSAKey.h>
#include <R7fm.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QDateTime;
class R7DeviceDescriptionCatalog;
class R7KELFiscalDumpChain;
class R7ProtMemFile;

// The fiscal memory of a device without fiscal-memory files (a virtual cash
// register), rebuilt from the documents of its electronic journal. As an R7fm it
// holds one index entry per event or daily report and one sale item per receipt
// or invoice, so the fiscal-memory reports run on it; beside that it keeps per
// document what verify() needs to check keys, maker signatures, the five hash
// chains and the 2048-bit signatures, plus the cashier, the register designation
// and the header texts of the journal.
//
// A value. The builder's worker fills and verifies it, then hands it to the GUI
// thread; one thread at a time, no lock. Copies share the chain records
// (copied before either copy changes them) and the index records. The catalogue is the caller's and
// must outlive the handler and its copies: it is only read (contains/value),
// never inserted into, so other threads may read it meanwhile.
class R7KENGINE_EXPORT R7KELFiscalDumpHandler : public R7fm
{
public:
    // What verify() needs of one document pushed. The handler keeps the 't'
    // signature (sig2048) only where verify() reads it: not for receipts and
    // invoices that are not cancelled.
    struct ChainInfo
    {
        int volume = 0;
        int thisNo = 0;
        int fiscalNo = -1;    // 'A' number, or the daily-report number of 'p'/'B'
        int nonFiscalNo = -1; // 'D' number
        QByteArray thisSha;   // 'm'
        QByteArray thisSha1;  // what the 512-bit maker signature covers
        int prevNo = -1;      // 0xB6
        QByteArray prevSha;   // 0xB7
        int type = -1;
        QByteArray sig512;  // 0x20
        QByteArray sig2048; // 't'
        QByteArray sha4sig; // what 't' covers
        QString path;
        bool cancelled = false; // receipts and invoices only

        // One log line, hashes in lower-case hex.
        QString toString() const;
    };

    // Public keys and their signature files by volume and address: address 0 is
    // the volume's KEY.DER/KEY.SIG, any other the file number of the
    // key-replacement document that carried the key.
    class R7KENGINE_EXPORT KeyFileDefs
    {
    public:
        struct Entry
        {
            int volume = 0;
            int address = 0;
            QByteArray key;
            QByteArray signature;
        };

        // Sets the key (isKey) or the signature of the (volume, address) entry,
        // appending the entry when it is new.
        void add(const QByteArray &data, bool isKey, int volume, int address);

        const std::vector<Entry> &entries() const { return m_entries; }
        bool empty() const { return m_entries.empty(); }
        std::size_t size() const { return m_entries.size(); }
        void clear() { m_entries.clear(); }

    private:
        std::vector<Entry> m_entries;
    };

    explicit R7KELFiscalDumpHandler(R7DeviceDescriptionCatalog *catalog = nullptr);
    R7KELFiscalDumpHandler(const R7KELFiscalDumpHandler &other);
    R7KELFiscalDumpHandler &operator=(const R7KELFiscalDumpHandler &other);
    ~R7KELFiscalDumpHandler() override;

    // Back to a freshly constructed state, bound to no catalogue.
    void reset();
    // Stores the description and binds the model to the catalogue given at
    // construction (lookup only).
    void setDevice(const R7DeviceDescription &device);
    // Replaces the built-in maker key of the device's brand for key files and
    // 512-bit signatures.
    void setMakerKey(const R7StaticRSAKey &key);

    void pushKeyFile(const QByteArray &data, unsigned volume, bool isKey);
    // Keeps the description when it is valid; drops it silently otherwise.
    void pushMediumFile(const QByteArray &data);
    // False, with nothing recorded, when the bytes are no journal document.
    // The handler may keep a shared copy of the bytes (the newest cashier's
    // document): give it bytes it may keep, not QByteArray::fromRawData.
    bool pushPMFile(const QByteArray &data, int volume, const QDateTime &fileTime, const QString &path);
    void setVolumes(const std::set<int> &volumes);
    // Orders the index by file number (stable); the model is valid from here on
    // exactly when the index holds an entry.
    void sortIndex();
    // True when at least one problem was found; errors() says which.
    bool verify();
    QStringList &errors();

    QString registerId() const;
    QString cashier() const;
    // The header text in force at the newest document.
    QString header() const;

    // (false, empty) for a receipt that is not cancelled; (true, SHA-256 of the
    // document's hash source text), or (true, empty) when it has none.
    std::pair<bool, QByteArray> getOnlineSigHash(R7ProtMemFile &file, unsigned fileNo) const;

    // What a document contributes to verify(), read from its parsed records
    // and bytes; the file number comes from the entry name. The data
    // verifier checks a virtual device's documents with it.
    ChainInfo chainInfo(R7ProtMemFile &file, const QByteArray &data, int volume, int fileNo,
                        const QString &path) const;
    // The five chains of a virtual device's journal (daily reports, cancelled
    // receipts, cancelled invoices, receipts, invoices) by the document's type
    // and cancel mark: the chain's index, or -1 for a document in none.
    static int chainOf(const ChainInfo &info);
    // Whether a member of its chain links to the document its 0xB6 names: in
    // the hash-linked chains 'm' = SHA-256(previous 'm' || own 't'), in the
    // others 0xB7 repeats the previous 'm'.
    static bool linkHolds(const ChainInfo &member, const ChainInfo &previous);

    // A plain copy of the model on the heap, valid, bound to the handler's
    // catalogue; the caller owns it.
    R7fm *toFiscalMemory() const;

    // The documents pushed, in push order (in file-number order after
    // verify()); chainAt makes the record's value, its bytes copied.
    int chainSize() const;
    ChainInfo chainAt(int i) const;
    const KeyFileDefs &keyFiles() const { return m_keyFiles; }
    const std::vector<R7KELTravekDat> &media() const { return m_media; }
    const std::set<int> &volumes() const { return m_volumes; }
    int highestFileNo() const { return m_highestFileNo; }
    R7DeviceDescription device() const { return m_device; }

    // The tax-report JSON of a document (record 0xC2): its root object, empty
    // on any error; the (gross sales, tax due) of the daily report and the
    // (fiscalisation date, checksum) of the fiscalisation.
    static QJsonObject getJPK(const QString &text);
    static std::pair<QString, QString> getJPKDaily(const QString &text);
    static std::pair<QString, QString> getJPKFiscal(const QString &text);

private:
    struct VerifyRun;

    // thisSha: the document's 'm', as its chain record holds it.
    void addToModel(const R7ProtMemFile &file, R7fmIdx entry, int volume, int fileNo, bool cancelled,
                    const char *thisSha, int thisShaSize);
    void addSaleItem(const R7ProtMemFile &file, bool invoice, bool cancelled, const char *thisSha, int thisShaSize);
    void takeCashier(const QByteArray &document, int fileNo);
    std::pair<QString, QString> cashierTexts() const;
    void takeDocumentTexts(const R7ProtMemFile &file, int fileNo);
    void addError(const QString &description, const QString &code);
    static void sortByAddress(std::vector<R7fmIdx> &index);
    // Whether verify() reads a document's 't' signature: in the hash-linked
    // chains and in stage 4.
    static bool verifyReadsSig2048(int type, bool cancelled);
    R7KELFiscalDumpChain &chainToChange();
    R7StaticRSAKey makerKey() const;

    QStringList m_errors;
    int m_highestFileNo = 0;
    std::set<int> m_volumes;
    R7DeviceDescription m_device;
    KeyFileDefs m_keyFiles;
    std::vector<R7KELTravekDat> m_media;
    int m_cashierFileNo = 0;
    // The newest document with record 'A' (shared, not copied), until its
    // texts are read into m_cashier and m_registerId.
    QByteArray m_cashierDocument;
    QString m_registerId;
    QString m_cashier;
    int m_headerRefFileNo = 0;
    quint32 m_headerRef = 0;
    std::map<quint32, QString> m_headers;
    // Null until the first document.
    std::shared_ptr<R7KELFiscalDumpChain> m_chain;
    std::optional<R7StaticRSAKey> m_makerKey;
    // Given at construction; reset() unbinds the model, setDevice() binds it again.
    R7DeviceDescriptionCatalog *m_catalog = nullptr;
};
