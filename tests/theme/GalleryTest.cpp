// Renders every component in every state into one picture (build/test-output/hud-gallery.png), so
// the look can be judged as a whole.
#include "Render.h"
#include "TestEnv.h"

#include "theme/HUDComponents.h"
#include "windowbase/SmallViews.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

// Builds one tall page of theme components, puts some of them into hover, pressed, disabled or on
// states, and saves what the page paints at single and double scale. The small builders return
// parentless widgets, which the test nests through layouts under one stage. Hover and disabled are
// set while a button is being built, but pressed buttons are collected and pushed down only after
// a first paint, so their animation has time to run before the picture is taken. The checks cover
// the saved files, not the look, which is left to the eye.
void hover(QWidget *widget)
{
    // No layout has placed the widget yet, so it gets its preferred size first; otherwise the
    // centre worked out below would not be the centre of the button as laid out later.
    widget->resize(widget->sizeHint());
    // Only the local position is meaningful here; the window and screen positions stay at the
    // origin. sendEvent delivers at once, so an event on the stack is enough.
    QEnterEvent enter(QPointF(widget->width() / 2.0, widget->height() / 2.0), QPointF(), QPointF());
    QApplication::sendEvent(widget, &enter);
}

// Lines widgets up from left to right, centred on a common height. The items arrive without a
// parent and become children of the returned widget, which the caller must place in a layout of
// its own.
QWidget *row(std::initializer_list<QWidget *> items, int spacing = 10)
{
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget *item : items)
        l->addWidget(item, 0, Qt::AlignVCenter);
    // The stretch at the end takes the spare width, so the items stay together at the left instead
    // of spreading out.
    l->addStretch(1);
    return w;
}

// Small tertiary text naming a state or a row. A width of 0 leaves the label at its natural size;
// another value fixes it, so that what follows starts at the same x in several rows.
QLabel *caption(const QString &text, int width = 0)
{
    auto *label = new QLabel(text);
    label->setFont(HUD::mono(10.5, QFont::Normal));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, HUD::textTertiary());
    label->setPalette(p);
    if (width) label->setFixedWidth(width);
    return label;
}

// A title with its detail 3 pixels below, used as the content of a switch row.
QWidget *rowLabel(const QString &title, const QString &detail)
{
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(3);
    auto *t = new QLabel(title);
    t->setFont(HUD::mono(13, QFont::Medium));
    QPalette p = t->palette();
    p.setColor(QPalette::WindowText, HUD::text());
    t->setPalette(p);
    l->addWidget(t);
    l->addWidget(caption(detail));
    return w;
}

// A section: its header above a panel holding `body`, padded 16.
QWidget *section(const QString &index, const QString &title, QWidget *body)
{
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    l->addWidget(new SectionHeader(index, title));
    // The margins sit on a widget of their own because the bodies passed in have zero margins and
    // the panel is handed a single widget.
    auto *padded = new QWidget;
    auto *pl = new QVBoxLayout(padded);
    pl->setContentsMargins(16, 16, 16, 16);
    pl->addWidget(body);
    l->addWidget(new HUDPanel(padded));
    return w;
}

// Makes an account that differs only in what the badge and the plan chip are shown with. Plan and
// lifetime are optional, so "not known" (nullopt) stays distinct from an empty plan or from false.
Account account(const QString &name, std::optional<QString> plan, std::optional<bool> lifetime = std::nullopt)
{
    Account a;
    a.sub = QStringLiteral("u");
    a.name = name;
    a.plan = plan;
    a.lifetime = lifetime;
    return a;
}

// The page behind all sections: a plain dark fill with a dot grid over it and the components on
// top.
class Stage : public QWidget {
public:
    Stage()
    {
        // With this set, Qt fills the widget from the palette's Window colour before painting,
        // which is why the background is set through the palette.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, HUD::void_());
        setPalette(p);
        // The grid is a child of the stage but in no layout, so nothing but resizeEvent gives it a
        // size.
        grid = new DotGrid(18, HUD::at(HUD::gridDot(), 0.6), this);
    }
    // Keeps the grid covering the whole stage, and at the bottom of the stacking order so that it
    // never paints over the sections, which are its siblings.
    void resizeEvent(QResizeEvent *) override
    {
        grid->setGeometry(rect());
        grid->lower();
    }
    DotGrid *grid;
};

