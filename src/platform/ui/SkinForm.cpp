#include "SkinForm.h"

#include "Skin.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#if defined(BRISOLT_HAVE_XCB) && QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#define BRISOLT_XCB_PLACE 1
#endif

#include <optional>

namespace plat {

namespace {

constexpr int GripWidth = 4;   // the band along the edges that sizes the window

// A missing, non-numeric, zero or negative entry gives the fallback, so callers can rely on a
// positive result as long as their fallback is positive.
int iniNumber(const QString& key, int fallback) {
    bool ok = false;
    const int v = Skin::iniValue(key).toInt(&ok);
    return ok && v > 0 ? v : fallback;
}

// "family,pixels[,bold]"
QFont iniFont(const QString& key, const QString& family, int pixels) {
    // An absent entry splits into one empty part, so the family and size passed in are used. With
    // two parts the font is bold as well; only a third part other than "bold" turns that off. A
    // size that is no positive number falls back on its own and keeps the entry's family.
    const QStringList parts = Skin::iniValue(key).split(QLatin1Char(','));
    QFont f(parts.size() >= 2 ? parts[0].trimmed() : family);
    const int px = parts.size() >= 2 ? parts[1].trimmed().toInt() : 0;
    f.setPixelSize(px > 0 ? px : pixels);
    f.setBold(parts.size() < 3 || parts[2].trimmed().compare(QLatin1String("bold"), Qt::CaseInsensitive) == 0);
    return f;
}

enum class Glyph { Menu, Minimize, Maximize, Restore, RollUp, RollDown, Close };

QIcon glyph(Glyph g, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1c, 0x2c, 0x4c), 1.6));
    // The drawing area is 28 to 72 percent of the size, with m in the middle: for 16 pixels a =
    // 4.48, b = 11.52 and m = 8. The shapes scale with the icon, but the pen width and the small
    // offsets below are fixed pixels.
    const qreal a = size * 0.28, b = size * 0.72, m = size * 0.5;
    switch (g) {
    case Glyph::Menu:
        for (qreal y : {a + 1, m, b - 1}) p.drawLine(QPointF(a, y), QPointF(b, y));
        break;
    case Glyph::Minimize: p.drawLine(QPointF(a, b), QPointF(b, b)); break;
    case Glyph::Maximize: p.drawRect(QRectF(a, a, b - a, b - a)); break;
    case Glyph::Restore:
        p.drawRect(QRectF(a, m - 1, b - a - 3, b - m + 1));
        p.drawPolyline(QPolygonF({QPointF(a + 3, m - 1), QPointF(a + 3, a), QPointF(b, a), QPointF(b, b - 3),
                                  QPointF(b - 3, b - 3)}));
        break;
    case Glyph::RollUp:
    case Glyph::RollDown: {
        p.setBrush(p.pen().color());
        const bool up = g == Glyph::RollUp;
        p.drawPolygon(QPolygonF({QPointF(a, up ? b - 2 : a + 2), QPointF(b, up ? b - 2 : a + 2),
                                 QPointF(m, up ? a + 1 : b - 1)}));
        break;
    }
    case Glyph::Close:
        p.drawLine(QPointF(a, a), QPointF(b, b));
        p.drawLine(QPointF(a, b), QPointF(b, a));
        break;
    }
    return QIcon(pm);
}

// Where the X server has the window's top left corner, when the platform is X.
std::optional<QPoint> serverPosition(QWindow* window) {
#ifdef BRISOLT_XCB_PLACE
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || xcb_connection_has_error(c)) return std::nullopt;
    const auto id = xcb_window_t(window->winId());
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    if (!g) return std::nullopt;
    const xcb_window_t root = g->root;
    std::free(g);
    xcb_translate_coordinates_reply_t* t =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr);
    if (!t) return std::nullopt;
    const QPoint at(t->dst_x, t->dst_y);
    std::free(t);
    return at / window->devicePixelRatio();
#else
    (void)window;
    return std::nullopt;
#endif
}

// A caption button shows only a picture: the words of its tooltip are also what a screen
// reader says of it, in the words of the system menu.
void name(QToolButton* b, const char* words) {
    const QString text = QString::fromUtf8(words);
    b->setToolTip(text);
    b->setAccessibleName(text);
}

} // namespace

