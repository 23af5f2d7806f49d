#include "core/util/TextStripping.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(TextStripping, Markdown)
{
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        { "# Title\n- a **bold** word\nsome *italic* and a [link](https://x.y)\n",
            "Title\na bold word\nsome italic and a link\n" },
        { "before\n```swift\nlet a = 1\nlet b = 2\n```\nafter", "before\nlet a = 1\nlet b = 2\n\nafter" },
        { "use `code` here", "use code here" },
        { "***both*** and ~~gone~~", "both and gone" },
        { "2*3*4 stays", "2*3*4 stays" },
        { "*start* of line, end *word*.", "start of line, end word." },
        { "1. one\n2. two\n  3. indented", "one\ntwo\n  3. indented" },
        { "_under_ > quote  ", "_under_ > quote  " },
        { "###### deep\n####### seven", "deep\n####### seven" },
        // Line starts after every line end, digits of any script.
        { "a\r- b\xE2\x80\xA8# h\n\xD9\xA3. three", "a\rb\xE2\x80\xA8h\nthree" },
        { "a - b # c 1. d *e", "a - b # c 1. d *e" },
        // Plain prose is passed over whole; markers count after any line break.
        { "a follow-up at 3 p.m. - fine + more", "a follow-up at 3 p.m. - fine + more" },
        { "a\r- b\xe2\x80\xa8+ c\n4. d",
            "a\rb\xe2\x80\xa8"
            "c\nd" },
        { "\xd9\xa3. eastern digit", "eastern digit" },
        // A pass can make what a later one strips: code spanning a line end.
        { "`\n`# h", "\nh" },
        { "x `\n`- item", "x \nitem" },
        { "a\xc2\x85# next line", "a\xc2\x85next line" },
        { "\xF0\x9F\x8E\x89 party\n# h\n\xE2\x80\x94 dash", "\xF0\x9F\x8E\x89 party\nh\n\xE2\x80\x94 dash" },
        // The first character of a mark alone changes nothing.
        { "a ] ( b ~ c ` d & e", "a ] ( b ~ c ` d & e" },
        // A mark that reaches a line start only once an earlier pass ran.
        { "a\n**# b**", "a\nb" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(strippingMarkdown(QString::fromUtf8(c.input)).toStdString(), c.expected);
}

TEST(TextStripping, Html)
{
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        { "<p>Hello</p>", " Hello " },
        { "a &lt;b&gt; c", "a   c" },
        { "Tom &amp; Jerry &quot;x&quot; &#39;y&#39;&nbsp;z", "Tom & Jerry \"x\" 'y' z" },
        { "&amp;lt;", "<" },
        { "<h1>Head</h1><ul><li><strong>bold</strong></li></ul>", " Head    bold   " },
        { "<p>**md** inside</p>", " md inside " },
        // No tag or entity: straight to the Markdown passes.
        { "# plain **md**\n- x", "plain md\nx" },
        { "a & b < c", "a & b < c" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(strippingHTML(QString::fromUtf8(c.input)).toStdString(), c.expected);
}
