#include "R7KELDataVerifier.h"

#include "R7CacheArchive.h"
#include "R7KELArchiveTracker.h"
#include "R7KELDiskCacheItem.h"
#include "R7KELVerifierStageBIN.h"
#include "R7KELVerifierStageFMEM.h"
#include "R7KELVerifierStageKEY.h"
#include "R7KELVerifierStageMEDIUM.h"

#include <R7BuiltInKeys.h>
#include <R7DeviceDescriptionCatalog.h>
#include <R7Log.h>
#include <R7StaticRSAKey.h>
#include <R7fm.h>
#include <R7fmCertificatesDatabase.h>
#include <R7fmRecordFiscalize.h>

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace {

using NameSet = std::set<QByteArray>;
// Upper-cased entry names in the order of their UTF-8 bytes (the order the
// stages walk), each kept with its text: no name is converted twice.
using NameMap = std::map<QByteArray, QString>;

QString nameText(const QByteArray &utf8)
{
    return QString::fromUtf8(utf8);
}

const QString &nameText(const NameMap::value_type &entry)
{
    return entry.second;
}

// An error kept with the entry it belongs to, so that a deferred entry's
// texts are removed by its name and never by a name that merely contains it.
struct EntryError
{
    QString entry;
    QString text;
};

// The first text of a stage, then at most one every 100 ms: at hundreds of
// thousands of documents a second the GUI could not drain one per file.
class ProgressThrottle
{
public:
    bool due()
    {
        if (m_clock.isValid() && m_clock.elapsed() < 100)
            return false;
        m_clock.start();
        return true;
    }

private:
    QElapsedTimer m_clock;
};

// Documents in flight at once per thread; bounds memory whatever the device's size.
constexpr int kWindowPerThread = 512;

void runOnThreads(int count, const std::function<void(int)> &work)
{
    std::vector<std::thread> threads;
    threads.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        threads.emplace_back(work, i);
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace

struct R7KELDataVerifier::Private
{
    explicit Private(R7KELDataVerifier *owner) : q(owner) {}

    R7KELDataVerifier *q;
    QString folder;
    QString uniq;
    R7StaticRSAKey makerKey;
    R7DeviceDescriptionCatalog catalog;
    QVector<QPair<QString, QString>> selection;
    QList<QByteArray> roots = R7BuiltInKeys::makerRootCertificates();
    int threads = std::max(1, QThread::idealThreadCount());

    // One run.
    std::vector<EntryError> errors;
    R7CacheArchive archive;
    NameSet deferred;

    bool abortRequested();
    static std::optional<QByteArray> readEntry(const R7CacheArchive &archive, const QString &name);
    static QByteArray readSignature(const R7CacheArchive &archive, const QString &name);
    template <typename Names>
    static Names takeMatching(Names &names, const R7KELVerifierStage &stage);
    void showProgress(ProgressThrottle &throttle, const R7KELVerifierStage &stage, size_t left);
    void missing(const QString &name);
    void commit(const R7KELVerifierStage &stage, const QString &name, R7KELVerifierStage::VerifyResult result,
                bool secondPass);
    bool callStage(NameMap &remaining, R7KELVerifierStage &stage);
    bool documentPass(const QStringList &names, R7KELVerifierStageBIN &stage);
    bool documentPassThreaded(const QStringList &names, R7KELVerifierStageBIN &stage);
    void collectKeys(const R7KELVerifierStageKEY &keyStage, const R7fmCertificatesDatabase &store,
                     R7KELVerifierStageBIN &documents);
    QStringList selectedNames(const R7KELVerifierStageBIN &stage);
    bool run();
};

R7KELDataVerifier::R7KELDataVerifier(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this))
{
    registerAcquisitionMetaTypes();
}

R7KELDataVerifier::~R7KELDataVerifier() = default;

void R7KELDataVerifier::setItem(const R7KELDiskCacheItem &item)
{
    d->folder = item.path;
    d->uniq = item.uniq;
}

void R7KELDataVerifier::setCatalog(const R7DeviceDescriptionCatalog &catalog)
{
    d->catalog = catalog;
}

void R7KELDataVerifier::setFiles(const QVector<QPair<QString, QString>> &files)
{
    d->selection = files;
}

void R7KELDataVerifier::setStaticKey(const R7StaticRSAKey &key)
{
    d->makerKey = key;
}

void R7KELDataVerifier::setTrustedRoots(const QList<QByteArray> &roots)
{
    d->roots = roots;
}

void R7KELDataVerifier::setThreadCount(int threads)
{
    d->threads = std::max(1, threads);
}

void R7KELDataVerifier::abortWork()
{
    m_aborted.store(true);
}

void R7KELDataVerifier::onStartup()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &R7KELDataVerifier::onStartup, Qt::QueuedConnection);
        return;
    }
    m_aborted.store(false);
    d->errors.clear();
    d->deferred.clear();
    d->run();
    d->archive.close();
    d->errors.clear();
}

