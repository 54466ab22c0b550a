// Widgets, labels and cards: the text estimate, texts and their re-resolution, roles, text
// wrapping and the card's selection look.
#include "win32_ui/modern/widget.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "widget_stage.h"
#include "win32_ui/localization/localization_context.h"
#include "win32_ui/modern/card.h"
#include "win32_ui/modern/text.h"

namespace win32_ui::modern {
namespace {

using testing::PaintOptions;
using testing::WidgetStage;
using ui::graphics::PaletteColor;
using ui::graphics::Size;
using vantrel::testing::CanvasOp;

TEST(WidgetTest, EstimatesTextFromPerCharacterWidthsAndTheStyle) {
    const struct {
        const char* name;
        std::wstring text;
        TextStyle style;
        Size expected;
    } cases[] = {
        {"wide Latin in body", L"MW%", TextStyle::body, {34.5f, 18}},
        {"wide Latin in title", L"MW%", TextStyle::title, {58.65f, 32}},
        {"five ideographs in caption", L"\u7F51\u7EDC\u6D41\u91CF\u8868", TextStyle::caption, {50.4f, 14}},
        {"space and ASCII", L"a b@", TextStyle::body, {8 + 3.5f + 8 + 11.5f, 18}},
        {"a surrogate pair counts once", {wchar_t(0xD83D), wchar_t(0xDE00)}, TextStyle::body, {12, 18}},
        {"a lone high surrogate at the end", std::wstring(L"a") + wchar_t(0xD83D), TextStyle::body, {16, 18}},
        {"empty text keeps the line height", L"", TextStyle::subtitle, {0, 20}},
        {"heading factor", L"ab", TextStyle::heading, {20, 24}},
        {"an unknown style estimates like body", L"ab", static_cast<TextStyle>(9), {16, 18}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Size size = Widget::estimate_text_size(test.text, test.style, {});
        EXPECT_FLOAT_EQ(size.width, test.expected.width);
        EXPECT_FLOAT_EQ(size.height, test.expected.height);
    }
}

class FixedMeasurer final : public layout::TextMeasurer {
public:
    std::optional<Size> measure(std::wstring_view, std::uint32_t font_index) override {
        fonts.push_back(font_index);
        return answer;
    }
    std::optional<Size> answer;
    std::vector<std::uint32_t> fonts;
};

TEST(WidgetTest, AskedTheHostsMeasurerFirstWithTheStylesFontAndEstimatesWhenItCannot) {
    FixedMeasurer measurer;
    layout::LayoutContext context;
    context.text_measurer = &measurer;
    measurer.answer = Size{20, 10};
    EXPECT_EQ(Widget::estimate_text_size(L"MW%", TextStyle::strong, context), (Size{20, 10}));
    measurer.answer.reset();
    EXPECT_FLOAT_EQ(Widget::estimate_text_size(L"MW%", TextStyle::strong, context).width, 34.5f);
    EXPECT_EQ(measurer.fonts, (std::vector<std::uint32_t>{5, 5}));
}

TEST(WidgetTest, RolesDecideTheAccessibilityRoleAndTheInteractionFades) {
    const struct {
        WidgetRole role;
        SemanticsRole semantics;
        bool animates;
        bool included;
    } cases[] = {
        {WidgetRole::group, SemanticsRole::group, true, false},
        {WidgetRole::text, SemanticsRole::text, false, true},
        {WidgetRole::button, SemanticsRole::button, true, true},
        {WidgetRole::switch_control, SemanticsRole::switch_control, true, true},
        {WidgetRole::check_box, SemanticsRole::check_box, true, true},
        {WidgetRole::radio_button, SemanticsRole::radio_button, true, true},
        {WidgetRole::slider, SemanticsRole::slider, true, true},
        {WidgetRole::status, SemanticsRole::status, false, true},
        {WidgetRole::edit, SemanticsRole::edit, true, true},
        {WidgetRole::image, SemanticsRole::image, false, false},
        {WidgetRole::loading_indicator, SemanticsRole::loading_indicator, false, true},
        {static_cast<WidgetRole>(42), SemanticsRole::view, false, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.role));
        Widget widget(test.role, {});
        widget.set_plain_text(L"Name");
        const Semantics semantics = widget.semantics();
        EXPECT_EQ(semantics.role, test.semantics);
        EXPECT_EQ(semantics.name, L"Name");
        EXPECT_EQ(semantics.included, test.included);
        EXPECT_EQ(widget.has_interaction_animations(), test.animates);
    }
}

TEST(WidgetTest, MeasuresItsHintWithinTheConstraints) {
    Widget widget(WidgetRole::group, Size{50, 500});
    EXPECT_EQ(widget.measure({0, 0, 100, 100}, {}), (Size{50, 100}));
}

TEST(WidgetTest, SetTextAndRelocalizeLayOutOnlyOnAChange) {
    WidgetStage stage;
    Text* text = stage.place(std::make_unique<Text>(LocalizedText::key(L"greeting")), {0, 0, 100, 20});
    EXPECT_EQ(text->text(), L"");

    LocalizationContext context(L"en-US", [](std::wstring_view key) { return L"<" + std::wstring(key) + L">"; });
    stage.host.clear_calls();
    text->relocalize(context);
    EXPECT_EQ(text->text(), L"<greeting>");
    EXPECT_EQ(stage.host.calls().invalidate_layout, 1);
    EXPECT_EQ(stage.host.calls().semantics_changed, 1);
    text->relocalize(context);
    EXPECT_EQ(stage.host.calls().invalidate_layout, 1);

    // A key keeps the previous text until the next relocalize; a literal shows at once.
    text->set_text(LocalizedText::key(L"farewell"));
    EXPECT_EQ(text->text(), L"<greeting>");
    EXPECT_EQ(stage.host.calls().invalidate_layout, 2);
    text->set_plain_text(L"Hi");
    EXPECT_EQ(text->text(), L"Hi");
    EXPECT_EQ(stage.host.calls().invalidate_layout, 3);
    const std::size_t repaints = stage.host.calls().invalidated_rects.size();
    text->set_plain_text(L"Hi");  // a row bound again to the same data
    text->set_text(LocalizedText::literal(L"Hi"));
    EXPECT_EQ(stage.host.calls().invalidate_layout, 3);
    EXPECT_EQ(stage.host.calls().invalidated_rects.size(), repaints);
}

TEST(WidgetTest, RelocalizeTreeSkipsWidgetsThatNeverHadAText) {
    WidgetStage stage;
    Card* card = stage.place(std::make_unique<Card>(), {0, 0, 100, 50});
    Text* text = stage.place(std::make_unique<Text>(LocalizedText::key(L"title")), {0, 60, 100, 20});
    stage.host.clear_calls();
    relocalize_tree(*stage.host.root(), LocalizationContext(L"en-US"));
    EXPECT_EQ(card->text(), L"");
    EXPECT_EQ(text->text(), L"title");
    EXPECT_EQ(stage.host.calls().invalidate_layout, 1);
}

TEST(WidgetTest, CommandIdAlwaysNotifiesAndAnEqualTextStyleDoesNothing) {
    WidgetStage stage;
    Widget* widget = stage.place(std::make_unique<Widget>(WidgetRole::button, Size{}), {0, 0, 10, 10});
    stage.host.clear_calls();
    widget->set_command_id(7);
    widget->set_command_id(7);
    EXPECT_EQ(stage.host.calls().semantics_changed, 2);
    EXPECT_EQ(stage.host.calls().total(), 2);
    widget->set_text_style(TextStyle::body);
    EXPECT_EQ(stage.host.calls().total(), 2);
    widget->set_text_style(TextStyle::title);
    EXPECT_EQ(stage.host.calls().invalidate_layout, 1);
}

TEST(TextTest, MeasuresItsTextAndHint) {
    Text text(L"MW%", TextStyle::body, {10, 30});
    EXPECT_EQ(text.measure({0, 0, 1000, 1000}, {}), (Size{34.5f, 30}));
    Text wide(L"MW%", TextStyle::body, {100, 0});
    EXPECT_EQ(wide.measure({0, 0, 50, 1000}, {}), (Size{50, 18}));
}

TEST(TextTest, OnlyABodyTextInABoxAtLeast44DipsHighWraps) {
    const struct {
        TextStyle style;
        float height;
        bool single_line;
    } cases[] = {
        {TextStyle::body, 44, false},
        {TextStyle::body, 43, true},
        {TextStyle::strong, 80, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.height);
        WidgetStage stage;
        Text* text =
            stage.place(std::make_unique<Text>(L"Several words of text", test.style), {10, 20, 100, test.height});
        const auto calls = stage.paint().calls_of(CanvasOp::draw_text);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].text_style.single_line, test.single_line);
        EXPECT_TRUE(calls[0].text_style.end_ellipsis);
        EXPECT_EQ(calls[0].text_style.font, static_cast<std::uint32_t>(test.style) + 1);
        EXPECT_EQ(calls[0].rect, (ui::graphics::CanvasRect{10, 20, 110, 20 + test.height}));
        EXPECT_EQ(calls[0].color, stage.color(PaletteColor::text));
        text->set_enabled(false);
        EXPECT_EQ(stage.paint().calls_of(CanvasOp::draw_text)[0].color, stage.color(PaletteColor::text_disabled));
    }
}

