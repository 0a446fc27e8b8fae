#include "R7KELVerifierStageBIN.h"

#include "R7KELFiscalDumpHandler.h"

#include <PublicKey.h>
#include <R7Digest.h>
#include <R7DeviceDescription.h>
#include <R7DeviceDescriptionCatalog.h>
#include <R7Log.h>
#include <R7ProtMemCodes.h>
#include <R7ProtMemFile.h>
#include <R7StaticRSAKey.h>
#include <R7fmCertificatesDatabase.h>

#include <cstring>

namespace {

constexpr int kKeyReplacementType = 15;

// QStringRef::toInt for what document names hold (up to nine ASCII digits,
// after a '-' or not) without its locale machinery, which cost more than the
// rest of the name's reading; any other text goes to toInt itself.
qint32 nameNumber(const QStringRef &text, bool *ok)
{
    const QChar *c = text.unicode();
    const int size = text.size();
    const int first = size > 1 && c[0] == QLatin1Char('-') ? 1 : 0;
    if (size > first && size - first <= 9) {
        qint32 value = 0;
        int i = first;
        for (; i < size && c[i] >= QLatin1Char('0') && c[i] <= QLatin1Char('9'); ++i)
            value = value * 10 + (c[i].unicode() - '0');
        if (i == size) {
            *ok = true;
            return first ? -value : value;
        }
    }
    return text.toInt(ok);
}

QString positionText(const R7KELVerifierStageBIN::Position &position)
{
    return QString::number(position.first) + QLatin1Char(',') + QString::number(position.second) + QLatin1Char(')');
}

// SHA-256 of first and second equals expected.
bool sha256Is(R7Digest &digest, const QByteArray &first, const QByteArray &second, const QByteArray &expected)
{
    unsigned char out[R7Digest::maxLength];
    digest.addData(first);
    digest.addData(second);
    const int length = digest.result(out);
    return expected.size() == length && memcmp(out, expected.constData(), size_t(length)) == 0;
}

R7KELFiscalDumpHandler::ChainInfo virtualMember(const R7KELVerifierStageBIN::Check &check)
{
    R7KELFiscalDumpHandler::ChainInfo member;
    member.type = check.type;
    member.cancelled = check.cancelled;
    member.thisNo = check.position.second;
    member.thisSha = check.m;
    member.sig2048 = check.t;
    member.prevNo = check.prevNo;
    member.prevSha = check.prevSha;
    return member;
}

// A catalogue of its own makes a description that shares no text with any other.
R7DeviceDescription describe(qint32 deviceType)
{
    return R7DeviceDescriptionCatalog().value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE
                                              + quint64(qint64(deviceType)));
}

} // namespace

struct R7KELVerifierStageBIN::Shared
{
    R7StaticRSAKey makerKey;
    qint32 deviceType = 0;
    R7DeviceDescription device;
    // Virtual devices: only its hash sources are used (const, from any thread).
    R7KELFiscalDumpHandler sources;
};

R7KELVerifierStageBIN::Context::Context()
    : sha1(std::make_unique<R7Digest>(R7Digest::Sha1))
    , sha256(std::make_unique<R7Digest>(R7Digest::Sha256))
{
}

R7KELVerifierStageBIN::Context::~Context() = default;

PublicKey &R7KELVerifierStageBIN::Context::deviceKey(const QByteArray &certificate)
{
    // Documents come in runs under one key, whose bytes the checks share:
    // the same bytes as last time are the same key, without comparing them
    // (the map's copy keeps them alive, so no other key can take their place).
    if (lastKey && certificate.constData() == lastCertificate.constData() && certificate.size() == lastCertificate.size())
        return *lastKey;
    auto it = deviceKeys.find(certificate);
    if (it == deviceKeys.end())
        it = deviceKeys.emplace(certificate, std::make_unique<PublicKey>(certificate)).first;
    lastCertificate = it->first;
    lastKey = it->second.get();
    return *lastKey;
}

