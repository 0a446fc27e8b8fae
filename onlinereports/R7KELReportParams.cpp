/*
 * Keeps the parameter value's special members out of line and derives the questions about the
 * output form from outputMode, so no second flag has to be kept in step with it.
 */
#include "R7KELReportParams.h"

R7KELReportParams::R7KELReportParams() = default;
R7KELReportParams::R7KELReportParams(const R7KELReportParams &other) = default;
R7KELReportParams::R7KELReportParams(R7KELReportParams &&other) noexcept = default;
R7KELReportParams &R7KELReportParams::operator=(const R7KELReportParams &other) = default;
R7KELReportParams &R7KELReportParams::operator=(R7KELReportParams &&other) noexcept = default;
R7KELReportParams::~R7KELReportParams() = default;

QString R7KELReportParams::fontName() const
{
    return m_fontName;
}

void R7KELReportParams::setFontName(const QString &fontName)
{
    m_fontName = fontName;
}

bool R7KELReportParams::isPDF() const
{
    // A preview is a PDF too: mode 3 is true here and in isPreview(), mode 0 only here.
    return outputMode == 0 || outputMode == 3;
}

bool R7KELReportParams::isPreview() const
{
    return outputMode == 3;
}

void R7KELReportParams::setRozliczeniowy(bool rozliczeniowy)
{
    m_rozliczeniowy = rozliczeniowy;
}

bool R7KELReportParams::isRozliczeniowy() const
{
    return m_rozliczeniowy;
}
