// The data verifier over whole devices: intact variants verify clean, every
// tamper is reported with its exact text (knock-on texts included) and the
// result is the same with one thread and with eight.
#include "VerifierRig.h"

#include "DeviceBuilderZip.h"
#include "R7KELArchiveTracker.h"
#include "R7KELVerifierStageBIN.h"
#include "R7KELVerifierStageFMEM.h"
#include "R7KELVerifierStageKEY.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <algorithm>

using namespace testkit;
using namespace verifiertest;

namespace {

// The scan also finds documents a tamper has dropped. A miss returns a placeholder naming the
// volume and number, which equals no real entry, so a wrong pair in a row shows up in the list
// comparison and not as a silent match.
QString entryOf(const DeviceBuilder &device, int volume, int fileNo)
{
    for (const BuiltDocument &document : device.documents()) {
        if (document.volume == volume && document.fileNo == fileNo)
            return document.entry;
    }
    return QStringLiteral("<no document %1/%2>").arg(volume).arg(fileNo);
}

// The next document written after (volume, fileNo).
QString nextOf(const DeviceBuilder &device, int volume, int fileNo)
{
    // The order is that of documents(), with no check of the volume: the successor of a volume's
    // last document is the first one of the volume built after it.
    const QVector<BuiltDocument> &documents = device.documents();
    for (int i = 0; i + 1 < documents.size(); ++i) {
        if (documents[i].volume == volume && documents[i].fileNo == fileNo) {
            for (int j = i + 1; j < documents.size(); ++j) {
                // Dropped documents are passed over, so the name returned is the next one still
                // present: when document 30 is asked about and 31 is dropped, the answer is 32.
                if (!documents[j].dropped)
                    return documents[j].entry;
            }
        }
    }
    return QStringLiteral("<no document after %1/%2>").arg(volume).arg(fileNo);
}

// The match is on the exact, case-sensitive archive name. A name that was not built gives an empty
// array, which looks the same as an empty file.
QByteArray fileBytes(const DeviceBuilder &device, const QString &name)
{
    for (const BuiltFile &file : device.files()) {
        if (file.name == name)
            return file.bytes;
    }
    return {};
}

// makerFailure() without an argument gives the code for a signature that does not match. Callers
// that expect the signature to be absent pass an empty array to it and use fileText instead.
QString makerText(const QString &entry)
{
    return QStringLiteral("Błąd weryfikacji pliku - błąd sygnatury: %1 (Kod: %2)").arg(entry, makerFailure());
}

// This text carries no code, so a document whose own link is wrong and a successor that cannot
// link to it read alike. Only the entry name tells them apart.
QString chainText(const QString &entry)
{
    return QStringLiteral("Błąd weryfikacji pliku [M,SHA256]: %1").arg(entry);
}

// The 't' text of a document checked with DeviceA's key: mbed TLS's code
// depends on the signature's bytes (above the modulus or not).
QString tText(const DeviceBuilder &device, const QString &entry)
{
    // 0x74 is the letter 't', the record that holds the signature. It is read from the built,
    // already tampered document, so the expected code is worked out from the same bytes that the
    // verifier sees.
    const QByteArray t = recordPayload(fileBytes(device, entry), 0x74);
    return QStringLiteral("Błąd weryfikacji pliku: %1 (T,Kod: %2)")
        .arg(entry, certificateFailure(DeviceBuilder::deviceACertificate(), t));
}

// The full stop after the name belongs to the text. Lists are compared exactly, so it must stay
// although the neighbouring texts have none.
QString noKeyText(const QString &entry)
{
    return QStringLiteral("Błąd weryfikacji pliku - brak kluczy: %1.").arg(entry);
}

// Used for the key and medium files, whose code the caller supplies because a missing signature
// and a wrong one give different codes.
QString fileText(const QString &entry, const QString &code)
{
    return QStringLiteral("Błąd weryfikacji pliku: %1 (Kod: %2)").arg(entry, code);
}

// The ways numberOrder spoils a device. The values travel through the test table as int, which
// needs no metatype registration, and are cast back in the switch.
enum class KeyDamage { None, ForeignVolume1, NoSigVolume1, ForeignAll, ForeignAndFlip, ForeignAllFirstFlipped };

// One device and what its verification must report. devices() applies spec to the standard
// physical device, builds it, and only then calls expected, so expected can read the tampered
// bytes.
struct Row
{
    // The name is the test row's name and also the key that picks rows for the reversed archive in
    // devices_data, so both places must change together.
    const char *name;
    std::function<void(DeviceSpec &)> spec;
    // The result is compared with the whole error list, order included: a text too many, one
    // missing or two swapped all fail the row.
    std::function<QStringList(const DeviceBuilder &)> expected;
    // When false, the options' root certificates are cleared before the run. Rows that leave it
    // out keep the default.
    bool trustRoots = true;
};

// The switch is captured by copy, since the rows pass temporaries that are gone long before the
// function runs. It is appended, so tampers already in the spec stay.
std::function<void(DeviceSpec &)> tamper(const TamperSwitch &tamper)
{
    return [tamper](DeviceSpec &spec) { spec.tampers << tamper; };
}

// Stands in the rows that must verify clean. An empty list also makes devices() expect success, no
// list and an empty message.
QStringList none(const DeviceBuilder &)
{
    return {};
}

// The file is named without its FMEM/ directory, as the verifier reports it. The device is ignored
// here; rows whose text depends on the built bytes make this function inside their own lambda and
// call it at once with (d).
std::function<QStringList(const DeviceBuilder &)> fmemText(const QString &file, const QString &text)
{
    return [file, text](const DeviceBuilder &) {
        return QStringList { QStringLiteral("Błąd weryfikacji pliku: %1 (%2)").arg(file, text) };
    };
}

// A virtual device, changed further by `more`.
std::function<void(DeviceSpec &)> virtualDevice(const std::function<void(DeviceSpec &)> &more = {})
{
    // The flavour is set before `more` runs, so `more` sees a virtual spec and can still change
    // anything in it. An empty `more` tests false and is skipped.
    return [more](DeviceSpec &spec) {
        spec.flavour = DeviceFlavour::Virtual;
        if (more)
            more(spec);
    };
}

// The n-th (0-based) document of volume 1 of the standard virtual device with
// that type and cancel mark; tampers keep the numbering.
const BuiltDocument &virtualDocument(int type, bool cancelled, int n)
{
    // Built once, on the first call, and kept to the end of the program, so the returned
    // references stay valid. Rows start from the physical spec with the flavour changed, so that
    // spec and this one must number their documents alike for the picks to fit.
    static const DeviceBuilder standard(DeviceBuilder::standardVirtual());
    for (const BuiltDocument &d : standard.documents()) {
        // The count is the last operand, so n falls only for documents that pass the other three
        // conditions. With n = 1 the first match compares 1 and leaves 0, and the second compares
        // 0 and is returned.
        if (d.volume == 1 && d.type == type && d.cancelled == cancelled && n-- == 0)
            return d;
    }
    // Ends the test program, and needs no return after it because qFatal does not return. A
    // changed standard device therefore stops the run at once instead of tampering with some other
    // document.
    qFatal("the standard virtual device has no such document");
}

// The tamper names its target by volume and file number, not by its place in the list, so it finds
// the same document in the device built for the row.
std::function<void(DeviceSpec &)> virtualTamper(Tamper kind, const BuiltDocument &document)
{
    return virtualDevice(
        [kind, document](DeviceSpec &s) { s.tampers << TamperSwitch::document(kind, document.volume, document.fileNo); });
}

// n counts from 0 among the uncancelled documents of type 256 in volume 1: dailyReport(1) is the
// second, and dailyReport(2) is the one whose link depends on it.
const BuiltDocument &dailyReport(int n)
{
    return virtualDocument(256, false, n);
}

// Same counting as dailyReport, but for type 258, which has a chain of its own. A tamper here
// leaves the daily reports' links whole.
const BuiltDocument &receipt(int n)
{
    return virtualDocument(258, false, n);
}

// The leaf certificate (x5c[0]) and the signature of a fiscal-memory file's
// JWS, taken apart by hand.
QPair<QByteArray, QByteArray> jwsParts(const QByteArray &jws)
{
    // A compact JWS is header.payload.signature, so index 0 is the header and 2 the signature.
    // value() gives an empty array for a part that is not there, where at() would assert.
    const QList<QByteArray> parts = jws.trimmed().split('.');
    const QJsonObject header
        = QJsonDocument::fromJson(QByteArray::fromBase64(parts.value(0), QByteArray::Base64UrlEncoding)).object();
    // The x5c entries are in plain base64, unlike the three outer parts, which use the URL
    // alphabet. Decoding this one with Base64UrlEncoding would spoil any certificate that contains
    // '+' or '/'.
    const QByteArray leaf
        = QByteArray::fromBase64(header.value(QStringLiteral("x5c")).toArray().at(0).toString().toLatin1());
    return { leaf, QByteArray::fromBase64(parts.value(2), QByteArray::Base64UrlEncoding) };
}

// mbed TLS's text as the JWS check words it: PublicKey adds the code after it.
QString withoutCode(const QString &text)
{
    // Cuts only a bracketed lowercase hex code at the very end: "some text [0x2d1f]" becomes "some
    // text". Text without such an ending comes back unchanged. The copy is needed because remove()
    // works in place.
    return QString(text).remove(QRegularExpression(QStringLiteral(" \\[0x[0-9a-f]+\\]$")));
}

// For fiscal-memory files .SIG is added after the full name, so RECDATA.DAT goes with
// FMEM/RECDATA.DAT.SIG. Key files differ: KEY.SIG replaces the extension.
QByteArray fmemSig(const DeviceBuilder &device, const QString &file)
{
    return fileBytes(device, QStringLiteral("FMEM/%1.SIG").arg(file));
}

// The table is made on the first call and never changes. devices_data passes a row's index through
// the test table and devices() looks it up here again, so both must see the same order.
const std::vector<Row> &rows()
{
    static const std::vector<Row> table = {
        { "intact standard", [](DeviceSpec &) {}, none },
        { "intact brand 1", [](DeviceSpec &s) { s.deviceType = 3; }, none },
        { "intact legacy little-endian", [](DeviceSpec &s) { s.legacyLittleEndian = true; }, none },
        { "intact .SIG documents", [](DeviceSpec &s) { s.sigFileDocuments = { 0, 5, 30 }; }, none },
        { "intact MEDIUM and TRAVEK",
          [](DeviceSpec &s) {
              // Assigning replaces the standard volumes instead of adding to them: volume 0 gets
              // 20 documents and one kind of medium file, volume 1 gets 60 and both kinds.
              s.volumes = { { 0, 20, MediumFiles::Medium }, { 1, 60, MediumFiles::Both } };
          },
          none },
        { "intact key replacement", [](DeviceSpec &s) { s.keyReplacementAt = 40; }, none },
        { "intact phase-2 restart",
          [](DeviceSpec &s) {
              s.chainRestartAt = 45;
              s.chainRestartForm = ChainRestartForm::Phase2;
          },
          none },
        { "intact phase-3 restart",
          [](DeviceSpec &s) {
              s.chainRestartAt = 45;
              s.chainRestartForm = ChainRestartForm::Phase3;
          },
          none },
        { "intact uniq with a blank", [](DeviceSpec &s) { s.uniq = QByteArrayLiteral("ABC 1234567890"); }, none },
        { "intact volumes 0 to 11",
          [](DeviceSpec &s) {
              // Two-digit volume numbers matter here. Sorted as text, 10 and 11 come before 2, yet
              // the 48 documents must still link without an error.
              s.volumes.clear();
              for (int v = 0; v <= 11; ++v)
                  s.volumes << VolumeSpec { v, 4 };
          },
          none },
        { "intact fiscalisation certificate",
          [](DeviceSpec &s) { s.keySource = KeySource::FiscalMemoryCertificate; }, none },
        { "FlipByteBeforeT", tamper(TamperSwitch::document(Tamper::FlipByteBeforeT, 1, 30)),
          [](const DeviceBuilder &d) {
              // The damaged document gets the maker text alone, with nothing about its 't' or its
              // link. The second text belongs to its successor, which has no accepted document to
              // link to.
              return QStringList { makerText(entryOf(d, 1, 30)), chainText(nextOf(d, 1, 30)) };
          } },
        { "WrongSigFile",
          [](DeviceSpec &s) {
              // Ordinals count from 0 and file numbers from 1, so ordinal 29 is document 30. The
              // tampered document has to be one whose signature lies in a .SIG file.
              s.sigFileDocuments = { 29 };
              s.tampers << TamperSwitch::document(Tamper::WrongSigFile, 1, 30);
          },
          [](const DeviceBuilder &d) {
              return QStringList { makerText(entryOf(d, 1, 30)), chainText(nextOf(d, 1, 30)) };
          } },
        // More signature files than the verifier keeps names of: every
        // document's lookup goes to the archive again, with the same verdicts.
        { "WrongSigFile among 4 200 signature files",
          [](DeviceSpec &s) {
              // 20 + 4200 makes 4220 documents, and the loop below gives each ordinal from 0 to
              // 4219 a signature file. Both numbers must change together.
              s.volumes = { { 0, 20 }, { 1, 4200 } };
              for (int ordinal = 0; ordinal < 4220; ++ordinal)
                  s.sigFileDocuments.insert(ordinal);
              s.tampers << TamperSwitch::document(Tamper::WrongSigFile, 1, 30);
          },
          [](const DeviceBuilder &d) {
              return QStringList { makerText(entryOf(d, 1, 30)), chainText(nextOf(d, 1, 30)) };
          } },
        { "NoMakerSignature", tamper(TamperSwitch::document(Tamper::NoMakerSignature, 1, 30)),
          [](const DeviceBuilder &d) {
              // An absent signature is reported as unreadable and without a code, and the text
              // names the document, not the signature file. The link to the next document breaks
              // just as it does for a wrong signature.
              return QStringList { QStringLiteral("Nie można odczytać pliku sygnatury SIG dla: %1").arg(entryOf(d, 1, 30)),
                                   chainText(nextOf(d, 1, 30)) };
          } },
        { "BrokenFirstRecord", tamper(TamperSwitch::document(Tamper::BrokenFirstRecord, 1, 30)),
          [](const DeviceBuilder &d) {
              // A document that cannot be loaded gets this one text and no signature check of its
              // own shows up. The next document loses its predecessor and reports its link.
              return QStringList { QStringLiteral("Błąd weryfikacji pliku - błąd ładowania: %1").arg(entryOf(d, 1, 30)),
                                   chainText(nextOf(d, 1, 30)) };
          } },
        { "NoT", tamper(TamperSwitch::document(Tamper::NoT, 1, 30)),
          [](const DeviceBuilder &d) {
              // Written without 'm' too: the chain runs past it.
              return QStringList { QStringLiteral("Błąd weryfikacji pliku - brak podpisu: %1").arg(entryOf(d, 1, 30)) };
          } },
        { "WrongT", tamper(TamperSwitch::document(Tamper::WrongT, 1, 30)),
          [](const DeviceBuilder &d) { return QStringList { tText(d, entryOf(d, 1, 30)) }; } },
        { "WrongM", tamper(TamperSwitch::document(Tamper::WrongM, 1, 30)),
          [](const DeviceBuilder &d) {
              // The signatures of document 30 still pass, so neither a maker nor a 't' text is
              // expected. Its own link fails, and so does that of the document after it.
              return QStringList { chainText(entryOf(d, 1, 30)), chainText(nextOf(d, 1, 30)) };
          } },
        { "DropDocument", tamper(TamperSwitch::document(Tamper::DropDocument, 1, 30)),
          [](const DeviceBuilder &d) { return QStringList { chainText(nextOf(d, 1, 30)) }; } },
        { "ForeignKeyDer", tamper(TamperSwitch::onVolume(Tamper::ForeignKeyDer, 1)),
          [](const DeviceBuilder &) {
              // One text only: the rejected key file is reported, but the documents of volume 1
              // still verify and add nothing to the list.
              return QStringList { fileText(QStringLiteral("1/EJ0/KEY.DER"), makerFailure()) };
          } },
        { "WrongKeySig", tamper(TamperSwitch::onVolume(Tamper::WrongKeySig, 1)),
          [](const DeviceBuilder &) {
              return QStringList { fileText(QStringLiteral("1/EJ0/KEY.DER"), makerFailure()) };
          } },
        { "NoKeySig", tamper(TamperSwitch::onVolume(Tamper::NoKeySig, 1)),
          [](const DeviceBuilder &) {
              // The empty array asks for the code of a missing signature, which is worded
              // differently from that of a wrong one in the two rows above.
              return QStringList { fileText(QStringLiteral("1/EJ0/KEY.DER"), makerFailure(QByteArray())) };
          } },
        { "KeyDerNotCertificate", tamper(TamperSwitch::onVolume(Tamper::KeyDerNotCertificate, 1)),
          [](const DeviceBuilder &d) {
              // The code comes from parsing the very bytes stored in the archive. The error then
              // falls on each document of volume 1 and not on KEY.DER itself, and the links
              // between those documents still hold.
              const QString code = certificateParseFailure(fileBytes(d, QStringLiteral("1/EJ0/KEY.DER")));
              QStringList texts;
              for (const BuiltDocument &document : d.documents()) {
                  if (document.volume == 1)
                      texts << QStringLiteral("Błąd weryfikacji pliku: %1 (SIG,%2)").arg(document.entry, code);
              }
              return texts;
          } },
        // Volume 0 reads the same in both orders, volume 1 sets the mark, volume 2
        // passes at once, and the big-endian file of volume 3 fails.
        { "MixedByteOrder",
          [](DeviceSpec &s) {
              s.legacyLittleEndian = true;
              s.volumes = { { 0, 5 }, { 1, 10 }, { 2, 10 }, { 3, 10 } };
              s.tampers << TamperSwitch::onVolume(Tamper::MixedByteOrder, 3);
          },
          [](const DeviceBuilder &) {
              // Only the key file is refused. The documents of volume 3 keep the device's own byte
              // order and must not appear in the list.
              return QStringList { fileText(QStringLiteral("3/EJ0/KEY.DER"), makerFailure()) };
          } },
        { "FlipMediumByte", tamper(TamperSwitch::onVolume(Tamper::FlipMediumByte, 1)),
          [](const DeviceBuilder &d) {
              QStringList texts;
              for (const BuiltFile &file : d.files()) {
                  // Catches whichever medium files volume 1 was built with, in the order they were
                  // built. KEY.DER and the documents do not end in .DAT and are left out.
                  if (file.name.startsWith(QLatin1String("1/EJ0/")) && file.name.endsWith(QLatin1String(".DAT")))
                      texts << fileText(file.name, makerFailure());
              }
              return texts;
          } },
        { "ReplacementTypeByte0",
          [](DeviceSpec &s) {
              // Position 40 counts from 0, so the replacement is the document with file number 41,
              // the one tampered here.
              s.keyReplacementAt = 40;
              s.tampers << TamperSwitch::document(Tamper::ReplacementTypeByte0, 1, 41);
          },
          [](const DeviceBuilder &d) {
              QStringList texts;
              for (const BuiltDocument &document : d.documents()) {
                  // The replacement document is included. From 41 on the documents are signed with
                  // a key that was never announced, so 't' fails for each, while the links hold: a
                  // failed 't' alone does not break the chain, as the WrongT row shows.
                  if (document.volume == 1 && document.fileNo >= 41)
                      texts << tText(d, document.entry);
              }
              return texts;
          } },
        // No key files, no fiscal memory, and the one replacement announces nothing.
        { "no key of any source",
          [](DeviceSpec &s) {
              // The only source of a key is the replacement, here the first document of volume 0.
              // With its announcement spoiled, no document of the device has a key.
              s.keySource = KeySource::ReplacementOnly;
              s.tampers << TamperSwitch::document(Tamper::ReplacementTypeByte0, 0, 1);
          },
          [](const DeviceBuilder &d) {
              QStringList texts;
              for (const BuiltDocument &document : d.documents())
                  texts << noKeyText(document.entry);
              return texts;
          } },
        { "intact key from a replacement only", [](DeviceSpec &s) { s.keySource = KeySource::ReplacementOnly; },
          none },
        // The documents before the replacement wait for the second pass; their
        // broken link must still be reported there.
        { "broken link of a deferred document",
          [](DeviceSpec &s) {
              s.keySource = KeySource::ReplacementOnly;
              s.keyReplacementAt = 40;
              s.tampers << TamperSwitch::document(Tamper::WrongM, 1, 30);
          },
          [](const DeviceBuilder &d) {
              // The same two texts, in the same order, as the WrongM row gives with the keys at
              // hand: being checked later must not change the result.
              return QStringList { chainText(entryOf(d, 1, 30)), chainText(nextOf(d, 1, 30)) };
          } },
        // Volume 1's deferred document 12 must not hide volume 11's document 12.
        { "deferred name inside another name",
          [](DeviceSpec &s) {
              // Both volumes count from 1, so each has a document 12, and the name starting 1/EJ0/
              // is the tail of the one starting 11/EJ0/. A search by substring would confuse them.
              s.volumes = { { 1, 20 }, { 11, 20 } };
              s.numbersRestartPerVolume = true;
              s.tampers << TamperSwitch::document(Tamper::WrongT, 1, 12)
                        << TamperSwitch::document(Tamper::FlipByteBeforeT, 11, 12);
          },
          [](const DeviceBuilder &d) {
              // The text for volume 1 comes last although its document comes first, because
              // deferred documents are reported after the first pass over all volumes.
              return QStringList { makerText(entryOf(d, 11, 12)), chainText(nextOf(d, 11, 12)),
                                   tText(d, entryOf(d, 1, 12)) };
          } },
        // Virtual devices sign text hashes and link through per-type chains.
        { "virtual intact standard", virtualDevice(), none },
        { "virtual intact legacy little-endian key files",
          virtualDevice([](DeviceSpec &s) { s.legacyLittleEndian = true; }), none },
        { "virtual intact uniq with a blank",
          virtualDevice([](DeviceSpec &s) { s.uniq = QByteArrayLiteral("ABC 1234567890"); }), none },
        { "virtual JpkChanged", virtualTamper(Tamper::JpkChanged, dailyReport(1)),
          [](const DeviceBuilder &d) { return QStringList { tText(d, dailyReport(1).entry) }; } },
        { "virtual WrongT", virtualTamper(Tamper::WrongT, dailyReport(1)),
          [](const DeviceBuilder &d) { return QStringList { tText(d, dailyReport(1).entry) }; } },
        { "virtual WrongM", virtualTamper(Tamper::WrongM, dailyReport(1)),
          [](const DeviceBuilder &) {
              // The second text names the next daily report, not the next document in the volume:
              // virtual devices link within a type, so nextOf would pick the wrong one.
              return QStringList { chainText(dailyReport(1).entry), chainText(dailyReport(2).entry) };
          } },
        // The next daily report names the changed one, whose link is not taken.
        { "virtual FlipByteBeforeT", virtualTamper(Tamper::FlipByteBeforeT, dailyReport(1)),
          [](const DeviceBuilder &) {
              return QStringList { makerText(dailyReport(1).entry), chainText(dailyReport(2).entry) };
          } },
        { "virtual WrongPrevSha", virtualTamper(Tamper::WrongPrevSha, receipt(2)),
          [](const DeviceBuilder &) { return QStringList { chainText(receipt(2).entry) }; } },
        { "virtual PrevMissing", virtualTamper(Tamper::PrevMissing, receipt(2)),
          [](const DeviceBuilder &) { return QStringList { chainText(receipt(2).entry) }; } },
        // The document that begins its chain again is the one named.
        { "virtual ChainRestart", virtualTamper(Tamper::ChainRestart, receipt(2)),
          [](const DeviceBuilder &) { return QStringList { chainText(receipt(2).entry) }; } },
        // A gap in the report numbers breaks no signature and no link: the
        // rebuilt fiscal memory reports it.
        { "virtual DailyNumberGap",
          virtualDevice([](DeviceSpec &s) { s.tampers << TamperSwitch::device(Tamper::DailyNumberGap); }), none },
        { "FmemDataChanged", tamper(TamperSwitch::fmem(Tamper::FmemDataChanged, QStringLiteral("RECDATA.DAT"))),
          fmemText(QStringLiteral("RECDATA.DAT"), QStringLiteral("Błędny skrót kryptograficzny podpisanych danych")) },
        { "FmemWrongSize", tamper(TamperSwitch::fmem(Tamper::FmemWrongSize, QStringLiteral("RECDATA.DAT"))),
          [](const DeviceBuilder &d) {
              // The text gives the size on disk and the size the signature states, which the
              // tamper sets one higher: a file of 100 bytes would be reported as 100 and 101.
              const int size = fileBytes(d, QStringLiteral("FMEM/RECDATA.DAT")).size();
              return fmemText(QStringLiteral("RECDATA.DAT"),
                              QStringLiteral("Oczekiwana inna długość podpisanego pliku (dysk: %1, sygnatura %2)")
                                  .arg(size)
                                  .arg(size + 1))(d);
          } },
        { "FmemBrokenCertificate",
          tamper(TamperSwitch::fmem(Tamper::FmemBrokenCertificate, QStringLiteral("CERT.DAT"))),
          [](const DeviceBuilder &d) {
              // The certificate is taken from the tampered .SIG file and parsed again here, so the
              // reason matches whatever the damage did. The code is stripped because this text
              // carries the words alone.
              const QByteArray leaf = jwsParts(fmemSig(d, QStringLiteral("CERT.DAT"))).first;
              return fmemText(QStringLiteral("CERT.DAT"),
                              QStringLiteral("Certyfika podpisu nieprawidłowy (%1)").arg(withoutCode(certificateParseFailure(leaf))))(d);
          } },
        { "FmemSignatureFlipped",
          tamper(TamperSwitch::fmem(Tamper::FmemSignatureFlipped, QStringLiteral("RECIDX.DAT"))),
          [](const DeviceBuilder &d) {
              // The reason depends on the signature's bytes, so it is computed from the damaged
              // signature and its own leaf certificate. The blank before the closing bracket
              // belongs to the text.
              const auto parts = jwsParts(fmemSig(d, QStringLiteral("RECIDX.DAT")));
              return fmemText(QStringLiteral("RECIDX.DAT"),
                              QStringLiteral("Weryfikacja sygnatury zakończona niepowodzeniem (%1 )")
                                  .arg(withoutCode(certificateFailure(parts.first, parts.second))))(d);
          } },
        { "FmemOtherFilesSig", tamper(TamperSwitch::fmem(Tamper::FmemOtherFilesSig, QStringLiteral("RECIDX.DAT"))),
          fmemText(QStringLiteral("RECIDX.DAT"), QStringLiteral("Oczekiwana inna nazwa podpisanego pliku")) },
        { "FmemAlgHS256", tamper(TamperSwitch::fmem(Tamper::FmemAlgHS256, QStringLiteral("CERT.DAT"))),
          fmemText(QStringLiteral("CERT.DAT"), QStringLiteral("Niewspierany algorytm podpisu")) },
        { "FmemForeignCertificate",
          tamper(TamperSwitch::fmem(Tamper::FmemForeignCertificate, QStringLiteral("RECDATA.DAT"))),
          fmemText(QStringLiteral("RECDATA.DAT"), QStringLiteral("Certyfikat podpisu niezaufany")) },
        { "FmemForeignCertificate without roots",
          tamper(TamperSwitch::fmem(Tamper::FmemForeignCertificate, QStringLiteral("RECDATA.DAT"))), none, false },
    };
    return table;
}

} // namespace

