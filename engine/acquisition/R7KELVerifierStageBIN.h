#pragma once

#include "R7KELVerifierStage.h"

#include <QMap>
#include <QPair>

#include <atomic>
#include <map>
#include <set>

class R7DeviceDescription;
class R7fmCertificatesDatabase;

// The journal's document files ("<v>/EJ0/DOC/…/*.BIN"). Each carries the
// maker's signature (a ".SIG" entry or its 0x20 record), the 't' signature of
// the device key over SHA-256 of the records before it, and may carry the 'm'
// link of the chain. The device key is chosen by position from the key map:
// key files, the fiscalisation certificate or key-replacement documents. A
// document whose key is not at hand is deferred to the second pass.
//
// A virtual device signs and links its documents by the recipe of the fiscal
// dump handler, which the stage borrows: 't' covers the SHA-256 of the
// document's hash-source text where the handler gives one (else the bytes
// before 't'), and documents link through the five per-type chains, each
// member naming its predecessor by number (0xB6).
//
// The maker signs the document's number in the device's order (see the key
// stage). When the key files have not told it, documents are checked in both
// orders and the first that verifies in exactly one decides it for the rest.
//
// verify() is the whole check of one document. For many threads the check is
// cut into four steps: prepare() and checkSignature() depend on nothing but
// the document and may run on any thread with a Context of that thread;
// decide() and finish() take the choices that depend on earlier documents
// (the number order, the key map, the key choice, the chain) and must be
// called on one thread in document order. Run in that way the results equal
// those of verify() in the same order.
class R7KENGINE_EXPORT R7KELVerifierStageBIN : public R7KELVerifierStage
{
public:
    // (volume, number), ordered by volume, then number.
    using Position = QPair<qint32, qint32>;

    // What one thread needs of its own: the maker key and the device keys,
    // parsed once (parsing a certificate costs more than a check with it),
    // and the device's description, whose texts every parse copies: shared
    // by all threads, their reference counts would bounce between the cores.
    struct R7KENGINE_EXPORT Context
    {
        Context();
        ~Context();
        Context(const Context &) = delete;
        Context &operator=(const Context &) = delete;
        PublicKey &deviceKey(const QByteArray &certificate);

        std::unique_ptr<R7DeviceDescription> device;
        std::unique_ptr<PublicKey> makerKey;
        std::unique_ptr<R7Digest> sha1;
        std::unique_ptr<R7Digest> sha256;
        std::map<QByteArray, std::unique_ptr<PublicKey>> deviceKeys;
        QByteArray lastCertificate;
        PublicKey *lastKey = nullptr;
    };

    // The link a document's chain step leaves to checkSignature().
    enum class Link { None, Physical, Virtual };

    // One document on its way through the steps.
    struct Check
    {
        QString name;
        QPair<qint32, qint32> position;
        // Steps before the key: a failure there ends the check and leaves the chain alone.
        VerifyResult early = Ok;
        QString earlyText;
        // Prepared before the run knew the device's order: the order the
        // maker's signature verified in, and what each order gives (empty
        // when valid; [0] big-endian, [1] little-endian).
        NumberOrder shownOrder = NumberOrder::Undecided;
        QString orderFailures[2];
        QByteArray digest; // SHA-256 of the bytes before 't'
        QByteArray t;
        QByteArray m;
        bool hasM = false;
        bool announcesKey = false;
        quint32 certificateOffset = 0;
        quint8 keyType = 0;
        QByteArray announcedKey; // 0x8E
        bool hasAnnouncedKey = false;
        // Virtual devices: what the per-type chains need.
        int type = -1;
        bool cancelled = false;
        qint32 prevNo = -1;  // 0xB6
        QByteArray prevSha;  // 0xB7
        // decide()
        QByteArray key;
        QByteArray nextKey;
        Link link = Link::None;
        QByteArray linkPrevious; // the predecessor's 'm' (empty: none)
        bool chainFailed = false; // set by decide() or checkSignature()
        // checkSignature()
        VerifyResult tResult = Ok;
        QString tText;
    };

    R7KELVerifierStageBIN(const QString &uniq, const R7StaticRSAKey &makerKey, qint32 deviceType,
                          bool selectionGiven);
    ~R7KELVerifierStageBIN() override;

    QString pattern() const override;
    QString tag() const override;
    QString displayName() const override;
    QString sigFileName(const QString &name) const override;
    VerifyResult verify(const QByteArray &signature, const QByteArray &data, const QString &name) override;

    const QByteArray &keyForFile(const QString &name, bool next) const;
    const QByteArray &keyForPosition(const Position &position, bool next) const;
    // The first name part as a signed number, else (0, 0); the last part up
    // to its first "." as the number, else 0.
    static Position filePosition(const QString &name);

    void setSecondPass(bool secondPass) { m_secondPass = secondPass; }
    bool secondPass() const { return m_secondPass; }
    // From the key stage; while undecided, the documents decide it.
    void setNumberOrder(NumberOrder order) { m_order.store(order, std::memory_order_relaxed); }
    NumberOrder numberOrder() const { return m_order.load(std::memory_order_relaxed); }
    // Not owned; must outlive the stage. Null reads as an empty store.
    void setCertificateStore(const R7fmCertificatesDatabase *store) { m_certificates = store; }
    void setKey(const Position &position, const QByteArray &certificate) { m_keys[position] = certificate; }
    int keyCount() const { return int(m_keys.size()); }

    std::unique_ptr<Context> newContext() const;
    std::unique_ptr<Check> prepare(Context &context, const QByteArray &signature, const QByteArray &data,
                                   const QString &name) const;
    void decide(Check &check);
    void checkSignature(Context &context, Check &check) const;
    VerifyResult finish(const Check &check);

private:
    QString makerSignatureFailure(Context &context, const QByteArray &data, int signedLength,
                                  const QByteArray &signature, const QString &name, quint32 number,
                                  bool littleEndian) const;
    bool keepsOrder(Check &check);
    void addAnnouncedKey(const Check &check);
    void chainStep(Check &check);
    void virtualChainStep(Check &check);
    static bool physicalLinkHolds(Context &context, const Check &check);
    static bool linkHolds(Context &context, const Check &check);

    bool m_secondPass = false;
    bool m_selectionGiven = false;
    QByteArray m_emptyKey;
    QByteArray m_uniq; // Latin-1, with its terminating zero
    std::map<Position, QByteArray> m_keys;
    qint32 m_prevVolume = 0;
    QByteArray m_prevM;
    const R7fmCertificatesDatabase *m_certificates = nullptr;
    // Written by decide() on the deciding thread while prepare() reads it on
    // the workers. Nothing else is handed over with it, and prepare() is right
    // with either value (a document prepared before the run settled is held
    // to the settled order by decide()): relaxed is enough.
    std::atomic<NumberOrder> m_order { NumberOrder::Undecided };
    // Documents whose link failed in the first pass: whatever their 't'
    // gives in the second, they end with the chain's text.
    std::set<QString> m_chainFailed;
    // Virtual devices: the 'm' of every document met so far by its number (a
    // member's predecessor may be any earlier document), and the chains that
    // have begun.
    std::map<qint32, QByteArray> m_mByNumber;
    std::set<int> m_chainsBegun;
    struct Shared;
    std::unique_ptr<Shared> m_shared;
    std::unique_ptr<Context> m_ownContext;
};
