#pragma once

#include <QMap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

namespace testkit {

struct PdfFont
{
    QString name;     // as in the file, with its subset prefix ("ABCDEF+LiberationMono")
    QString type;     // "TrueType", "CID TrueType", ...
    bool embedded = false;
};

struct PdfWord
{
    QString text;
    QRectF box;       // points, origin at the top left of the page
};

struct PdfImage
{
    int page = 0;
    int width = 0;    // pixels of the stored image
    int height = 0;
    QString type;     // "image", "smask", ...
    QString encoding; // "image", "jpeg", ...
};

// Reads PDFs with poppler-utils, the independent reader of what the report
// renderer writes. Each call that fails (a missing tool names the Debian
// package poppler-utils; a tool that exits with an error gives its message)
// records the failure; error() holds the first one, so a test checks it once
// after its reads.
class PdfTools
{
public:
    // The fields of pdfinfo ("Title", "Creator", "Pages", "Page size", ...).
    QMap<QString, QString> pdfInfo(const QString &pdf);
    QVector<PdfFont> pdfFonts(const QString &pdf);
    // The lines of pdftotext -layout for one page (1-based). A crop rectangle in
    // points limits the text to that area; a pitch (the page's monospace
    // advance in points) adds -fixed, which keeps runs of blanks exactly.
    QStringList pdfText(const QString &pdf, int page, const QRectF &crop = QRectF(), double pitch = 0);
    // pdftotext -raw of the whole file: the text in content-stream order.
    QStringList pdfRawText(const QString &pdf);
    // The words of one page with their boxes (pdftotext -bbox).
    QVector<PdfWord> pdfWords(const QString &pdf, int page);
    // pdftoppm -png into files named prefix-N.png; returns them in page order.
    // lastPage -1 means the last page of the file.
    QStringList pdfToPng(const QString &pdf, int dpi, const QString &prefix, int firstPage = 1, int lastPage = -1);
    // The rows of pdfimages -list.
    QVector<PdfImage> pdfImages(const QString &pdf);

    QString error() const { return m_error; }

private:
    QByteArray run(const QString &tool, const QStringList &arguments);

    QString m_error;
};

} // namespace testkit
