// The fixed-width text builder: its counters and joins, the single-line
// layouts, the static text operations, the display form of printer codes and
// the queries, from the hand-made examples of each operation.
#include "R7StringFormatter.h"

#include "R7Log.h"
#include "StderrCapture.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// The escape character that introduces a printer code; in the tests below the character right
// after it is the code.
const QString esc = QString(QChar(0x1b));

QString blanks(int n)
{
    return QString(n, QLatin1Char(' '));
}

// Runs the body with the process log at level 10 going to a private folder and
// returns what it wrote there.
QString logDuring(const std::function<void()> &body)
{
    // The folder is removed when this object goes out of scope, so the log has to be read before
    // the function returns.
    QTemporaryDir dir;
    CGlobalDebugFileHandler::GlobalInitialize();
    CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
    sink->setLogfileMode(1);
    sink->setConsoleOutStatus(0);
    sink->SetLogLevel(10);
    {
        // Standard error is captured only inside this block, while the log is set up and the body
        // runs.
        testkit::StderrCapture quiet;
        if (!dir.isValid() || !sink->Initialize(dir.path()))
            return QStringLiteral("log not ready");
        body();
    }
    // Flushed before reading; otherwise the last messages might not be in the file yet.
    sink->flushLogs();
    QFile file(sink->logFileName());
    // A file that cannot be opened gives an empty text, so a caller looking for a message fails
    // its check.
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    // Comes after the last use of sink, which must not be touched once the handler has been
    // finalised.
    CGlobalDebugFileHandler::GlobalFinalize();
    return text;
}

// Each entry is appended with counting on, so both counters of the result equal its number of
// lines.
R7StringFormatter withLines(const QStringList &lines, int width = 40)
{
    R7StringFormatter f;
    f.setWidth(width);
    for (const QString &line : lines)
        f.Append(line);
    return f;
}

} // namespace

class StringFormatterTest : public QObject
{
    Q_OBJECT

private slots:
    void newFormatter()
    {
        R7StringFormatter f;
        QVERIFY(f.lines().isEmpty());
        QCOMPARE(f.allCount(), 0);
        QCOMPARE(f.nonCount(), 0);
        QCOMPARE(f.width(), 40);
        QVERIFY(!f.isWide());
        // 40 is not wide and 56 is; the test does not settle where between them the change lies.
        f.setWidth(56);
        QVERIFY(f.isWide());
    }

