/*
 * Builds the whole file set of a test device in memory from a DeviceSpec. The constructor resolves
 * the spec and runs build(), which plans, generates and signs the documents first, because the
 * fiscal memory, volume and timestamp files take their times, names and contents from them. All
 * files go into one list under their cache names; tree() and writeTree() filter and rename that
 * list for the layout asked for. Tamper switches act at different points of this path, and whether
 * a change is made before or after signing decides what a reader will find wrong.
 */
#include "DeviceBuilder.h"

#include "DeviceBuilderPrivate.h"
#include "FiscalTime.h"
#include "FmFiles.h"
#include "MediumDescription.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

namespace testkit {

using namespace devbuild;

// The volume number is used by the Volume layout alone, so the others carry -1.
const Layout CacheLayout { Layout::Cache, -1 };
const Layout DeviceFiles { Layout::Device, -1 };
const Layout FiscalMemoryFolder { Layout::FiscalMemory, -1 };

Layout VolumeFolder(int volume)
{
    return { Layout::Volume, volume };
}

// The number is padded to 8 digits and its second to sixth digits form the folders: 1234 in volume
// 1 gives 1/EJ0/DOC/0/00/12/00001234.BIN.
QString documentEntryName(int volume, quint32 number)
{
    const QString s = QStringLiteral("%1").arg(number, 8, 10, QLatin1Char('0'));
    return QStringLiteral("%1/EJ0/DOC/%2/%3/%4/%5.BIN")
        .arg(volume)
        .arg(s.mid(1, 1), s.mid(2, 2), s.mid(4, 2), s);
}

QString tamperName(Tamper tamper)
{
    // Indexed by the enum value, so the order must be that of Tamper, and a new kind needs its
    // name at the same position.
    static const char *const names[] = {
        "FlipByteBeforeT", "WrongT", "WrongM", "DropDocument", "NoT", "BrokenFirstRecord", "NoMakerSignature",
        "WrongSigFile", "WrongPrevSha", "ChainRestart", "PrevMissing", "ReplacementTypeByte0", "JpkChanged",
        "DailyNumberGap", "ForeignKeyDer", "KeyDerNotCertificate", "NoKeyFiles", "NoKeySig", "WrongKeySig",
        "MixedByteOrder", "FlipMediumByte", "FmemDataChanged", "FmemWrongSize", "FmemOtherFilesSig", "FmemAlgHS256",
        "FmemBrokenCertificate", "FmemSignatureFlipped", "FmemForeignCertificate",
    };
    return QString::fromLatin1(names[int(tamper)]);
}

struct DeviceBuilder::Private
{
    ResolvedDevice dev;
    QVector<BuiltFile> files;
    QVector<BuiltDocument> documents;
    // Time of the last document, or the first time of the spec if there are no documents. The
    // fiscal memory files are dated 2 seconds after it and the timestamp table 4 seconds, so
    // build() must set it before adding either.
    QDateTime lastTime;

    void build();
    std::vector<DocWork> buildDocuments(Generator &gen, const std::vector<PlanItem> &items);
    void addFiscalMemory(const std::vector<DocWork> &docs);
    void addFmemFiles(const QVector<QPair<QString, QByteArray>> &set, const QDateTime &time);
    QVector<BuiltFile> layoutFiles(const Layout &layout) const;
    void addVolume(const VolumeSpec &volume, const std::vector<DocWork> &docs, bool replacedBefore);
    void addTimestamps(const std::vector<DocWork> &docs);
    bool has(Tamper kind, int volume = -1) const;
    void add(const QString &name, const QByteArray &bytes, const QDateTime &time)
    {
        files.append({ name, bytes, time });
    }
};

namespace {

// The byte offset of the first record of a code, or -1.
int findRecord(const QByteArray &bytes, quint16 code)
{
    int at = 0;
    // A record starts with a 6-byte header that holds the code in bytes 2 and 3 and the length in
    // bytes 4 and 5, high byte first. The length includes the header, so adding it leads to the
    // next record.
    while (at + 6 <= bytes.size()) {
        const quint16 c = quint16((quint8(bytes[at + 2]) << 8) | quint8(bytes[at + 3]));
        const int length = (quint8(bytes[at + 4]) << 8) | quint8(bytes[at + 5]);
        if (c == code)
            return at;
        // A length below the header size cannot lead to the next record, and 0 would keep the loop
        // at the same place for ever.
        if (length < 6)
            return -1;
        at += length;
    }
    return -1;
}

// Filler bytes from a simple generator: the same size and seed give the same bytes, so a build can
// be repeated.
QByteArray junk(int size, quint32 seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = char(seed >> 16);
    }
    return out;
}

// Changes one bit of a copy and keeps the length, so a size check alone does not notice it.
QByteArray flipLast(QByteArray bytes)
{
    if (!bytes.isEmpty())
        bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x01);
    return bytes;
}

} // namespace

