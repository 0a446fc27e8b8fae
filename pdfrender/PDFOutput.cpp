/*
 * Writes a PDF through a stack of three objects: a watched file, a QPdfWriter on it and a QPainter
 * on the writer. startPDF() builds the lower two, setupPage() adds the painter, and newPage()
 * moves on between pages. finishPDF() takes the stack down from the top and gathers write, flush
 * and close errors into one flag, which outlives the file, so the result can still be asked for
 * afterwards.
 */
#include "PDFOutput.h"

#include "R7Log.h"

#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

namespace {

// A file that remembers a failed write: QFileDevice forgets an earlier write
// error when a later flush and close succeed, and the PDF writer ignores the
// results of its writes.
class WatchedFile : public QFile
{
public:
    using QFile::QFile;
    bool failed() const { return m_failed; }

protected:
    qint64 writeData(const char *data, qint64 length) override
    {
        const qint64 written = QFile::writeData(data, length);
        // An error returns -1 and a partial write a smaller count; both differ from length. The
        // flag is not reset, so a later good write cannot hide the loss.
        if (written != length)
            m_failed = true;
        return written;
    }

private:
    bool m_failed = false;
};

} // namespace

struct PDFOutput::Private
{
    std::unique_ptr<QPdfWriter> writer;
    std::unique_ptr<WatchedFile> file;
    std::unique_ptr<QPainter> painter;
    QString title;
    QString fileName;
    bool failed = false;
};

PDFOutput::PDFOutput()
    : d(std::make_unique<Private>())
{
}

PDFOutput::~PDFOutput()
{
    // Left to themselves, the members would go in the order painter, file, writer; finishing here
    // releases the writer while its file still exists.
    finishPDF();
}

bool PDFOutput::startPDF(const QString &title, const QString &fileName)
{
    finishPDF();
    d->title = title;
    d->fileName = fileName;
    // Cleared after finishPDF(), which may have set it for the previous output.
    d->failed = false;
    d->file = std::make_unique<WatchedFile>(fileName);
    if (!d->file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        R7LOG(-10) << "Cannot open PDF file " << fileName << ": " << d->file->errorString();
        return false;
    }
    d->writer = std::make_unique<QPdfWriter>(d->file.get());
    d->writer->setTitle(title);
    d->writer->setCreator(QStringLiteral("TRAVEK Velmorat 3"));
    return true;
}

bool PDFOutput::isValid() const
{
    return d->file && d->writer && d->file->isOpen() && d->file->isWritable();
}

void PDFOutput::setupPage(const QPageLayout &layout)
{
    if (!isValid())
        return;
    // Set before begin(), so that the first page already has this layout.
    d->writer->setPageLayout(layout);
    d->painter = std::make_unique<QPainter>();
    if (!d->painter->begin(d->writer.get()))
        R7LOG(-10) << "Cannot begin painting on " << d->fileName;
}

QPainter *PDFOutput::painter() const
{
    return d->painter.get();
}

QPdfWriter *PDFOutput::writer() const
{
    return d->writer.get();
}

void PDFOutput::newPage()
{
    if (isValid())
        d->writer->newPage();
}

QRect PDFOutput::pageRect() const
{
    if (!isValid())
        return QRect(0, 0, 1, 1);
    return QRect(0, 0, d->writer->width(), d->writer->height());
}

int PDFOutput::ppiX() const
{
    return isValid() ? d->writer->logicalDpiX() : 1;
}

int PDFOutput::ppiY() const
{
    return isValid() ? d->writer->logicalDpiY() : 1;
}

bool PDFOutput::finishPDF()
{
    if (d->painter) {
        // Ending the painter makes the writer put out the rest of the document, so it must come
        // before the flush and the close. A painter whose begin() failed is inactive and is only
        // deleted.
        if (d->painter->isActive())
            d->painter->end();
        d->painter.reset();
    }
    d->writer.reset();
    if (d->file) {
        if (d->file->isOpen()) {
            // Bytes still buffered go out here without passing through writeData(), so this result
            // is checked as well.
            const bool flushed = d->file->flush();
            d->file->close();
            if (!flushed || d->file->error() != QFileDevice::NoError)
                d->failed = true;
        }
        if (d->file->failed())
            d->failed = true;
        if (d->failed)
            R7LOG(-10) << "Writing PDF file " << d->fileName << " failed: " << d->file->errorString();
        d->file.reset();
    }
    return !d->failed;
}

bool PDFOutput::writeFailed() const
{
    return d->failed || (d->file && d->file->failed());
}

QString PDFOutput::title() const
{
    return d->title;
}

QString PDFOutput::fileName() const
{
    return d->fileName;
}