bool R7KELDataVerifier::Private::abortRequested()
{
    if (!q->m_aborted.load())
        return false;
    emit q->ready(false, QStringLiteral("Przerwano na żądanie użytkownika."), nullptr);
    return true;
}

std::optional<QByteArray> R7KELDataVerifier::Private::readEntry(const R7CacheArchive &archive, const QString &name)
{
    const bool fiscalMemory = name.startsWith(QLatin1String("FMEM/"));
    return archive.read(name, fiscalMemory ? R7CacheArchive::kMaxFiscalMemoryEntryBytes
                                           : R7CacheArchive::kMaxEntryBytes);
}

QByteArray R7KELDataVerifier::Private::readSignature(const R7CacheArchive &archive, const QString &name)
{
    if (!archive.contains(name))
        return {};
    return archive.read(name).value_or(QByteArray());
}

template <typename Names>
Names R7KELDataVerifier::Private::takeMatching(Names &names, const R7KELVerifierStage &stage)
{
    const QRegularExpression pattern(stage.pattern());
    Names taken;
    for (auto it = names.begin(); it != names.end();) {
        if (pattern.match(nameText(*it)).hasMatch()) {
            // The node moves over: names come in order, so each goes to the end.
            taken.insert(taken.end(), names.extract(it++));
        } else {
            ++it;
        }
    }
    R7LOG(10) << "To process " << stage.tag() << ": " << quint64(taken.size());
    return taken;
}

void R7KELDataVerifier::Private::showProgress(ProgressThrottle &throttle, const R7KELVerifierStage &stage,
                                              size_t left)
{
    if (throttle.due())
        emit q->progress(QStringLiteral("Sprawdzanie %1. Pozostało %2 plików.").arg(stage.displayName()).arg(left));
}

void R7KELDataVerifier::Private::missing(const QString &name)
{
    R7LOG(10) << "Missing BIN " << name;
    errors.push_back({ name, QStringLiteral("Nie można odczytać pliku: %1").arg(name) });
}

void R7KELDataVerifier::Private::commit(const R7KELVerifierStage &stage, const QString &name,
                                        R7KELVerifierStage::VerifyResult result, bool secondPass)
{
    switch (result) {
    case R7KELVerifierStage::Ok:
        R7LOG(10) << "Verify OK " << name;
        break;
    case R7KELVerifierStage::Deferred:
        if (!secondPass) {
            deferred.insert(name.toUtf8());
            deferred.insert(stage.sigFileName(name).toUtf8());
            break;
        }
        Q_FALLTHROUGH();
    case R7KELVerifierStage::Failed:
        errors.push_back({ name, stage.errorText() });
        break;
    }
}

bool R7KELDataVerifier::Private::callStage(NameMap &remaining, R7KELVerifierStage &stage)
{
    const NameMap names = takeMatching(remaining, stage);
    ProgressThrottle throttle;
    size_t left = names.size();
    for (const auto &entry : names) {
        if (abortRequested())
            return true;
        const QString &name = entry.second;
        showProgress(throttle, stage, left--);
        const std::optional<QByteArray> data = readEntry(archive, name);
        if (!data) {
            missing(name);
            continue;
        }
        const QByteArray signature = readSignature(archive, stage.sigFileName(name));
        commit(stage, name, stage.verify(signature, *data, name), false);
    }
    return false;
}

bool R7KELDataVerifier::Private::documentPass(const QStringList &names, R7KELVerifierStageBIN &stage)
{
    if (threads > 1 && names.size() > 1)
        return documentPassThreaded(names, stage);
    ProgressThrottle throttle;
    size_t left = size_t(names.size());
    for (const QString &name : names) {
        if (abortRequested())
            return true;
        showProgress(throttle, stage, left--);
        const std::optional<QByteArray> data = readEntry(archive, name);
        if (!data) {
            missing(name);
            continue;
        }
        const QByteArray signature = readSignature(archive, stage.sigFileName(name));
        commit(stage, name, stage.verify(signature, *data, name), stage.secondPass());
    }
    return false;
}