// A negative volume matches a switch of any volume.
bool DeviceBuilder::Private::has(Tamper kind, int volume) const
{
    for (const TamperSwitch &t : dev.spec.tampers) {
        if (t.kind == kind && (volume < 0 || t.volume == volume))
            return true;
    }
    return false;
}

// Prepares all documents first, with their keys, tampers and changed contents, and then signs and
// chains them in three passes. Changes to w.content belong in the first loop, before signT and
// computeM run.
std::vector<DocWork> DeviceBuilder::Private::buildDocuments(Generator &gen, const std::vector<PlanItem> &items)
{
    std::vector<DocWork> docs;
    docs.reserve(items.size());
    TestKey key = TestKey::DeviceA;
    for (const PlanItem &item : items) {
        DocWork w = gen.content(item);
        // Switched before the key is assigned, so the replacement document itself already gets
        // DeviceB. With ReplacementOnly all documents keep DeviceA.
        if (item.keyReplacement && dev.spec.keySource != KeySource::ReplacementOnly)
            key = TestKey::DeviceB;
        w.tKey = key;
        for (const TamperSwitch &t : dev.spec.tampers) {
            if (t.fileNo == int(item.fileNo) && t.volume == item.volume)
                w.tampers.insert(t.kind);
        }
        if (w.tampers.contains(Tamper::ReplacementTypeByte0)) {
            const int at = findRecord(w.content, 0x8A);
            // Skips the 6-byte record header and clears the fifth byte of the record body. If the
            // content has no such record, it stays as it is.
            if (at >= 0)
                w.content[at + 6 + 4] = 0;
        }
        // The WrongSigFile tamper needs a separate signature file to act on, so it forces one.
        if (dev.spec.sigFileDocuments.contains(item.ordinal) || w.tampers.contains(Tamper::WrongSigFile))
            w.info.signature = MakerSignature::SigFile;
        // A dropped document still goes through all the signing and chaining passes below, and is
        // left out when the files are added. The documents after it are thus built as if it
        // existed.
        w.info.dropped = w.tampers.contains(Tamper::DropDocument);
        docs.push_back(std::move(w));
    }
    // The same three steps as the large mode, on one thread.
    Chainer chainer(dev);
    // Signs the documents whose T does not depend on their place in the chain. The others wait for
    // the passes below, and the tSigned checks there keep a document from being signed twice.
    for (DocWork &w : docs) {
        if (tIndependentOfChain(dev, w))
            signT(dev, w);
    }
    for (DocWork &w : docs) {
        // Documents must pass here in their order, each placed in the chain before its M is
        // computed. Where T has to come before M, it is signed between the two steps.
        chainer.placeInChain(w);
        if (!w.tSigned && tBeforeM(dev, w))
            signT(dev, w);
        chainer.computeM(w);
    }
    for (DocWork &w : docs) {
        // What is still unsigned at this point gets its T after M. finish() comes last, when both
        // are there.
        if (!w.tSigned)
            signT(dev, w);
        finish(dev, w);
    }
    return docs;
}

