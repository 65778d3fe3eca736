// The skinned frame of the main window and of the category dialogs: the caption drawn from
// the skin above an unchanged client area, its buttons, its system menu, and moving and
// sizing by the mouse (followed by the frame itself on the offscreen platform, which takes
// no move or size requests).
#include "WindowFixture.h"
#include "SharedState.h"
#include "dialogs/FrmExpMch.h"
#include "dialogs/FrmHiItem.h"
#include "dialogs/FrmTopItem.h"
#include "platform/ui/SkinForm.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {

using Button = plat::SkinForm::Button;

// A left-button drag on target: pressed at from, moved by first and then on to by, released.
void dragBy(QWidget* target, QPoint from, QPoint by, QPoint first = {}) {
    // The global start is worked out once. During a drag the target moves along with its window,
    // and mapping again would add that movement to the offset.
    const QPoint global = target->mapToGlobal(from);
    auto send = [&](QEvent::Type type, QPoint offset, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(from + offset), QPointF(global + offset), Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    };
    send(QEvent::MouseButtonPress, {}, Qt::LeftButton);
    // A null first means that there is no intermediate step, and the pointer goes to by in a
    // single move.
    if (!first.isNull()) send(QEvent::MouseMove, first, Qt::LeftButton);
    send(QEvent::MouseMove, by, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, by, Qt::NoButton);
    QApplication::processEvents();
}

// Returns the visible sizing grip under a point of the window. Hidden grips are passed over, so
// null means that the window can't be sized from there, and several tests rely on that answer.
QWidget* gripAt(QWidget* window, QPoint at) {
    for (QWidget* c : window->findChildren<QWidget*>(QStringLiteral("bsSkinGrip")))
        if (c->isVisible() && c->geometry().contains(at)) return c;
    return nullptr;
}

} // namespace

class CaptionTest : public WindowFixture {
protected:
    plat::SkinForm* form() const { return part<plat::SkinForm>("bsBusinessSkinForm1"); }
    static int H() { return plat::SkinForm::captionHeight(); }
    static void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
};

TEST_F(CaptionTest, TheSkinsCaptionTakesTheTopOfAFramelessWindowAndTheClientAreaKeepsItsSize) {
    openWindow();
    ASSERT_NE(form(), nullptr);
    EXPECT_EQ(form()->objectName(), QStringLiteral("bsBusinessSkinForm1"));
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    ASSERT_GE(H(), 18);
    // The caption is added to the client height, not taken from it: with a caption of 20 pixels
    // the window would be 509 high.
    EXPECT_EQ(w->size(), QSize(870, 489 + H()));
    EXPECT_EQ(form()->clientRect(), QRect(0, H(), 870, 489));
    EXPECT_EQ(form()->caption()->geometry(), QRect(0, 0, 870, H()));
    EXPECT_TRUE(form()->caption()->isVisible());
    // The client's controls keep their places below the caption.
    auto* header = w->findChild<QFrame*>(QStringLiteral("bsSkinPanel1"));
    auto* footer = w->findChild<QFrame*>(QStringLiteral("bsSkinPanel4"));
    EXPECT_EQ(header->geometry(), QRect(0, H(), 870, 57));
    // QRect::bottom() is the last row inside the rectangle, so a footer that touches the window's
    // lower edge ends at the height minus 1.
    EXPECT_EQ(footer->geometry().bottom(), 489 + H() - 1);
    // System menu at the left, then minimise, maximise, roll-up and close at the right.
    int x = -1;
    // Each button must start to the right of the one before it, which checks their order without
    // fixing exact positions.
    for (Button b : {Button::SystemMenu, Button::Minimize, Button::Maximize, Button::RollUp, Button::Close}) {
        QAbstractButton* button = form()->button(b);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        EXPECT_TRUE(button->isEnabled());
        EXPECT_GT(button->x(), x);
        EXPECT_LE(button->geometry().bottom(), H());
        x = button->x();
    }
    EXPECT_LT(form()->button(Button::SystemMenu)->x(), 10);
    EXPECT_GT(form()->button(Button::Close)->geometry().right(), 860);

    // The caption is the skin's picture with the window's title drawn on it in the caption colour.
    const QImage drawn = form()->caption()->grab().toImage();
    const QImage picture(QStringLiteral(":/skin/caption.png"));
    ASSERT_FALSE(picture.isNull());
    ASSERT_EQ(picture.height(), H());
    // Column 600 lies clear of the title at the left and the buttons at the right. It is compared
    // with the picture's first column in the same row, near the top, in the middle and near the
    // bottom.
    for (int y : {1, H() / 2, H() - 2}) EXPECT_EQ(drawn.pixelColor(600, y), picture.pixelColor(0, y)) << y;
    int inCaptionColour = 0;
    // Counts the pixels that have exactly the caption colour where the title is drawn. Smoothed
    // edges of the letters don't match exactly, so the check asks for just over 20.
    for (int x = 20; x < 200; ++x)
        for (int y = 0; y < H(); ++y) inCaptionColour += drawn.pixelColor(x, y) == form()->captionColor();
    EXPECT_GT(inCaptionColour, 20);
}

