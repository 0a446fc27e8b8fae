#include "R7CachedCopyCheck.h"

#include "R7CacheArchive.h"
#include "R7Log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Entries a thread takes at a time: few hand-overs, and the scan waits at
// most for one block to be read before its first answer.
constexpr int kBlock = 256;
// How often a wait for a verdict looks at the readout's abort flag, which is
// set without a word to the check: a user sees the cancel take hold at once.
constexpr std::chrono::milliseconds kCancelPoll(50);

std::atomic<bool (*)(R7CachedCopyCheck::TestStep)> g_testHook { nullptr };

bool testAllows(R7CachedCopyCheck::TestStep step)
{
    bool (*hook)(R7CachedCopyCheck::TestStep) = g_testHook.load();
    return !hook || hook(step);
}

// A failed open names the archive's code and, when a system call set one,
// the system's reason (a descriptor or memory limit says so there).
QString openFailure(const R7CacheArchive &archive, int error)
{
    QString text = QString::number(archive.errorCode());
    if (error != 0)
        text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
    return text;
}

// Read as the other readers of the archive read it: documents and the like
// up to their cap, fiscal-memory files up to theirs.
bool readsBack(const R7CacheArchive &archive, int index)
{
    const R7CacheArchive::Entry entry = archive.entry(index);
    const qint64 cap = entry.name.startsWith(QLatin1String("FMEM/"), Qt::CaseInsensitive)
                           ? R7CacheArchive::kMaxFiscalMemoryEntryBytes
                           : R7CacheArchive::kMaxEntryBytes;
    return archive.read(index, cap).has_value();
}

} // namespace

// Lock order: the one mutex; no step reads the archive under it.
struct R7CachedCopyCheck::Private
{
    R7CacheArchive archive; // in order: the threads walk it block by block
    const std::atomic<bool> *cancelled = nullptr;
    int count = 0;
    bool running = false;
    int systemError = 0; // of the open that failed
    std::mutex mutex;
    std::condition_variable blockDone;
    // Per entry; written by the thread that reads its block before the
    // block is marked done under the mutex, read only after that.
    std::vector<char> unreadable;
    std::vector<char> done; // per block, under the mutex
    int nextBlock = 0;      // under the mutex
    bool stop = false;      // under the mutex
    std::vector<std::thread> threads;

    bool open(const QString &archivePath);
    void startThreads(int wanted);
    void work(std::unique_ptr<R7CacheArchive> handle);
    bool isCancelled() const { return cancelled && cancelled->load(std::memory_order_relaxed); }
};

bool R7CachedCopyCheck::Private::open(const QString &archivePath)
{
    errno = 0;
    if (!testAllows(TestStep::Open) || !archive.open(archivePath, R7CacheArchive::Reading::InOrder)) {
        systemError = archive.systemError() != 0 ? archive.systemError() : errno;
        const QString why = openFailure(archive, systemError);
        R7LOG(4) << "Cannot open zip for the copy check: " << why;
        return false;
    }
    count = archive.count();
    unreadable.assign(size_t(count), 0);
    done.assign(size_t((count + kBlock - 1) / kBlock), 0);
    return true;
}

// Goes on with the threads it has when one cannot get a handle or start: a
// thread that could not be made never becomes a joinable one left behind.
void R7CachedCopyCheck::Private::startThreads(int wanted)
{
    for (int t = 0; t < wanted; ++t) {
        errno = 0;
        std::unique_ptr<R7CacheArchive> handle = testAllows(TestStep::Reopen) ? archive.reopen() : nullptr;
        if (!handle) {
            systemError = errno;
            const QString why = openFailure(archive, systemError);
            R7LOG(4) << "Cannot reopen zip for the copy check: " << why;
            return;
        }
        // std::thread throws when the system refuses a thread; emplace_back
        // then leaves the vector as it was.
        try {
            threads.emplace_back(&Private::work, this, std::move(handle));
        } catch (const std::exception &e) {
            R7LOG(4) << "Cannot start a copy check thread: " << e.what();
            return;
        }
    }
}

void R7CachedCopyCheck::Private::work(std::unique_ptr<R7CacheArchive> handle)
{
    const int blocks = int(done.size());
    for (;;) {
        int block;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stop || nextBlock >= blocks)
                return;
            block = nextBlock++;
        }
        testAllows(TestStep::Block);
        const int end = std::min(count, (block + 1) * kBlock);
        for (int i = block * kBlock; i < end; ++i)
            unreadable[size_t(i)] = !readsBack(*handle, i);
        {
            std::lock_guard<std::mutex> lock(mutex);
            done[size_t(block)] = 1;
        }
        blockDone.notify_all();
    }
}

R7CachedCopyCheck::R7CachedCopyCheck(const QString &archivePath, int threads, const std::atomic<bool> *cancelled)
    : d(std::make_unique<Private>())
{
    d->cancelled = cancelled;
    if (d->open(archivePath)) {
        if (d->count > 0)
            d->startThreads(std::max(1, threads));
        d->running = d->count == 0 || !d->threads.empty();
    }
    if (!d->running) {
        d->archive.close();
        R7LOG(4) << "Cached copies of " << archivePath << " cannot be checked";
    }
}

R7CachedCopyCheck::~R7CachedCopyCheck()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stop = true;
    }
    for (std::thread &thread : d->threads)
        thread.join();
}

bool R7CachedCopyCheck::running() const
{
    return d->running;
}

int R7CachedCopyCheck::systemError() const
{
    return d->systemError;
}

R7CachedCopyCheck::Verdict R7CachedCopyCheck::verdict(int index)
{
    if (!d->running)
        return Verdict::Unchecked;
    if (index < 0 || index >= d->count)
        return Verdict::Unreadable;
    const size_t block = size_t(index / kBlock);
    std::unique_lock<std::mutex> lock(d->mutex);
    while (!d->blockDone.wait_for(lock, kCancelPoll, [&] { return d->done[block] != 0; })) {
        if (d->isCancelled())
            return Verdict::Unchecked;
    }
    return d->unreadable[size_t(index)] != 0 ? Verdict::Unreadable : Verdict::Readable;
}

void R7CachedCopyCheck::setTestHook(bool (*hook)(TestStep step))
{
    g_testHook.store(hook);
}