// Walks the documents and adds a fiscal memory record for types 1, 256, 5 and 3; other types leave
// none. Dropped documents count too, so the fiscal memory still knows of a daily report whose file
// is absent from the volume.
void DeviceBuilder::Private::addFiscalMemory(const std::vector<DocWork> &docs)
{
    FmBuilder fm = fiscalMemoryBuilder(dev);
    fm.certificate(dev.spec.keyReplacementAt >= 0 ? 1 : 2, DeviceBuilder::deviceBCertificate());
    std::vector<FmTicketDay> days;
    for (const DocWork &w : docs) {
        const quint32 seconds = quint32(secondsSince2000(w.time));
        if (w.info.type == 1) {
            FmFiscalization f;
            f.nip = FmText(QStringLiteral("5252344078"));
            f.counterMode = 1;
            f.workMode = 2;
            f.inventoryNo = FmText(QStringLiteral("BAA 12345678"));
            f.serialNo = FmText(QStringLiteral("ABC12345678"));
            f.currency = FmText(QStringLiteral("PLN"));
            f.vat = { 0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF };
            f.jsonOffset = 0;
            f.name = FmText(QStringLiteral("Sklep Testowy"));
            fm.fiscalization(seconds, f);
        } else if (w.info.type == 256) {
            FmDaily daily;
            daily.receipts = 2;
            daily.receiptsVoided = 1;
            daily.totalizers = { 123000, 54000, 1050, 0, 700, 0, 0 };
            // The sum of the totalizers above: 123000 + 54000 + 1050 + 700 = 178750. Change them
            // together.
            daily.total = 178750;
            // The sales run from ten hours to one minute before the report.
            daily.startSale = seconds - 36000;
            daily.endSale = seconds - 60;
            fm.daily(seconds, quint16(w.info.fiscalOrDailyNumber), daily);
            FmTicketDay day;
            day.first = qint16(w.info.fiscalOrDailyNumber);
            day.second = 1;
            // Each daily report points to the same single sale, the one entry written to
            // TMSALE.DAT below.
            day.saleOffset = 0;
            day.saleCount = 1;
            days.push_back(day);
        } else if (w.info.type == 5) {
            fm.event(seconds, 5, fmStringBody(FmText(QStringLiteral("EUR")), 3));
        } else if (w.info.type == 3) {
            fm.event(seconds, 3, fmPtuBody({ 0x2300, 0x0800, 0x0700, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF }));
        }
    }
    FmReductionGroup group;
    group.id = 1;
    group.name = FmText(QStringLiteral("Ulgi ustawowe"));
    FmReduction reduction;
    reduction.id = 1;
    // In hundredths of a percent, to agree with the 37% in the name.
    reduction.value = 3700;
    reduction.name = FmText(QStringLiteral("Ulga 37%"));
    FmTicketSale ticketSale;
    ticketSale.first = 1;
    ticketSale.value = 1250;
    ticketSale.second = 1;
    // The order of this list matters to the FmemOtherFilesSig tamper, which gives a file the
    // signature of the one after it.
    addFmemFiles({ { QStringLiteral("RECIDX.DAT"), fm.recIdx() },
                   { QStringLiteral("RECDATA.DAT"), fm.recData() },
                   { QStringLiteral("CERT.DAT"), fm.certDat() },
                   { QStringLiteral("ECR_DATA.DAT"), fm.ecrData() },
                   { QStringLiteral("SALE.DAT"), fm.saleDat() },
                   { QStringLiteral("TMDAYREP.DAT"), fmTmDayRep(days) },
                   { QStringLiteral("TMREDGRP.DAT"), fmTmRedGrp({ group }) },
                   { QStringLiteral("TMREDUCT.DAT"), fmTmReduct({ reduction }) },
                   { QStringLiteral("TMSALE.DAT"), fmTmSale({ ticketSale }) } },
                 lastTime.addSecs(2));
}