// The caption: the skin's picture, the window's title in the state's font and colour, the
// buttons. A press and drag moves the window, a double click maximises it, a right click
// brings up the system menu.
class SkinCaption : public QWidget {
public:
    SkinCaption(SkinForm* form, QWidget* window) : QWidget(window), form_(form) {
        setObjectName(QStringLiteral("bsSkinCaption"));
        // Qt does not clear the background for this widget, so paintEvent() has to cover the whole
        // rectangle, by picture or by plain fill.
        setAttribute(Qt::WA_OpaquePaintEvent);
        const int s = SkinForm::captionHeight() - 4;
        // Same order as SkinForm::Button, whose values index `buttons`; the layout and
        // updateCommands() also use these positions. Changing one means changing them all.
        const char* names[] = {"SystemMenu", "Minimize", "Maximize", "RollUp", "Close"};
        for (int i = 0; i < 5; ++i) {
            auto* b = new QToolButton(this);
            b->setObjectName(QLatin1String(names[i]));
            b->setFocusPolicy(Qt::NoFocus);
            b->setAutoRaise(true);
            b->setFixedSize(s, s);
            b->setIconSize(QSize(s - 2, s - 2));
            Skin::setElement(b, QStringLiteral("captionbutton"));
            buttons[i] = b;
        }
        // The entry names the active picture first, then the inactive one. value() yields an empty
        // name for a missing part, the pixmap stays null, and paintEvent() falls back to the
        // button colour.
        const QStringList pictures = Skin::iniValue(QStringLiteral("Elements/caption")).split(QLatin1Char(','));
        active_ = QPixmap(QStringLiteral(":/skin/") + pictures.value(0).trimmed());
        inactive_ = QPixmap(QStringLiteral(":/skin/") + pictures.value(1).trimmed());
    }

    QToolButton* buttons[5];

    // Move or Size from the system menu: the window follows the pointer until a click.
    void follow(Qt::Edges edges) {
        following_ = true;
        form_->beginDrag(edges, QCursor::pos());
        // No button is held after a menu command, so moves arrive only with tracking on, and the
        // grab brings in the pointer and the ending click from outside the caption.
        // stopFollowing() must undo both.
        setMouseTracking(true);
        grabMouse();
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int s = buttons[0]->width();
        buttons[0]->move(2, 2);
        // The system menu stays at the left; the others are laid out from the right edge inwards,
        // Close first, one pixel apart. With a width of 300 and 18 pixel buttons, Close lands at
        // 280, RollUp at 261, Maximize at 242 and Minimize at 223.
        int x = width() - 2;
        for (int i = 4; i >= 1; --i) {
            x -= s;
            buttons[i]->move(x, 2);
            x -= 1;
        }
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const bool active = form_->isActive();
        const QPixmap& picture = active ? active_ : inactive_;
        if (picture.isNull()) p.fillRect(rect(), palette().color(QPalette::Button));
        else p.drawPixmap(rect(), picture);
        p.setFont(SkinForm::captionFont(active));
        p.setPen(form_->captionColor());
        // Leaves four pixels free on both sides of the title. With the system menu ending at 19
        // and Minimize at 223, the text starts at 24 and is 223 - 19 - 9 = 195 wide, so its last
        // pixel is 218.
        const QRect text(buttons[0]->geometry().right() + 5, 0,
                         buttons[1]->x() - buttons[0]->geometry().right() - 9, height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, text.width()));
    }

    void mousePressEvent(QMouseEvent* e) override {
        const QPoint global = e->globalPosition().toPoint();
        // Whichever button is pressed, this click only ends the following; it neither starts a new
        // move nor opens the menu.
        if (following_) {
            stopFollowing();
            return;
        }
        if (e->button() == Qt::LeftButton) {
            // A move the window system took over ended without a release reaching us.
            pressed_ = true;
            moving_ = false;
            pressAt_ = global;
        } else if (e->button() == Qt::RightButton) {
            form_->systemMenu()->popup(global);
        }
    }

    // The move starts once the pointer has gone some way, so that a double click stays a
    // double click whoever moves the window (the window system would keep the release);
    // from there the window follows the pointer.
    void mouseMoveEvent(QMouseEvent* e) override {
        const QPoint global = e->globalPosition().toPoint();
        if (following_) {
            form_->drag(global);
            return;
        }
        if (!pressed_ || !(e->buttons() & Qt::LeftButton)) return;
        if (!moving_ && (global - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
            moving_ = true;
            form_->beginDrag({}, global);
        }
        if (moving_) form_->drag(global);
    }

    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        pressed_ = moving_ = false;
        form_->endDrag();
    }

    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // For a window of fixed size setMaximized() returns without doing anything, so no check is
        // needed here.
        if (e->button() == Qt::LeftButton) form_->setMaximized(!form_->isMaximized());
    }

