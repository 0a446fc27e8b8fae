#include "R7ReadoutWriter.h"

#include "R7Log.h"

#include <R7DeviceDescription.h>
#include <R7ProtMem.h>
#include <R7ProtMemRows.h>

#include <QDateTime>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// A file between its hand-over and its write.
struct Slot
{
    R7ReadoutWriter::File file;
    std::optional<R7ProtMemRows> rows;
    R7CacheArchive::Deflated deflated;
    bool deflatedOk = false;
    bool ready = false; // prepared, not yet written
};

// A deflated buffer up to this size serves the slot's next file; a larger one
// (a fiscal-memory file) goes with its file.
constexpr int kKeptBuffer = 64 << 10;
// A worker is woken for this many waiting files, not for each: on a fast
// link the wake-ups would cost the fetching thread more than the files.
constexpr std::size_t kWakeBatch = 8;

} // namespace

struct R7ReadoutWriter::Private
{
    Private(R7ProtMem &index, R7CacheArchive::Writer &archive, const R7DeviceDescription &device, int volume)
        : index(index)
        , archive(archive)
        , device(device)
        , volume(volume)
    {
    }

    R7ProtMem &index;
    R7CacheArchive::Writer &archive;
    const R7DeviceDescription device;
    const int volume;

    // File i is in slot i % kWindow.
    std::vector<Slot> ring = std::vector<Slot>(std::size_t(kWindow));
    std::vector<std::unique_ptr<R7CacheArchive::Deflater>> deflaters;
    std::vector<std::thread> threads;
    bool serial = false;

    std::mutex mutex;
    std::condition_variable workReady; // workers: a file to prepare, or the end
    std::condition_variable prepared;  // the writer: the next file is prepared, or the end
    std::condition_variable room;      // push(): room in the queue, or a failure
    std::size_t pushed = 0;
    std::size_t claimed = 0; // files a worker took
    std::size_t written = 0;
    qint64 queuedBytes = 0;
    bool closed = false;
    bool abandoned = false;
    bool failed = false;
    int error = 0;
    bool indexFailed = false;
    // Only a thread that waits is woken: a wake-up costs both threads
    // several microseconds, once per file.
    bool writerWaits = false;
    bool pushWaits = false;

    Slot &slot(std::size_t i) { return ring[i % ring.size()]; }

    void prepare(Slot &s, R7CacheArchive::Deflater &deflater)
    {
        s.rows.reset();
        if (s.file.indexed)
            s.rows = R7ProtMemRows::fromFile(s.file.bytes, s.file.entry, volume, s.file.mtime, device);
        s.deflatedOk = deflater.deflate(s.file.bytes, &s.deflated);
    }

    // The rows, then the entry: the order of a serial readout. Rows the
    // index refused fail the write like an entry the archive refused: the
    // index would otherwise lack a document the archive holds.
    bool write(Slot &s, bool *rowsFailed)
    {
        *rowsFailed = s.rows && !index.AddRows(*s.rows);
        const QDateTime time = QDateTime::fromSecsSinceEpoch(s.file.mtime, Qt::UTC);
        // A deflate that failed on a worker fails the same way here, with
        // the writer's own error code.
        const bool ok = !*rowsFailed
            && (s.deflatedOk ? archive.add(s.file.entry, s.deflated, time)
                             : archive.add(s.file.entry, s.file.bytes, time));
        s.file = File();
        s.rows.reset();
        if (s.deflated.data.capacity() > kKeptBuffer)
            s.deflated.data = QByteArray();
        return ok;
    }