namespace {

// Signs the data as a JWS with the DeviceA certificate unless a tamper says otherwise. Several
// tampers can act together, but a foreign certificate replaces a broken one, since it is set
// later.
QByteArray fmemSignature(const QByteArray &data, const QString &name, const QSet<Tamper> &tampers)
{
    JwsSpec jws;
    jws.leafDer = DeviceBuilder::deviceACertificate();
    if (tampers.contains(Tamper::FmemWrongSize))
        jws.size = QJsonValue(QString::number(data.size() + 1));
    if (tampers.contains(Tamper::FmemAlgHS256))
        jws.alg = QJsonValue(QStringLiteral("HS256"));
    if (tampers.contains(Tamper::FmemBrokenCertificate))
        jws.leafDer = jws.leafDer->left(jws.leafDer->size() / 2);
    // The certificate is self-signed and the signing key changes with it, so the two still belong
    // together; what differs is the device they belong to.
    if (tampers.contains(Tamper::FmemForeignCertificate)) {
        CertOptions self;
        self.issuer = CertOptions::Issuer::Self;
        self.serial = 4003;
        jws.leafDer = makeCertificate(TestKey::DeviceB, self);
        jws.signingKey = TestKey::DeviceB;
    }
    QByteArray text = writeJws(data, name, jws);
    if (tampers.contains(Tamper::FmemSignatureFlipped)) {
        const int dot = text.lastIndexOf('.');
        // The bit is flipped in the decoded bytes, not in the text, so the result is still
        // well-formed Base64 of the same length.
        QByteArray signature = QByteArray::fromBase64(text.mid(dot + 1), QByteArray::Base64UrlEncoding);
        signature[10] = char(signature[10] ^ 0x01);
        text = text.left(dot + 1)
            + signature.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    }
    return text;
}

} // namespace