TEST(CardTest, ASelectedCardSnapsInHighContrastAndFadesOtherwise) {
    WidgetStage stage;
    Card* card = stage.place(std::make_unique<Card>(), {0, 0, 100, 50});
    card->set_selected(true);

    const auto& contrast = stage.paint({.high_contrast = true});
    EXPECT_EQ(contrast.calls_of(CanvasOp::fill_rounded_rect)[0].color, stage.color(PaletteColor::accent_subtle));
    EXPECT_EQ(contrast.calls_of(CanvasOp::stroke_rounded_rect)[0].color, stage.color(PaletteColor::accent));

    const auto& starting = stage.paint();
    EXPECT_EQ(starting.calls_of(CanvasOp::fill_rounded_rect)[0].color, stage.color(PaletteColor::surface));

    stage.host.clock().tick(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    const auto& faded = stage.paint();
    EXPECT_EQ(faded.calls_of(CanvasOp::fill_rounded_rect)[0].color, stage.color(PaletteColor::accent_subtle));
    EXPECT_EQ(faded.calls_of(CanvasOp::stroke_rounded_rect)[0].color, stage.color(PaletteColor::accent));
}

TEST(CardTest, DrawsAQuietBorderInsetByHalfItsWidth) {
    WidgetStage stage;
    stage.place(std::make_unique<Card>(), {10, 10, 100, 50});
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        const auto strokes = stage.paint({.dark = dark, .scale = 2}).calls_of(CanvasOp::stroke_rounded_rect);
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_EQ(strokes[0].rect, (ui::graphics::CanvasRect{21, 21, 219, 119}));
        EXPECT_FLOAT_EQ(strokes[0].value, 2);
        EXPECT_EQ(strokes[0].color, ui::graphics::mix(stage.color(PaletteColor::border), dark ? 160 : 142,
                                                      stage.color(PaletteColor::surface)));
    }
}

}  // namespace
}  // namespace win32_ui::modern
