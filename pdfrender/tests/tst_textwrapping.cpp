// Splitting texts into fixed-width lines and the eight wrapping layouts of the
// formatter: the worked examples of each layout, the strict "less than"
// boundaries, and degenerate widths, which must return and lose no character.
#include "R7StringFormatter.h"

#include <QtTest>

#include <algorithm>
#include <limits>

namespace {

// A negative n from a row would not give a shorter pad, so callers pass counts of zero or more.
QString blanks(int n)
{
    return QString(n, QLatin1Char(' '));
}

// The characters that are not white space, sorted: what a layout must keep.
QString inkOf(const QStringList &texts)
{
    // Blanks are left out because the layouts add padding and indents and swallow the white space
    // they break at, so only the other characters can be compared between input and result.
    QString ink;
    for (const QString &text : texts) {
        for (const QChar c : text) {
            if (!c.isSpace())
                ink.append(c);
        }
    }
    // Sorting makes the comparison independent of order: "Nazwa123" with "5,00" comes back as
    // "Nazwa12 5,00" and "3", where the value stands ahead of the last character of the left text.
    std::sort(ink.begin(), ink.end());
    return ink;
}

// One layout run on a fresh formatter of the given width.
struct Layout
{
    // Holds the name of the formatter method to call, spelled exactly as in run(); a name that
    // matches no branch there stops the program.
    QString operation;
    QString left;
    // Usually the value text, but AppendWrapped reads it as a decimal number, so its rows must
    // hold digits here.
    QString right;
    // Reaches the formatter only through AppFormatWRightWrapCommand; elsewhere it stays empty and
    // adds nothing to inputs().
    QString middle;
    // Its meaning follows the operation: the wrap width for AppendWrapped, an indent for the
    // command, label and second-line layouts, and unused by the others.
    int n = 0;
    // Read by two layouts only. For AppendWrapped true wraps at words and false cuts at the width;
    // for AppFormatWFirstWrap true leaves out the blank between label and value.
    bool flag = false;

    // Picks the method by name, passes it the fields it needs and returns the lines produced. The
    // width is set before the call, and a single operation runs per formatter, so the counters can
    // be compared with the line list directly.
    QStringList run(int width) const
    {
        R7StringFormatter f;
        f.setWidth(width);
        if (operation == "AppendWrapped")
            f.AppendWrapped(left, n, int(right.toInt()), flag);
        else if (operation == "AppFormatWFirstWrap")
            f.AppFormatWFirstWrap(left, right, flag);
        else if (operation == "AppFormatWRightWrap")
            f.AppFormatWRightWrap(left, right);
        else if (operation == "AppFormatWRightWrapCommand")
            f.AppFormatWRightWrapCommand(left, middle, right, n);
        else if (operation == "AppFormatWrappedCentered")
            f.AppFormatWrappedCentered(left);
        else if (operation == "AppFormatWrappedRightAlign")
            f.AppFormatWrappedRightAlign(left, right);
        else if (operation == "AppFormatWIndentMultiline")
            f.AppFormatWIndentMultiline(left, right, n);
        else if (operation == "AppFormatIndentSecondMultiline")
            f.AppFormatIndentSecondMultiline(left, n);
        else
            qFatal("unknown layout %s", qPrintable(operation));
        // qFatal is used because QVERIFY returns without a value and so cannot stand in a function
        // that returns a list. It ends the whole test program, not just the current row.
        if (f.allCount() != f.lines().size() || f.nonCount() != f.lines().size())
            qFatal("every produced line is counted");
        return f.lines();
    }
    // What the layout is given; for AppendWrapped the right column holds the indent.
    QStringList inputs() const
    {
        // The indent of AppendWrapped is a number held as text. Counting its "2" as input would
        // make the ink check look for a character that the layout never prints.
        return operation == "AppendWrapped" ? QStringList{left} : QStringList{left, middle, right};
    }
};

} // namespace

// Lets a Layout travel through a test table as a QVariant. It must stand at global scope and
// before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(Layout)