void DeviceBuilder::Private::addFmemFiles(const QVector<QPair<QString, QByteArray>> &set, const QDateTime &time)
{
    // All signatures are made first, from the unchanged data, because a file may need the
    // signature of the one that follows it.
    QVector<QByteArray> signatures;
    for (const auto &f : set) {
        QSet<Tamper> tampers;
        for (const TamperSwitch &t : dev.spec.tampers) {
            if (t.file.compare(f.first, Qt::CaseInsensitive) == 0)
                tampers.insert(t.kind);
        }
        signatures.append(fmemSignature(f.second, f.first, tampers));
    }
    for (int i = 0; i < set.size(); ++i) {
        const QString &name = set[i].first;
        QByteArray bytes = set[i].second;
        QByteArray signature = signatures[i];
        for (const TamperSwitch &t : dev.spec.tampers) {
            if (t.file.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (t.kind == Tamper::FmemDataChanged)
                bytes = bytes.isEmpty() ? QByteArray(1, 'x') : flipLast(bytes);
            if (t.kind == Tamper::FmemOtherFilesSig)
                signature = signatures[(i + 1) % set.size()];
        }
        add(QStringLiteral("FMEM/") + name, bytes, time);
        add(QStringLiteral("FMEM/") + name + QStringLiteral(".SIG"), signature, time);
    }
}

// Adds the medium description, the key files and the documents of one volume. replacedBefore tells
// whether an earlier volume held the key replacement, which decides the certificate in KEY.DER.
void DeviceBuilder::Private::addVolume(const VolumeSpec &volume, const std::vector<DocWork> &docs, bool replacedBefore)
{
    const int v = volume.number;
    const QString prefix = QStringLiteral("%1/EJ0/").arg(v);
    QDateTime start;
    quint32 firstDoc = 0;
    // The medium and key files are dated 2 seconds before the first document of the volume, even
    // if that one is dropped. A volume without documents uses the first time of the spec and
    // document number 0.
    for (const DocWork &w : docs) {
        if (w.info.volume == v) {
            start = w.time.addSecs(-2);
            firstDoc = quint32(w.info.fileNo);
            break;
        }
    }
    if (!start.isValid())
        start = dev.spec.firstTime.toUTC().addSecs(-2);

    const auto medium = [&](const QString &name) {
        QByteArray bytes = mediumDescription(quint16(volume.mediumVersion), dev.deviceType, v, dev.spec.uniq,
                                             qint32(firstDoc), "BAA 12345678", "5252344078", volume.workMode,
                                             "TEST FW 2.14.7");
        // Signed before the tamper flips a bit, so the signature file fits the original
        // description and not the changed one.
        const QByteArray sig = threadSign(dev.makerKey, QCryptographicHash::Sha1, sha1(bytes));
        if (has(Tamper::FlipMediumByte, v))
            bytes = flipLast(bytes);
        add(prefix + name + QStringLiteral(".DAT"), bytes, start);
        add(prefix + name + QStringLiteral(".SIG"), sig, start);
    };
    // The two conditions exclude one file each, so any other setting writes both.
    if (volume.medium != MediumFiles::Travek)
        medium(QStringLiteral("MEDIUM"));
    if (volume.medium != MediumFiles::Medium)
        medium(QStringLiteral("TRAVEK"));

    if (dev.spec.keySource == KeySource::KeyFiles && !has(Tamper::NoKeyFiles, v)) {
        QByteArray der = replacedBefore ? DeviceBuilder::deviceBCertificate() : DeviceBuilder::deviceACertificate();
        // Replaced before signing, so KEY.SIG fits these bytes and the content is the one thing
        // wrong. The seed differs by volume.
        if (has(Tamper::KeyDerNotCertificate, v))
            der = junk(600, quint32(v) + 7);
        bool littleEndian = dev.spec.legacyLittleEndian;
        // Makes this volume big-endian on a device that otherwise writes little-endian: volume 3
        // is signed as 00 00 00 03 instead of 03 00 00 00.
        if (has(Tamper::MixedByteOrder, v))
            littleEndian = false;
        const QByteArray volumeBytes = littleEndian ? u32le(quint32(v)) : u32be(quint32(v));
        // The signature is made over one byte too many, so it is well formed but does not fit
        // KEY.DER.
        QByteArray signedDer = has(Tamper::WrongKeySig, v) ? der + "x" : der;
        // Covers the certificate, the device's unique number, a zero byte and the four bytes of
        // the volume number, in this order.
        const QByteArray sig = threadSign(dev.makerKey, QCryptographicHash::Sha1,
                                          sha1(signedDer + dev.spec.uniq + QByteArray(1, '\0') + volumeBytes));
        // Swapped after signing, so KEY.SIG still belongs to the certificate chosen above.
        if (has(Tamper::ForeignKeyDer, v))
            der = DeviceBuilder::deviceBCertificate();
        add(prefix + QStringLiteral("KEY.DER"), der, start);
        if (!has(Tamper::NoKeySig, v))
            add(prefix + QStringLiteral("KEY.SIG"), sig, start);
    }

    for (const DocWork &w : docs) {
        if (w.info.volume != v || w.info.dropped)
            continue;
        add(w.info.entry, w.bytes, w.time);
        // Replaces the four characters of ".BIN".
        if (w.info.signature == MakerSignature::SigFile)
            add(w.info.entry.left(w.info.entry.size() - 4) + QStringLiteral(".SIG"), w.sigFile, w.time);
    }
}

void DeviceBuilder::Private::addTimestamps(const std::vector<DocWork> &docs)
{
    QByteArrayList elements;
    for (const DocWork &w : docs) {
        if (w.info.dropped)
            continue;
        // Ten minutes after the archive time, so a reader that takes the table is seen to.
        elements.append("{\"f\":\"" + w.info.entry.toLatin1() + "\",\"t\":"
                        + QByteArray::number(w.time.toSecsSinceEpoch() + 600) + "}");
    }
    // Added as raw text after the good rows. The table is joined by hand so that a row which is
    // not valid JSON reaches the file unchanged.
    for (const TimestampRow &row : dev.spec.badTimestamps)
        elements.append(row.json);
    add(QStringLiteral("timestamps.json"), "{\"timestampdb\":[" + elements.join(",\n") + "]}\n", lastTime.addSecs(4));
}

// The order matters: the certificate offsets must be set before the documents are generated, and
// the documents must be finished before any other file is added.
void DeviceBuilder::Private::build()
{
    const std::vector<PlanItem> items = plan(dev);
    Generator gen(dev);
    // CERT.DAT: DeviceA (type 1) first, then the replacement certificate.
    gen.jsonCertOffset = 0;
    // An entry of CERT.DAT takes 5 bytes plus its certificate, so a certificate of 700 bytes would
    // put the second entry at 705.
    gen.replacementCertOffset = quint32(5 + DeviceBuilder::deviceACertificate().size());
    const std::vector<DocWork> docs = buildDocuments(gen, items);
    lastTime = docs.empty() ? dev.spec.firstTime.toUTC() : docs.back().time;

    // deviceJson() repeats this condition for its "fm" value; the two must stay the same.
    const bool withFmem = !dev.isVirtual && dev.spec.keySource != KeySource::ReplacementOnly;
    if (withFmem) {
        addFiscalMemory(docs);
    }
    bool replaced = false;
    for (const VolumeSpec &volume : dev.spec.volumes) {
        // Called before the flag is updated, so the volume that holds the replacement document
        // (type 15) still gets the DeviceA certificate and the volumes listed after it get
        // DeviceB. This relies on the volumes being listed in the order of their use.
        addVolume(volume, docs, replaced);
        for (const DocWork &w : docs) {
            if (w.info.volume == volume.number && w.info.type == 15 && dev.spec.keyReplacementAt >= 0
                && dev.spec.keySource != KeySource::ReplacementOnly)
                replaced = true;
        }
    }
    if (dev.spec.timestamps)
        addTimestamps(docs);
    // Includes the dropped documents, marked as such, so a test can tell which ones to miss.
    for (const DocWork &w : docs)
        documents.append(w.info);
}

DeviceBuilder::DeviceBuilder(const DeviceSpec &spec)
    : d(std::make_unique<Private>())
{
    // build() reads the resolved device, so this comes first. After the constructor the file list
    // no longer changes.
    d->dev = resolve(spec);
    d->build();
}

DeviceBuilder::~DeviceBuilder() = default;

DeviceSpec DeviceBuilder::standardPhysical()
{
    return DeviceSpec();
}

DeviceSpec DeviceBuilder::standardVirtual()
{
    DeviceSpec spec;
    spec.flavour = DeviceFlavour::Virtual;
    return spec;
}

const DeviceSpec &DeviceBuilder::spec() const
{
    return d->dev.spec;
}

int DeviceBuilder::deviceType() const
{
    return d->dev.deviceType;
}

QString DeviceBuilder::uniq() const
{
    return d->dev.uniq;
}

const QVector<BuiltFile> &DeviceBuilder::files() const
{
    return d->files;
}

const QVector<BuiltDocument> &DeviceBuilder::documents() const
{
    return d->documents;
}

int DeviceBuilder::version()
{
    return 1;
}

QByteArray DeviceBuilder::deviceACertificate()
{
    // Made once per process, so the certificate in the key files, the fiscal memory and the
    // signatures is the same to the byte, also between builders.
    static const QByteArray der = [] {
        CertOptions options;
        options.serial = 4001;
        options.commonName = QStringLiteral("TEST ONLY device A");
        return makeCertificate(TestKey::DeviceA, options);
    }();
    return der;
}

QByteArray DeviceBuilder::deviceBCertificate()
{
    static const QByteArray der = [] {
        CertOptions options;
        options.serial = 4002;
        options.commonName = QStringLiteral("TEST ONLY device B");
        return makeCertificate(TestKey::DeviceB, options);
    }();
    return der;
}

// Selects the files of a layout and renames them; a name left empty means the file is not part of
// it. For the newest volume 3, "3/EJ0/MEDIUM.DAT" keeps its name in the cache, becomes
// "EJ0/MEDIUM.DAT" on the device and "MEDIUM.DAT" in the volume folder. timestamps.json appears in
// the cache layout alone.
QVector<BuiltFile> DeviceBuilder::Private::layoutFiles(const Layout &layout) const
{
    QVector<BuiltFile> out;
    int newest = -1;
    // The newest volume is the one with the highest number, wherever it stands in the list.
    // Without volumes the prefix starts with -1 and matches nothing.
    for (const VolumeSpec &v : dev.spec.volumes)
        newest = std::max(newest, v.number);
    const QString newestPrefix = QStringLiteral("%1/EJ0/").arg(newest);
    const QString volumePrefix = QStringLiteral("%1/EJ0/").arg(layout.volume);
    for (const BuiltFile &f : files) {
        QString name;
        switch (layout.kind) {
        case Layout::Cache:
            name = f.name;
            break;
        case Layout::Device:
            if (f.name.startsWith(QLatin1String("FMEM/")))
                name = f.name;
            else if (f.name.startsWith(newestPrefix))
                name = f.name.mid(f.name.indexOf(QLatin1Char('/')) + 1);
            break;
        case Layout::Volume:
            if (f.name.startsWith(volumePrefix))
                name = f.name.mid(volumePrefix.size());
            break;
        case Layout::FiscalMemory:
            if (f.name.startsWith(QLatin1String("FMEM/")))
                name = f.name.mid(5);
            break;
        }
        if (!name.isEmpty())
            out.append({ name, f.bytes, f.time });
    }
    return out;
}

// Keyed and sorted by name; the file times are not carried over.
QMap<QString, QByteArray> DeviceBuilder::tree(const Layout &layout) const
{
    QMap<QString, QByteArray> out;
    for (const BuiltFile &f : d->layoutFiles(layout))
        out.insert(f.name, f.bytes);
    return out;
}

// Stops at the first failure and leaves the files written so far in place.
bool DeviceBuilder::writeTree(const QString &dir, const Layout &layout) const
{
    for (const BuiltFile &f : d->layoutFiles(layout)) {
        const QString path = dir + QLatin1Char('/') + f.name;
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        QFile file(path);
        // Flushed before the time is set, because a later write of buffered bytes would change the
        // modification time again.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(f.bytes) != f.bytes.size()
            || !file.flush() || !file.setFileTime(f.time, QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

QByteArray DeviceBuilder::deviceJson() const
{
    QJsonObject comm { { QStringLiteral("type"), QStringLiteral("ip") },
                       { QStringLiteral("ip"), QStringLiteral("127.0.0.1") },
                       { QStringLiteral("port"), 2121 },
                       { QStringLiteral("bez_fm"), 0 },
                       { QStringLiteral("proto"), 0 } };
    QJsonArray volids;
    for (const VolumeSpec &v : d->dev.spec.volumes)
        volids.append(v.number);
    const bool withFmem = !d->dev.isVirtual && d->dev.spec.keySource != KeySource::ReplacementOnly;
    // The name is stored as Base64 of its UTF-8 bytes, and the volume numbers keep the order of
    // the spec.
    QJsonObject root { { QStringLiteral("uniq"), d->dev.uniq },
                       { QStringLiteral("fm"), withFmem },
                       { QStringLiteral("pm"), true },
                       { QStringLiteral("type"), d->dev.deviceType },
                       { QStringLiteral("name"),
                         QString::fromLatin1(QStringLiteral("Kasa testowa %1").arg(d->dev.uniq).toUtf8().toBase64()) },
                       { QStringLiteral("lastrd"), QStringLiteral("2024-03-05 10:11:13") },
                       { QStringLiteral("comm"), comm },
                       { QStringLiteral("volids"), volids } };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace testkit