TEST_F(CaptionTest, TheSystemMenuHasTheStandardCommandsTwentyPixelsHigh) {
    openWindow();
    click(form()->button(Button::SystemMenu));
    QMenu* menu = form()->systemMenu();
    // The test goes on while the menu is open, so the click must show it without waiting for a
    // choice.
    ASSERT_TRUE(menu->isVisible());
    QStringList items;
    for (QAction* a : menu->actions()) {
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        if (!a->isSeparator()) {
            // The same 20 that the skin's description gives as Fonts/MenuItemHeight.
            EXPECT_EQ(menu->actionGeometry(a).height(), 20) << a->text().toStdString();
        }
    }
    EXPECT_EQ(items, (QStringList{"還原", "移動", "大小", "最小化", "最大化", "-", "關閉"}));
    // Actions are looked up by object name, so these checks don't depend on the captions shown to
    // the user.
    const auto action = [menu](const char* name) { return menu->findChild<QAction*>(QLatin1String(name)); };
    EXPECT_FALSE(action("Restore")->isEnabled());
    EXPECT_TRUE(action("Maximize")->isEnabled());
    // The popup is put away first; trigger() runs a command without the menu being on screen.
    menu->hide();

    action("Maximize")->trigger();
    EXPECT_TRUE(form()->isMaximized());
    EXPECT_TRUE(action("Restore")->isEnabled());
    EXPECT_FALSE(action("Maximize")->isEnabled());
    // A maximised window has no free edge to drag, so Size is off until Restore.
    EXPECT_FALSE(action("Size")->isEnabled());
    action("Restore")->trigger();
    EXPECT_FALSE(form()->isMaximized());
    EXPECT_EQ(w->size(), QSize(870, 489 + H()));
}

TEST_F(CaptionTest, ActiveAndInactiveCaptionsHaveTheirOwnFontAndColour) {
    const QFont active = plat::SkinForm::captionFont(true);
    EXPECT_EQ(active.family(), QStringLiteral("細明體"));
    EXPECT_EQ(active.pixelSize(), 15);
    EXPECT_TRUE(active.bold());
    const QFont inactive = plat::SkinForm::captionFont(false);
    EXPECT_EQ(inactive.family(), QStringLiteral("Arial"));
    EXPECT_EQ(inactive.pixelSize(), 14);
    EXPECT_TRUE(inactive.bold());

    openWindow();
    ASSERT_TRUE(form()->isActive());
    EXPECT_EQ(form()->captionColor(), w->palette().color(QPalette::ButtonText));
    const QImage whenActive = form()->caption()->grab().toImage();

    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QApplication::processEvents();
    ASSERT_FALSE(form()->isActive());
    EXPECT_EQ(form()->captionColor(), w->palette().color(QPalette::Dark));
    EXPECT_NE(form()->caption()->grab().toImage(), whenActive);

    QApplication::setActiveWindow(w);
    QApplication::processEvents();
    EXPECT_EQ(form()->caption()->grab().toImage(), whenActive);
}