private:
    void stopFollowing() {
        following_ = false;
        setMouseTracking(false);
        releaseMouse();
        form_->endDrag();
    }

    SkinForm* form_;
    QPixmap active_, inactive_;
    // pressed_ means the left button went down on the caption, moving_ that the pointer has since
    // passed the drag distance, following_ that a menu command drives the window with no button
    // held.
    bool pressed_ = false, moving_ = false, following_ = false;
    QPoint pressAt_;
};

// A band along an edge or a corner that sizes the window.
class SkinGrip : public QWidget {
public:
    SkinGrip(SkinForm* form, Qt::Edges edges) : QWidget(form->window()), edges(edges), form_(form) {
        setObjectName(QStringLiteral("bsSkinGrip"));
        setAttribute(Qt::WA_NoSystemBackground);
        // Bottom-left gets the cursor slanting like "/", bottom-right the one slanting like "\".
        // The single edges get the vertical or horizontal cursor.
        const bool diagonal = (edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & Qt::BottomEdge);
        setCursor(diagonal ? (edges & Qt::LeftEdge ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor)
                  : edges & Qt::BottomEdge ? Qt::SizeVerCursor
                                           : Qt::SizeHorCursor);
    }
    const Qt::Edges edges;

protected:
    void paintEvent(QPaintEvent*) override {}
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) form_->beginDrag(edges, e->globalPosition().toPoint());
    }
    // Mouse tracking is off here, so moves come only while a button is held, and drag() ignores
    // them unless beginDrag() left the dragging to the form.
    void mouseMoveEvent(QMouseEvent* e) override { form_->drag(e->globalPosition().toPoint()); }
    void mouseReleaseEvent(QMouseEvent*) override { form_->endDrag(); }

private:
    SkinForm* form_;
};

SkinForm::SkinForm(QWidget* window, bool fixedSize) : QObject(window), window_(window), fixed_(fixedSize) {
    const int h = captionHeight();
    // A plain window to the window system: one known as a dialog is placed by it over its
    // owner at every size change, and these have no owner.
    window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // The caption goes on top of the client area, which keeps its size and its controls' places.
    const QSize client = window->size();
    if (window->layout()) {
        QMargins m = window->contentsMargins();
        m.setTop(m.top() + h);
        window->setContentsMargins(m);
    } else {
        for (QWidget* c : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!c->isWindow()) c->move(c->pos() + QPoint(0, h));
    }
    caption_ = new SkinCaption(this, window);
    menu_ = new QMenu(caption_);
    menu_->setObjectName(QStringLiteral("bsSkinSystemMenu"));
    Skin::setElement(menu_, QStringLiteral("popupmenu"));
    menu_->setStyleSheet(QStringLiteral("QMenu::item { height: %1px; }").arg(menuItemHeight()));
    auto command = [this](const char* text, auto act) {
        QAction* a = menu_->addAction(QString::fromUtf8(text));
        connect(a, &QAction::triggered, this, act);
        return a;
    };
    command("還原", [this] { rolledUp_ ? setRolledUp(false) : setMaximized(false); })->setObjectName(QStringLiteral("Restore"));
    command("移動", [this] { caption_->follow({}); })->setObjectName(QStringLiteral("Move"));
    command("大小", [this] { caption_->follow(Qt::RightEdge | Qt::BottomEdge); })->setObjectName(QStringLiteral("Size"));
    command("最小化", [this] { window_->showMinimized(); })->setObjectName(QStringLiteral("Minimize"));
    command("最大化", [this] { setMaximized(true); })->setObjectName(QStringLiteral("Maximize"));
    menu_->addSeparator();
    QAction* close = command("關閉", [this] { window_->close(); });
    close->setObjectName(QStringLiteral("Close"));
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));

    QToolButton* const* b = caption_->buttons;
    name(b[0], "系統功能表");
    name(b[1], "最小化");
    name(b[4], "關閉");
    b[0]->setIcon(glyph(Glyph::Menu, b[0]->iconSize().width()));
    b[1]->setIcon(glyph(Glyph::Minimize, b[1]->iconSize().width()));
    b[4]->setIcon(glyph(Glyph::Close, b[4]->iconSize().width()));
    connect(b[0], &QToolButton::clicked, this, [this, b] { menu_->popup(b[0]->mapToGlobal(QPoint(0, b[0]->height()))); });
    connect(b[1], &QToolButton::clicked, this, [this] { window_->showMinimized(); });
    connect(b[2], &QToolButton::clicked, this, [this] { setMaximized(!maximized_); });
    connect(b[3], &QToolButton::clicked, this, [this] { setRolledUp(!rolledUp_); });
    connect(b[4], &QToolButton::clicked, this, [this] { window_->close(); });

    if (!fixed_) {
        for (Qt::Edges e : {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::BottomEdge),
                            Qt::LeftEdge | Qt::BottomEdge, Qt::RightEdge | Qt::BottomEdge})
            grips_.append(new SkinGrip(this, e));
        // No minimum size of its own: only what the caption needs.
        window->setMinimumSize(5 * h, h);
    }
    window->resize(client.width(), client.height() + h);
    window->installEventFilter(this);
    placeFrameParts();
    updateCommands();
}

