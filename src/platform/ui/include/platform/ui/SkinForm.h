#pragma once
// The skinned frame of a top-level window. The window system's frame gives way to a caption
// drawn from the skin (picture, fonts and height from SKIN.INI) with the system-menu,
// minimise, maximise, roll-up and close buttons; the caption takes the top of the window and
// the client area below it keeps its size. Moving and sizing go through the window system's
// own requests; where nobody takes them (no window manager), the frame does it itself.
#include <QObject>
#include <QPointer>
#include <QRect>

class QAbstractButton;
class QColor;
class QFont;
class QMenu;
class QWidget;
class QWindow;

namespace plat {

class SkinCaption;
class SkinGrip;

class SkinForm : public QObject {
    Q_OBJECT
public:
    enum class Button { SystemMenu, Minimize, Maximize, RollUp, Close };

    // window: a top-level whose controls are already in place at its client size.
    // fixedSize: the user cannot size it (no maximising, no size grips).
    SkinForm(QWidget* window, bool fixedSize);

    static int captionHeight();
    static QFont captionFont(bool active);   // "細明體" 15 bold; inactive Arial 14 bold
    static int menuItemHeight();

    QWidget* window() const { return window_; }
    QWidget* caption() const;
    QAbstractButton* button(Button b) const;
    QMenu* systemMenu() const { return menu_; }
    QRect clientRect() const;   // the window below the caption
    bool isActive() const;      // the caption is drawn as the active window's
    QColor captionColor() const;

    bool isMaximized() const { return maximized_; }
    bool isRolledUp() const { return rolledUp_; }
    void setMaximized(bool on);
    void setRolledUp(bool on);

    // Starts a move (edges 0) or a size of the window at the pointer's global position;
    // then drag(global) follows the pointer when the window system did not take it over.
    void beginDrag(Qt::Edges edges, const QPoint& global);
    void drag(const QPoint& global);
    void endDrag();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void placeFrameParts();
    void learnPlace();
    void updateCommands();

    QWidget* window_;
    bool fixed_;
    SkinCaption* caption_;
    QMenu* menu_;
    QPointer<QWindow> watched_;   // the native window, once there is one
    bool placeUnsure_ = false;     // shown, and not yet checked against the X server
    QList<SkinGrip*> grips_;
    bool maximized_ = false;
    bool rolledUp_ = false;
    QRect normal_;           // the geometry a maximised window returns to
    int unrolledHeight_ = 0;
    // A drag the frame follows itself.
    bool dragging_ = false;
    Qt::Edges dragEdges_;
    QPoint dragStart_;
    QRect dragFrom_;
};

} // namespace plat
