// The documents of a built device: their records, chains and signatures.
#include "DeviceBuilderPrivate.h"

#include "FiscalTime.h"
#include "FmFiles.h"
#include "JournalConfigRecords.h"
#include "JournalDocumentWriter.h"
#include "JournalPayload.h"
#include "JournalSaleRecords.h"
#include "JournalSummaryRecords.h"

#include <mbedtls/pk.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <QtEndian>

#include <random>

namespace testkit {
namespace devbuild {

namespace {

// In finish the 't' record follows the content and chain records, 'm' follows 't', and the 0x20
// record comes last; each signature covers what stands before it, so this order is part of the
// format.
constexpr quint16 kRecT = 't';
constexpr quint16 kRecM = 'm';
constexpr quint16 kRecMaker = 0x20;
constexpr quint16 kRecPrevNo = 0xB6;
constexpr quint16 kRecPrevSha = 0xB7;
// Carries the file number of the header-text document, as a u32 after the trailer. It is left out
// while m_headerFileNo is 0.
constexpr quint16 kRecHeaderRef = 'T';

} // namespace

// Seven slots. The type-3 document announces 0x0700 in slot 2; with printed bodies m_rates then
// follows it, so later daily reports carry the new value while the fiscalization keeps this table.
std::array<quint16, 7> standardRates()
{
    return { 0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF };
}

// The time is brought to UTC first, so a local QDateTime gives the same bytes in every time zone.
quint32 deviceSeconds(const QDateTime &time)
{
    return quint32(secondsSince2000(time.toUTC()));
}

// The inverse of deviceSeconds: 0 gives "2000-01-01T00:00:00.000Z". The text goes into hash
// sources as well as JSON, so its exact form, with the fixed milliseconds, is part of what gets
// signed.
QByteArray zulu(quint32 seconds2000)
{
    const QDateTime t = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).addSecs(seconds2000);
    return t.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'.000Z'")).toLatin1();
}

// Writes no decimal separator and at least three digits: 1305 gives "1305", 5 gives "005", -250
// gives "-250". The sign is taken off first because % of a negative number is negative and would
// yield characters below '0'.
QByteArray amountText(qint64 hundredths)
{
    QByteArray out;
    if (hundredths < 0) {
        out += '-';
        hundredths = -hundredths;
    }
    out += QByteArray::number(hundredths / 100);
    const qint64 cents = hundredths % 100;
    out += char('0' + cents / 10);
    out += char('0' + cents % 10);
    return out;
}

QByteArray record(quint16 code, const QByteArray &payload)
{
    return JournalDocumentWriter().record(code, payload).bytes();
}

// The JpkChanged switch in finish searches for the sprzedBrutto key with its quotes and colon and
// expects digits right after it, so no blank may be put there.
QByteArray jpkDaily(qint64 gross, qint64 tax)
{
    return "{\"JPK\":{\"content\":[{\"naglowek\":{\"wersja\":1}},{\"rapDob\":{\"sprzedBrutto\":"
        + QByteArray::number(gross) + ",\"podatekNal\":" + QByteArray::number(tax) + "}}]}}";
}

// Cut inside the first key, so no number is cut.
QByteArray c2Records(const QByteArray &json)
{
    // All JSON texts built here start with {"JPK":{"con, which is 12 bytes, so piece 0 ends inside
    // "content" and piece 1 takes the rest whatever its length. That keeps sprzedBrutto and its
    // digits together in one record, where finish can find them.
    const int cut = 12;
    return record(0xC2, summary::chainPiece(0, json.left(cut))) + record(0xC2, summary::chainPiece(1, json.mid(cut)));
}

namespace {

// The kinds passed here are 1 for a receipt, 2 for an invoice, 3 for a daily report, 0 for a
// non-fiscal printout and 4 for a periodic report. Only 1 and 2 get the fiscal mark.
sale::RecA headerA(quint8 kind, quint32 number, quint32 seconds, bool cancelled)
{
    sale::RecA a;
    a.kind = kind;
    a.fiscalMark = (kind == 1 || kind == 2) ? 1 : 0;
    a.cancelled = cancelled ? 1 : 0;
    a.number = number;
    a.seconds = seconds;
    a.deviceNumber = QStringLiteral("ABC 123 456");
    a.registerId = QStringLiteral("K1");
    a.cashier = QStringLiteral("Anna Kowalska");
    return a;
}

// Callers take the NIP for their hash source from the returned record instead of repeating it, so
// the signed text and the written trailer agree.
sale::RecD trailerD(quint8 kind, quint32 number, quint32 seconds)
{
    sale::RecD d;
    d.kind = kind;
    d.seconds = seconds;
    d.number = number;
    d.nip = QStringLiteral("5252344078");
    return d;
}

// Payload records of the event documents, laid out field by field.
QByteArray eventPayload(int type, quint32 seconds, const Generator &gen, bool keyReplacement,
                        const ResolvedDevice &dev, quint32 replacementOffset)
{
    JournalPayload p;
    switch (type) {
    case 3: {
        std::array<quint16, 7> rates = standardRates();
        // Only this slot differs from standardRates; addEvent makes the same change to m_rates for
        // printed bodies, and the two values have to stay equal.
        rates[2] = 0x0700;
        for (quint16 r : rates)
            p.u16(r);
        return record(0x81, p);
    }
    case 4:
        return record(0xD3, p.u8(3));
    case 5:
        return record(0x83, p.text1250(QStringLiteral("EUR"), 3));
    case 6:
        return record(0x84, p.text1250(QStringLiteral("https://repo.test.invalid/kasa"), 100));
    case 7:
        p.text1250(QStringLiteral("90-001"), 6).text1250(QStringLiteral("Łódź"), 70);
        p.text1250(QStringLiteral("Łódź"), 70).text1250(QStringLiteral("Piotrkowska"), 70);
        p.text1250(QStringLiteral("12a"), 15).text1250(QStringLiteral("3"), 15);
        return record(0x8B, p);
    case 8:
        p.text1250(QStringLiteral("TEST FW 2.14.7"), 64).bytes(sha256("firmware 2.14.7"));
        return record(0x85, p);
    case 10:
        return record(0x86, p.u8(1));
    case 11:
        return record(0x87, p.u32(2));
    case 13:
        return record(0x89, p.text1250(QStringLiteral("https://update.test.invalid/fw"), 140));
    case 14:
        return record(0x82, p.date(seconds - 3600).date(seconds));
    case 15: {
        // Without a replacement switch the standard document announces a TLS
        // key (type 2), which signs no document.
        const bool announcesDeviceA = dev.spec.keySource == KeySource::ReplacementOnly;
        // Type 1 marks a key that signs later documents, type 2 one that does not.
        const quint8 certType = keyReplacement ? 1 : 2;
        // With ReplacementOnly the document introduces DeviceA, whose CERT.DAT offset is 0 because
        // fiscalMemoryBuilder adds that certificate first. Otherwise it names DeviceB at the
        // offset held in replacementCertOffset.
        const quint32 offset = announcesDeviceA ? 0 : replacementOffset;
        const QByteArray der = gen.certificateDer(announcesDeviceA ? TestKey::DeviceA : TestKey::DeviceB);
        return record(0x8A, summary::keyReference(offset, certType)) + record(0x8E, summary::publicKey(der));
    }
    case 16:
        return record(0x88, p.text1250(QStringLiteral("SRV-0042"), 20));
    // Types with nothing beyond the event record, such as 2, 9 or 17, add no bytes here; addEvent
    // still writes their 0x80 record and text line.
    default:
        return {};
    }
}

} // namespace

QByteArray sha1(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QByteArray u32be(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray u32le(quint32 value)
{
    QByteArray out(4, '\0');
    qToLittleEndian(value, out.data());
    return out;
}

namespace {

// Every RSA signature of a large device: libcrypto's private-key operation is
// several times quicker than mbed TLS's, and PKCS#1 v1.5 signatures are fully
// determined by key and digest, so the bytes are the same whichever library
// makes them. Other keys (ECDSA draws a random number) keep mbed TLS and its
// seeded generator, so their bytes stay as they were too.
struct OpenSslKey
{
    EVP_PKEY *key = nullptr;
    // Both contexts are set up once and reused for each signature. They stay null for a key that
    // is not RSA or did not load, and null is what sends threadSign to mbed TLS.
    EVP_PKEY_CTX *sha1 = nullptr;
    EVP_PKEY_CTX *sha256 = nullptr;
    // Set before the load is attempted, so a key that libcrypto refuses is not parsed again on
    // every signature.
    bool tried = false;
};

// One thread's private copy of all keys, held thread_local by threadSign, so signing takes no
// lock. The arrays are indexed by the numeric value of TestKey, which therefore has to stay below
// 8. Copying is disabled because the struct owns raw library handles.
struct ThreadKeys
{
    // Every slot is initialised, even for keys the thread never uses, because the destructor frees
    // them all.
    ThreadKeys()
    {
        for (auto &k : keys)
            mbedtls_pk_init(&k);
    }
    // Slots that were never loaded need no check: the OpenSSL free functions ignore null, and
    // freeing an initialised but empty mbed TLS context is allowed.
    ~ThreadKeys()
    {
        for (auto &k : keys)
            mbedtls_pk_free(&k);
        for (auto &k : openssl) {
            EVP_PKEY_CTX_free(k.sha1);
            EVP_PKEY_CTX_free(k.sha256);
            EVP_PKEY_free(k.key);
        }
    }
    ThreadKeys(const ThreadKeys &) = delete;
    ThreadKeys &operator=(const ThreadKeys &) = delete;
    std::array<mbedtls_pk_context, 8> keys;
    std::array<bool, 8> parsed {};
    std::array<OpenSslKey, 8> openssl {};
    // The fixed seed makes runs repeatable. Each draw moves the generator on, so signature bytes
    // that use it depend on which signatures the same thread made before.
    std::mt19937 random { 20240304u };
};

// Has the shape of mbed TLS's random callback, where 0 means success. It uses the low eight bits
// of one generator draw per byte; the output is predictable by design and fit for test keys only.
int threadRandom(void *state, unsigned char *out, size_t length)
{
    auto *generator = static_cast<std::mt19937 *>(state);
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<unsigned char>((*generator)());
    return 0;
}

// Returns a context the caller owns, or null if any step fails. The padding and digest can be set
// only after EVP_PKEY_sign_init. Naming the digest makes EVP_PKEY_sign expect a bare hash of that
// length and wrap it with the algorithm's identifier, as PKCS#1 v1.5 requires.
EVP_PKEY_CTX *signingContext(EVP_PKEY *key, const EVP_MD *md)
{
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new(key, nullptr);
    if (!context || EVP_PKEY_sign_init(context) != 1 || EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) != 1
        || EVP_PKEY_CTX_set_signature_md(context, md) != 1) {
        EVP_PKEY_CTX_free(context);
        return nullptr;
    }
    return context;
}

// Loads the key on first use in this thread. The reference stays valid as long as the ThreadKeys
// object.
const OpenSslKey &openSslKey(ThreadKeys &keys, TestKey key)
{
    OpenSslKey &k = keys.openssl[size_t(key)];
    if (!k.tried) {
        k.tried = true;
        const QByteArray pem = privateKeyPem(key);
        // The BIO reads straight from pem's buffer without copying it, so pem has to outlive the
        // read below.
        BIO *bio = BIO_new_mem_buf(pem.constData(), pem.size());
        k.key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
        // A key of another kind keeps its EVP_PKEY but gets no contexts, and it is the contexts
        // that threadSign tests.
        if (k.key && EVP_PKEY_is_a(k.key, "RSA")) {
            k.sha1 = signingContext(k.key, EVP_sha1());
            k.sha256 = signingContext(k.key, EVP_sha256());
        }
        // A key libcrypto does not take is signed through mbed TLS below.
        ERR_clear_error();
    }
    return k;
}

} // namespace

// Signs a finished digest, not a message; callers hash first. RSA keys go through libcrypto,
// everything else through mbed TLS. Any algorithm other than Sha1 is treated as SHA-256. Failure
// ends the program through qFatal, so callers never see an empty signature.
QByteArray threadSign(TestKey key, QCryptographicHash::Algorithm algorithm, const QByteArray &digest)
{
    thread_local ThreadKeys keys;
    const size_t i = size_t(key);
    const OpenSslKey &fast = openSslKey(keys, key);
    EVP_PKEY_CTX *context = algorithm == QCryptographicHash::Sha1 ? fast.sha1 : fast.sha256;
    const int digestSize = algorithm == QCryptographicHash::Sha1 ? 20 : 32;
    // A digest of the wrong length is not handed to libcrypto; it falls through to the mbed TLS
    // path.
    if (context && digest.size() == digestSize) {
        QByteArray signature(EVP_PKEY_get_size(fast.key), '\0');
        // In and out: the buffer size going in, the true signature length coming back, to which
        // the array is then cut.
        size_t length = size_t(signature.size());
        if (EVP_PKEY_sign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                          reinterpret_cast<const unsigned char *>(digest.constData()), size_t(digest.size()))
            != 1)
            qFatal("testkit: signing failed");
        signature.resize(int(length));
        return signature;
    }
    if (!keys.parsed[i]) {
        // mbedtls_pk_parse_key takes PEM only if it ends in a zero byte and the given length
        // counts that byte, hence the explicit '\0'.
        const QByteArray pem = privateKeyPem(key) + '\0';
        if (mbedtls_pk_parse_key(&keys.keys[i], reinterpret_cast<const unsigned char *>(pem.constData()),
                                 size_t(pem.size()), nullptr, 0)
            != 0)
            qFatal("testkit: a TEST ONLY key does not parse");
        keys.parsed[i] = true;
    }
    const mbedtls_md_type_t md = algorithm == QCryptographicHash::Sha1 ? MBEDTLS_MD_SHA1 : MBEDTLS_MD_SHA256;
    unsigned char signature[MBEDTLS_PK_SIGNATURE_MAX_SIZE];
    size_t length = 0;
    if (mbedtls_pk_sign(&keys.keys[i], md, reinterpret_cast<const unsigned char *>(digest.constData()),
                        size_t(digest.size()), signature, &length, threadRandom, &keys.random)
        != 0)
        qFatal("testkit: signing failed");
    return QByteArray(reinterpret_cast<const char *>(signature), int(length));
}

// Turns a spec into the values the rest of the build reads. Type 0 is filled in from the flavour,
// and the layouts and flags then follow from the device type, while isVirtual follows from the
// flavour alone. The caller's spec is not changed: default volumes are added to the copy.
ResolvedDevice resolve(const DeviceSpec &spec)
{
    ResolvedDevice d;
    d.spec = spec;
    d.isVirtual = spec.flavour == DeviceFlavour::Virtual;
    d.deviceType = spec.deviceType != 0 ? spec.deviceType : (d.isVirtual ? 200 : 104);
    switch (d.deviceType) {
    case 200:
        d.layout = 2;
        d.fmLayout = 2;
        d.flags = 0x33c000;
        break;
    case 3:
    case 8:
        d.layout = 0;
        d.fmLayout = 0;
        d.flags = 0;
        // Only these two types change the maker key; the others keep the default of
        // ResolvedDevice.
        d.makerKey = TestKey::Maker1;
        break;
    default:
        d.layout = 1;
        d.fmLayout = 1;
        d.flags = 0x3d000;
        break;
    }
    // finish appends this number to the bytes under each maker signature, so its fixed length also
    // fixes the layout of that suffix.
    if (spec.uniq.size() != 14)
        qFatal("testkit: a unique number has 14 bytes");
    d.uniq = QString::fromLatin1(spec.uniq);
    // Two forms are kept: uniq with any blank, for the maker signature, and uniqRaw without, for
    // the hash source texts. "ABC 1234567890" becomes "ABC1234567890", 13 characters.
    d.uniqRaw = spec.uniq;
    d.uniqRaw.replace(' ', QByteArray());
    // The counts match the tables of plan: 20 pre-fiscal entries and 60 fiscal ones, so the
    // default device uses each entry once.
    if (d.spec.volumes.isEmpty()) {
        VolumeSpec v0;
        v0.number = 0;
        v0.documents = 20;
        VolumeSpec v1;
        v1.number = 1;
        v1.documents = 60;
        v1.medium = MediumFiles::Both;
        v1.mediumVersion = 5;
        v1.workMode = 2;
        d.spec.volumes = { v0, v1 };
    }
    return d;
}

// The DeviceA certificate has to be the first one added. The key-replacement document of a
// ReplacementOnly device names offset 0 for it, and certificates added later by a caller come
// behind it.
FmBuilder fiscalMemoryBuilder(const ResolvedDevice &dev)
{
    FmBuilder fm(quint32(dev.deviceType), quint32(dev.fmLayout), dev.flags);
    FmEcrData ecr;
    ecr.uniqueNumber = dev.uniq;
    ecr.mapId = QString::number(dev.deviceType);
    ecr.fmChksum = QStringLiteral("9F86D081884C7D65");
    ecr.factoryNumber = QStringLiteral("ŁÓDŹ-F0001");
    ecr.windows1250 = dev.spec.ecrWindows1250;
    fm.ecr(ecr);
    // CERT.DAT: DeviceA (type 1, the fiscalisation's signing key) at offset 0.
    fm.certificate(1, DeviceBuilder::deviceACertificate());
    return fm;
}

Generator::Generator(const ResolvedDevice &device, Bodies bodies)
    : m_dev(device)
    , m_bodies(bodies)
    , m_rates(standardRates())
{
}

// Any key other than DeviceB gets DeviceA's certificate.
QByteArray Generator::certificateDer(TestKey key) const
{
    return key == TestKey::DeviceB ? DeviceBuilder::deviceBCertificate() : DeviceBuilder::deviceACertificate();
}

// Builds the records before the chain and signature records and, for some types, the text that 't'
// is made over. The generator's counters and its last header and logo numbers move on with each
// call, so items must come in plan order. Chainer::placeInChain, signT, Chainer::computeM and
// finish then complete the document.
DocWork Generator::content(const PlanItem &item)
{
    DocWork w;
    w.ordinal = item.ordinal;
    w.time = item.time;
    w.info.volume = item.volume;
    w.info.fileNo = int(item.fileNo);
    w.info.entry = documentEntryName(item.volume, item.fileNo);
    w.info.type = item.type;
    w.info.cancelled = item.cancelled;
    if (m_bodies == Bodies::Printed) {
        // Header texts and logos are found by document number, and a copied
        // or served medium may hold its own volume only: printed documents
        // refer to those of their volume.
        if (item.volume != m_volume) {
            // Forgetting both numbers means that a printed document carries no reference until its
            // own volume has a header text or logo. Plain bodies skip this and keep referring to
            // the last header text, even across volumes.
            m_volume = item.volume;
            m_headerFileNo = 0;
            m_logoFileNo = 0;
        }
        // Types not listed, the events, drop out of this switch and use the plain builders below,
        // some of which add records for printed bodies.
        switch (item.type) {
        case 1:
            addPrintedFiscalization(w, item);
            return w;
        case 256:
            addPrintedDaily(w, item);
            return w;
        case 257:
            addInvoice(w, item);
            return w;
        case 258:
            addReceipt(w, item);
            return w;
        case 259:
            addNonFiscal(w, item);
            return w;
        case 260:
            addPeriodicReport(w, item);
            return w;
        case 261:
            addHeaderText(w, item);
            return w;
        case 262:
            addGraphics(w, item);
            return w;
        default:
            break;
        }
    }
    switch (item.type) {
    case 1:
        addFiscalization(w, item);
        break;
    case 256:
        addDaily(w, item);
        break;
    case 257:
    case 258:
        addSale(w, item);
        break;
    case 259:
        addHeaded(w, item, 0);
        break;
    case 260:
        addHeaded(w, item, 4);
        break;
    case 261:
        w.content = record('H', summary::freeText(QStringLiteral("SKLEP TESTOWY\nul. Piotrkowska 1\nŁódź")));
        // Later sales and headed printouts refer to this document through their 'T' record.
        m_headerFileNo = item.fileNo;
        break;
    case 262:
        if (item.form == 0)
            w.content = record('I', summary::image(1, 8, 2, 0, QByteArray::fromHex("ff00ff00ff00ff00")));
        else
            w.content = record('Z', summary::graphics(QByteArray::fromHex("0102030405")));
        break;
    default:
        addEvent(w, item);
        break;
    }
    return w;
}

void Generator::addFiscalization(DocWork &w, const PlanItem &item)
{
    const quint32 seconds = deviceSeconds(item.time);
    closeFiscalization(w, record(0x80, summary::event(1, seconds, 0)), QByteArray(),
                       QStringLiteral("Sklep Testowy \"Pod Lipą\""), seconds);
}

// The journal's fiscalization and its printed form carry the same data; they
// differ only in the records before and after the summary.
void Generator::closeFiscalization(DocWork &w, QByteArray c, const QByteArray &after, const QString &name,
                                   quint32 seconds) const
{
    // Completes the content begun in c and sets the hash source. The date and checksum appear in
    // both the JSON and the source text, so each is built once and used twice.
    summary::RecFiscalization f;
    f.name = name;
    f.seconds = seconds;
    f.vat = standardRates();
    f.workMode = 2;
    f.inventoryNo = QStringLiteral("BAA 12345678");
    f.serialNo = QStringLiteral("ABC12345678");
    f.counterMode = 1;
    f.currency = QStringLiteral("PLN");
    f.nip = QStringLiteral("5252344078");
    f.textAt87 = QStringLiteral("v3.14.2");
    f.taxOffice = QStringLiteral("1435");
    f.serviceNip = QStringLiteral("7792433421");
    f.technicianId = QStringLiteral("SRV-0042");
    f.technicianData = QStringLiteral("Jan Kowalski, Kraków");
    f.usageType = 2;
    f.ownershipType = 3;
    const QByteArray dataFisk = zulu(seconds);
    // The same text that fiscalMemoryBuilder gives as fmChksum; change both together.
    const QByteArray sumaZm = "9F86D081884C7D65";
    if (m_dev.isVirtual)
        c += record(0xD1, summary::payload(f, 64, summary::FiscalizationCode::D1));
    else
        c += record('o', summary::payload(f, m_dev.layout == 2 ? 64 : 11, summary::FiscalizationCode::O));
    c += after;
    c += c2Records("{\"JPK\":{\"content\":[{\"rapFisk\":{\"dataFisk\":\"" + dataFisk + "\",\"sumaZm\":\"" + sumaZm
                   + "\"}}]}}");
    w.content = c;
    w.hasSource = true;
    // Joined without separators in the order NIP, unique number without blanks, date, checksum,
    // technician. The order is what gets hashed, so moving a part changes every 't' of a virtual
    // fiscalization.
    w.sourceText = f.nip.toLatin1() + m_dev.uniqRaw + dataFisk + sumaZm + f.technicianId.toLatin1();
}

// The next daily report number; DailyNumberGap skips one before the third report.
void Generator::nextDaily()
{
    // m_dailyCount counts the reports made, m_dailyNumber is the number printed. With the gap
    // switch the third report goes from 2 to 3 and then to 4, giving 1, 2, 4, 5.
    ++m_dailyCount;
    ++m_dailyNumber;
    for (const TamperSwitch &t : m_dev.spec.tampers) {
        if (t.kind == Tamper::DailyNumberGap && m_dailyCount == 3) {
            ++m_dailyNumber;
            // Stops at the first match, so listing the switch twice still skips one number only.
            break;
        }
    }
}

// The daily record of the current report: 'p', or 'B' for the second form.
QByteArray Generator::dailyReport(const PlanItem &item, quint32 seconds, quint32 docNo) const
{
    // Reads the current m_dailyNumber, so nextDaily has to run first. The number is narrowed to 16
    // bits here, while the 'A' record gets it as 32 bits.
    summary::RecDaily p;
    p.number = quint16(m_dailyNumber);
    p.seconds = seconds;
    p.currency = QStringLiteral("PLN");
    p.vat = m_rates;
    p.totalizers = { 123000 + qint64(m_dailyNumber), 54000, 1050, 0, 700, 0, 0 };
    p.receipts = 12;
    p.receiptsVoided = 1;
    p.changes = 3;
    // docNo is the report's own 'D' number, so this names the document printed just before it.
    p.lastNonfiscalNo = docNo - 1;
    p.startSale = seconds - 36000;
    p.endSale = seconds - 60;
    // The second form adds invoice totals and writes a 'B' record in place of 'p', whatever the
    // device layout is.
    if (item.form == 1) {
        p.totalizersFV = { 5000, 0, 0, 0, 0, 0, 0 };
        p.invoices = 2;
        return record('B', summary::payload(p, summary::DailyForm::B));
    }
    return record('p', summary::payload(p, m_dev.layout == 0 ? summary::DailyForm::P0 : summary::DailyForm::P1));
}

// The JSON summary of a daily report and the hash source its signature is made over.
void Generator::closeDaily(DocWork &w, QByteArray c, const sale::RecD &d) const
{
    // The figures follow from the report number, so reports differ: report 1 has gross 101234 and
    // tax 20017. They enter the source text as plain digits, exactly as in the JSON and not
    // through amountText.
    const qint64 gross = 100000 + qint64(m_dailyNumber) * 1234;
    const qint64 tax = 20000 + qint64(m_dailyNumber) * 17;
    c += c2Records(jpkDaily(gross, tax));
    w.content = c;
    w.info.fiscalOrDailyNumber = int(m_dailyNumber);
    w.info.nonFiscalNumber = int(d.number);
    w.hasSource = true;
    w.sourceText = d.nip.toLatin1() + m_dev.uniqRaw + QByteArray::number(gross) + QByteArray::number(tax)
        + zulu(d.seconds);
}

// The report draws from two counters: its own number goes into 'A' and the daily record, the
// general document number into 'D'. Both move before any record is built, because dailyReport
// needs them.
void Generator::addDaily(DocWork &w, const PlanItem &item)
{
    const quint32 seconds = deviceSeconds(item.time);
    nextDaily();
    const quint32 docNo = ++m_docNumber;
    QByteArray c = record('A', sale::payload(headerA(3, m_dailyNumber, seconds, false), m_dev.layout));
    c += dailyReport(item, seconds, docNo);
    const sale::RecD d = trailerD(3, docNo, seconds);
    c += record('D', sale::payload(d, m_dev.layout));
    closeDaily(w, c, d);
}

void Generator::addSale(DocWork &w, const PlanItem &item)
{
    const quint32 seconds = deviceSeconds(item.time);
    const bool invoice = item.type == 257;
    // Receipts and invoices share this counter, and a cancelled sale uses up a number too.
    const quint32 number = ++m_fiscalNumber;
    const quint32 docNo = ++m_docNumber;
    const sale::RecA a = headerA(invoice ? 2 : 1, number, seconds, item.cancelled);
    QByteArray c;
    c += record('A', sale::payload(a, m_dev.layout));
    if (invoice) {
        sale::RecB1 buyer;
        buyer.name = QStringLiteral("Przedsiębiorstwo Testowe Sp. z o.o.");
        buyer.address = QStringLiteral("ul. Piotrkowska 1, 90-001 Łódź");
        buyer.nip = QStringLiteral("7251801126");
        c += record(0xB1, sale::payload(buyer));
    }
    sale::Reca line;
    line.name = QStringLiteral("Chleb żytni %1").arg(number % 7);
    line.vatIndex = 1;
    line.price = 650;
    line.value = 1300;
    // Layout 0 counts in thousandths, the others in whole pieces, so 2000 and 2 both mean two.
    // Price 650 times two gives the value 1300 that the totals start from.
    line.quantity = m_dev.layout == 0 ? 2000 : 2;
    line.unit = QStringLiteral("szt");
    line.articleCode = QByteArray(7, '\0');
    c += record('a', sale::payload(line, m_dev.layout));
    // The standard bodies: a second line makes the total uneven.
    qint64 total = 1300 + qint64(number % 97);
    // A set saleLines replaces the standard second line. Without it the total is 1300 plus number
    // % 97: number 98 gives 1301 and an extra line of 1, number 97 gives exactly 1300 and no extra
    // line.
    if (m_dev.spec.saleLines > 0) {
        total = 1300 + addMoreSaleLines(c, line, number);
    } else if (total != 1300) {
        sale::Reca extra = line;
        extra.name = QStringLiteral("Drobne");
        extra.price = total - 1300;
        extra.value = total - 1300;
        extra.quantity = m_dev.layout == 0 ? 1000 : 1;
        c += record('a', sale::payload(extra, m_dev.layout));
    }
    sale::Recj cash;
    // Payment, sum record and sale lines must agree, so cash and s both take the total that was
    // added up from the lines.
    cash.amount = total;
    cash.name = QStringLiteral("Gotówka");
    cash.currency = QStringLiteral("PLN");
    c += record('j', sale::payload(cash, m_dev.layout));
    sale::Recs s;
    s.total = total;
    s.currency = QStringLiteral("PLN");
    c += record('s', sale::payload(s, m_dev.layout));
    const sale::RecD d = trailerD(invoice ? 2 : 1, docNo, seconds);
    c += record('D', sale::payload(d, m_dev.layout));
    if (m_headerFileNo != 0)
        c += record(kRecHeaderRef, JournalPayload().u32(m_headerFileNo));
    w.content = c;
    w.info.fiscalOrDailyNumber = int(number);
    w.info.nonFiscalNumber = int(docNo);
    // Only a cancelled receipt gets a hash source. For the other sales 't' covers the records
    // themselves, including a cancelled invoice.
    if (!invoice && item.cancelled) {
        w.hasSource = true;
        QByteArray devNo = a.deviceNumber.toLatin1();
        devNo.replace(' ', QByteArray());
        // Unlike the other sources, this one uses the blank-free device number of the header,
        // "ABC123456", and the file number, not the unique number and the 'D' number.
        w.sourceText = d.nip.toLatin1() + devNo + QByteArray::number(item.fileNo) + amountText(total) + zulu(seconds);
    }
}

// Appends saleLines - 1 lines and returns the sum of those only; the caller adds its own 1300.
// Unit and article code are copied from the first line. With saleLines 1 it adds nothing and
// returns 0.
qint64 Generator::addMoreSaleLines(QByteArray &c, const sale::Reca &first, quint32 number)
{
    static const char *const names[] = { "Mleko 3,2%", "Masło extra", "Jabłka Ligol", "Kawa mielona", "Ser żółty",
                                         "Woda źródlana", "Pomidory", "Jogurt naturalny", "Chleb razowy",
                                         "Kiełbasa śląska", "Herbata czarna" };
    const int more = m_dev.spec.saleLines - 1; // the first is the caller's
    qint64 sum = 0;
    for (int k = 0; k < more; ++k) {
        sale::Reca line = first;
        // 7 and the 11 names share no factor, so up to 11 added lines all have different names.
        // For number 1 and five sale lines the picks are 1, 8, 4 and 0 at 299, 999, 599 and 199,
        // which makes 2096 and a total of 3396.
        const quint32 pick = (number + 7 * quint32(k)) % quint32(std::size(names));
        line.name = QString::fromUtf8(names[pick]);
        line.vatIndex = quint8(1 + (number + quint32(k)) % 3);
        line.price = 199 + qint64(pick) * 100;
        line.quantity = m_dev.layout == 0 ? 1000 : 1;
        line.value = line.price;
        c += record('a', sale::payload(line, m_dev.layout));
        sum += line.value;
    }
    return sum;
}

// Serves non-fiscal printouts (kind 0) and periodic reports (kind 4). The 'A' number is a constant
// 11; what identifies the document is docNo, which stands in 'D', the JSON and the hash source
// alike.
void Generator::addHeaded(DocWork &w, const PlanItem &item, quint8 kind)
{
    const quint32 seconds = deviceSeconds(item.time);
    const quint32 docNo = ++m_docNumber;
    QByteArray c;
    c += record('A', sale::payload(headerA(kind, 11, seconds, false), m_dev.layout));
    c += record(0x0A, summary::line(QStringLiteral("WYDRUK NIEFISKALNY")));
    const sale::RecD d = trailerD(kind, docNo, seconds);
    c += record('D', sale::payload(d, m_dev.layout));
    c += c2Records("{\"JPK\":{\"content\":[{\"wydrNief\":{\"nr\":" + QByteArray::number(docNo) + "}}]}}");
    if (m_headerFileNo != 0)
        c += record(kRecHeaderRef, JournalPayload().u32(m_headerFileNo));
    w.content = c;
    w.info.nonFiscalNumber = int(docNo);
    w.hasSource = true;
    w.sourceText = d.nip.toLatin1() + m_dev.uniqRaw + QByteArray::number(docNo) + zulu(seconds);
}

void Generator::addEvent(DocWork &w, const PlanItem &item)
{
    const quint32 seconds = deviceSeconds(item.time);
    QByteArray c;
    if (item.type == 143) {
        // 143 does not fit the qint8 used for the event code in the general branch, so the record
        // carries 16 and the 0x8F record sets the document apart. info.type stays 143.
        c += record(0x80, summary::event(16, seconds, 0));
        c += record(0x8F, summary::certificateExchange(7));
    } else if (item.type == 103) {
        c += record(0x80, summary::eventShort(103));
        if (m_bodies == Bodies::Printed)
            c += record(0x8C, config::sendSettings(QStringLiteral("SEND-DAILY"), 0, 1, 0x31));
    } else if (item.type == 100 && m_bodies == Bodies::Printed) {
        c += record(0x80, summary::event(qint8(item.type), seconds, 0x0102));
        c += record(0x8D, config::qrCodes(1, 5000));
    } else {
        c += record(0x80, summary::event(qint8(item.type), seconds, 0x0102));
        c += eventPayload(item.type, seconds, *this, item.keyReplacement, m_dev, replacementCertOffset);
        if (item.type == 3 && m_bodies == Bodies::Printed)
            m_rates[2] = 0x0700;
    }
    c += record(0x0A, summary::line(QStringLiteral("ZDARZENIE %1").arg(item.type)));
    w.content = c;
}

Chainer::Chainer(const ResolvedDevice &device)
    : m_dev(device)
{
}

// Virtual documents other than sales and daily reports belong to no chain: they get no 0xB6/0xB7
// records and no 'm'. A cancelled sale is linked apart from the completed ones.
DocumentChain chainOf(const ResolvedDevice &dev, const DocWork &w)
{
    if (!dev.isVirtual)
        return DocumentChain::Physical;
    switch (w.info.type) {
    case 256:
        return DocumentChain::Daily;
    case 257:
        return w.info.cancelled ? DocumentChain::CancelledInvoices : DocumentChain::Invoices;
    case 258:
        return w.info.cancelled ? DocumentChain::CancelledReceipts : DocumentChain::Receipts;
    default:
        return DocumentChain::None;
    }
}

// In these chains 'm' is built from 't'. Completed receipts and invoices use the hash of their
// records instead, so their 'm' does not wait for a signature.
static bool hashLinked(DocumentChain c)
{
    return c == DocumentChain::Daily || c == DocumentChain::CancelledReceipts || c == DocumentChain::CancelledInvoices;
}

// Writes the link to the previous document of the same chain. It must run after computeM of that
// document, since it reads lastM and lastFileNo, and before signT of this one, since 't' may cover
// the records.
void Chainer::placeInChain(DocWork &w)
{
    w.info.chain = chainOf(m_dev, w);
    if (!m_dev.isVirtual || w.info.chain == DocumentChain::None)
        return;
    ChainState &state = m_chains[size_t(w.info.chain)];
    quint32 prevNo = state.lastFileNo;
    // The first document of a chain writes 32 zero bytes as its link, while computeM goes on
    // hashing the empty lastM, not these zeros.
    QByteArray prevSha = state.lastM.isEmpty() ? QByteArray(32, '\0') : state.lastM;
    // The tampers change only what is written; the chain state stays true, so later documents link
    // correctly.
    if (w.tampers.contains(Tamper::ChainRestart))
        prevNo = 0;
    if (w.tampers.contains(Tamper::PrevMissing))
        prevNo = 99999999;
    if (w.tampers.contains(Tamper::WrongPrevSha))
        prevSha = sha256("not the previous document");
    w.info.prevNo = int(prevNo);
    w.chainRecords = record(kRecPrevNo, JournalPayload().u32(prevNo)) + record(kRecPrevSha, prevSha);
}

// True when 't' can be signed without knowing the predecessor: there are no chain records, or the
// digest comes from the source text. It is false for virtual completed sales and cancelled
// invoices, which need placeInChain first.
bool tIndependentOfChain(const ResolvedDevice &dev, const DocWork &w)
{
    return !dev.isVirtual || w.hasSource || chainOf(dev, w) == DocumentChain::None;
}

// True when computeM reads w.t, so signT has to come first. Where it is false the chain can move
// on while the signature is still being made. A cancelled invoice needs the full order:
// placeInChain, signT, computeM.
bool tBeforeM(const ResolvedDevice &dev, const DocWork &w)
{
    return !dev.isVirtual || hashLinked(chainOf(dev, w));
}

void Chainer::computeM(DocWork &w)
{
    // Returns before touching the chain state, so the next document links to the one before this.
    if (w.tampers.contains(Tamper::NoT)) {
        w.info.hasT = false;
        w.info.hasM = false;
        return;
    }
    if (!m_dev.isVirtual) {
        // Leaving volume 0 starts a new chain, so the first 'm' of the next volume is SHA-256(t)
        // alone.
        if (m_physPrevVolume == 0 && w.info.volume != 0)
            m_physPrev.clear();
        // The previous value is ignored here but the result is still stored, so the following
        // documents continue from the restarted chain.
        if (m_dev.spec.chainRestartAt >= 0 && w.ordinal == m_dev.spec.chainRestartAt) {
            w.trueM = m_dev.spec.chainRestartForm == ChainRestartForm::Phase2 ? sha256(w.t)
                                                                           : sha256(QByteArray(32, '\0') + w.t);
        } else {
            w.trueM = sha256(m_physPrev + w.t);
        }
        // The chain goes on from trueM. WrongM replaces only the value that finish writes, so the
        // break stays within one document.
        m_physPrev = w.trueM;
        m_physPrevVolume = w.info.volume;
        return;
    }
    if (w.info.chain == DocumentChain::None) {
        w.info.hasM = false;
        return;
    }
    ChainState &state = m_chains[size_t(w.info.chain)];
    // Both forms start from the previous 'm'; they differ in whether 't' or the hash of content
    // and link records follows it.
    if (hashLinked(w.info.chain))
        w.trueM = sha256(state.lastM + w.t);
    else
        w.trueM = sha256(state.lastM + sha256(w.content + w.chainRecords));
    state.lastM = w.trueM;
    state.lastFileNo = quint32(w.info.fileNo);
}

void signT(const ResolvedDevice &device, DocWork &w)
{
    // Marked as signed although there is nothing to sign, so that a caller looking at tSigned sees
    // this document as done.
    if (w.tampers.contains(Tamper::NoT)) {
        w.tSigned = true;
        return;
    }
    // On a physical device chainRecords is empty, because placeInChain returns before filling it.
    const QByteArray before = w.content + w.chainRecords;
    QByteArray digest;
    if (device.isVirtual && w.hasSource)
        digest = sha256(w.sourceText);
    else
        digest = sha256(before);
    TestKey key = w.tKey;
    // The result is a valid signature, only by the other key. computeM takes it as it is, so the
    // chain remains consistent with the wrong 't'.
    if (w.tampers.contains(Tamper::WrongT))
        key = key == TestKey::DeviceA ? TestKey::DeviceB : TestKey::DeviceA;
    w.t = threadSign(key, QCryptographicHash::Sha256, digest);
    w.tSigned = true;
}

// Joins the parts in their final order and adds the maker signature. It expects 't' and trueM to
// be ready. Where each switch acts decides what breaks: changes above the maker signature are
// covered by it, those below are not.
void finish(const ResolvedDevice &device, DocWork &w)
{
    QByteArray bytes = w.content + w.chainRecords;
    if (!w.tampers.contains(Tamper::NoT)) {
        bytes += record(kRecT, w.t);
        if (w.info.hasM) {
            w.m = w.tampers.contains(Tamper::WrongM) ? sha256("other bytes than the chain value") : w.trueM;
            bytes += record(kRecM, w.m);
        }
    }
    if (w.tampers.contains(Tamper::JpkChanged)) {
        // The sales gross one higher: the same length, and 't' no longer matches.
        const QByteArray key = "\"sprzedBrutto\":";
        // Expects a daily report in w.content. The number is raised in place, 101234 to 101235,
        // and since the digit count stays the same the record's length field still fits.
        const int at = bytes.indexOf(key) + key.size();
        int end = at;
        while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9')
            ++end;
        bytes.replace(at, end - at, QByteArray::number(bytes.mid(at, end - at).toLongLong() + 1));
    }
    // Virtual devices write document numbers big-endian whatever their key files do.
    const bool littleEndian = device.spec.legacyLittleEndian && !device.isVirtual;
    const QByteArray numberBytes = littleEndian ? u32le(quint32(w.info.fileNo)) : u32be(quint32(w.info.fileNo));
    // Unique number, one zero byte and four bytes of document number, 19 in all. It is added to
    // the signed bytes but never written, so a signature does not fit the same document under
    // another number or device.
    const QByteArray suffix = device.uniq.toLatin1() + QByteArray(1, '\0') + numberBytes;
    // Tested first, so it also wins over a document that should have had a ".SIG" file.
    if (w.tampers.contains(Tamper::NoMakerSignature)) {
        w.info.signature = MakerSignature::None;
    } else if (w.info.signature == MakerSignature::SigFile) {
        // The signature itself is well formed; it is made over one byte more than the file holds.
        const QByteArray signedBytes = w.tampers.contains(Tamper::WrongSigFile) ? bytes + "x" : bytes;
        w.sigFile = threadSign(device.makerKey, QCryptographicHash::Sha1, sha1(signedBytes + suffix));
    } else {
        // The range ends with the 0x20 record's own header.
        const QByteArray header = JournalDocumentWriter().header(0, kRecMaker, 6 + 64).bytes();
        const QByteArray signature
            = threadSign(device.makerKey, QCryptographicHash::Sha1, sha1(bytes + header + suffix));
        bytes += header + signature;
    }
    if (w.tampers.contains(Tamper::FlipByteBeforeT)) {
        // The last payload byte of the first record.
        const int length = (quint8(bytes[4]) << 8) | quint8(bytes[5]);
        bytes[length - 1] = char(bytes[length - 1] ^ 0x01);
    }
    if (w.tampers.contains(Tamper::BrokenFirstRecord)) {
        bytes[4] = 0;
        bytes[5] = 0;
    }
    w.bytes = bytes;
}

namespace {

// Document types of the standard volumes. The first volume of a device with
// more than one holds what a device prints before fiscalisation.
const int kPreFiscal[] = { 259, 261, 259, 262, 2, 6, 8, 9, 10, 12, 13, 14, 16, 100, 103, 143, 260, -262, 259, 259 };
// Negative: the second form (a cancelled sale, a 'B' daily report, 'Z' graphics).
const int kFiscal[] = { 1,    7,    5,   3,    15,   258, 257,  -258, 259, 256,  //
                        258,  258,  -257, 261, 11,   17,  18,   258,  260, -256, //
                        258,  257,  -258, 19,  20,   21,  258,  259,  262, 256,  //
                        258,  258,  257,  22,  23,   24,  -258, -257, 259, -256, //
                        258,  25,   26,   27,  258,  257, 258,  260,  259, 256,  //
                        258,  -258, 257,  258, 259,  4,   258,  257,  258, -256 };

} // namespace

// Lays out all documents in volume order before anything is built. Ordinals run through the whole
// device, while file numbers can restart per volume; switches such as keyReplacementAt go by
// ordinal.
std::vector<PlanItem> plan(const ResolvedDevice &device)
{
    std::vector<PlanItem> items;
    const DeviceSpec &spec = device.spec;
    quint32 fileNo = 0;
    int ordinal = 0;
    bool fiscalised = false;
    qint64 sold = 0; // documents outside the pre-fiscal volume
    const qint64 firstShopDay = spec.volumes.size() > 1 ? 1 : 0;
    for (int v = 0; v < spec.volumes.size(); ++v) {
        const VolumeSpec &volume = spec.volumes[v];
        if (spec.numbersRestartPerVolume)
            fileNo = 0;
        // With a single volume there is no pre-fiscal part: it takes the fiscal table from the
        // start.
        const bool preFiscal = v == 0 && spec.volumes.size() > 1;
        // Starts again in each volume, so every fiscal volume begins at the head of the table, and
        // a volume longer than its table repeats it.
        int cursor = 0;
        for (int i = 0; i < volume.documents; ++i) {
            int code;
            if (preFiscal) {
                code = kPreFiscal[i % int(std::size(kPreFiscal))];
            } else {
                code = kFiscal[cursor % int(std::size(kFiscal))];
                ++cursor;
                // A device is fiscalised once. When the table comes round to entry 1 again, the
                // next entry, 7, takes its place, and the rest of the volume runs one entry ahead.
                if (code == 1 && fiscalised) {
                    code = kFiscal[cursor % int(std::size(kFiscal))];
                    ++cursor;
                }
                if (code == 1)
                    fiscalised = true;
            }
            PlanItem item;
            item.ordinal = ordinal;
            item.volume = volume.number;
            item.fileNo = ++fileNo;
            item.type = code < 0 ? -code : code;
            // The sign has two uses: -258 becomes a cancelled receipt, whereas -256 stays an
            // ordinary daily report with form 1. form is set for every negative entry.
            item.cancelled = code < 0 && (item.type == 257 || item.type == 258);
            item.form = code < 0 ? 1 : 0;
            // Before fiscalisation everything happens on the first day; then a
            // shop day of ten documents every 50 minutes, the daily report
            // last, so the documents span a week. Even steps keep the odd
            // seconds of the first time.
            const qint64 step
                = preFiscal ? qint64(i) * 602 : (firstShopDay + sold / 10) * 86400 + (sold % 10) * 3000;
            // Moves on after the step is taken, so the first fiscal document has sold 0. With the
            // default start a shop day runs from 07:30:01 to 15:00:01, nine steps of 3000 seconds
            // later.
            if (!preFiscal)
                ++sold;
            item.time = spec.firstTime.toUTC().addSecs(step);
            // Overrides the table's type for this position. With ReplacementOnly and no position
            // given, the very first document announces the key.
            if (ordinal == spec.keyReplacementAt
                || (spec.keySource == KeySource::ReplacementOnly && spec.keyReplacementAt < 0 && ordinal == 0)) {
                item.type = 15;
                item.keyReplacement = true;
            }
            items.push_back(item);
            ++ordinal;
        }
    }
    return items;
}

// Depends on the index alone, so any document's type can be found without the ones before it. The
// order of the tests sets the priority: index 12 gives 259, 41 a cancelled invoice, 138 a
// cancelled receipt, 499 a daily report, and whatever is left is a receipt.
int largeType(qint64 i, bool *cancelled)
{
    static const int sprinkled[] = { 259, 257, 260, 261, 262, 3, 5, 7, 8, 10, 11, 13, 14, 16, 143, 259, 257 };
    *cancelled = false;
    if (i == 0)
        return 1;
    if (i % 500 == 499)
        return 256;
    if (i % 25 == 12)
        return sprinkled[(i / 25) % qint64(std::size(sprinkled))];
    if (i % 97 == 41) {
        *cancelled = true;
        return (i / 97) % 5 == 0 ? 257 : 258;
    }
    return 258;
}

// The ZIP extended-timestamp field: the "UT" tag, a data size of 13, flags 7 and three
// little-endian Unix times, here all the same. The size is 1 flag byte plus 3 times 4, so it has
// to follow any change in the number of times.
QByteArray utHeaderLocal(const QDateTime &time)
{
    const quint32 t = quint32(time.toSecsSinceEpoch());
    JournalPayload p;
    p.bytes(QByteArray::fromHex("5554")).bytes(QByteArray::fromHex("0d00")).u8(7);
    p.u32le(t).u32le(t).u32le(t);
    return p;
}

// The central directory holds the modification time only, so the size is 5. The flags stay 7
// because they describe the local header's field.
QByteArray utHeaderCentral(const QDateTime &time)
{
    JournalPayload p;
    p.bytes(QByteArray::fromHex("5554")).bytes(QByteArray::fromHex("0500")).u8(7);
    p.u32le(quint32(time.toSecsSinceEpoch()));
    return p;
}

} // namespace devbuild
} // namespace testkit