TEST_F(CaptionTest, MaximiseRollUpMinimiseAndDoubleClick) {
    openWindow();
    const QRect normal = w->geometry();
    const QRect screen = w->screen()->availableGeometry();

    click(form()->button(Button::Maximize));
    EXPECT_TRUE(form()->isMaximized());
    EXPECT_EQ(w->geometry(), screen);
    click(form()->button(Button::Maximize));
    EXPECT_FALSE(form()->isMaximized());
    EXPECT_EQ(w->geometry(), normal);

    const QPoint onCaption(400, H() / 2);
    QTest::mouseDClick(form()->caption(), Qt::LeftButton, Qt::NoModifier, onCaption);
    EXPECT_TRUE(form()->isMaximized());
    EXPECT_EQ(w->geometry(), screen);
    QTest::mouseDClick(form()->caption(), Qt::LeftButton, Qt::NoModifier, onCaption);
    EXPECT_EQ(w->geometry(), normal);

    // Roll-up folds the window to its caption and back; sizing is off meanwhile.
    click(form()->button(Button::RollUp));
    EXPECT_TRUE(form()->isRolledUp());
    EXPECT_EQ(w->size(), QSize(870, H()));
    EXPECT_TRUE(form()->clientRect().isEmpty());
    EXPECT_EQ(gripAt(w, QPoint(869, H() - 1)), nullptr);
    click(form()->button(Button::RollUp));
    EXPECT_FALSE(form()->isRolledUp());
    EXPECT_EQ(w->geometry(), normal);
    EXPECT_EQ(form()->clientRect(), QRect(0, H(), 870, 489));

    click(form()->button(Button::Minimize));
    EXPECT_TRUE(w->isMinimized());
    w->showNormal();
    QApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
}

TEST_F(CaptionTest, TheCloseButtonClosesTheWindowWithItsCloseWork) {
    seedSample();
    // The order number is emptied before the window opens. The sample gives this row 1, so the 99
    // found at the end can only come from the close work.
    db->exec(QStringLiteral("update PROD_ITEM set SORT_ORD = NULL where PD_ITEMID = '0001'"));
    openWindow();
    click(form()->button(Button::Close));
    EXPECT_FALSE(w->isVisible());
    // Read through the test's own database object, so the value must have been stored and not just
    // changed in the window.
    EXPECT_EQ(db->query(QStringLiteral("select SORT_ORD from PROD_ITEM where PD_ITEMID = '0001'")).rows[0][0].toInt(),
              99);
}

TEST_F(CaptionTest, DraggingTheCaptionMovesTheWindowAndTheEdgesSizeIt) {
    openWindow();
    // The move starts once the pointer has gone the drag distance; from there the window
    // follows it. A shorter way is no move.
    const QPoint at = w->pos();
    const int start = QApplication::startDragDistance();
    dragBy(form()->caption(), QPoint(300, H() / 2), QPoint(start - 1, 0));
    EXPECT_EQ(w->pos(), at);
    dragBy(form()->caption(), QPoint(300, H() / 2), QPoint(-40, 30), QPoint(-start, 0));
    EXPECT_EQ(w->pos(), at + QPoint(-40 + start, 30));
    EXPECT_EQ(w->size(), QSize(870, 489 + H()));

    const QSize size = w->size();
    QWidget* corner = gripAt(w, QPoint(size.width() - 1, size.height() - 1));
    ASSERT_NE(corner, nullptr);
    dragBy(corner, corner->rect().center(), QPoint(50, 20));
    EXPECT_EQ(w->size(), size + QSize(50, 20));
    QWidget* left = gripAt(w, QPoint(0, 200));
    ASSERT_NE(left, nullptr);
    const QRect before = w->geometry();
    dragBy(left, left->rect().center(), QPoint(30, 0));
    EXPECT_EQ(w->geometry(), before.adjusted(30, 0, 0, 0));
    // The client area follows; the caption stays on top of it.
    EXPECT_EQ(form()->clientRect(), QRect(0, H(), size.width() + 20, 489 + 20));
    EXPECT_EQ(form()->caption()->width(), w->width());
}