R7KELVerifierStageBIN::R7KELVerifierStageBIN(const QString &uniq, const R7StaticRSAKey &makerKey, qint32 deviceType,
                                             bool selectionGiven)
    : m_selectionGiven(selectionGiven)
    , m_uniq(uniqTerminated(uniq))
    , m_shared(std::make_unique<Shared>())
{
    m_shared->makerKey = makerKey;
    m_shared->deviceType = deviceType;
    m_shared->device = describe(deviceType);
    m_shared->sources.setUniq(uniq);
    m_ownContext = newContext();
}

R7KELVerifierStageBIN::~R7KELVerifierStageBIN() = default;

QString R7KELVerifierStageBIN::pattern() const
{
    return QStringLiteral("^[0-9]*/EJ0/DOC/.*\\.BIN$");
}

QString R7KELVerifierStageBIN::tag() const
{
    return QStringLiteral("BIN");
}

QString R7KELVerifierStageBIN::displayName() const
{
    return QStringLiteral("plików dokumentów");
}

QString R7KELVerifierStageBIN::sigFileName(const QString &name) const
{
    return siblingSigName(name);
}

R7KELVerifierStageBIN::Position R7KELVerifierStageBIN::filePosition(const QString &name)
{
    // Views, not parts: it runs several times per document.
    const int firstSlash = name.indexOf(QLatin1Char('/'));
    bool ok = false;
    const qint32 volume = nameNumber(firstSlash < 0 ? name.midRef(0) : name.leftRef(firstSlash), &ok);
    if (!ok)
        return { 0, 0 };
    const QStringRef last = name.midRef(name.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = last.indexOf(QLatin1Char('.'));
    const qint32 number = nameNumber(dot < 0 ? last : last.left(dot), &ok);
    return { volume, ok ? number : 0 };
}

const QByteArray &R7KELVerifierStageBIN::keyForFile(const QString &name, bool next) const
{
    return keyForPosition(filePosition(name), next);
}

const QByteArray &R7KELVerifierStageBIN::keyForPosition(const Position &position, bool next) const
{
    if (m_keys.empty())
        return m_emptyKey;
    R7LOG(10) << "Search for key for: (" << positionText(position);
    auto found = m_keys.upper_bound(position);
    if (found == m_keys.begin()) {
        R7LOG(10) << "Using key [1]: (" << positionText(found->first);
        return found->second;
    }
    --found;
    if (next) {
        const auto later = std::next(found);
        if (later != m_keys.end()) {
            R7LOG(10) << "Using key [3]: (" << positionText(later->first);
            return later->second;
        }
    }
    R7LOG(10) << "Using key [2]: (" << positionText(found->first);
    return found->second;
}

std::unique_ptr<R7KELVerifierStageBIN::Context> R7KELVerifierStageBIN::newContext() const
{
    auto context = std::make_unique<Context>();
    context->device = std::make_unique<R7DeviceDescription>(describe(m_shared->deviceType));
    context->makerKey = makerPublicKey(m_shared->makerKey);
    return context;
}

std::unique_ptr<R7KELVerifierStageBIN::Check> R7KELVerifierStageBIN::prepare(Context &context,
                                                                             const QByteArray &signature,
                                                                             const QByteArray &data,
                                                                             const QString &name) const
{
    auto check = std::make_unique<Check>();
    check->name = name;
    check->position = filePosition(name);
    const auto fail = [&](const QString &text, const char *suffix) {
        check->early = Failed;
        check->earlyText = text;
        if (suffix)
            R7LOG(10) << "Verify FAILED: " << name << suffix;
        return std::move(check);
    };

    // Virtual devices' chain records need the document's type and cancel mark
    // (not the texts of its summary); the checks of a physical device read
    // records alone.
    const R7DeviceDescription &device = *context.device;
    const bool virtualDevice = device.isVirtual();
    R7ProtMemFile file;
    if (!(virtualDevice ? file.parseKind(data, device) : file.parseRecords(data, device)))
        return fail(QStringLiteral("Błąd weryfikacji pliku - błąd ładowania: %1").arg(name), " - PARSE");
    if (!file.contains(pmcode::t))
        return fail(QStringLiteral("Błąd weryfikacji pliku - brak podpisu: %1").arg(name), " - 't'");

    QByteArray makerSignature = signature;
    int signedLength = data.size();
    if (makerSignature.isEmpty()) {
        if (!file.contains(pmcode::x20)) {
            R7LOG(10) << "Missing SIG " << name;
            return fail(QStringLiteral("Nie można odczytać pliku sygnatury SIG dla: %1").arg(name), nullptr);
        }
        // Read in place: it is checked before the document's bytes go.
        const R7ProtMemFile::Span span = file.fixedAt(file.idxOf(pmcode::x20), 64);
        makerSignature = QByteArray::fromRawData(span.data, span.size);
        signedLength = int(file.offsetOf(pmcode::x20, false));
    }
    // Virtual devices write the number big-endian whatever their key files do.
    const NumberOrder order = virtualDevice ? NumberOrder::BigEndian : numberOrder();
    const quint32 number = quint32(check->position.second);
    const auto makerFailure = [&](bool littleEndian) {
        return makerSignatureFailure(context, data, signedLength, makerSignature, name, number, littleEndian);
    };
    if (order != NumberOrder::Undecided || !showsOrder(number)) {
        const QString failure = makerFailure(order == NumberOrder::LittleEndian);
        if (!failure.isEmpty())
            return fail(failure, " - SHA1");
    } else {
        // The order is not known yet: both are checked here, on any thread,
        // and decide() keeps the one the run settles on in document order.
        check->orderFailures[0] = makerFailure(false);
        if (!check->orderFailures[0].isEmpty())
            R7LOG(10) << "Retry with legacy version";
        check->orderFailures[1] = makerFailure(true);
        if (!check->orderFailures[0].isEmpty() && !check->orderFailures[1].isEmpty())
            return fail(check->orderFailures[1], " - SHA1");
        check->shownOrder = check->orderFailures[0].isEmpty() ? NumberOrder::BigEndian : NumberOrder::LittleEndian;
    }

    context.sha256->addData(data.constData(), int(file.offsetOf(pmcode::t, true)));
    check->digest = context.sha256->result();
    check->t = file.gett(file.idxOf(pmcode::t));
    check->hasM = file.contains(pmcode::m);
    if (check->hasM)
        check->m = file.getm(file.idxOf(pmcode::m));
    if (virtualDevice) {
        const R7KELFiscalDumpHandler::ChainInfo info =
            m_shared->sources.chainInfo(file, data, check->position.first, check->position.second, name);
        if (!info.sha4sig.isEmpty())
            check->digest = info.sha4sig;
        check->type = info.type;
        check->cancelled = info.cancelled;
        check->prevNo = info.prevNo;
        check->prevSha = info.prevSha;
    }
    if (file.contains(pmcode::x80) && std::get<0>(file.get0x80(file.idxOf(pmcode::x80))) == kKeyReplacementType
        && file.contains(pmcode::x8A)) {
        check->announcesKey = true;
        std::tie(check->certificateOffset, check->keyType) = file.get0x8A(file.idxOf(pmcode::x8A));
        check->hasAnnouncedKey = file.contains(pmcode::x8E);
        if (check->hasAnnouncedKey)
            check->announcedKey = file.get0x8E(file.idxOf(pmcode::x8E));
    }
    return check;
}

QString R7KELVerifierStageBIN::makerSignatureFailure(Context &context, const QByteArray &data, int signedLength,
                                                     const QByteArray &signature, const QString &name,
                                                     quint32 number, bool littleEndian) const
{
    unsigned char digest[R7Digest::maxLength];
    makerDigest(*context.sha1, data, signedLength, m_uniq, number, littleEndian, digest);
    if (context.makerKey->verifySHASign(QByteArray::fromRawData(reinterpret_cast<const char *>(digest), 20), signature))
        return QString();
    return QStringLiteral("Błąd weryfikacji pliku - błąd sygnatury: %1 (Kod: %2)")
        .arg(name, context.makerKey->cryptoToString());
}

// A document checked in both orders: the first that verifies in exactly one
// decides the run's order, and every document is held to it.
bool R7KELVerifierStageBIN::keepsOrder(Check &check)
{
    if (check.shownOrder == NumberOrder::Undecided)
        return true;
    NumberOrder order = numberOrder();
    if (order == NumberOrder::Undecided) {
        order = check.shownOrder;
        setNumberOrder(order);
        R7LOG(10) << "Numbers signed " << orderName(order) << ", as " << check.name << " shows";
    }
    const QString &failure = check.orderFailures[order == NumberOrder::LittleEndian ? 1 : 0];
    if (failure.isEmpty())
        return true;
    check.early = Failed;
    check.earlyText = failure;
    R7LOG(10) << "Verify FAILED: " << check.name << " - SHA1";
    return false;
}

void R7KELVerifierStageBIN::addAnnouncedKey(const Check &check)
{
    R7LOG(10) << "Key rec found type: " << int(check.keyType) << " file: " << check.name;
    if (check.keyType != 1)
        return;
    bool stored = false;
    if (m_certificates) {
        const QByteArray certificate = m_certificates->getCertAtOffset(check.certificateOffset);
        if (!certificate.isEmpty()) {
            m_keys[check.position] = certificate;
            stored = true;
            R7LOG(10) << "Key found [1]: " << check.name;
        }
    }
    if (!check.hasAnnouncedKey)
        return;
    if (stored) {
        R7LOG(10) << "Key found [2], but already got from certificates ";
    } else if (!check.announcedKey.isEmpty()) {
        R7LOG(16) << "Key found: " << QString::fromLatin1(check.announcedKey.toBase64());
        m_keys[check.position] = check.announcedKey;
        R7LOG(10) << "Key found [2]: " << check.name;
    }
}

// The chain's state moves on here, in document order; the hashes of the link
// are left to checkSignature(), which may run on any thread.
void R7KELVerifierStageBIN::chainStep(Check &check)
{
    QByteArray prev = m_prevM;
    if (m_prevVolume == 0 && check.position.first != 0) {
        R7LOG(10) << "Switch to Fiscal volume from non-fiscal/first document";
        prev.clear();
    }
    m_prevVolume = check.position.first;
    m_prevM = check.m;
    check.link = Link::Physical;
    check.linkPrevious = prev;
}

// True when the link holds. Phase 3 is tried only when phase 2 did not match:
// a restart is m = SHA-256(t) or m = SHA-256(zeros || t), never both.
bool R7KELVerifierStageBIN::physicalLinkHolds(Context &context, const Check &check)
{
    if (sha256Is(*context.sha256, check.linkPrevious, check.t, check.m)) {
        R7LOG(10) << "M record verification OK";
        return true;
    }
    R7LOG(10) << "First phase M-Verification failed";
    if (check.linkPrevious.isEmpty())
        return false;
    if (sha256Is(*context.sha256, QByteArray(), check.t, check.m)) {
        R7LOG(10) << "M record verification OK [phase 2]";
        return true;
    }
    R7LOG(10) << "Second phase M-Verification failed";
    if (sha256Is(*context.sha256, QByteArray(check.m.size(), '\0'), check.t, check.m)) {
        R7LOG(10) << "M record verification OK [phase 3]";
        return true;
    }
    R7LOG(10) << "Third phase M-Verification failed";
    return false;
}

// A virtual device's link, as the fiscal dump handler checks it: the
// predecessor is the document the member names by number, and a chain that
// begins again after its first member is broken at the new beginning.
void R7KELVerifierStageBIN::virtualChainStep(Check &check)
{
    const R7KELFiscalDumpHandler::ChainInfo member = virtualMember(check);
    m_mByNumber[member.thisNo] = check.m;
    const int chain = R7KELFiscalDumpHandler::chainOf(member);
    if (chain < 0)
        return;
    const bool begun = !m_chainsBegun.insert(chain).second;
    if (member.prevNo <= 0) {
        R7LOG(10) << "Chain start at number " << member.thisNo << (begun ? " inside its chain" : "");
        check.chainFailed = begun;
        return;
    }
    const auto previous = m_mByNumber.find(member.prevNo);
    if (previous == m_mByNumber.end()) {
        R7LOG(10) << "Current: " << member.thisNo << " expected previous " << member.prevNo;
        check.chainFailed = true;
        return;
    }
    check.link = Link::Virtual;
    check.linkPrevious = previous->second;
}

bool R7KELVerifierStageBIN::linkHolds(Context &context, const Check &check)
{
    if (check.link == Link::Physical)
        return physicalLinkHolds(context, check);
    R7KELFiscalDumpHandler::ChainInfo before;
    before.thisSha = check.linkPrevious;
    return R7KELFiscalDumpHandler::linkHolds(virtualMember(check), before);
}

void R7KELVerifierStageBIN::decide(Check &check)
{
    if (check.early != Ok || !keepsOrder(check))
        return;
    if (!m_secondPass && check.announcesKey)
        addAnnouncedKey(check);
    check.key = keyForPosition(check.position, false);
    if (m_secondPass)
        check.nextKey = keyForPosition(check.position, true);
    if (!m_secondPass && !m_selectionGiven && m_shared->device.isVirtual())
        virtualChainStep(check);
    else if (!m_secondPass && !m_selectionGiven && check.hasM)
        chainStep(check);
    if (m_secondPass && m_chainFailed.count(check.name))
        check.chainFailed = true;
}

void R7KELVerifierStageBIN::checkSignature(Context &context, Check &check) const
{
    if (check.early != Ok)
        return;
    if (check.link != Link::None && !linkHolds(context, check))
        check.chainFailed = true;
    // Read in place: a copy would count a reference on the key that every
    // worker and the deciding thread share.
    const QByteArray *key = &check.key;
    bool retried = false;
    for (;;) {
        if (key->isEmpty()) {
            check.tResult = Deferred;
            check.tText = QStringLiteral("Błąd weryfikacji pliku - brak kluczy: %1.").arg(check.name);
            R7LOG(10) << "Verify FAILED: " << check.name << " - NOKEY";
            return;
        }
        R7LOG(16) << "Key used: " << QString::fromLatin1(key->toBase64());
        PublicKey &publicKey = context.deviceKey(*key);
        if (!publicKey.validKey()) {
            check.tResult = Failed;
            check.tText = QStringLiteral("Błąd weryfikacji pliku: %1 (SIG,%2)").arg(check.name, publicKey.cryptoToString());
            R7LOG(10) << "Verify FAILED: " << check.name << " - DER";
            return;
        }
        if (publicKey.verifySHA256Sign(check.digest, check.t))
            return;
        if (retried || !m_secondPass) {
            check.tResult = Deferred;
            check.tText =
                QStringLiteral("Błąd weryfikacji pliku: %1 (T,Kod: %2)").arg(check.name, publicKey.cryptoToString());
            R7LOG(10) << "Verify FAILED: " << check.name << " - KEYVER";
            return;
        }
        R7LOG(10) << "Retry with future key";
        key = &check.nextKey;
        retried = true;
    }
}

R7KELVerifierStage::VerifyResult R7KELVerifierStageBIN::finish(const Check &check)
{
    if (check.early != Ok) {
        setErrorText(check.earlyText);
        return check.early;
    }
    if (check.chainFailed) {
        if (!m_secondPass)
            m_chainFailed.insert(check.name);
        // One text per document: the broken link says more than the key.
        setErrorText(QStringLiteral("Błąd weryfikacji pliku [M,SHA256]: %1").arg(check.name));
        R7LOG(10) << "Verify FAILED: " << check.name << " - M-SHA256";
        // A link found broken in the first pass is final in the second.
        return check.tResult == Deferred && !m_secondPass ? Deferred : Failed;
    }
    setErrorText(check.tText);
    return check.tResult;
}

R7KELVerifierStage::VerifyResult R7KELVerifierStageBIN::verify(const QByteArray &signature, const QByteArray &data,
                                                                const QString &name)
{
    const std::unique_ptr<Check> check = prepare(*m_ownContext, signature, data, name);
    decide(*check);
    checkSignature(*m_ownContext, *check);
    return finish(*check);
}
