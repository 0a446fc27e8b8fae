// Report text from device data through every operation of the fixed-width
// formatter, at any width: each returns, and the layouts lose or invent no
// character other than white space.
//
// Input: width (2 bytes), w (2), indent (2), flags (1), operations (2), then
// the left, right and command texts separated by 0xFF bytes.
#include "R7StringFormatter.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// The do/while wrapper makes the check a single statement, usable under an if or for without
// braces. Unlike assert, it also works in builds with NDEBUG.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            std::abort();                                                                                              \
    } while (0)

int pick(const uint8_t *bytes, int low, int high)
{
    const int raw = bytes[0] | (bytes[1] << 8);
    return low + raw % (high - low + 1);
}

// Sorted because a layout may interleave left and right texts. {"b a", "a"} gives "aab", so a
// lost, doubled or invented character shows, while a changed order does not.
QString ink(const QStringList &texts)
{
    QString result;
    for (const QString &text : texts) {
        for (const QChar c : text) {
            if (!c.isSpace())
                result.append(c);
        }
    }
    std::sort(result.begin(), result.end());
    return result;
}

struct Input
{
    int width = 40;
    int w = 0;
    int indent = 0;
    unsigned flags = 0;
    unsigned operations = 0;
    QString left;
    QString right;
    QString command;

    // Bits 0 to 5 switch options of the member operations; bit 7 is tested directly when the texts
    // are decoded.
    bool flag(int bit) const { return flags & (1u << bit); }
    bool runs(int bit) const { return operations & (1u << bit); }
    // Counts all three texts even for a layout that uses one, which only loosens the line limit.
    int inputLength() const { return left.size() + right.size() + command.size(); }
};

// Runs one layout on the formatter and checks what it appended.
template <typename Layout>
void checkLayout(R7StringFormatter &f, const Input &in, const QStringList &inputs, Layout layout)
{
    // Layouts pile up on one formatter, so only the lines after this mark belong to the current
    // one.
    const int before = f.lines().size();
    layout();
    const QStringList added = f.lines().mid(before);
    // The caller must list exactly the texts its layout receives, or this fails on correct output.
    FUZZ_CHECK(ink(added) == ink(inputs));
    // Linear in the input: a line feed cut into a piece of its own makes two
    // lines (Append splits it), every other character at most one.
    int feeds = 0;
    for (const QString &text : inputs)
        feeds += text.count(QLatin1Char('\n'));
    // With "a\nb" as the only text the limit is 3 + 1 + 4 = 8 lines.
    FUZZ_CHECK(added.size() <= in.inputLength() + feeds + 4);
}

// Runs for every input, whatever the operation bits say.
void staticOperations(const Input &in)
{
    const int splitting = std::max(1, in.w);
    // The detour through qint64 extends the sign, so a negative width arrives as a huge size_t.
    // The check below still demands pieces of at most one character for it, as for zero.
    const QStringList wrapped = R7StringFormatter::wrap(in.left, std::size_t(qint64(in.w)));
    for (const QString &line : wrapped)
        FUZZ_CHECK(line.size() <= splitting);
    FUZZ_CHECK(ink(wrapped) == ink({in.left}));
    // An empty text must therefore give no line at all.
    FUZZ_CHECK(wrapped.size() <= in.left.size());

    // Stricter than the ink comparison: the pieces must join to the exact text, white space
    // included.
    FUZZ_CHECK(R7StringFormatter::wrapSimple(in.left, std::size_t(qint64(in.w))).join(QString()) == in.left);

    const QStringList rightAligned = R7StringFormatter::wrapRightAligned(in.left, in.w);
    FUZZ_CHECK(rightAligned.size() <= 2);
    FUZZ_CHECK(ink(rightAligned) == ink({in.left}));

    const QStringList multi = R7StringFormatter::wrappedMultiline(in.left, in.right, in.w);
    FUZZ_CHECK(ink(multi) == ink({in.left, in.right}));
    FUZZ_CHECK(multi.size() <= in.left.size() + 2);

    const QStringList printed = in.left.split(QLatin1Char('\n'));
    FUZZ_CHECK(R7StringFormatter::quickViewFormat(printed).size() == printed.size());

    // Pads but never cuts: "abc" has size 5 at width 5 and stays at 3 for width 2.
    FUZZ_CHECK(R7StringFormatter::FormatL(in.left, in.w).size() == std::max(in.left.size(), in.w));
    // Holds only if nothing is added after the text, so any padding must stand in front of it; the
    // same goes for FormatC below.
    FUZZ_CHECK(R7StringFormatter::FormatR(in.left, in.w).endsWith(in.left));
    FUZZ_CHECK(R7StringFormatter::FormatC(in.left, in.w).endsWith(in.left));
    FUZZ_CHECK(R7StringFormatter::FormatW(in.left, in.right, in.w).startsWith(in.left));
    const QString separator = R7StringFormatter::GetSeparator(in.w, in.right.left(4));
    FUZZ_CHECK(separator.size() <= std::max(0, in.w));
    // Each character past the indent adds one more: ten characters give 17 at indent 3, 10 at
    // indent 12 and 20 at a negative indent.
    FUZZ_CHECK(R7StringFormatter::MakeItTwice(in.left, in.indent).size()
               == in.left.size() + std::max(0, in.left.size() - std::max(0, in.indent)));
    FUZZ_CHECK(!R7StringFormatter::nBSP(in.left).contains(QLatin1Char(' ')));
    // These calls only have to return. Storing into a volatile keeps the compiler from dropping
    // the results as unused.
    volatile bool sink = R7StringFormatter::isLongLine(in.left);
    sink = R7StringFormatter::asStdVector(QVector<QString>{in.left, in.right}).size() == 2;
    // Short patterns keep a pathological expression from timing the run out.
    sink = R7StringFormatter::LineMatches(in.command.left(12), in.left);
    (void)sink;
}