    void work(int worker)
    {
        R7CacheArchive::Deflater &deflater = *deflaters[std::size_t(worker)];
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            workReady.wait(lock, [&] { return claimed < pushed || closed || abandoned || failed; });
            if (abandoned || failed || claimed == pushed)
                return;
            const std::size_t i = claimed++;
            lock.unlock();
            prepare(slot(i), deflater);
            lock.lock();
            slot(i).ready = true;
            if (writerWaits && i == written)
                prepared.notify_one();
        }
    }

    void writeInOrder()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            writerWaits = true;
            prepared.wait(lock, [&] { return abandoned || slot(written).ready || (closed && written == pushed); });
            writerWaits = false;
            if (abandoned || !slot(written).ready)
                return;
            const std::size_t i = written;
            Slot &s = slot(i);
            const qint64 size = s.file.bytes.size();
            lock.unlock();
            bool rowsFailed = false;
            const bool ok = write(s, &rowsFailed);
            lock.lock();
            s.ready = false;
            queuedBytes -= size;
            ++written;
            if (!ok) {
                failed = true;
                indexFailed = rowsFailed;
                error = rowsFailed ? 0 : archive.errorCode();
                room.notify_all();
                workReady.notify_all();
                return;
            }
            if (pushWaits)
                room.notify_one();
        }
    }

    // Ends every thread: `drop` stops them after the file in hand.
    void stop(bool drop)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
            abandoned = abandoned || drop;
            workReady.notify_all();
            prepared.notify_all();
        }
        for (std::thread &thread : threads)
            thread.join();
        threads.clear();
    }
};

R7ReadoutWriter::R7ReadoutWriter(R7ProtMem &index, R7CacheArchive::Writer &archive, const R7DeviceDescription &device,
                                 int volume, int workers)
    : d(std::make_unique<Private>(index, archive, device, volume))
{
    workers = std::max(1, workers);
    for (int w = 0; w < workers; ++w)
        d->deflaters.push_back(std::make_unique<R7CacheArchive::Deflater>());
    try {
        for (int w = 0; w < workers; ++w)
            d->threads.emplace_back(&Private::work, d.get(), w);
        d->threads.emplace_back(&Private::writeInOrder, d.get());
    } catch (const std::system_error &e) {
        R7LOG(-10) << "Readout writer threads did not start, files written one by one: " << e.what();
        d->stop(true);
        d->closed = false;
        d->abandoned = false;
        d->serial = true;
    }
}

R7ReadoutWriter::~R7ReadoutWriter()
{
    if (!d->threads.empty())
        d->stop(true);
}

bool R7ReadoutWriter::push(File file)
{
    if (d->serial) {
        if (d->failed)
            return false;
        Slot &s = d->slot(0);
        s.file = std::move(file);
        d->prepare(s, *d->deflaters.front());
        bool rowsFailed = false;
        if (d->write(s, &rowsFailed))
            return true;
        d->failed = true;
        d->indexFailed = rowsFailed;
        d->error = rowsFailed ? 0 : d->archive.errorCode();
        return false;
    }
    const qint64 size = file.bytes.size();
    std::unique_lock<std::mutex> lock(d->mutex);
    d->pushWaits = true;
    const auto full = [&] {
        return d->pushed - d->written >= std::size_t(kWindow)
            || (d->queuedBytes > kQueuedBytes && d->pushed != d->written);
    };
    // What waits must be on its way before this thread sleeps.
    if (full() && d->claimed < d->pushed)
        d->workReady.notify_all();
    d->room.wait(lock, [&] {
        return d->failed || !full();
    });
    d->pushWaits = false;
    if (d->failed)
        return false;
    // The slot's last file is written: no other thread looks at it until
    // the count below says it holds the next one.
    const std::size_t i = d->pushed;
    lock.unlock();
    d->slot(i).file = std::move(file);
    lock.lock();
    ++d->pushed;
    d->queuedBytes += size;
    if (d->pushed - d->claimed >= kWakeBatch || full())
        d->workReady.notify_one();
    return true;
}

bool R7ReadoutWriter::finish()
{
    d->stop(false);
    return !d->failed;
}

void R7ReadoutWriter::abandon()
{
    d->stop(true);
}

int R7ReadoutWriter::errorCode() const
{
    return d->error;
}

bool R7ReadoutWriter::indexFailed() const
{
    return d->indexFailed;
}
