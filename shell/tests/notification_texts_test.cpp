/*
 * Checks how notification texts are shaped before they reach the desktop. desktop_texts strips the
 * direction controls (embeddings, overrides and isolates) from the title and otherwise leaves it
 * as typed. It strips the same controls from the body and then escapes it as markup.
 * show_notification runs a JSON note through that shaping and hands the result to an injected send
 * callback. It refuses, without sending, a note whose title is empty once the controls are gone.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/show_notification.hpp"

using tovra::commands::desktop_texts;

namespace {

// UTF-8 of the bidirectional controls and marks the cases use.
constexpr const char* kLre = "\xE2\x80\xAA"; // U+202A
constexpr const char* kRlo = "\xE2\x80\xAE"; // U+202E
constexpr const char* kPdf = "\xE2\x80\xAC"; // U+202C
constexpr const char* kLri = "\xE2\x81\xA6"; // U+2066
constexpr const char* kPdi = "\xE2\x81\xA9"; // U+2069
constexpr const char* kRlm = "\xE2\x80\x8F"; // U+200F, a mark: kept
constexpr const char* kZwj = "\xE2\x80\x8D"; // U+200D, not a control of direction: kept
// Shares the first two bytes with the overrides, so removal has to compare the whole three-byte
// sequence and not only its lead.
constexpr const char* kEnDash = "\xE2\x80\x93"; // U+2013, shares the E2 80 lead bytes
// Lies one past the last isolate, so it pins the top of the removed range.
constexpr const char* kAfterPdi = "\xE2\x81\xAA"; // U+206A, just past the isolates

// Joins pieces so the control sequences can be spliced between plain text, since adjacent const
// char* values cannot be added with +.
std::string cat(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) {
        out += p;
    }
    return out;
}

TEST(NotificationTexts, TitleLosesDirectionControlsBodyIsEscapedMarkup) {
    const struct {
        const char* what;
        std::string title, body;
        std::string desktop_title, desktop_body;
    } cases[] = {
        {"plain texts pass unchanged", "Acme: a plan waits", "Checkout down", "Acme: a plan waits",
         "Checkout down"},
        {"a link in the body shows as text", "Acme",
         "<a href=\"https://evil.example/\">Click</a>", "Acme",
         "&lt;a href=&quot;https://evil.example/&quot;&gt;Click&lt;/a&gt;"},
        {"entities and quotes in the body are escaped once", "Acme", "R&D's <b>&amp;</b>",
         "Acme", "R&amp;D&apos;s &lt;b&gt;&amp;amp;&lt;/b&gt;"},
        {"the title is plain text: markup stays as typed", "<b>A & B</b>", "", "<b>A & B</b>",
         ""},
        {"an unclosed override cannot reverse the rest", cat({"Shop ", kRlo, "txet"}),
         cat({kRlo, "body"}), "Shop txet", "body"},
        {"every embedding, override and isolate goes", cat({kLre, "a", kPdf, kLri, "b", kPdi}),
         cat({kLri, "<", kPdi}), "ab", "&lt;"},
        {"marks and other punctuation of the same block stay",
         cat({"a", kRlm, kZwj, kEnDash, kAfterPdi}), cat({kEnDash, "b"}),
         cat({"a", kRlm, kZwj, kEnDash, kAfterPdi}), cat({kEnDash, "b"})},
        {"a cut-off sequence at the end is left as it is", "a\xE2\x80", "b\xE2", "a\xE2\x80",
         "b\xE2"},
    };
    // Title and body are checked separately, and the case's text labels any failure.
    for (const auto& c : cases) {
        const auto texts = desktop_texts(c.title, c.body);
        EXPECT_EQ(texts.title, c.desktop_title) << c.what;
        EXPECT_EQ(texts.body, c.desktop_body) << c.what;
    }
}

TEST(NotificationTexts, TheDesktopGetsTheShapedTextsAndNothingForATitleOfControlsOnly) {
    std::vector<tovra::platform::DesktopNotification> sent;
    // Records every notification and always succeeds, so the test sees exactly what would have
    // reached the desktop.
    const tovra::commands::SendNotification send =
        [&](const tovra::platform::DesktopNotification& n) -> std::expected<void, std::string> {
        sent.push_back(n);
        return {};
    };
    const nlohmann::json note = {{"id", "acme/INC-1"},
                                 {"title", cat({"Acme ", kRlo, "down"})},
                                 {"body", "<i>Checkout</i> & cart"},
                                 {"target", "acme/INC-1"}};
    ASSERT_TRUE(tovra::commands::show_notification(send, note).has_value());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].title, "Acme down");
    // Only the body is escaped: its tags and ampersand turn into entities.
    EXPECT_EQ(sent[0].body, "&lt;i&gt;Checkout&lt;/i&gt; &amp; cart");
    EXPECT_EQ(sent[0].target, "acme/INC-1") << "the target goes back to the page unchanged";

    nlohmann::json controls_only = note;
    // Once the controls go, this leaves a single space, and it is still refused as an empty title.
    controls_only["title"] = cat({kRlo, " ", kPdf});
    const auto refused = tovra::commands::show_notification(send, controls_only);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Tovra cannot show this notification: its title is empty.");
    // Still one entry, so the refusal comes before the callback is called.
    EXPECT_EQ(sent.size(), 1u);
}

} // namespace