// The independent work (reading, parsing, the maker's signature, digests, the
// 't' checks) runs on the pool; the key map, the key choice, the chain and the
// commit run here in document order, a bounded window at a time.
bool R7KELDataVerifier::Private::documentPassThreaded(const QStringList &names, R7KELVerifierStageBIN &stage)
{
    const int workers = std::min(threads, int(names.size()));
    std::vector<std::unique_ptr<R7CacheArchive>> handles;
    std::vector<std::unique_ptr<R7KELVerifierStageBIN::Context>> contexts;
    for (int i = 0; i < workers; ++i) {
        handles.push_back(archive.reopen());
        if (!handles.back())
            return documentPass(names, stage), false;
        contexts.push_back(stage.newContext());
    }
    struct Item
    {
        bool readable = false;
        std::unique_ptr<R7KELVerifierStageBIN::Check> check;
    };
    ProgressThrottle throttle;
    size_t left = size_t(names.size());
    const int window = kWindowPerThread * workers;
    for (int start = 0; start < names.size(); start += window) {
        if (abortRequested())
            return true;
        const int count = std::min(window, int(names.size()) - start);
        std::vector<Item> items(static_cast<size_t>(count));
        runOnThreads(workers, [&](int worker) {
            const R7CacheArchive &handle = *handles[size_t(worker)];
            for (int i = worker; i < count; i += workers) {
                const QString &name = names.at(start + i);
                const std::optional<QByteArray> data = readEntry(handle, name);
                if (!data)
                    continue;
                items[size_t(i)].readable = true;
                const QByteArray signature = readSignature(handle, stage.sigFileName(name));
                items[size_t(i)].check = stage.prepare(*contexts[size_t(worker)], signature, *data, name);
            }
        });
        for (Item &item : items) {
            if (item.readable)
                stage.decide(*item.check);
        }
        runOnThreads(workers, [&](int worker) {
            for (int i = worker; i < count; i += workers) {
                if (items[size_t(i)].readable)
                    stage.checkSignature(*contexts[size_t(worker)], *items[size_t(i)].check);
            }
        });
        for (int i = 0; i < count; ++i) {
            if (abortRequested())
                return true;
            const QString &name = names.at(start + i);
            showProgress(throttle, stage, left--);
            if (!items[size_t(i)].readable)
                missing(name);
            else
                commit(stage, name, stage.finish(*items[size_t(i)].check), stage.secondPass());
        }
    }
    return false;
}

void R7KELDataVerifier::Private::collectKeys(const R7KELVerifierStageKEY &keyStage,
                                             const R7fmCertificatesDatabase &store, R7KELVerifierStageBIN &documents)
{
    const QMap<QString, QByteArray> &accepted = keyStage.acceptedKeys();
    if (!accepted.isEmpty()) {
        for (auto it = accepted.cbegin(); it != accepted.cend(); ++it)
            documents.setKey({ R7KELVerifierStageBIN::filePosition(it.key()).first, 0 }, it.value());
        return;
    }
    const std::optional<QByteArray> recidx = readEntry(archive, QStringLiteral("FMEM/RECIDX.DAT"));
    if (!recidx) {
        R7LOG(10) << "Missing RECIDX ";
        return;
    }
    const std::optional<QByteArray> recdata = readEntry(archive, QStringLiteral("FMEM/RECDATA.DAT"));
    if (!recdata) {
        R7LOG(10) << "Missing RECDATA ";
        return;
    }
    const std::optional<QByteArray> ecr = readEntry(archive, QStringLiteral("FMEM/ECR_DATA.DAT"));
    if (!ecr) {
        R7LOG(10) << "Missing ECR_DATA ";
        return;
    }
    const QByteArray cert = readEntry(archive, QStringLiteral("FMEM/CERT.DAT")).value_or(QByteArray());
    const R7fm model(*recidx, *recdata, cert, *ecr, &catalog);
    if (!model.isFiscal())
        return;
    R7LOG(10) << "Find keys in FM";
    const std::shared_ptr<R7fmRecordFiscalize> fiscalisation = model.fiscalized();
    if (!fiscalisation)
        return;
    const QByteArray key = store.getCertAtOffset(fiscalisation->jsonOffset());
    if (key.isEmpty())
        return;
    R7LOG(10) << "Got key from FM !";
    documents.setKey({ 0, 0 }, key);
}