// Each operation bit adds its lines to the same formatter, so later steps meet whatever the
// earlier ones left. The order of the blocks matters: the joins need those lines, and the last
// block clears them.
void memberOperations(const Input &in)
{
    R7StringFormatter f;
    f.setWidth(in.width);
    const QStringList lr{in.left, in.right};
    const bool noBlank = in.flag(1);

    if (in.runs(0))
        checkLayout(f, in, {in.left}, [&] { f.AppendWrapped(in.left, in.w, in.indent, in.flag(0)); });
    if (in.runs(1))
        checkLayout(f, in, lr, [&] { f.AppFormatWFirstWrap(in.left, in.right, noBlank); });
    if (in.runs(2))
        checkLayout(f, in, lr, [&] { f.AppFormatWRightWrap(in.left, in.right); });
    if (in.runs(3))
        checkLayout(f, in, {in.command, in.left, in.right},
                    [&] { f.AppFormatWRightWrapCommand(in.command, in.left, in.right, in.indent); });
    if (in.runs(4))
        checkLayout(f, in, {in.left}, [&] { f.AppFormatWrappedCentered(in.left); });
    if (in.runs(5))
        checkLayout(f, in, lr, [&] { f.AppFormatWrappedRightAlign(in.left, in.right); });
    if (in.runs(6))
        checkLayout(f, in, lr, [&] { f.AppFormatWIndentMultiline(in.left, in.right, in.indent); });
    if (in.runs(7))
        checkLayout(f, in, {in.left}, [&] { f.AppFormatIndentSecondMultiline(in.left, in.indent); });
    if (in.runs(8)) {
        checkLayout(f, in, {in.left}, [&] { f.AppFormatC(in.left); });
        checkLayout(f, in, lr, [&] { f.AppFormatW(in.left, in.right); });
        checkLayout(f, in, lr, [&] { f.AppFormatWIndent(in.left, in.right, in.indent); });
    }
    if (in.runs(9)) {
        const int before = f.lines().size();
        f.Append(in.command, in.flag(2));
        // Checked before the next two calls, which may add lines of their own. "a\nb" must add two
        // lines and an empty text one.
        FUZZ_CHECK(f.lines().size() == before + in.command.count(QLatin1Char('\n')) + 1);
        f.AppendEmpty(std::min(in.w, 64));
        f.AppendSeparator(in.flag(3));
    }

    // Joins and queries over whatever the layouts produced.
    R7StringFormatter other;
    // Takes the indent as its width, so the joins usually bring together two formatters of
    // different widths.
    other.setWidth(in.indent);
    // Separators at both ends let the joins meet one at either edge of the added block.
    other.AppendSeparator();
    other.Append(in.right);
    other.AppendSeparator();
    if (in.runs(10)) {
        // Works on a copy, so f keeps its lines for the size comparison and for the last block.
        R7StringFormatter joined(f);
        joined.Append(other, in.flag(4));
        joined.Prepend(other, in.flag(5));
        joined.IncrementCount(other);
        joined.IncrementCount(long(in.w));
        FUZZ_CHECK(joined.lines().size() >= f.lines().size());
        QStringList out;
        joined.CopyOut(out);
        // The list starts empty, so every line must have been copied exactly once by number.
        FUZZ_CHECK(out.size() == joined.lines().size());
        FUZZ_CHECK(joined.GetLinesCount(out) <= out.size());
    }
    if (in.runs(11)) {
        volatile bool sink = f.haveCancelledLine(in.w);
        sink = f.isSeparator(in.left);
        sink = f.GetLinesCount() <= f.lines().size();
        (void)sink;
        f.RestartCounting();
        // Must stay the last use of f, since nothing is left to query afterwards.
        f.Clear();
        FUZZ_CHECK(f.lines().isEmpty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const size_t header = 9;
    // The nine header bytes are read without further checks, so shorter inputs must leave here.
    // The upper limit bounds the work of one run.
    if (size < header || size > 8192)
        return 0;
    Input in;
    in.width = pick(data, -8, 1000);
    in.w = pick(data + 2, -8, 300);
    in.indent = pick(data + 4, -8, 300);
    in.flags = data[6];
    // Low byte first. Bits 0 to 11 select operations; the top four have no effect.
    in.operations = data[7] | (data[8] << 8);

    // Exactly the remaining bytes, so a read past them is a sanitizer report.
    const QByteArray rest(reinterpret_cast<const char *>(data + header), int(size - header));
    const int first = rest.indexOf(char(0xff));
    // For AB FF C FF D, with the letters as text, the separators are at 2 and 4, giving "AB", "C"
    // and "D". Without any separator the left text takes everything and the others stay empty; a
    // third 0xFF stays in the command.
    const int second = first < 0 ? -1 : rest.indexOf(char(0xff), first + 1);
    // A negative start means that the text is absent, a negative end that it runs to the last
    // byte.
    const auto text = [&](int from, int to) {
        const QByteArray bytes = from < 0 ? QByteArray() : rest.mid(from, to < 0 ? -1 : to - from);
        // Latin-1 gives one character per byte; UTF-8 can give fewer and replaces invalid
        // sequences. The separator byte never occurs in valid UTF-8.
        return (in.flags & 0x80) ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
    };
    in.left = text(0, first);
    in.right = text(first < 0 ? -1 : first + 1, second);
    in.command = text(second < 0 ? -1 : second + 1, -1);

    staticOperations(in);
    memberOperations(in);
    return 0;
}