class TextWrappingTest : public QObject
{
    Q_OBJECT

private:
    static void addLayoutColumns()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("lines");
    }
    // The middle text comes last in the arguments but before n in the struct, so the braces below
    // must follow the field order, not the argument order.
    static Layout L(const QString &op, const QString &left, const QString &right = QString(), int n = 0,
                    bool flag = false, const QString &middle = QString())
    {
        return Layout{op, left, right, middle, n, flag};
    }

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row.
    // Values are streamed in column order and must have exactly the column types, hence the 5ull
    // literals.
    void wrap_data()
    {
        QTest::addColumn<QString>("text");
        // Unsigned and 64 bits wide, so that a row can hold a negative width as it looks after
        // conversion to an unsigned size, as well as one beyond 32 bits.
        QTest::addColumn<qulonglong>("w");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << "" << 5ull << QStringList{};
        QTest::newRow("exactly w") << "abcde" << 5ull << QStringList{"abcde"};
        // The blank at index 6 is the break and is dropped, so the first line takes the full six
        // characters.
        QTest::newRow("words") << "ala ma kota" << 6ull << QStringList{"ala ma", "kota"};
        QTest::newRow("no break, cut at w") << "abcdefghij" << 4ull << QStringList{"abcd", "efgh", "ij"};
        // The last blank within reach is at index 4. Only that one is dropped, so the blank at
        // index 3 stays and the line is "abc ".
        QTest::newRow("doubled blank stays at the end") << "abc  def" << 5ull << QStringList{"abc ", "def"};
        // Breaking at a leading blank would give a line without text, so the first five characters
        // are cut off as they stand.
        QTest::newRow("leading blanks are no break")
            << "   abcdefgh" << 5ull << QStringList{"   ab", "cdefg", "h"};
        QTest::newRow("white space at w breaks there") << "abcde f" << 5ull << QStringList{"abcde", "f"};
        QTest::newRow("no-break space and tab are white space")
            << QStringLiteral("abc\u00a0defgh\tij") << 5ull << QStringList{"abc", "defgh", "ij"};
        // Six blanks are used up as two kept, one dropped, two kept, one dropped, which leaves no
        // third line.
        QTest::newRow("blanks only") << blanks(6) << 2ull << QStringList{"  ", "  "};
        QTest::newRow("width 0 used as 1") << "abc" << 0ull << QStringList{"a", "b", "c"};
        QTest::newRow("width -1 used as 1") << "a b" << qulonglong(-1) << QStringList{"a", "b"};
        QTest::newRow("width -5 used as 1") << "ab" << qulonglong(-5) << QStringList{"a", "b"};
        // The width is 4294967299. Where std::size_t has 32 bits the cast leaves 3, which still
        // holds "abc", so the expected line is the same.
        QTest::newRow("width beyond 32 bits")
            << "abc" << qulonglong(std::numeric_limits<quint32>::max()) + 4 << QStringList{"abc"};
    }
    void wrap()
    {
        QFETCH(QString, text);
        QFETCH(qulonglong, w);
        QFETCH(QStringList, lines);
        QCOMPARE(R7StringFormatter::wrap(text, std::size_t(w)), lines);
    }

    // Unlike wrap, this split ignores words and drops nothing: the lines joined together give the
    // input back, blanks included.
    void wrapSimple_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qulonglong>("w");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("example") << "abcdefg" << 3ull << QStringList{"abc", "def", "g"};
        QTest::newRow("empty") << "" << 3ull << QStringList{};
        QTest::newRow("exact multiple") << "abcdef" << 3ull << QStringList{"abc", "def"};
        QTest::newRow("blanks kept") << "a  b" << 2ull << QStringList{"a ", " b"};
        QTest::newRow("width 0") << "ab" << 0ull << QStringList{"a", "b"};
        QTest::newRow("width -1") << "ab" << qulonglong(-1) << QStringList{"a", "b"};
    }
    void wrapSimple()
    {
        QFETCH(QString, text);
        QFETCH(qulonglong, w);
        QFETCH(QStringList, lines);
        QCOMPARE(R7StringFormatter::wrapSimple(text, std::size_t(w)), lines);
    }

    // At most two lines come out. Only the first is held to the width; the second takes all the
    // rest, so "defghij" keeps its seven characters at width 6.
    void wrapRightAligned_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("w");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("example") << "abc defghij" << 6 << QStringList{"abc", "defghij"};
        // After a cut inside a word the rest is not padded: "ghij" stays four characters long at
        // width 6. The padding in "second line justified" follows a break at white space.
        QTest::newRow("no white space") << "abcdefghij" << 6 << QStringList{"abcdef", "ghij"};
        QTest::newRow("fits") << "ab cd" << 5 << QStringList{"ab cd"};
        QTest::newRow("second line justified") << "ab c" << 2 << QStringList{"ab", " c"};
        QTest::newRow("white space only at 0") << " abcdefgh" << 6 << QStringList{" abcde", "fgh"};
        QTest::newRow("white space at w") << "abc defgh" << 3 << QStringList{"abc", "defgh"};
        QTest::newRow("last white space not beyond w")
            << "ab cd efghij" << 6 << QStringList{"ab cd", "efghij"};
        QTest::newRow("width 0") << "a b" << 0 << QStringList{"a", "b"};
        // A negative width acts as 1: one character goes to the first line and the rest to the
        // second.
        QTest::newRow("negative width") << "abc" << -4 << QStringList{"a", "bc"};
    }
    void wrapRightAligned()
    {
        QFETCH(QString, text);
        QFETCH(int, w);
        QFETCH(QStringList, lines);
        QCOMPARE(R7StringFormatter::wrapRightAligned(text, w), lines);
    }

    // A left piece has room for w minus the length of the right text minus one blank. For "5,00"
    // at width 12 that is 7, and the right text stands on the first line only.
    void wrappedMultiline_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("w");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one line") << "Nazwa" << "5,00" << 12 << QStringList{"Nazwa   5,00"};
        // 8 + 4 characters equal the width of 12, and one line needs a sum below it, so the left
        // text is split after 7.
        QTest::newRow("reaching w splits") << "Nazwa123" << "5,00" << 12 << QStringList{"Nazwa12 5,00", "3"};
        QTest::newRow("exactly 2a") << "abcdefghijkl" << "1" << 8 << QStringList{"abcdef 1", "ghijkl"};
        // Longer than 2a: the middle pieces get lines of their own.
        QTest::newRow("3a + 2 keeps every piece")
            << "abcdefghijklmnopqrst" << "1" << 8 << QStringList{"abcdef 1", "ghijkl", "mnopqr", "st"};
        // The room is 10 - 9 - 1 = 0 and is raised to 1 so that the split moves on. The first line
        // then has 11 characters, one more than the width.
        QTest::newRow("a below 1") << "abc" << "123456789" << 10 << QStringList{"a 123456789", "b", "c"};
    }
    void wrappedMultiline()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, w);
        QFETCH(QStringList, lines);
        const QStringList result = R7StringFormatter::wrappedMultiline(left, right, w);
        QCOMPARE(result, lines);
        // Guards the table itself too: a row whose expected lines had lost a character would fail
        // here.
        QCOMPARE(inkOf(result), inkOf({left, right}));
    }

    void layouts_data()
    {
        addLayoutColumns();
        const QString w = "AppendWrapped";
        QTest::newRow("wrapped, empty") << L(w, "", "2", 6) << 10 << QStringList{};
        // The indent counts within the wrap width: 6 - 2 leaves 4 characters of text. The line is
        // then padded to the formatter's width of 10, not to 6.
        QTest::newRow("wrapped, cut, indent 2")
            << L(w, "abcdefgh", "2", 6, false) << 10 << QStringList{"  abcd    ", "  efgh    "};
        QTest::newRow("wrapped, words, padded to the formatter's width")
            << L(w, "ab cd efgh", "0", 6, true) << 10 << QStringList{"ab cd     ", "efgh      "};

        const QString first = "AppFormatWFirstWrap";
        QTest::newRow("first wrap, one line") << L(first, "Kod:", "X1") << 10 << QStringList{"Kod: X1"};
        QTest::newRow("first wrap, no blank") << L(first, "Kod:", "X1", 0, true) << 10 << QStringList{"Kod:X1"};
        QTest::newRow("first wrap, right cut")
            << L(first, "Kod:", "123456789012") << 10 << QStringList{"Kod:", "1234567890", "12        "};
        // 4 + 1 + 5 makes exactly 10, which is not less than the width, so the value moves to a
        // line of its own.
        QTest::newRow("first wrap, boundary is strict")
            << L(first, "Kod:", "12345") << 10 << QStringList{"Kod:", "12345     "};

        const QString rw = "AppFormatWRightWrap";
        // The left text is cut at 10 without regard to words; the remaining "ru" leaves room for
        // the value, which is pushed to the right edge.
        QTest::newRow("right wrap, example")
            << L(rw, "Nazwa towaru", "5,00") << 10 << QStringList{"Nazwa towa", "ru    5,00"};
        QTest::newRow("right wrap, fits") << L(rw, "Ab", "5,00") << 10 << QStringList{"Ab    5,00"};
        QTest::newRow("right wrap, one short of fitting")
            << L(rw, "Abcdef", "5,00") << 10 << QStringList{"Abcdef", "      5,00"};
        // The two leading blanks are repeated on the continuation lines, which leaves 8 characters
        // of text for each.
        QTest::newRow("right wrap, indent kept, value on its own line")
            << L(rw, "  Nazwa towaru dluga", "5,00") << 10
            << QStringList{"  Nazwa to", "  waru dlu", "  ga", "      5,00"};
        QTest::newRow("right wrap, value wider than the line")
            << L(rw, "abcdefghijk", "1234567890123") << 10
            << QStringList{"abcdefghij", "k", "1234567890", "123"};

        const QString cmd = "AppFormatWRightWrapCommand";
        // One blank of indent, "A B" and "C" take 5 places, so 5 blanks fill the gap up to 10.
        QTest::newRow("command, one line") << L(cmd, "A", "C", 1, false, "B") << 10 << QStringList{" A B     C"};
        QTest::newRow("command, head padded")
            << L(cmd, "Ab", "Value", 0, false, "cd") << 10 << QStringList{"Ab cd     ", "     Value"};
        // "Cmd", a blank and "text12" fill all 10 places, so even the head is split, while the
        // five-character "Ab cd" above stays together.
        QTest::newRow("command, two lines")
            << L(cmd, "Cmd", "Value", 0, false, "text12") << 10 << QStringList{"Cmd", "text12", "     Value"};
        QTest::newRow("command, long value wrapped")
            << L(cmd, "A", "0123456789 abc", 0, false, "B") << 10 << QStringList{"A B       ", "0123456789", "abc"};

        const QString centred = "AppFormatWrappedCentered";
        // (10 - 3) / 2 rounds down to 3 blanks on the left, and nothing is added on the right.
        QTest::newRow("centred") << L(centred, "abc") << 10 << QStringList{"   abc"};
        QTest::newRow("centred, wrapped")
            << L(centred, "ala ma kota i psa") << 10 << QStringList{"  ala ma", "kota i psa"};

        const QString ra = "AppFormatWrappedRightAlign";
        QTest::newRow("right align, one line") << L(ra, "ab", "cd") << 10 << QStringList{"ab      cd"};
        QTest::newRow("right align, wrapped")
            << L(ra, "Nazwa", "ala ma kota") << 10 << QStringList{"Nazwa     ", "    ala ma", "      kota"};

        const QString im = "AppFormatWIndentMultiline";
        QTest::newRow("indented label, one line") << L(im, "Nr", "123", 2) << 10 << QStringList{"  Nr   123"};
        // The label with its indent and a blank takes 5 places and leaves 5 for the value. The
        // rest continues under the indent, not under the value, and is padded to 10.
        QTest::newRow("indented label, value continues")
            << L(im, "Nr", "1234567890AB", 2) << 10 << QStringList{"  Nr 12345", "  67890AB "};

        const QString second = "AppFormatIndentSecondMultiline";
        // The text is cut in tens and the indent is added on top, so the second line is 12
        // characters long at width 10.
        QTest::newRow("second lines indented")
            << L(second, "abcdefghijklmnopqrstuvwxy", "", 2) << 10
            << QStringList{"abcdefghij", "  klmnopqrst", "  uvwxy"};
        QTest::newRow("second lines, short text") << L(second, "abc", "", 2) << 10 << QStringList{"abc"};
    }
    void layouts()
    {
        QFETCH(Layout, layout);
        QFETCH(int, width);
        QFETCH(QStringList, lines);
        QCOMPARE(layout.run(width), lines);
    }

    // Widths that leave no room: every layout returns, keeps every character
    // that is not white space and makes at most one line per input character
    // plus a few.
    void degenerateWidths_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<int>("width");
        // An empty list here means that no exact result is laid down, not that no lines are
        // expected; degenerateWidths() then checks only the general rules.
        QTest::addColumn<QStringList>("lines");
        const QString w = "AppendWrapped";
        QTest::newRow("wrapped, w 0") << L(w, "abc def", "0", 0, true) << 40 << QStringList{};
        QTest::newRow("wrapped, w -1") << L(w, "abc", "0", -1, false) << 40 << QStringList{};
        QTest::newRow("wrapped, w -5") << L(w, "abc", "0", -5, true) << 40 << QStringList{};
        QTest::newRow("wrapped, indent equal to w") << L(w, "abc", "6", 6, true) << 40 << QStringList{};
        QTest::newRow("wrapped, indent above w") << L(w, "ab cd", "9", 6, false) << 40 << QStringList{};
        // The two layouts the width rule alone would leave ugly have their own
        // results: a blank left text is no text, and a label with no room for
        // the value carries none.
        QTest::newRow("right wrap, 45 blanks at 40")
            << L("AppFormatWRightWrap", blanks(45), "5,00") << 40 << QStringList{blanks(36) + "5,00"};
        QTest::newRow("right wrap, 45 blanks, long value")
            << L("AppFormatWRightWrap", blanks(45), QString(50, QLatin1Char('v'))) << 40
            << QStringList{QString(40, QLatin1Char('v')), QString(10, QLatin1Char('v'))};
        QTest::newRow("right wrap, indent beyond the width")
            << L("AppFormatWRightWrap", blanks(44) + "xy", "1") << 40 << QStringList{};
        // The blank label is kept whole at 60 characters, wider than the formatter, and the value
        // starts on the next line padded to 40.
        QTest::newRow("indented label, 60 blanks")
            << L("AppFormatWIndentMultiline", blanks(60), "abc", 0) << 40
            << QStringList{blanks(60), "abc" + blanks(37)};
        // With no room beside the indent the value goes on one character per line, and each line
        // is 11 characters long at width 10.
        QTest::newRow("indented label, indent equal to the width")
            << L("AppFormatWIndentMultiline", "L", "ab", 10) << 10 << QStringList{blanks(10) + "L", blanks(10) + "a",
                                                                                blanks(10) + "b"};
        QTest::newRow("indented label, indent above the width")
            << L("AppFormatWIndentMultiline", "L", "ab", 12) << 10 << QStringList{};
        QTest::newRow("formatter width 0, first wrap")
            << L("AppFormatWFirstWrap", "ab", "cd") << 0 << QStringList{};
        QTest::newRow("formatter width -5, command")
            << L("AppFormatWRightWrapCommand", "a", "b c", 3, false, "d") << -5 << QStringList{};
        QTest::newRow("formatter width 0, centred") << L("AppFormatWrappedCentered", "a b") << 0 << QStringList{};
        QTest::newRow("formatter width 0, right align")
            << L("AppFormatWrappedRightAlign", "a", "b c") << 0 << QStringList{};
        QTest::newRow("formatter width -1, second lines")
            << L("AppFormatIndentSecondMultiline", "abc", "", 2) << -1 << QStringList{};
    }
    void degenerateWidths()
    {
        QFETCH(Layout, layout);
        QFETCH(int, width);
        QFETCH(QStringList, lines);
        const QStringList result = layout.run(width);
        if (!lines.isEmpty())
            QCOMPARE(result, lines);
        // Runs for rows with exact lines as well, so a wrong expectation that drops text cannot
        // pass.
        QCOMPARE(inkOf(result), inkOf(layout.inputs()));
        int inputLength = 0;
        for (const QString &text : layout.inputs())
            inputLength += text.size();
        // The ink check cannot see surplus blank lines, so their number is limited here. For "abc
        // def" in AppendWrapped the limit is 7 + 3 = 10 lines; blanks in the input count towards
        // it.
        QVERIFY2(result.size() <= inputLength + 3, qPrintable(result.join('|')));
    }
};

// Only strings are handled, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TextWrappingTest)
#include "tst_textwrapping.moc"