int SkinForm::captionHeight() { return iniNumber(QStringLiteral("Caption/Height"), 22); }

QFont SkinForm::captionFont(bool active) {
    Skin::installFonts();
    return active ? iniFont(QStringLiteral("Fonts/Caption"), QStringLiteral("細明體"), 15)
                  : iniFont(QStringLiteral("Fonts/CaptionInactive"), QStringLiteral("Arial"), 14);
}

int SkinForm::menuItemHeight() { return iniNumber(QStringLiteral("Fonts/MenuItemHeight"), 20); }

QWidget* SkinForm::caption() const { return caption_; }

QAbstractButton* SkinForm::button(Button b) const { return caption_->buttons[int(b)]; }

QRect SkinForm::clientRect() const {
    const int h = captionHeight();
    // While the window is rolled up its height equals the caption's, and the client height is 0.
    return QRect(0, h, window_->width(), qMax(0, window_->height() - h));
}

bool SkinForm::isActive() const { return window_->isActiveWindow(); }

QColor SkinForm::captionColor() const {
    return window_->palette().color(isActive() ? QPalette::ButtonText : QPalette::Dark);
}

void SkinForm::setMaximized(bool on) {
    if (fixed_ || on == maximized_) return;
    // Unrolling comes first so that normal_ stores the full height and not just the caption's. It
    // also means that leaving the maximised state shows the whole window again.
    if (rolledUp_) setRolledUp(false);
    if (on) {
        normal_ = window_->geometry();
        QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
        // Maximising is only a change of geometry to the screen area free of panels. Qt's own
        // window state is not touched, so maximized_ is the one to ask, not
        // QWidget::isMaximized().
        window_->setGeometry(screen->availableGeometry());
    } else {
        window_->setGeometry(normal_);
    }
    maximized_ = on;
    updateCommands();
}

void SkinForm::setRolledUp(bool on) {
    if (on == rolledUp_) return;
    const int h = captionHeight();
    // Taken before the height changes: a window 322 high rolls up to 22 and gets 322 back later.
    if (on) unrolledHeight_ = window_->height();
    const int height = on ? h : unrolledHeight_;
    // Moves the minimum and maximum height together, which has to happen before setGeometry(), or
    // the old limits would clamp the new height. A sizable window needs no such step, its minimum
    // height being the caption's.
    if (fixed_) window_->setFixedHeight(height);
    // Place and size in one request: a size alone goes out with the place the window system
    // last told, which may be older than where the window stands (just after mapping).
    const QRect to(window_->geometry().topLeft(), QSize(window_->width(), height));
    window_->setGeometry(to);
    if (QWindow* handle = window_->windowHandle(); handle && window_->isVisible()) handle->setGeometry(to);
    rolledUp_ = on;
    updateCommands();
}

void SkinForm::beginDrag(Qt::Edges edges, const QPoint& global) {
    // A maximised window can be neither moved nor sized. A rolled-up one can still be moved, but
    // sizing it would spoil the caption-only height.
    if (maximized_ || (edges && (fixed_ || rolledUp_))) return;
    dragEdges_ = edges;
    dragStart_ = global;
    // move() counts from pos() and setGeometry() from geometry(), so the start is taken in the
    // terms drag() will use for each case.
    dragFrom_ = edges ? window_->geometry() : QRect(window_->pos(), window_->size());
    // The window system's own move and size, where it has one; otherwise the pointer is
    // followed here.
    QWindow* handle = window_->windowHandle();
    const bool taken = handle && (edges ? handle->startSystemResize(edges) : handle->startSystemMove());
    // When the window system accepts the request it follows the pointer itself; drag() must then
    // do nothing, or two parties would place the window.
    dragging_ = !taken;
}