TEST(Gallery, EveryComponentInEveryState)
{
    // This setting outlives the test unless it is given back, which the last line of the test does
    // with nullopt.
    Motion::setOverride(false);
    // The stage is never shown: grab() and render() paint a hidden widget too. It lives on the
    // stack, and the widgets parented to it go with it.
    Stage stage;
    auto *page = new QVBoxLayout(&stage);
    page->setContentsMargins(28, 24, 28, 28);
    page->setSpacing(22);

    auto *title = row({new ReticleMark(26),
                       new HUDLabel(QStringLiteral("Lumenframe · HUD gallery"), HUD::text(), 12, QFont::DemiBold),
                       new HUDChip(QStringLiteral("v0.1.0"), HUD::textTertiary())});
    page->addWidget(title);

    // Two columns of equal stretch: sections 01 and 02 go to the left one, 03 to 05 to the right
    // one.
    auto *columns = new QHBoxLayout;
    columns->setSpacing(28);
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    left->setSpacing(22);
    right->setSpacing(22);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    page->addLayout(columns);

    // 01 Status, labels, chips, key caps
    {
        auto *body = new QWidget;
        auto *l = new QVBoxLayout(body);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(12);
        // Each tone travels with its name, and the label takes its colour from StatusDot::color,
        // so dot and text can be compared side by side.
        const std::pair<StatusDot::Tone, const char *> tones[] = {{StatusDot::Tone::ok, "ok"},
                                                                  {StatusDot::Tone::live, "live"},
                                                                  {StatusDot::Tone::warn, "warn"},
                                                                  {StatusDot::Tone::err, "err"},
                                                                  {StatusDot::Tone::idle, "idle"}};
        auto *dots = new QWidget;
        auto *dl = new QHBoxLayout(dots);
        dl->setContentsMargins(0, 0, 0, 0);
        dl->setSpacing(7);
        for (const auto &[tone, name] : tones) {
            dl->addWidget(new StatusDot(tone));
            dl->addWidget(new HUDLabel(QString::fromLatin1(name), StatusDot::color(tone), 10.5, QFont::DemiBold));
            // Added to the layout's spacing of 7, this puts 15 pixels between one pair and the
            // next, against 7 between a dot and its own name.
            dl->addSpacing(8);
        }
        dl->addStretch(1);
        l->addWidget(dots);
        l->addWidget(row(
            {new HUDLabel(QStringLiteral("Signed out · anonymous uploads"), HUD::menuSecondary(), 10.5, QFont::Normal),
             new HUDLabel(QStringLiteral("default label"))}));
        l->addWidget(row(
            {new HUDChip(QStringLiteral("area")), new HUDChip(QStringLiteral("window"), HUD::textSecondary()),
             new HUDChip(QStringLiteral("v0.1.0"), HUD::textTertiary()),
             new HUDChip(QStringLiteral("saved"), HUD::green()), new HUDChip(QStringLiteral("not saved"), HUD::warm()),
             new HUDChip(QStringLiteral("failed"), HUD::danger())},
            6));
        // The three shortcuts carry two, four and one modifiers, so strips of different lengths
        // stand in one row.
        l->addWidget(row({new HUDKbd(QStringLiteral("esc")), new HUDKbd(QStringLiteral("Space")),
                          new HUDKbd(QStringLiteral("a")), caption(QStringLiteral("shortcuts")),
                          new ShortcutKeys(KeyCombo(KeyCodes::ansi4, KeyModifiers::option | KeyModifiers::command)),
                          new ShortcutKeys(KeyCombo(0, KeyModifiers::command | KeyModifiers::shift |
                                                           KeyModifiers::option | KeyModifiers::control)),
                          new ShortcutKeys(KeyCombo(0xFFFF, KeyModifiers::command))},
                         8));
        left->addWidget(section(QStringLiteral("01"), QStringLiteral("Status, labels, chips, keys"), body));
    }

    // 02 Buttons: kinds and sizes by state
    std::vector<HUDButtonBody *> pressed;
    {
        auto *body = new QWidget;
        auto *g = new QGridLayout(body);
        g->setContentsMargins(0, 0, 0, 0);
        g->setHorizontalSpacing(6);
        g->setVerticalSpacing(4);
        const char *states[] = {"rest", "hover", "pressed", "disabled"};
        // Row 0 holds the state names over columns 1 to 4; column 0 is kept for the name of each
        // kind.
        for (int s = 0; s < 4; ++s)
            g->addWidget(caption(QString::fromLatin1(states[s])), 0, s + 1);
        const std::pair<HUDButtonStyle::Kind, const char *> kinds[] = {{HUDButtonStyle::Kind::primary, "primary"},
                                                                       {HUDButtonStyle::Kind::standard, "standard"},
                                                                       {HUDButtonStyle::Kind::ghost, "ghost"}};
        // Two sizes times three kinds fill rows 1 to 6, which leaves r at 7 for the row of buttons
        // with symbols.
        int r = 1;
        for (bool compact : {false, true}) {
            for (const auto &[kind, name] : kinds) {
                g->addWidget(caption(QString::fromLatin1(name) + (compact ? QStringLiteral(" ·c") : QString())), r, 0);
                // The index s is both the place in states and the column less one: 0 stays
                // untouched, 1 is hovered, 2 is pressed later and 3 is disabled. Reordering states
                // means changing the tests on s below.
                for (int s = 0; s < 4; ++s) {
                    auto *b = new HUDButtonBody(compact ? QStringLiteral("Retry") : QStringLiteral("Upload"),
                                                HUDButtonStyle(kind, compact));
                    if (s == 1) hover(b);
                    // Only remembered here. It is pushed down after the stage has been painted
                    // once, so that the change is animated from the rest state.
                    if (s == 2) pressed.push_back(b);
                    if (s == 3) {
                        // The disabled button gets the pointer as well, so the picture shows how
                        // it looks with both at once.
                        b->setEnabled(false);
                        hover(b);
                    }
                    g->addWidget(b, r, s + 1, Qt::AlignLeft);
                }
                ++r;
            }
        }
        auto *save = new HUDButtonBody(QStringLiteral("Save"), HUDButtonStyle(HUDButtonStyle::Kind::standard, false));
        save->setSymbol(QStringLiteral("arrow.down.to.line"));
        auto *copy = new HUDButtonBody(QStringLiteral("Copy"), HUDButtonStyle(HUDButtonStyle::Kind::primary, false));
        copy->setSymbol(QStringLiteral("doc.on.doc"));
        g->addWidget(caption(QStringLiteral("symbol")), r, 0);
        g->addWidget(save, r, 1, Qt::AlignLeft);
        g->addWidget(copy, r, 2, Qt::AlignLeft);
        // Column 5 is empty and takes the spare width, so the button columns keep the width of
        // their contents.
        g->setColumnStretch(5, 1);
        left->addWidget(section(QStringLiteral("02"), QStringLiteral("Buttons"), body));
    }

    // 03 Icon buttons
    {
        auto *body = new QWidget;
        auto *l = new QVBoxLayout(body);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(6);
        auto *symbols = new QWidget;
        auto *sg = new QGridLayout(symbols);
        sg->setContentsMargins(0, 0, 0, 0);
        sg->setSpacing(0);
        // Taken from the symbol table itself, so a symbol added there shows up here without a
        // change to the test.
        const QStringList names = HUDSymbols::names();
        // Twelve to a line: symbol 11 ends the first line and symbol 12 starts the second at
        // column 0. Only "crop" is drawn as on.
        for (int i = 0; i < names.size(); ++i)
            sg->addWidget(new HUDIconButton(names[i], names[i], names[i] == QStringLiteral("crop")), i / 12, i % 12);
        l->addWidget(symbols);
        auto *hovered = new HUDIconButton(QStringLiteral("pencil.tip"), QStringLiteral("Pen (P)"));
        hover(hovered);
        auto *onHovered = new HUDIconButton(QStringLiteral("highlighter"), QStringLiteral("Highlight (H)"), true);
        hover(onHovered);
        auto *disabled = new HUDIconButton(QStringLiteral("arrow.uturn.backward"), QStringLiteral("Undo (Ctrl+Z)"));
        disabled->setEnabled(false);
        auto *disabledOn = new HUDIconButton(QStringLiteral("arrow.uturn.forward"), QStringLiteral("Redo"), true);
        disabledOn->setEnabled(false);
        l->addWidget(
            row({caption(QStringLiteral("hover")), hovered, caption(QStringLiteral("on+hover")), onHovered,
                 caption(QStringLiteral("disabled")), disabled, disabledOn, caption(QStringLiteral("tints")),
                 new HUDIconButton(QStringLiteral("trash"), QStringLiteral("Discard"), true, HUD::danger()),
                 new HUDIconButton(QStringLiteral("record.circle.fill"), QStringLiteral("Rec"), true, HUD::warm()),
                 new HUDIconButton(QStringLiteral("link"), QStringLiteral("Link"), true, HUD::green())},
                4));
        right->addWidget(section(QStringLiteral("03"), QStringLiteral("Icon buttons"), body));
    }

    // 04 Toggles and pickers
    {
        auto *body = new QWidget;
        auto *l = new QVBoxLayout(body);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(14);
        l->addWidget(new HUDToggleBody(
            rowLabel(QStringLiteral("Save every capture"), QStringLiteral("~/Pictures/Lumenframe")), true));
        l->addWidget(new HUDToggleBody(rowLabel(QStringLiteral("Upload after capture"), QStringLiteral("Off")), false));
        // The three pickers share one title function; their values are QVariants, which it turns
        // into the text shown.
        const QVariantList formats{QStringLiteral("Link"), QStringLiteral("Markdown"), QStringLiteral("Image")};
        auto title = [](const QVariant &v) { return v.toString(); };
        l->addWidget(row(
            {caption(QStringLiteral("selected"), 70), new HUDSegmented(formats, QStringLiteral("Markdown"), title)}));
        // "Gif" is not among the formats, so this picker is shown with no segment matching its
        // value.
        l->addWidget(
            row({caption(QStringLiteral("none"), 70), new HUDSegmented(formats, QStringLiteral("Gif"), title)}));
        l->addWidget(row({caption(QStringLiteral("single"), 70),
                          new HUDSegmented({QStringLiteral("Only")}, QStringLiteral("Only"), title)}));
        right->addWidget(section(QStringLiteral("04"), QStringLiteral("Switches and pickers"), body));
    }

    // 05 Account and reticle
    {
        auto *body = new QWidget;
        auto *l = new QVBoxLayout(body);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(12);
        // Covers no account, a paid and a free plan, and an account with neither name nor plan;
        // then two sizes other than the default.
        l->addWidget(row({new AccountBadge(std::nullopt),
                          new AccountBadge(account(QStringLiteral("Ada Lovelace"), QStringLiteral("pro"))),
                          new AccountBadge(account(QStringLiteral("Grace Hopper"), QStringLiteral("free"))),
                          new AccountBadge(account(QString(), std::nullopt)),
                          new AccountBadge(account(QStringLiteral("Ada Lovelace"), QStringLiteral("pro")), 24),
                          new AccountBadge(std::nullopt, 38)},
                         14));
        // The same plan without and with lifetime stands side by side, then another plan with
        // lifetime and one that is unknown.
        l->addWidget(row({new PlanChip(account(QStringLiteral("a"), QStringLiteral("pro"))),
                          new PlanChip(account(QStringLiteral("a"), QStringLiteral("pro"), true)),
                          new PlanChip(account(QStringLiteral("a"), QStringLiteral("team"), true)),
                          new PlanChip(account(QStringLiteral("a"), std::nullopt))},
                         8));
        l->addWidget(row({new ReticleMark(15), new ReticleMark(16), new ReticleMark(26),
                          new ReticleMark(26, HUD::warm()), new ReticleMark(12)},
                         14));
        right->addWidget(section(QStringLiteral("05"), QStringLiteral("Account and emblem"), body));
    }
    // The columns differ in height; a stretch below each keeps its sections at the top.
    right->addStretch(1);
    left->addStretch(1);

    // At least 1180 wide, and as tall as the content asks for when that is more than 100.
    stage.resize(stage.sizeHint().expandedTo(QSize(1180, 100)));
    // Places the children now rather than when the event loop next gets to it, so the first grab
    // paints the final positions.
    stage.layout()->activate();
    stage.grab(); // starts the springs that follow the pressed state
    for (HUDButtonBody *b : pressed)
        b->setDown(true);
    // Paints once more with the buttons down, before the wait, so that the components see the new
    // state.
    stage.grab();
    // qWait keeps the event loop running, so timers go on firing; a plain sleep would leave the
    // animation where it was.
    QTest::qWait(700);
    const QPixmap picture = stage.grab();

    const QString path = lumenframe::test::outputDir() + QStringLiteral("/hud-gallery.png");
    // Fatal, because reading the file back below means nothing if it was not written.
    ASSERT_TRUE(picture.save(path));
    EXPECT_TRUE(QImage(path).size() == picture.size());

    // Twice the pixels at a device pixel ratio of 2 gives the same logical size: a stage 1180 wide
    // becomes 2360 pixels, painted with finer detail rather than enlarged. The ratio has to be set
    // before rendering.
    QImage hiDpi(stage.size() * 2, QImage::Format_ARGB32_Premultiplied);
    hiDpi.setDevicePixelRatio(2);
    // A new QImage starts with undefined pixels, so it is filled before anything is painted on it.
    hiDpi.fill(HUD::void_());
    stage.render(&hiDpi);
    EXPECT_TRUE(hiDpi.save(lumenframe::test::outputDir() + QStringLiteral("/hud-gallery@2x.png")));
    Motion::setOverride(std::nullopt);
}

} // namespace