// Each test that needs a device builds one in a temporary folder of its own and keeps nothing in
// the class, so tests and rows can run alone or in any order. Most device tests repeat the run
// with one and eight threads, and the expected list is the same for both.
class DataVerifierTest : public QObject
{
    Q_OBJECT
private slots:
    // Rows with several volumes, chains, key changes or deferred documents run
    // again on an archive written last to first: the journal's order never
    // comes from the archive's.
    void devices_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("reversed");
        // These names must match the table's exactly. A row that is renamed there but not here
        // quietly loses its reversed run, since nothing checks that every name is found.
        const QSet<QByteArray> reversedToo { "intact volumes 0 to 11", "intact key replacement",
                                             "intact phase-2 restart", "DropDocument", "MixedByteOrder",
                                             "broken link of a deferred document", "virtual WrongPrevSha",
                                             "virtual ChainRestart" };
        for (size_t i = 0; i < rows().size(); ++i) {
            QTest::newRow(rows()[i].name) << int(i) << false;
            if (reversedToo.contains(rows()[i].name))
                QTest::addRow("%s, archive reversed", rows()[i].name) << int(i) << true;
        }
    }

    void devices()
    {
        QFETCH(int, row);
        QFETCH(bool, reversed);
        const Row &r = rows()[size_t(row)];
        // The order is fixed: start from the standard spec, let the row change it, then build. A
        // change to the spec after the builder is made would not reach the files.
        DeviceSpec spec = DeviceBuilder::standardPhysical();
        r.spec(spec);
        DeviceBuilder device(spec);
        QTemporaryDir root;
        const QString folder = device.writeDeviceFolder(root.path());
        QVERIFY(!folder.isEmpty());
        // Only the archive is replaced; the rest of the folder stays as written. The new one holds
        // the same files from last to first, so any difference in the result comes from the order
        // alone.
        if (reversed) {
            const QString cache = folder + QStringLiteral("/cache");
            QVERIFY(QFile::remove(cache));
            ZipSink sink(cache, ZipOptions());
            for (auto file = device.files().crbegin(); file != device.files().crend(); ++file)
                QVERIFY(sink.putFile(*file));
            QVERIFY(sink.close());
        }

        // Worked out once, before either run, so both thread counts are held to the same list and
        // cannot merely agree with each other.
        const QStringList expected = r.expected(device);
        for (int threads : { 1, 8 }) {
            Options options;
            options.threads = threads;
            if (!r.trustRoots)
                options.roots.clear();
            const Outcome outcome = runOn(device, folder, options);
            QCOMPARE(outcome.readyCount, 1);
            // A failed list comparison shows only the first difference, so the first six texts are
            // printed beforehand. They usually tell a knock-on error from its cause.
            if (outcome.errors != expected)
                qWarning().noquote() << "threads" << threads << "got:\n" << outcome.errors.mid(0, 6).join(QLatin1Char('\n'));
            QCOMPARE(outcome.errors, expected);
            // Success, the presence of a list and the message all follow from whether errors were
            // found. A failed verification always has the list, unlike an aborted run or an
            // archive that cannot be opened.
            QCOMPARE(outcome.ok, expected.isEmpty());
            QCOMPARE(outcome.hasList, !expected.isEmpty());
            QCOMPARE(outcome.message,
                     expected.isEmpty() ? QString() : QStringLiteral("Wystąpiły błędy weryfikacji."));
        }
    }

    // The byte order of the signed volume and document numbers is told only
    // by a check that succeeds: a damaged key file never makes the untouched
    // documents look forged, in either order, and whether the key files or
    // only the documents can tell it.
    void numberOrder_data()
    {
        QTest::addColumn<bool>("littleEndian");
        QTest::addColumn<int>("volumes");
        QTest::addColumn<int>("damage");
        const QPair<const char *, int> damages[] = {
            { "intact", int(KeyDamage::None) },
            { "volume 1 KEY.DER foreign", int(KeyDamage::ForeignVolume1) },
            { "volume 1 KEY.SIG missing", int(KeyDamage::NoSigVolume1) },
            { "every KEY.DER of volumes 1 and up foreign", int(KeyDamage::ForeignAll) },
            { "volume 1 KEY.DER foreign, a volume-1 document flipped", int(KeyDamage::ForeignAndFlip) },
            { "every KEY.DER foreign, the first document flipped", int(KeyDamage::ForeignAllFirstFlipped) },
        };
        // Two byte orders, two volume counts and six kinds of damage make 24 rows. Twelve volumes
        // bring in two-digit numbers and more key files that could tell the order.
        for (const bool littleEndian : { false, true }) {
            for (const int volumes : { 2, 12 }) {
                for (const auto &damage : damages) {
                    QTest::addRow("%s, %d volumes, %s", littleEndian ? "little-endian" : "big-endian", volumes,
                                  damage.first)
                        << littleEndian << volumes << damage.second;
                }
            }
        }
    }

    void numberOrder()
    {
        QFETCH(bool, littleEndian);
        QFETCH(int, volumes);
        QFETCH(int, damage);
        DeviceSpec spec = DeviceBuilder::standardPhysical();
        spec.legacyLittleEndian = littleEndian;
        // The rows with two volumes keep the standard spec as it is. Those with twelve replace its
        // volumes with 0 to 11, four documents each.
        if (volumes > 2) {
            spec.volumes.clear();
            for (int v = 0; v < volumes; ++v)
                spec.volumes << VolumeSpec { v, 4 };
        }
        // An untampered twin, built before any tamper is added to the spec. It supplies the names
        // and numbers that the tampers need, which cannot come from the final device because that
        // is built from those tampers.
        const DeviceBuilder plain(spec);
        const BuiltDocument &first = plain.documents().first();
        // Dereferenced without a check: every row must have at least one document in volume 1.
        const BuiltDocument &inVolume1 = *std::find_if(plain.documents().cbegin(), plain.documents().cend(),
                                                       [](const BuiltDocument &d) { return d.volume == 1; });
        const auto keyText = [](int volume, const QString &code) {
            return fileText(QStringLiteral("%1/EJ0/KEY.DER").arg(volume), code);
        };
        QStringList expected;
        // Each case adds a tamper and its expected texts side by side. Key texts go before
        // document texts, because the key stage runs first.
        switch (KeyDamage(damage)) {
        case KeyDamage::None:
            break;
        case KeyDamage::ForeignVolume1:
            spec.tampers << TamperSwitch::onVolume(Tamper::ForeignKeyDer, 1);
            expected << keyText(1, makerFailure());
            break;
        case KeyDamage::NoSigVolume1:
            spec.tampers << TamperSwitch::onVolume(Tamper::NoKeySig, 1);
            expected << keyText(1, makerFailure(QByteArray()));
            break;
        case KeyDamage::ForeignAll:
        case KeyDamage::ForeignAllFirstFlipped:
            // Volume 0 keeps its own KEY.DER. With two volumes only volume 1 is spoiled, with
            // twelve volumes 1 to 11.
            for (int v = 1; v < volumes; ++v) {
                spec.tampers << TamperSwitch::onVolume(Tamper::ForeignKeyDer, v);
                expected << keyText(v, makerFailure());
            }
            expected.sort(); // the key stage walks the names in byte order: 1, 10, 11, 2 ...
            // Added after the sort on purpose: document texts must stay behind all key texts, and
            // sorting them together would mix the two stages.
            if (KeyDamage(damage) == KeyDamage::ForeignAllFirstFlipped) {
                spec.tampers << TamperSwitch::document(Tamper::FlipByteBeforeT, first.volume, first.fileNo);
                expected << makerText(first.entry) << chainText(nextOf(plain, first.volume, first.fileNo));
            }
            break;
        case KeyDamage::ForeignAndFlip:
            spec.tampers << TamperSwitch::onVolume(Tamper::ForeignKeyDer, 1)
                         << TamperSwitch::document(Tamper::FlipByteBeforeT, 1, inVolume1.fileNo);
            // The flipped document's successor cannot link to a document that failed.
            expected << keyText(1, makerFailure()) << makerText(inVolume1.entry)
                     << chainText(nextOf(plain, 1, inVolume1.fileNo));
            break;
        }
        DeviceBuilder device(spec);
        QTemporaryDir root;
        const QString folder = device.writeDeviceFolder(root.path());
        QVERIFY(!folder.isEmpty());
        // Eight threads whatever the machine has: the workers' reading of
        // the order overlaps its settling in document order.
        for (const int threads : { 1, 8 }) {
            Options options;
            options.threads = threads;
            const Outcome outcome = runOn(device, folder, options);
            QCOMPARE(outcome.readyCount, 1);
            if (outcome.errors != expected)
                qWarning().noquote() << "threads" << threads << "got" << outcome.errors.size() << "texts:\n"
                                     << outcome.errors.mid(0, 6).join(QLatin1Char('\n'));
            QCOMPARE(outcome.errors, expected);
        }
    }

    // The first three stages still see the whole archive; the documents are
    // only those chosen, without the chain.
    void selection()
    {
        DeviceSpec spec = DeviceBuilder::standardPhysical();
        // The wrong link is there to show that it is not reported: a selection is checked without
        // the chain. The damaged medium file must still be, since its stage ignores the selection.
        spec.tampers << TamperSwitch::document(Tamper::WrongM, 1, 30)
                     << TamperSwitch::onVolume(Tamper::FlipMediumByte, 1);
        DeviceBuilder device(spec);
        QTemporaryDir root;
        const QString folder = device.writeDeviceFolder(root.path());
        // A number past the device's last document, so the name is well formed but the archive has
        // no such entry.
        const QString missing = documentEntryName(1, 99);
        QStringList expected;
        for (const BuiltFile &file : device.files()) {
            if (file.name.startsWith(QLatin1String("1/EJ0/")) && file.name.endsWith(QLatin1String(".DAT")))
                expected << fileText(file.name, makerFailure());
        }
        expected << QStringLiteral("Nie można odczytać pliku: %1").arg(missing);
        for (int threads : { 1, 8 }) {
            Options options;
            options.threads = threads;
            // The names are out of order and one is in lower case. Only the missing one may give a
            // text, so the lower-case name must be found, and document 30 passes although its link
            // is wrong.
            options.selection = { { QStringLiteral("2024-03-04"), nextOf(device, 1, 30).toLower() },
                                  { QString(), missing },
                                  { QString(), entryOf(device, 1, 30) } };
            const Outcome outcome = runOn(device, folder, options);
            QCOMPARE(outcome.readyCount, 1);
            QCOMPARE(outcome.errors, expected);
        }
    }

    // An earlier copy of a name holds other bytes; the last copy is the one
    // checked, whether the copies are of files looked up by name (fiscal
    // memory, signatures, key and medium files) or of documents, which send
    // the walk back to the archive's name index.
    void theLastCopyOfANameIsChecked_data()
    {
        QTest::addColumn<QStringList>("duplicates");
        QTest::addColumn<bool>("documentCopied");
        QTest::addColumn<bool>("documentCaseVariant");
        // Both the data and the signature of a pair are listed, so taking an earlier copy of
        // either one would fail the check.
        const QStringList named { QStringLiteral("FMEM/RECIDX.DAT"), QStringLiteral("FMEM/RECIDX.DAT.SIG"),
                                  QStringLiteral("FMEM/CERT.DAT"),   QStringLiteral("1/EJ0/KEY.DER"),
                                  QStringLiteral("1/EJ0/KEY.SIG"),   QStringLiteral("1/EJ0/MEDIUM.DAT"),
                                  QStringLiteral("1/EJ0/MEDIUM.SIG") };
        QTest::newRow("files looked up by name") << named << false << false;
        QTest::newRow("a document too") << named << true << false;
        QTest::newRow("a document's case variant") << QStringList() << false << true;
    }

    void theLastCopyOfANameIsChecked()
    {
        QFETCH(QStringList, duplicates);
        QFETCH(bool, documentCopied);
        QFETCH(bool, documentCaseVariant);
        DeviceBuilder device(DeviceBuilder::standardPhysical());
        // A document from the middle has neighbours on both sides, so reading the wrong copy would
        // show in its own check and also in the link of the next one.
        const QString document = device.documents().at(device.documents().size() / 2).entry;
        ZipOptions zip;
        zip.duplicateNames = duplicates;
        if (documentCopied)
            zip.duplicateNames << document;
        if (documentCaseVariant)
            zip.caseVariantNames << document;
        // A name that was not built would give the archive no second copy, and the test would pass
        // without testing anything. Each name is therefore looked up first.
        for (const QString &name : zip.duplicateNames + zip.caseVariantNames) {
            QVERIFY2(std::any_of(device.files().cbegin(), device.files().cend(),
                                 [&](const BuiltFile &file) { return file.name == name; }),
                     qPrintable(name));
        }
        QTemporaryDir root;
        const QString folder = device.writeDeviceFolder(root.path(), zip);
        QVERIFY(!folder.isEmpty());
        for (const int threads : { 1, 8 }) {
            Options options;
            options.threads = threads;
            const Outcome outcome = runOn(device, folder, options);
            QCOMPARE(outcome.readyCount, 1);
            QCOMPARE(outcome.errors, QStringList());
            QVERIFY(outcome.ok);
        }
    }

    void archiveCannotBeOpened_data()
    {
        QTest::addColumn<bool>("truncated");
        QTest::newRow("no cache") << false;
        QTest::newRow("truncated cache") << true;
    }

    void archiveCannotBeOpened()
    {
        QFETCH(bool, truncated);
        DeviceBuilder device(DeviceBuilder::standardPhysical());
        QTemporaryDir root;
        const QString folder = device.writeDeviceFolder(root.path());
        const QString cache = folder + QStringLiteral("/cache");
        if (truncated) {
            // A zip's directory of entries lies at its end, so cutting the file in half removes it
            // and the archive cannot be opened. ReadWrite is needed because opening for writing
            // alone would empty the file first.
            QFile file(cache);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(file.size() / 2));
        } else {
            QVERIFY(QFile::remove(cache));
        }
        const Outcome outcome = runOn(device, folder);
        // The owner still gets exactly one answer. The missing list sets this apart from errors
        // found in the files, and the message names the archive's full path.
        QCOMPARE(outcome.readyCount, 1);
        QVERIFY(!outcome.ok);
        QVERIFY(!outcome.hasList);
        QCOMPARE(outcome.message, QStringLiteral("Nie można otworzyć pliku %1").arg(cache));
    }

    void abort_data()
    {
        // A part of the progress text that appears when the stage begins. It must fit only that
        // stage, or the abort would come too early.
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("threads");
        QTest::newRow("key stage") << QStringLiteral("klucza publicznego") << 1;
        QTest::newRow("document stage") << QStringLiteral("dokumentów") << 1;
        QTest::newRow("document stage, 8 threads") << QStringLiteral("dokumentów") << 8;
    }

    void abort()
    {
        QFETCH(QString, stage);
        QFETCH(int, threads);
        DeviceSpec spec = DeviceBuilder::standardPhysical();
        spec.tampers << TamperSwitch::onVolume(Tamper::FlipMediumByte, 1); // errors before the abort are dropped
        DeviceBuilder device(spec);
        QTemporaryDir root;
        const QString folder = device.writeDeviceFolder(root.path());
        Options options;
        options.threads = threads;
        // The abort comes from inside a progress report, while the stage is at work. Every further
        // text of the stage calls it again, so repeated calls must do no harm.
        options.onProgress = [&](R7KELDataVerifier &verifier, const QString &text) {
            if (text.contains(stage))
                verifier.abortWork();
        };
        const Outcome outcome = runOn(device, folder, options);
        QCOMPARE(outcome.readyCount, 1);
        QVERIFY(!outcome.ok);
        QVERIFY(!outcome.hasList);
        QCOMPARE(outcome.message, QStringLiteral("Przerwano na żądanie użytkownika."));
        // After an abort in the key stage, the document stage must not even announce itself. This
        // is checked only in that row, as the others abort in the document stage.
        if (stage.contains(QLatin1String("klucza")))
            QVERIFY(!outcome.progress.last().contains(QLatin1String("dokumentów")));
    }

    // One text when a stage starts, then at most one every 100 ms.
    void progressIsThrottled()
    {
        DeviceSpec spec = DeviceBuilder::standardPhysical();
        // 20 + 1980 makes 2000 documents, far more than the texts that fit into the run at ten a
        // second. The count is checked below and used as the upper bound at the end.
        spec.volumes = { { 0, 20 }, { 1, 1980 } };
        DeviceBuilder device(spec);
        QTemporaryDir root;
        const QString folder = device.writeDeviceFolder(root.path());
        const Outcome outcome = runOn(device, folder);
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.progress.first(), QStringLiteral("Wyszukiwanie plików do sprawdzenia"));
        // Stages, patterns and counts go together by index, so a stage added to one list must be
        // added at the same place in the others.
        const QStringList stages { QStringLiteral("plików pamięci fiskalnej"), QStringLiteral("plików opisów nośnika"),
                                   QStringLiteral("plików klucza publicznego"), QStringLiteral("plików dokumentów") };
        const QStringList patterns { QStringLiteral("^FMEM/.*\\.DAT$"), QStringLiteral("^[0-9]*/EJ0/(MEDIUM|TRAVEK)\\.DAT$"),
                                     QStringLiteral("^[0-9]*/EJ0/KEY.DER$"), QStringLiteral("^[0-9]*/EJ0/DOC/.*\\.BIN$") };
        QVector<int> counts(4, 0);
        // The expected numbers are counted from the built files with the same kind of name pattern
        // as the stages use, not fixed, so a change of the standard device does not break the
        // test.
        for (const BuiltFile &file : device.files()) {
            for (int i = 0; i < patterns.size(); ++i)
                counts[i] += QRegularExpression(patterns[i]).match(file.name).hasMatch() ? 1 : 0;
        }
        QCOMPARE(counts[3], 2000);
        for (int i = 0; i < stages.size(); ++i) {
            const QString prefix = QStringLiteral("Sprawdzanie %1. Pozostało ").arg(stages[i]);
            QStringList texts;
            for (const QString &text : outcome.progress) {
                if (text.startsWith(prefix))
                    texts << text;
            }
            QVERIFY2(!texts.isEmpty(), qPrintable(stages[i]));
            // The first text of a stage is sent before any file is done, so it shows the full
            // count, "2000 plików." for the documents.
            QCOMPARE(texts.first(), prefix + QStringLiteral("%1 plików.").arg(counts[i]));
            // Starts one above the count so that the first text, which shows the full count,
            // passes the strict comparison. After that each number must be lower than the one
            // before, even when texts were skipped.
            int last = counts[i] + 1;
            for (const QString &text : texts) {
                // Takes what stands between the prefix and the next blank: "1500 plików." gives
                // 1500.
                const int left = text.mid(prefix.size()).section(QLatin1Char(' '), 0, 0).toInt();
                QVERIFY(left < last);
                last = left;
            }
        }
        // A loose bound that a slow machine still meets: at one text every 100 ms, 2000 of them
        // would take about 200 seconds. One text per document would exceed it.
        QVERIFY(outcome.progress.size() < 2000);
    }

    // The owner's way: the verifier on its own thread, started from the GUI thread.
    void runsOnItsThread()
    {
        // Has to come first: carrying the signal's arguments to another thread or recording them
        // in a spy needs their types registered.
        registerAcquisitionMetaTypes();
        DeviceSpec spec = DeviceBuilder::standardPhysical();
        spec.tampers << TamperSwitch::document(Tamper::WrongM, 1, 30);
        DeviceBuilder device(spec);
        QTemporaryDir root;
        const QString folder = device.writeDeviceFolder(root.path());
        // Made without a parent, because an object with one cannot be moved to another thread. It
        // is freed by the deleteLater connected to the thread's end.
        auto *verifier = new R7KELDataVerifier;
        Options options;
        options.threads = 4;
        // Everything is set while the verifier still belongs to this thread, before the move, so
        // no setting can race with its work.
        configure(*verifier, device, folder, options);
        QThread thread;
        verifier->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, verifier, &QObject::deleteLater);
        // Connected before the thread starts, so even a very quick result is counted.
        QSignalSpy ready(verifier, &R7KELDataVerifier::ready);
        thread.start();
        verifier->onStartup();
        // Keeps this thread's event loop running while it waits, for up to two minutes.
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 120000);
        thread.quit();
        QVERIFY(thread.wait(60000));
        // Read only once the thread has ended, so nothing can add to the spy any more. Argument 0
        // is the success flag and 2 the list of errors.
        const QList<QVariant> arguments = ready.takeFirst();
        QCOMPARE(arguments.at(0).toBool(), false);
        const QStringList list = arguments.at(2).value<QStringList>();
        QVERIFY(!list.isEmpty());
        QCOMPARE(list, (QStringList { chainText(entryOf(device, 1, 30)), chainText(nextOf(device, 1, 30)) }));
    }

    void fmemStageTakesDataFirst()
    {
        const QByteArray data = QByteArrayLiteral("fiscal memory bytes");
        // The JWS names the file without its directory, while verify() is given the FMEM/ path.
        // The check must accept the two as the same file.
        const QByteArray jws = writeJws(data, QStringLiteral("RECIDX.DAT"));
        R7KELVerifierStageFMEM stage;
        stage.setTrustedRoots({ makerRootCertificate() });
        QCOMPARE(stage.verify(jws, data, QStringLiteral("FMEM/RECIDX.DAT")), R7KELVerifierStage::Ok);
        // The same two arrays swapped: the first argument is the signature and the second the
        // signed bytes, and the stage reports a failure when they change places.
        QCOMPARE(stage.verify(data, jws, QStringLiteral("FMEM/RECIDX.DAT")), R7KELVerifierStage::Failed);
        QCOMPARE(stage.sigFileName(QStringLiteral("FMEM/RECIDX.DAT")), QStringLiteral("FMEM/RECIDX.DAT.SIG"));
    }

    void keyFileNames()
    {
        R7KELVerifierStageKEY stage(QStringLiteral("ABC12345678901"), makerKey());
        const QRegularExpression pattern(stage.pattern());
        // The dot in the pattern stands for any character and the volume number may be empty, so
        // both names are taken as key files. The second one is then refused by verify().
        QVERIFY(pattern.match(QStringLiteral("1/EJ0/KEYXDER")).hasMatch());
        QVERIFY(pattern.match(QStringLiteral("/EJ0/KEY.DER")).hasMatch());
        QCOMPARE(stage.verify(QByteArray(64, '\0'), QByteArray("key"), QStringLiteral("/EJ0/KEY.DER")),
                 R7KELVerifierStage::Failed);
        // The text names the volume number as the reason, not a signature code: without a number
        // the name cannot be tied to a volume.
        QCOMPARE(stage.errorText(), QStringLiteral("Błąd weryfikacji pliku: /EJ0/KEY.DER (Numer nośnika)"));
        // KEY.SIG replaces the extension, where the fiscal-memory stage adds .SIG after the full
        // name.
        QCOMPARE(stage.sigFileName(QStringLiteral("3/EJ0/KEY.DER")), QStringLiteral("3/EJ0/KEY.SIG"));
    }

    void keyChoice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("next");
        QTest::addColumn<QByteArray>("key");
        // With keys starting at (1, 0) and (1, 500), document 499 belongs to the first: the last
        // start not after it is 0. Asked for the next key, the same document gives the second.
        QTest::newRow("before the second key") << documentEntryName(1, 499) << false << QByteArray("first");
        QTest::newRow("at the second key") << documentEntryName(1, 500) << false << QByteArray("second");
        // (0, 7) lies before both starts. The earliest key is used and not an empty one, so
        // documents ahead of the first key can still be checked.
        QTest::newRow("before every key") << documentEntryName(0, 7) << false << QByteArray("first");
        QTest::newRow("next key") << documentEntryName(1, 499) << true << QByteArray("second");
        // Nothing starts after (1, 600), so the answer stays with the key in force instead of
        // coming back empty.
        QTest::newRow("no next key") << documentEntryName(1, 600) << true << QByteArray("second");
        QTest::newRow("key file position") << QStringLiteral("1/EJ0/KEY.DER") << false << QByteArray("first");
        // Without a readable volume the whole position is (0, 0), and the 700 in the name does not
        // count. That lies before both keys, so the first one is used.
        QTest::newRow("no volume number") << QStringLiteral("X/EJ0/DOC/00000700.BIN") << false << QByteArray("first");
    }

    void keyChoice()
    {
        QFETCH(QString, name);
        QFETCH(bool, next);
        QFETCH(QByteArray, key);
        R7KELVerifierStageBIN stage(QStringLiteral("ABC12345678901"), makerKey(), 104, false);
        // Before any key is set the answer is an empty array for every name. It is this emptiness
        // that tells a caller there is no key.
        QVERIFY(stage.keyForFile(name, next).isEmpty());
        stage.setKey({ 1, 0 }, QByteArray("first"));
        stage.setKey({ 1, 500 }, QByteArray("second"));
        QCOMPARE(stage.keyForFile(name, next), key);
    }

    // Names read as QString::toInt reads their numbers: the short plain
    // digits every journal has, and whatever else a damaged archive may hold.
    void filePositions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("number");
        QTest::newRow("plain") << QStringLiteral("1/EJ0/DOC/00000700.BIN") << 1 << 700;
        QTest::newRow("nine digits") << QStringLiteral("12/EJ0/DOC/2023/999999999.BIN") << 12 << 999999999;
        // The largest number an int holds. One more, as in the next row, no longer fits and reads
        // as 0, while the volume keeps its value.
        QTest::newRow("ten digits") << QStringLiteral("1/EJ0/DOC/2147483647.BIN") << 1 << 2147483647;
        QTest::newRow("past int") << QStringLiteral("1/EJ0/DOC/2147483648.BIN") << 1 << 0;
        // Leading zeros do not count as size: twelve digits are read here because the value itself
        // fits.
        QTest::newRow("zeros before nine digits") << QStringLiteral("0000000001/EJ0/DOC/000123456789.BIN") << 1
                                                  << 123456789;
        QTest::newRow("negative") << QStringLiteral("-3/EJ0/DOC/-5.BIN") << -3 << -5;
        QTest::newRow("plus signs") << QStringLiteral("+3/EJ0/DOC/+5.BIN") << 3 << 5;
        QTest::newRow("spaces") << QStringLiteral(" 4/EJ0/DOC/7 .BIN") << 4 << 7;
        // A volume that cannot be read makes the number 0 as well, although the 5 alone would be
        // readable. The other way round, a bad number leaves the volume as it is.
        QTest::newRow("sign alone") << QStringLiteral("-/EJ0/DOC/5.BIN") << 0 << 0;
        QTest::newRow("no volume number") << QStringLiteral("X/EJ0/DOC/00000700.BIN") << 0 << 0;
        QTest::newRow("empty number") << QStringLiteral("1/EJ0/DOC/.BIN") << 1 << 0;
        QTest::newRow("letter in the number") << QStringLiteral("1/EJ0/DOC/12A.BIN") << 1 << 0;
        // With neither separator the whole name serves as both the volume and the number.
        QTest::newRow("no slash, no dot") << QStringLiteral("17") << 17 << 17;
        // A digit outside the ASCII ones is not read as a number, so the volume is unreadable and
        // the position is (0, 0).
        QTest::newRow("other digits") << QString::fromUtf8("\xd9\xa1/EJ0/DOC/5.BIN") << 0 << 0;
    }

    void filePositions()
    {
        QFETCH(QString, name);
        QFETCH(int, volume);
        QFETCH(int, number);
        QCOMPARE(R7KELVerifierStageBIN::filePosition(name), R7KELVerifierStageBIN::Position(volume, number));
    }
};

// Runs with a core application only, so no display is needed. The event loop it provides is what
// runsOnItsThread waits in.
QTEST_GUILESS_MAIN(DataVerifierTest)
#include "tst_dataverifier.moc"