// Document order: by (volume, number), then by the name's UTF-8 bytes. Names
// sort volume 10 before volume 2, and the chain runs from one volume into the
// next.
static QStringList sortedDocuments(const NameMap &names)
{
    using Keyed = std::pair<R7KELVerifierStageBIN::Position, NameMap::const_iterator>;
    std::vector<Keyed> keyed;
    keyed.reserve(names.size());
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        keyed.emplace_back(R7KELVerifierStageBIN::filePosition(it->second), it);
    // The map is in byte order already: a stable sort by position alone keeps it for ties.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed &a, const Keyed &b) { return a.first < b.first; });
    QStringList sorted;
    sorted.reserve(int(keyed.size()));
    for (const Keyed &entry : keyed)
        sorted.append(entry.second->second);
    return sorted;
}

static QStringList sortedDocuments(const NameSet &names)
{
    NameMap texts;
    for (const QByteArray &name : names)
        texts.emplace_hint(texts.end(), name, QString::fromUtf8(name));
    return sortedDocuments(texts);
}

QStringList R7KELDataVerifier::Private::selectedNames(const R7KELVerifierStageBIN &stage)
{
    const QRegularExpression pattern(stage.pattern());
    NameMap unique;
    for (const auto &pair : qAsConst(selection)) {
        const QString name = pair.second.toUpper();
        if (pattern.match(name).hasMatch())
            unique.emplace(name.toUtf8(), name);
    }
    return sortedDocuments(unique);
}

bool R7KELDataVerifier::Private::run()
{
    const QString path = QDir(folder).filePath(QStringLiteral("cache"));
    if (!archive.open(path)) {
        emit q->ready(false, QStringLiteral("Nie można otworzyć pliku %1").arg(path), nullptr);
        return false;
    }
    emit q->enableAbort(true);
    emit q->progress(QStringLiteral("Wyszukiwanie plików do sprawdzenia"));
    R7LOG(10) << "Validating: " << uniq;
    NameMap remaining;
    for (int i = 0; i < archive.count(); ++i) {
        const QString name = archive.entry(i).name.toUpper();
        remaining.emplace(name.toUtf8(), name);
    }

    R7KELVerifierStageFMEM fmemStage;
    fmemStage.setTrustedRoots(roots);
    if (callStage(remaining, fmemStage))
        return false;

    R7fmCertificatesDatabase store;
    if (archive.contains(QStringLiteral("FMEM/CERT.DAT")))
        store.parseCertificates(readEntry(archive, QStringLiteral("FMEM/CERT.DAT")).value_or(QByteArray()));
    R7LOG(10) << "Got " << store.count() << " certificates from FMEM";

    R7KELVerifierStageMEDIUM mediumStage(makerKey);
    if (callStage(remaining, mediumStage))
        return false;
    R7KELVerifierStageKEY keyStage(uniq, makerKey);
    if (callStage(remaining, keyStage))
        return false;
    R7LOG(10) << "Keys collected in KEY.DER stage: " << keyStage.acceptedKeys().size();
    R7LOG(10) << "Device type: " << mediumStage.deviceType();

    R7KELVerifierStageBIN documents(uniq, makerKey, mediumStage.deviceType(), !selection.isEmpty());
    documents.setNumberOrder(keyStage.numberOrder());
    documents.setCertificateStore(&store);
    collectKeys(keyStage, store, documents);

    deferred.clear();
    QStringList names;
    if (!selection.isEmpty())
        names = selectedNames(documents);
    else
        names = sortedDocuments(takeMatching(remaining, documents));
    if (documentPass(names, documents))
        return false;

    errors.erase(std::remove_if(errors.begin(), errors.end(),
                                [&](const EntryError &error) { return deferred.count(error.entry.toUtf8()) != 0; }),
                 errors.end());
    NameSet secondNames = deferred;
    names = sortedDocuments(takeMatching(secondNames, documents));
    documents.setSecondPass(true);
    if (documentPass(names, documents))
        return false;

    R7LOG(10) << "Keys collected at the end: " << documents.keyCount();
    if (errors.empty()) {
        emit q->ready(true, QString(), nullptr);
        return true;
    }
    auto *list = new QStringList;
    list->reserve(int(errors.size()));
    for (const EntryError &error : errors)
        list->append(error.text);
    emit q->ready(false, QStringLiteral("Wystąpiły błędy weryfikacji."), list);
    return false;
}
