// The data verifier over whole devices: intact variants verify clean, every
// tamper is reported with its exact text (knock-on texts included) and the
// result is the same with one thread and with eight.
#include "VerifierRig.h"

#include <QTest>

using namespace testkit;
using namespace verifiertest;

namespace {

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
    const QVector<BuiltDocument> &documents = device.documents();
    for (int i = 0; i + 1 < documents.size(); ++i) {
        if (documents[i].volume == volume && documents[i].fileNo == fileNo) {
            for (int j = i + 1; j < documents.size(); ++j) {
                if (!documents[j].dropped)
                    return documents[j].entry;
            }
        }
    }
    return QStringLiteral("<no document after %1/%2>").arg(volume).arg(fileNo);
}

QByteArray fileBytes(const DeviceBuilder &device, const QString &name)
{
    for (const BuiltFile &file : device.files()) {
        if (file.name == name)
            return file.bytes;
    }
    return {};
}

QString makerText(const QString &entry)
{
    return QStringLiteral("Błąd weryfikacji pliku - błąd sygnatury: %1 (Kod: %2)").arg(entry, makerFailure());
}

QString chainText(const QString &entry)
{
    return QStringLiteral("Błąd weryfikacji pliku [M,SHA256]: %1").arg(entry);
}

// The 't' text of a document checked with DeviceA's key: mbed TLS's code
// depends on the signature's bytes (above the modulus or not).
QString tText(const DeviceBuilder &device, const QString &entry)
{
    const QByteArray t = recordPayload(fileBytes(device, entry), 0x74);
    return QStringLiteral("Błąd weryfikacji pliku: %1 (T,Kod: %2)")
        .arg(entry, certificateFailure(DeviceBuilder::deviceACertificate(), t));
}

QString noKeyText(const QString &entry)
{
    return QStringLiteral("Błąd weryfikacji pliku - brak kluczy: %1.").arg(entry);
}

QString fileText(const QString &entry, const QString &code)
{
    return QStringLiteral("Błąd weryfikacji pliku: %1 (Kod: %2)").arg(entry, code);
}

struct Row
{
    const char *name;
    std::function<void(DeviceSpec &)> spec;
    std::function<QStringList(const DeviceBuilder &)> expected;
    bool trustRoots = true;
};

std::function<void(DeviceSpec &)> tamper(const TamperSwitch &tamper)
{
    return [tamper](DeviceSpec &spec) { spec.tampers << tamper; };
}

QStringList none(const DeviceBuilder &)
{
    return {};
}

std::function<QStringList(const DeviceBuilder &)> fmemText(const QString &file, const QString &text)
{
    return [file, text](const DeviceBuilder &) {
        return QStringList { QStringLiteral("Błąd weryfikacji pliku: %1 (%2)").arg(file, text) };
    };
}