void SkinForm::drag(const QPoint& global) {
    if (!dragging_) return;
    // The distance is measured from the start of the drag, not from the last event, so a window
    // held at its minimum picks up the pointer again without drifting.
    const QPoint d = global - dragStart_;
    if (!dragEdges_) {
        window_->move(dragFrom_.topLeft() + d);
        return;
    }
    QRect r = dragFrom_;
    const QSize least = window_->minimumSize();
    // The edge opposite the dragged one stays fixed while the minimum holds. For a window from 100
    // to 499 with minimum width 110, pulling the left edge by 350 gives min(450, 390) = 390, and
    // 390 to 499 is exactly 110 wide. The +1 and -1 are there because QRect's right and bottom are
    // the last pixels inside.
    if (dragEdges_ & Qt::LeftEdge) r.setLeft(qMin(r.left() + d.x(), r.right() - least.width() + 1));
    if (dragEdges_ & Qt::RightEdge) r.setRight(qMax(r.right() + d.x(), r.left() + least.width() - 1));
    if (dragEdges_ & Qt::BottomEdge) r.setBottom(qMax(r.bottom() + d.y(), r.top() + least.height() - 1));
    window_->setGeometry(r);
}

void SkinForm::endDrag() { dragging_ = false; }

bool SkinForm::eventFilter(QObject* o, QEvent* e) {
    if (o == window_) {
        switch (e->type()) {
        case QEvent::Show:
            if (QWindow* handle = window_->windowHandle(); handle && handle != watched_) {
                if (watched_) watched_->removeEventFilter(this);
                watched_ = handle;
                handle->installEventFilter(this);
            }
            placeUnsure_ = true;
            placeFrameParts();
            break;
        case QEvent::Resize: placeFrameParts(); break;
        case QEvent::ActivationChange:
        case QEvent::WindowTitleChange: caption_->update(); break;
        default: break;
        }
    } else if (o == watched_ && e->type() == QEvent::Expose && placeUnsure_ && watched_->isExposed()) {
        placeUnsure_ = false;
        learnPlace();
    }
    return QObject::eventFilter(o, e);
}

// A window manager that takes a window in reparents it into a frame of its own. The toolkit
// handles the configure event of its own placing only after that and learns from it a place
// of 0,0; a frame then placed without a resize sends no correction, so until the next move
// everything placed by the window's global position (pop-ups, boxes, the window system's
// move) lands as if the window stood at 0,0. Once mapped, the window has its place: ask the
// X server, and tell the toolkit by asking for that place, which the window manager confirms.
void SkinForm::learnPlace() {
    const std::optional<QPoint> at = serverPosition(watched_);
    if (at && *at != watched_->position()) watched_->setPosition(*at);
}

void SkinForm::placeFrameParts() {
    const int w = window_->width(), h = window_->height(), c = captionHeight(), g = GripWidth;
    caption_->setGeometry(0, 0, w, c);
    // Raised each time, so that the caption and then the grips also lie above controls added to
    // the window since the last call.
    caption_->raise();
    for (SkinGrip* grip : grips_) {
        const Qt::Edges e = grip->edges;
        const bool bottom = e & Qt::BottomEdge;
        // For a 400 x 322 window with a 22 pixel caption the left grip is 4 x 296 at (0, 22), the
        // bottom one 392 x 4 at (4, 318), and the corners are 4 x 4 beside it, so no two overlap.
        // Rolled up, the side height would be -4 and is held at 0.
        const int x = e & Qt::LeftEdge ? 0 : e & Qt::RightEdge ? w - g : g;
        const int width = (e & (Qt::LeftEdge | Qt::RightEdge)) ? g : w - 2 * g;
        grip->setGeometry(x, bottom ? h - g : c, width, bottom ? g : qMax(0, h - c - g));
        grip->raise();
    }
}

void SkinForm::updateCommands() {
    QToolButton* const* b = caption_->buttons;
    b[2]->setIcon(glyph(maximized_ ? Glyph::Restore : Glyph::Maximize, b[2]->iconSize().width()));
    name(b[2], maximized_ ? "還原" : "最大化");
    b[2]->setEnabled(!fixed_);
    b[3]->setIcon(glyph(rolledUp_ ? Glyph::RollDown : Glyph::RollUp, b[3]->iconSize().width()));
    name(b[3], rolledUp_ ? "展開" : "捲起");
    const auto set = [this](const char* name, bool enabled) {
        for (QAction* a : menu_->actions())
            if (a->objectName() == QLatin1String(name)) a->setEnabled(enabled);
    };
    set("Restore", maximized_ || rolledUp_);
    set("Move", !maximized_);
    set("Size", !fixed_ && !maximized_ && !rolledUp_);
    set("Maximize", !fixed_ && !maximized_);
    for (SkinGrip* grip : grips_) grip->setVisible(!fixed_ && !maximized_ && !rolledUp_);
}

} // namespace plat