TEST_F(CaptionTest, TheCategoryDialogsHaveTheSameCaptionAndKeepTheirSize) {
    openWindow();
    const struct {
        TCategoryDialog* dialog;
        QSize client;
    } cases[] = {{FormTopItem, QSize(377, 159)}, {FormHiItem, QSize(378, 160)}};
    for (const auto& c : cases) {
        TCategoryDialog* d = c.dialog;
        SCOPED_TRACE(d->objectName().toStdString());
        plat::SkinForm* f = probe::part<plat::SkinForm>(*d, "bsBusinessSkinForm1");
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(d->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(d->size(), c.client + QSize(0, H()));
        EXPECT_EQ(f->clientRect(), QRect(QPoint(0, H()), c.client));
        // The context line stays at the top left of the client area.
        EXPECT_EQ(d->bsSkinStdLabel()->y(), H() + 8);
        EXPECT_GE(d->bsSkinButton1()->geometry().bottom(), H() + c.client.height() / 2);
        EXPECT_LT(d->bsSkinButton1()->geometry().bottom(), H() + c.client.height());
        d->show();
        QApplication::processEvents();
        EXPECT_TRUE(f->button(Button::SystemMenu)->isVisible());
        EXPECT_FALSE(f->button(Button::Maximize)->isEnabled());   // a dialog of a fixed size
        EXPECT_EQ(gripAt(d, QPoint(d->width() - 1, d->height() - 1)), nullptr);
        click(f->button(Button::RollUp));
        EXPECT_EQ(d->height(), H());
        click(f->button(Button::RollUp));
        EXPECT_EQ(d->size(), c.client + QSize(0, H()));
        click(f->button(Button::Close));
        EXPECT_FALSE(d->isVisible());
    }
}

// Owned by the skinned window, a dialog takes the skin through it, with no copy of the
// sheet of its own, and looks to the pixel as the same dialog skinned alone.
TEST_F(CaptionTest, TheCategoryDialogsTakeTheWindowsSkinAndLookAsSkinnedAlone) {
    openWindow();
    const std::unique_ptr<TFormTopItem> top = session->makeTopItemDialog(nullptr);
    const std::unique_ptr<TFormHiItem> hi = session->makeHiItemDialog(nullptr);
    const struct {
        TCategoryDialog* owned;
        TCategoryDialog* alone;
    } cases[] = {{FormTopItem, top.get()}, {FormHiItem, hi.get()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owned->objectName().toStdString());
        EXPECT_EQ(c.owned->parentWidget(), w);
        EXPECT_TRUE(c.owned->styleSheet().isEmpty());
        EXPECT_EQ(c.alone->styleSheet(), w->styleSheet());
        const QImage owned = c.owned->grab().toImage();
        const QImage alone = c.alone->grab().toImage();
        EXPECT_EQ(owned.size(), c.owned->size());
        EXPECT_TRUE(owned == alone);
    }
}

// Move and Size of the system menu: the window follows the pointer until the next click.
TEST_F(CaptionTest, MoveAndSizeFromTheSystemMenuFollowThePointerUntilAClick) {
    openWindow();
    QWidget* caption = form()->caption();
    // Sends one pointer event at a screen position. The local point is mapped anew each time,
    // because the caption moves with the window between events.
    const auto pointer = [caption](QEvent::Type type, QPoint global) {
        QCursor::setPos(global);   // the toolkit's own events after a move come from there
        QMouseEvent e(type, QPointF(caption->mapFromGlobal(global)), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(caption, &e);
        QApplication::processEvents();
    };
    const QPoint start = caption->mapToGlobal(QPoint(300, H() / 2));
    const struct {
        const char* command;
        QPoint moved;
        QSize grown;
    } cases[] = {{"Move", QPoint(30, 20), QSize(0, 0)}, {"Size", QPoint(), QSize(40, 10)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const QRect before = w->geometry();
        // The command counts from where the pointer is when it is triggered, so the cursor has to
        // be in place before that.
        QCursor::setPos(start);
        // Some platforms ignore requests to set the cursor, and the distances below would then
        // mean nothing.
        ASSERT_EQ(QCursor::pos(), start);
        form()->systemMenu()->findChild<QAction*>(QLatin1String(c.command))->trigger();
        // One of the two parts is zero in each case, so the sum is simply how far the pointer
        // goes: 30, 20 for Move and 40, 10 for Size.
        const QPoint by = c.moved + QPoint(c.grown.width(), c.grown.height());
        pointer(QEvent::MouseMove, start + by);
        EXPECT_EQ(w->geometry(), QRect(before.topLeft() + c.moved, before.size() + c.grown));
        pointer(QEvent::MouseButtonPress, start + by);
        pointer(QEvent::MouseButtonRelease, start + by);
        // After the click the pointer goes on to three times the distance, 90, 60 for Move, and
        // the window must no longer follow.
        pointer(QEvent::MouseMove, start + by * 3);
        EXPECT_EQ(w->geometry(), QRect(before.topLeft() + c.moved, before.size() + c.grown));
    }
}

// What a screen reader says of a control: the name its accessible interface gives.
static QString spokenName(QWidget* widget) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    return a ? a->text(QAccessible::Name) : QString();
}

// Every button of the main window and of its dialogs has a name to be heard by; the caption's
// buttons, pictures alone, say what their tooltips say, in the system menu's words, and follow
// the state they toggle.
TEST_F(CaptionTest, EveryButtonHasANameAndTheCaptionsButtonsSayTheirTooltips) {
    openWindow();
    const std::unique_ptr<TFormExpMch> made = session->makeExportDialog();
    TFormExpMch& exportDialog = *made;
    for (QWidget* window : std::initializer_list<QWidget*>{w, FormTopItem, FormHiItem, &exportDialog}) {
        SCOPED_TRACE(window->objectName().toStdString());
        const QList<QAbstractButton*> buttons = window->findChildren<QAbstractButton*>();
        ASSERT_GE(buttons.size(), 2);
        for (QAbstractButton* b : buttons)
            EXPECT_FALSE(spokenName(b).isEmpty()) << b->metaObject()->className() << " " << b->objectName().toStdString();
        if (window == &exportDialog) continue;   // the window system's caption

        plat::SkinForm* f = window == w ? form() : probe::part<plat::SkinForm>(*window, "bsBusinessSkinForm1");
        const struct {
            Button button;
            const char* name;
        } names[] = {{Button::SystemMenu, "系統功能表"}, {Button::Minimize, "最小化"}, {Button::Maximize, "最大化"},
                     {Button::RollUp, "捲起"}, {Button::Close, "關閉"}};
        for (const auto& n : names) {
            QAbstractButton* b = f->button(n.button);
            EXPECT_EQ(b->accessibleName(), QString::fromUtf8(n.name)) << b->objectName().toStdString();
            EXPECT_EQ(b->toolTip(), b->accessibleName());
            EXPECT_EQ(spokenName(b), b->accessibleName());
        }
    }
    // Rolled up, the roll-up button unrolls; maximised, the maximise button restores.
    click(form()->button(Button::RollUp));
    EXPECT_EQ(form()->button(Button::RollUp)->accessibleName(), QStringLiteral("展開"));
    click(form()->button(Button::RollUp));
    EXPECT_EQ(form()->button(Button::RollUp)->accessibleName(), QStringLiteral("捲起"));
    click(form()->button(Button::Maximize));
    EXPECT_EQ(form()->button(Button::Maximize)->accessibleName(), QStringLiteral("還原"));
    EXPECT_EQ(form()->button(Button::Maximize)->toolTip(), QStringLiteral("還原"));
    click(form()->button(Button::Maximize));
    EXPECT_EQ(form()->button(Button::Maximize)->accessibleName(), QStringLiteral("最大化"));
}