const std::vector<Row> &rows()
{
    static const std::vector<Row> table = {
        { "intact standard", [](DeviceSpec &) {}, none },
        { "intact brand 1", [](DeviceSpec &s) { s.deviceType = 3; }, none },
        { "intact legacy little-endian", [](DeviceSpec &s) { s.legacyLittleEndian = true; }, none },
        { "intact .SIG documents", [](DeviceSpec &s) { s.sigFileDocuments = { 0, 5, 30 }; }, none },
        { "intact MEDIUM and TRAVEK",
          [](DeviceSpec &s) {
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
              s.volumes.clear();
              for (int v = 0; v <= 11; ++v)
                  s.volumes << VolumeSpec { v, 4 };
          },
          none },
        { "intact fiscalisation certificate",
          [](DeviceSpec &s) { s.keySource = KeySource::FiscalMemoryCertificate; }, none },
        { "FlipByteBeforeT", tamper(TamperSwitch::document(Tamper::FlipByteBeforeT, 1, 30)),
          [](const DeviceBuilder &d) {
              return QStringList { makerText(entryOf(d, 1, 30)), chainText(nextOf(d, 1, 30)) };
          } },
        { "WrongSigFile",
          [](DeviceSpec &s) {
              s.sigFileDocuments = { 29 };
              s.tampers << TamperSwitch::document(Tamper::WrongSigFile, 1, 30);
          },
          [](const DeviceBuilder &d) {
              return QStringList { makerText(entryOf(d, 1, 30)), chainText(nextOf(d, 1, 30)) };
          } },
        { "NoMakerSignature", tamper(TamperSwitch::document(Tamper::NoMakerSignature, 1, 30)),
          [](const DeviceBuilder &d) {
              return QStringList { QStringLiteral("Nie można odczytać pliku sygnatury SIG dla: %1").arg(entryOf(d, 1, 30)),
                                   chainText(nextOf(d, 1, 30)) };
          } },
        { "BrokenFirstRecord", tamper(TamperSwitch::document(Tamper::BrokenFirstRecord, 1, 30)),
          [](const DeviceBuilder &d) {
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
              return QStringList { chainText(entryOf(d, 1, 30)), chainText(nextOf(d, 1, 30)) };
          } },
        { "DropDocument", tamper(TamperSwitch::document(Tamper::DropDocument, 1, 30)),
          [](const DeviceBuilder &d) { return QStringList { chainText(nextOf(d, 1, 30)) }; } },
        { "ForeignKeyDer", tamper(TamperSwitch::onVolume(Tamper::ForeignKeyDer, 1)),
          [](const DeviceBuilder &) {
              return QStringList { fileText(QStringLiteral("1/EJ0/KEY.DER"), makerFailure()) };
          } },
        { "WrongKeySig", tamper(TamperSwitch::onVolume(Tamper::WrongKeySig, 1)),
          [](const DeviceBuilder &) {
              return QStringList { fileText(QStringLiteral("1/EJ0/KEY.DER"), makerFailure()) };
          } },
        { "NoKeySig", tamper(TamperSwitch::onVolume(Tamper::NoKeySig, 1)),
          [](const DeviceBuilder &) {
              return QStringList { fileText(QStringLiteral("1/EJ0/KEY.DER"), makerFailure(QByteArray())) };
          } },
        { "KeyDerNotCertificate", tamper(TamperSwitch::onVolume(Tamper::KeyDerNotCertificate, 1)),
          [](const DeviceBuilder &d) {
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
              return QStringList { fileText(QStringLiteral("3/EJ0/KEY.DER"), makerFailure()) };
          } },
        { "FlipMediumByte", tamper(TamperSwitch::onVolume(Tamper::FlipMediumByte, 1)),
          [](const DeviceBuilder &d) {
              QStringList texts;
              for (const BuiltFile &file : d.files()) {
                  if (file.name.startsWith(QLatin1String("1/EJ0/")) && file.name.endsWith(QLatin1String(".DAT")))
                      texts << fileText(file.name, makerFailure());
              }
              return texts;
          } },
        { "ReplacementTypeByte0",
          [](DeviceSpec &s) {
              s.keyReplacementAt = 40;
              s.tampers << TamperSwitch::document(Tamper::ReplacementTypeByte0, 1, 41);
          },
          [](const DeviceBuilder &d) {
              QStringList texts;
              for (const BuiltDocument &document : d.documents()) {
                  if (document.volume == 1 && document.fileNo >= 41)
                      texts << tText(d, document.entry);
              }
              return texts;
          } },
        // No key files, no fiscal memory, and the one replacement announces nothing.
        { "no key of any source",
          [](DeviceSpec &s) {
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
              return QStringList { chainText(entryOf(d, 1, 30)), chainText(nextOf(d, 1, 30)) };
          } },
        // Volume 1's deferred document 12 must not hide volume 11's document 12.
        { "deferred name inside another name",
          [](DeviceSpec &s) {
              s.volumes = { { 1, 20 }, { 11, 20 } };
              s.numbersRestartPerVolume = true;
              s.tampers << TamperSwitch::document(Tamper::WrongT, 1, 12)
                        << TamperSwitch::document(Tamper::FlipByteBeforeT, 11, 12);
          },
          [](const DeviceBuilder &d) {
              return QStringList { makerText(entryOf(d, 11, 12)), chainText(nextOf(d, 11, 12)),
                                   tText(d, entryOf(d, 1, 12)) };
          } },
        { "FmemDataChanged", tamper(TamperSwitch::fmem(Tamper::FmemDataChanged, QStringLiteral("RECDATA.DAT"))),
          fmemText(QStringLiteral("RECDATA.DAT"), QStringLiteral("Błędny skrót kryptograficzny podpisanych danych")) },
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

class DataVerifierTest : public QObject
{
    Q_OBJECT
private slots:
    void devices_data()
    {
        QTest::addColumn<int>("row");
        for (size_t i = 0; i < rows().size(); ++i)
            QTest::newRow(rows()[i].name) << int(i);
    }

    void devices()
    {
        QFETCH(int, row);
        const Row &r = rows()[size_t(row)];
        DeviceSpec spec = DeviceBuilder::standardPhysical();
        r.spec(spec);
        DeviceBuilder device(spec);
        QTemporaryDir root;
        const QString folder = device.writeDeviceFolder(root.path());
        QVERIFY(!folder.isEmpty());

        const QStringList expected = r.expected(device);
        for (int threads : { 1, 8 }) {
            Options options;
            options.threads = threads;
            if (!r.trustRoots)
                options.roots.clear();
            const Outcome outcome = runOn(device, folder, options);
            QCOMPARE(outcome.readyCount, 1);
            if (outcome.errors != expected)
                qWarning().noquote() << "threads" << threads << "got:\n" << outcome.errors.mid(0, 6).join(QLatin1Char('\n'));
            QCOMPARE(outcome.errors, expected);
            QCOMPARE(outcome.ok, expected.isEmpty());
            QCOMPARE(outcome.hasList, !expected.isEmpty());
            QCOMPARE(outcome.message,
                     expected.isEmpty() ? QString() : QStringLiteral("Wystąpiły błędy weryfikacji."));
        }
    }
};

QTEST_GUILESS_MAIN(DataVerifierTest)
#include "tst_dataverifier.moc"
