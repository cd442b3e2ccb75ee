/*
 * Checks the text of a finished run and the pane that scrolls it. resultsViewLines turns a store
 * into lines: the results, an empty line, the GL strings, another empty line, then the EGL strings
 * and the limits. ResultsPane wraps those lines to its width and scrolls by the wrapped rows, so a
 * geometry has to be set before scrolling means anything.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/ui/results_pane.h"
#include "core/results_store.h"
#include "core/results_view.h"

namespace brisquel {
namespace {

// The filler values 8, 1 and 64 differ from each other and from the -1 that marks a limit as
// unavailable, so a test can change one entry and recognise it in the lines.
std::unique_ptr<ResultsStore> smallStore() {
    auto store = resultsStoreCreate();
    store->glStrings = {"Mesa", "llvmpipe", "OpenGL ES-CM 1.1 Mesa", "GL_OES_a GL_OES_b"};
    store->eglStrings = {"Mesa Project", "1.5", "EGL_KHR_a"};
    store->glIntegers.fill(8);
    store->glRangeFirst.fill(1);
    store->glRangeSecond.fill(64);
    return store;
}

// Looks a limit up by its label, so the tests do not depend on its place in the table. It returns
// -1 for an unknown label, which the caller must check before using it as an index.
int integerIndex(const char* label) {
    for (int i = 0; i < GL_INTEGER_COUNT; ++i) {
        if (std::strcmp(GlIntegerTable[i].label, label) == 0) {
            return i;
        }
    }
    return -1;
}

TEST(ResultsView, ShowsExactlyTheLinesOfTheRun) {
    auto store = smallStore();
    appendResult(*store, makeResult(100, RESULT_FRAMES_IN_TIME, 0, 0, 10000, 300));
    appendResult(*store, makeFailedResult(403, 4));
    ResultsPane pane(resultsViewLines(*store));
    const std::vector<std::string>& lines = pane.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], resultText(*store->results[0]));
    EXPECT_EQ(lines[1], resultText(*store->results[1]));
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], std::string(GlStringTable[0].label) + ": Mesa");
}

TEST(ResultsView, EmptyRunStartsWithAnEmptyLineThenTheFourGlStrings) {
    auto store = smallStore();
    const std::vector<std::string> lines = resultsViewLines(*store);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "");
    // rfind with position 0 can match only at the start, so this asks whether the line begins with
    // the label.
    for (int i = 0; i < GL_STRING_COUNT; ++i) {
        EXPECT_EQ(lines[1 + i].rfind(std::string(GlStringTable[i].label) + ": ", 0), 0u) << i;
    }
    EXPECT_EQ(lines[5], "");
}

// Driver strings come from the driver or from a report file: none may steer the terminal.
TEST(ResultsView, DriverStringsLoseTheirControlCharacters) {
    auto store = smallStore();
    // The literal is split after \x9b, or the digits of 31m would be read as part of the escape.
    // ESC, BEL, DEL and U+009B vanish, tab and carriage return become blanks, and the invalid byte
    // FF becomes U+FFFD.
    store->glStrings[0] = "Evil\x1b]0;owned\x07 \xc2\x9b" "31m red\x1b[2J\rend";
    store->eglStrings[2] = "EGL_a\tEGL_b\x7f\xff";
    const std::vector<std::string> lines = resultsViewLines(*store);
    EXPECT_EQ(lines[1], "GL_VENDOR: Evil]0;owned 31m red[2J end");
    EXPECT_EQ(lines[8], "EGL_EXTENSIONS: EGL_a EGL_b\xEF\xBF\xBD");
    for (const std::string& line : lines) {
        // The byte is read as unsigned, so the parts of a UTF-8 character count as 128 and above
        // instead of negative.
        for (unsigned char c : line) {
            EXPECT_TRUE(c >= 0x20 && c != 0x7f) << line;
        }
    }
}

TEST(ResultsView, UnavailableLimitReadsNA) {
    auto store = smallStore();
    const int palette = integerIndex("GL_MAX_PALETTE_MATRICES_OES");
    ASSERT_GE(palette, 0);
    store->glIntegers[palette] = -1;
    // Only the second half of the pair is missing, so the first must still show its 1.
    store->glRangeSecond[0] = -1;
    const std::vector<std::string> lines = resultsViewLines(*store);
    auto has = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("GL_MAX_PALETTE_MATRICES_OES: N/A"));
    EXPECT_TRUE(has(std::string(GlPairTable[0].firstLabel) + ": 1"));
    EXPECT_TRUE(has(std::string(GlPairTable[0].secondLabel) + ": N/A"));
}

TEST(ResultsView, PaneStartsAtTheTopAndStopsAtBothEnds) {
    std::vector<std::string> lines;
    for (int i = 0; i < 50; ++i) {
        lines.push_back("line " + std::to_string(i));
    }
    ResultsPane pane(lines);
    // 50 lines in 20 rows leave 30 as the last top row. The scroll calls return whether the view
    // moved.
    pane.setGeometry(20, 80);
    EXPECT_EQ(pane.top(), 0);
    EXPECT_FALSE(pane.scrollBy(-1));
    EXPECT_FALSE(pane.scrollHome());
    EXPECT_TRUE(pane.scrollBy(20));
    EXPECT_EQ(pane.top(), 20);
    // From 20 this would reach 40. It stops at 30, but it moved, so the answer is true.
    EXPECT_TRUE(pane.scrollBy(20));
    EXPECT_EQ(pane.top(), 30) << "the last page ends with the last line";
    EXPECT_FALSE(pane.scrollEnd());
    EXPECT_FALSE(pane.scrollBy(1));
    pane.setGeometry(60, 80);
    EXPECT_EQ(pane.top(), 0) << "everything fits: no scrolling";
}

TEST(ResultsView, LongLinesWrapAtBlanks) {
    struct Case {
        std::string line;
        int width;
        std::vector<std::string> rows;
    };
    // A row breaks at a blank, and that blank is dropped. "GL_EXTENSIONS:" fills 14 columns
    // exactly; "GL_A GL_BB" has 10, and the next word would make it 17. A word longer than the
    // width is cut, here 25 letters into 10, 10 and 5.
    const Case cases[] = {
        {"short", 10, {"short"}},
        {"exactly10!", 10, {"exactly10!"}},
        {"GL_EXTENSIONS: GL_A GL_BB GL_CCC", 14, {"GL_EXTENSIONS:", "GL_A GL_BB", "GL_CCC"}},
        {"abcdefghijklmnopqrstuvwxy", 10, {"abcdefghij", "klmnopqrst", "uvwxy"}},  // no blank
        {"", 10, {""}},
        {"unwrapped when the width is unknown", 0, {"unwrapped when the width is unknown"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrapLine(c.line, c.width), c.rows) << c.line << " at " << c.width;
    }
}

TEST(ResultsView, PaneScrollsByRowsAndKeepsItsLineWhenTheWidthChanges) {
    ResultsPane pane({"one", "two words here", "three", "four", "five"});
    pane.setGeometry(2, 6);
    ASSERT_EQ(pane.rows(),
              (std::vector<std::string>{"one", "two", "words", "here", "three", "four", "five"}));
    // Seven rows with two in view leave 5 as the last top row.
    EXPECT_EQ(pane.maxTop(), 5);
    pane.scrollBy(4);
    EXPECT_EQ(pane.rows()[pane.top()], "three");
    // At 80 columns the second line needs one row instead of three, so "three" moves from row 4 to
    // row 2, and the top has to move with it.
    pane.setGeometry(2, 80);
    EXPECT_EQ(pane.rows()[pane.top()], "three") << "the same line stays on top";
    EXPECT_EQ(pane.top(), 2);
}

}  // namespace
}  // namespace brisquel