    void appendSplitsAndCounts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("count");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("counted");
        // A trailing break leaves an empty last line, and that line is counted too. Empty text
        // likewise adds one empty line, not none.
        QTest::newRow("two lines, trailing break") << "A\nB\n" << true << QStringList{"A", "B", ""} << 3;
        QTest::newRow("empty text uncounted") << "" << false << QStringList{""} << 0;
        QTest::newRow("empty text counted") << "" << true << QStringList{""} << 1;
        QTest::newRow("one break only") << "\n" << true << QStringList{"", ""} << 2;
        QTest::newRow("plain uncounted") << "abc" << false << QStringList{"abc"} << 0;
    }
    void appendSplitsAndCounts()
    {
        QFETCH(QString, text);
        QFETCH(bool, count);
        QFETCH(QStringList, lines);
        QFETCH(int, counted);
        R7StringFormatter f;
        f.Append(text, count);
        QCOMPARE(f.lines(), lines);
        QCOMPARE(f.allCount(), counted);
        QCOMPARE(f.nonCount(), counted);
    }

    void appendEmptyAndCounters()
    {
        R7StringFormatter f;
        // An empty line is stored as a single blank. Zero and negative amounts add nothing.
        f.AppendEmpty(2);
        f.AppendEmpty(0);
        f.AppendEmpty(-3);
        QCOMPARE(f.lines(), (QStringList{" ", " "}));
        QCOMPARE(f.allCount(), 2);

        f.IncrementCount(5L);
        QCOMPARE(f.allCount(), 7);
        QCOMPARE(f.nonCount(), 7);
        R7StringFormatter other;
        other.setAllCount(10);
        other.setNonCount(4);
        other.Append(QStringLiteral("x"), false);
        // Adds the other formatter's counters, not its lines: 7 + 10 = 17 and 7 + 4 = 11. Its
        // uncounted x changes neither.
        f.IncrementCount(other);
        QCOMPARE(f.allCount(), 17);
        QCOMPARE(f.nonCount(), 11);

        // Resets the counters only; the two lines stay, and CopyOut() then adds them behind what
        // the target list already holds.
        f.RestartCounting();
        QCOMPARE(f.allCount(), 0);
        QCOMPARE(f.nonCount(), 0);
        QCOMPARE(f.lines().size(), 2);

        QStringList out{QStringLiteral("before")};
        f.CopyOut(out);
        QCOMPARE(out, (QStringList{"before", " ", " "}));

        f.setWidth(30);
        // Clear() drops lines and counters but keeps the width.
        f.Clear();
        QVERIFY(f.lines().isEmpty());
        QCOMPARE(f.width(), 30);
        QCOMPARE(f.allCount(), 0);
    }

    void separators_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("length");
        QTest::newRow("40 not forced") << 40 << false << 1 << 40;
        QTest::newRow("40 forced") << 40 << true << 2 << 40;
        // The line consists of whole pairs of dash and blank, width / 2 of them. Width 41 gives 20
        // pairs or 40 characters, and width 7 gives 3 pairs or 6.
        QTest::newRow("odd width 41") << 41 << false << 1 << 40;
        QTest::newRow("width 7") << 7 << true << 2 << 6;
        // At width 0 the separator is an empty line, and a second one is still dropped unless
        // forced.
        QTest::newRow("width 0") << 0 << false << 1 << 0;
    }
    void separators()
    {
        QFETCH(int, width);
        QFETCH(bool, force);
        QFETCH(int, lines);
        QFETCH(int, length);
        R7StringFormatter f;
        f.setWidth(width);
        f.AppendSeparator(force);
        // The second call directly follows a separator, so it adds a line only when forced.
        f.AppendSeparator(force);
        QCOMPARE(f.lines().size(), lines);
        QCOMPARE(f.lines().first().size(), length);
        QCOMPARE(f.lines().first(), QStringLiteral("- ").repeated(width / 2));
        QCOMPARE(f.allCount(), lines);
        // Separators raise allCount() but not nonCount(), which is the difference between the two
        // counters.
        QCOMPARE(f.nonCount(), 0);
    }

    void isSeparatorAndLineCount()
    {
        R7StringFormatter f;
        // Four dashes, each followed by a blank, at the very start make a separator, whatever
        // comes after them. Three are too few, and a leading blank rules the line out.
        QVERIFY(f.isSeparator(QStringLiteral("- - - - x")));
        QVERIFY(!f.isSeparator(QStringLiteral("- - - x")));
        QVERIFY(!f.isSeparator(QString()));
        QVERIFY(!f.isSeparator(QStringLiteral(" - - - - ")));
        QStringList list{QStringLiteral("a"), QStringLiteral("- ").repeated(20), QStringLiteral("b")};
        // Separators are left out of this count, so three entries give 2.
        QCOMPARE(f.GetLinesCount(list), 2L);
        f.Append(QStringLiteral("a"));
        f.AppendSeparator();
        f.Append(QStringLiteral("b"));
        f.AppendSeparator();
        QCOMPARE(f.GetLinesCount(), 2L);
    }

    // Two blocks meeting in a separator keep one; the joiner takes the other's width.
    void joins()
    {
        R7StringFormatter a = withLines({QStringLiteral("a1")});
        a.AppendSeparator();
        R7StringFormatter b = withLines({}, 40);
        b.AppendSeparator();
        b.Append(QStringLiteral("b1"));
        b.Append(QStringLiteral("b2"));
        b.setWidth(40);
        const int aAll = a.allCount();
        const int aNon = a.nonCount();

        R7StringFormatter joined = a;
        joined.Append(b);
        const QString sep = QStringLiteral("- ").repeated(20);
        QCOMPARE(joined.lines(), (QStringList{"a1", sep, "b1", "b2"}));
        // Both counters grow by b's three lines, and the dropped separator is taken off allCount()
        // alone: 2 + 3 - 1 = 4 and 1 + 3 = 4.
        QCOMPARE(joined.allCount(), aAll + 3 - 1);
        QCOMPARE(joined.nonCount(), aNon + 3);

        R7StringFormatter uncounted = a;
        uncounted.Append(b, false);
        // The separator at the seam is removed even when the joined lines are not counted, so
        // allCount() falls from 2 to 1.
        QCOMPARE(uncounted.allCount(), aAll - 1);
        QCOMPARE(uncounted.nonCount(), aNon);

        // Prepend: this formatter's leading separator meets the other's trailing one.
        R7StringFormatter tail;
        tail.AppendSeparator();
        tail.Append(QStringLiteral("t"));
        R7StringFormatter head = withLines({QStringLiteral("h")});
        head.AppendSeparator();
        head.setWidth(40);
        tail.Prepend(head);
        QCOMPARE(tail.lines(), (QStringList{"h", sep, "t"}));
        // The same sum as for Append(): 2 of its own, less the separator dropped at the seam, plus
        // head's 2 lines.
        QCOMPARE(tail.allCount(), 2 - 1 + 2);
        QCOMPARE(tail.nonCount(), 1 + 2);

        // No separator at the seam: nothing removed; the width is taken over.
        R7StringFormatter narrow = withLines({QStringLiteral("n")}, 24);
        R7StringFormatter plain = withLines({QStringLiteral("p")});
        plain.Append(narrow);
        QCOMPARE(plain.lines(), (QStringList{"p", "n"}));
        QCOMPARE(plain.width(), 24);
        R7StringFormatter front = withLines({QStringLiteral("f")});
        front.Prepend(narrow);
        QCOMPARE(front.lines(), (QStringList{"n", "f"}));
        QCOMPARE(front.width(), 24);

        // Joining a formatter with itself doubles its lines.
        R7StringFormatter self = withLines({QStringLiteral("x"), QStringLiteral("y")});
        // The argument is the object being changed, so its lines must be taken as they were before
        // the join: 2 become 4, then 8.
        self.Append(self);
        QCOMPARE(self.lines(), (QStringList{"x", "y", "x", "y"}));
        self.Prepend(self);
        QCOMPARE(self.lines().size(), 8);
    }

    void copiesAreIndependent()
    {
        R7StringFormatter a = withLines({QStringLiteral("a")}, 50);
        R7StringFormatter b(a);
        b.Append(QStringLiteral("b"));
        QCOMPARE(a.lines().size(), 1);
        QCOMPARE(b.width(), 50);
        // The copy brought a count of 1 along and its own line makes 2, while the original stays
        // as it was.
        QCOMPARE(b.allCount(), 2);
        R7StringFormatter c;
        c = b;
        QCOMPARE(c.lines(), b.lines());
        QCOMPARE(c.nonCount(), 2);
    }

    void singleLineAppends()
    {
        R7StringFormatter f;
        f.AppFormatWIndent(QStringLiteral("x"), QString(), 2);
        // The line is filled up to the full width of 40 even without a right-hand text: 2 + 1 +
        // 37.
        QCOMPARE(f.lines().last(), blanks(2) + "x" + blanks(37));
        f.AppFormatWIndent(QStringLiteral("Kwota"), QStringLiteral("5,00"), 3);
        // 3 + 5 + 28 + 4 = 40; the gap between the two texts absorbs the indent.
        QCOMPARE(f.lines().last(), blanks(3) + "Kwota" + blanks(28) + "5,00");
        f.AppFormatC(QStringLiteral("abc"));
        // (40 - 3) / 2 is 18 after cutting, and nothing is added on the right.
        QCOMPARE(f.lines().last(), blanks(18) + "abc");
        f.AppFormatW(QStringLiteral("Suma"), QStringLiteral("1,00"));
        QCOMPARE(f.lines().last(), "Suma" + blanks(32) + "1,00");
        // A line break inside a formatted text still makes two lines.
        const int before = f.lines().size();
        f.AppFormatW(QStringLiteral("a\nb"), QStringLiteral("c"));
        QCOMPARE(f.lines().size(), before + 2);
        QCOMPARE(f.allCount(), before + 2);
    }

    void staticTexts_data()
    {
        // The letter in operation picks the function; a and b are its texts and n its number, left
        // at 0 or empty where unused.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("L pads right") << "L" << "ab" << "" << 5 << "ab   ";
        QTest::newRow("L never cuts") << "L" << "abcdef" << "" << 3 << "abcdef";
        QTest::newRow("R pads left") << "R" << "ab" << "" << 5 << "   ab";
        QTest::newRow("R never cuts") << "R" << "abcdef" << "" << 3 << "abcdef";
        QTest::newRow("C abc in 10") << "C" << "abc" << "" << 10 << "   abc";
        // (5 - 2) / 2 is cut to 1, so the spare column falls on the right, where no blanks are
        // written.
        QTest::newRow("C odd spare column") << "C" << "ab" << "" << 5 << " ab";
        QTest::newRow("C too long") << "C" << "abcdefghijkl" << "" << 10 << "abcdefghijkl";
        QTest::newRow("C negative width") << "C" << "abc" << "" << -7 << "abc";
        QTest::newRow("W Suma in 12") << "W" << "Suma" << "12,00" << 12 << "Suma   12,00";
        // 5 + 9 characters exceed 12. The texts are joined without a blank and neither is
        // shortened.
        QTest::newRow("W reaching the width") << "W" << "Suma:" << "123456789" << 12 << "Suma:123456789";
        QTest::newRow("separator of stars") << "S" << "*" << "" << 10 << "**********";
        // Only whole patterns are used: 5 / 2 gives two repeats and 4 characters.
        QTest::newRow("separator of two") << "S" << "ab" << "" << 5 << "abab";
        QTest::newRow("separator of minus 50") << "S" << "-" << "" << 50 << QString(50, QLatin1Char('-'));
        QTest::newRow("separator, empty pattern") << "S" << "" << "" << 40 << "";
        QTest::newRow("separator, negative width") << "S" << "-" << "" << -4 << "";
        QTest::newRow("twice from 0") << "2" << "ABC" << "" << 0 << "A B C ";
        // Characters before the start index stay as they are, and each one from there on is
        // followed by a blank. A negative index acts like 0.
        QTest::newRow("twice from 1") << "2" << "ABC" << "" << 1 << "AB C ";
        QTest::newRow("twice from length") << "2" << "ABC" << "" << 3 << "ABC";
        QTest::newRow("twice beyond") << "2" << "ABC" << "" << 9 << "ABC";
        QTest::newRow("twice negative") << "2" << "AB" << "" << -2 << "A B ";
        QTest::newRow("nbsp") << "N" << "a b  c" << "" << 0 << "a&nbsp;b&nbsp;&nbsp;c";
    }
    void staticTexts()
    {
        QFETCH(QString, operation);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, n);
        QFETCH(QString, expected);
        QString result;
        // A letter without a branch leaves the result empty, so a new operation needs its own
        // branch here.
        if (operation == "L")
            result = R7StringFormatter::FormatL(a, n);
        else if (operation == "R")
            result = R7StringFormatter::FormatR(a, n);
        else if (operation == "C")
            result = R7StringFormatter::FormatC(a, n);
        else if (operation == "W")
            result = R7StringFormatter::FormatW(a, b, n);
        else if (operation == "S")
            result = R7StringFormatter::GetSeparator(n, a);
        else if (operation == "2")
            result = R7StringFormatter::MakeItTwice(a, n);
        else if (operation == "N")
            result = R7StringFormatter::nBSP(a);
        QCOMPARE(result, expected);
    }

    void smallStatics()
    {
        QStringList list{QStringLiteral("x")};
        R7StringFormatter::PrintSeparator(list, 9);
        QCOMPARE(list, (QStringList{"x", "- - - - "}));
        // The exclamation mark counts only directly after the escape character; at the end of the
        // second line it is ordinary text.
        QVERIFY(R7StringFormatter::isLongLine("ab" + esc + "!cd"));
        QVERIFY(!R7StringFormatter::isLongLine("ab" + esc + "Wcd!"));
        // Each entry keeps its place. A null string becomes an empty one and is not skipped, and
        // other text is stored as UTF-8.
        const std::vector<std::string> utf8 =
            R7StringFormatter::asStdVector({QStringLiteral("zażółć"), QString(), QStringLiteral("b")});
        QCOMPARE(utf8.size(), std::size_t(3));
        QCOMPARE(QByteArray::fromStdString(utf8[0]), QStringLiteral("zażółć").toUtf8());
        QVERIFY(utf8[1].empty());
        QCOMPARE(utf8[2], std::string("b"));
    }

    void quickView_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        QTest::newRow("wide from the start") << esc + "WAB" << "A B ";
        // Both x and y stay together although codes surround them; only z, which follows the last
        // code, gets a blank.
        QTest::newRow("only the rest after the last code spread")
            << "x" + esc + "Ey" + esc + "az" << "xyz ";
        // A line that would come out empty is shown as one blank.
        QTest::newRow("codes only") << esc + "W" + esc + "a" << " ";
        QTest::newRow("empty line") << "" << " ";
        QTest::newRow("no codes") << "plain  text" << "plain  text";
        QTest::newRow("narrow code") << "ab" + esc + "!cd" << "abcd";
        // An escape character with nothing after it is no code and is left in the text. The next
        // row shows the same before a line feed.
        QTest::newRow("escape at the end stays") << "ab" + esc << "ab" + esc;
        QTest::newRow("escape before a line feed stays") << "a" + esc + "\nb" << "a" + esc + "\nb";
        QTest::newRow("lower-case w is not wide") << esc + "wAB" << "AB";
        // A character outside the basic plane takes two units in a QString. Both must go as one
        // code, or half a character would remain.
        QTest::newRow("code as a surrogate pair") << "a" + esc + QString::fromUcs4(U"\U0001F600") + "b" << "ab";
        QTest::newRow("lone surrogate code") << "a" + esc + QChar(0xd800) + "b" << "ab";
    }
    void quickView()
    {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        // The second line shows that a wide code ends with its own line and does not spread the
        // following one.
        const QStringList result = R7StringFormatter::quickViewFormat({line, QStringLiteral("next")});
        QCOMPARE(result, (QStringList{shown, "next"}));
    }

    void cancelledLine_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("cancelled");
        const QString spread = QStringLiteral("A N U L O W A N Y");
        // Blank lines count among the last three, and the mark is recognised although its letters
        // are spaced out.
        QTest::newRow("spread mark among the last three")
            << QStringList{"x", blanks(3), spread, blanks(2)} << 3 << true;
        QTest::newRow("mark fourth from the end") << QStringList{spread, "a", "b", "c"} << 3 << false;
        QTest::newRow("zero means every line") << QStringList{spread, "a", "b", "c"} << 0 << true;
        // A number larger than the list covers the whole list. Letter case and surrounding blanks
        // do not matter.
        QTest::newRow("more than there are") << QStringList{"a", "  anulowany  "} << 9 << true;
        QTest::newRow("no lines") << QStringList{} << 2 << false;
        QTest::newRow("negative looks at nothing") << QStringList{"ANULOWANY"} << -1 << false;
        // The word has to match completely; a longer one that begins with it does not count.
        QTest::newRow("other word") << QStringList{"ANULOWANYCH"} << 1 << false;
    }
    void cancelledLine()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, n);
        QFETCH(bool, cancelled);
        QCOMPARE(withLines(lines).haveCancelledLine(n), cancelled);
    }

    void lineMatches()
    {
        QVERIFY(R7StringFormatter::LineMatches(QStringLiteral("abc"), QStringLiteral("xABCx")));
        // The overload for text ignores case, while a ready-made expression keeps its own options
        // and so distinguishes it.
        QVERIFY(!R7StringFormatter::LineMatches(QRegularExpression(QStringLiteral("abc")), QStringLiteral("xABCx")));
        // Starts as true, so the false checked below can only come from the call having run. If
        // the log could not be set up, the body is skipped and the check fails.
        bool matched = true;
        const QString log = logDuring(
            [&] { matched = R7StringFormatter::LineMatches(QStringLiteral("("), QStringLiteral("(")); });
        QVERIFY(!matched);
        QVERIFY2(log.contains(QStringLiteral("Invalid regexp: ")), qPrintable(log));
    }
};

// No graphical application is needed, as the formatter works on text alone.
QTEST_GUILESS_MAIN(StringFormatterTest)
#include "tst_r7stringformatter.moc"
