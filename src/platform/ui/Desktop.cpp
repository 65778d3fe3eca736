#include "Desktop.h"

#include "platform/core/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#if defined(BRISOLT_HAVE_XCB) && QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstring>
#include <memory>
#define BRISOLT_XCB_LOOKUP 1
#endif

namespace plat {

QString hostFolder() {
    // The kernel's name of the executable, also after it was replaced on disk (an upgrade
    // while the host runs). Never the current folder: a rights file found there would count.
    QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (exe.endsWith(QLatin1String(" (deleted)"))) exe.chop(10);
    if (exe.isEmpty())
        throw PlatformError(QStringLiteral("找不到主程式所在的資料夾, 無法讀取權限檔與設定. 請系統管理員檢查安裝."),
                            QStringLiteral("The folder of the host program cannot be determined"));
    return QFileInfo(exe).absolutePath();
}

#ifdef BRISOLT_XCB_LOOKUP
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// WM_CLASS is "instance\0class\0".
bool hasClass(xcb_connection_t* c, xcb_window_t w, const QByteArray& wanted, bool* hasWmClass) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    *hasWmClass = false;
    if (!r || r->format != 8) return false;
    const int len = xcb_get_property_value_length(r.get());
    if (len <= 0) return false;
    *hasWmClass = true;
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(r.get())), len);
    for (const QByteArray& part : value.split('\0'))
        if (!part.isEmpty() && part == wanted) return true;
    return false;
}

// Client windows are children of the root, or of a window manager's frame a level or two
// below it; below a window with a class there are no more top-levels.
bool searchTree(xcb_connection_t* c, xcb_window_t parent, const QByteArray& wanted, int depth) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
    if (!tree) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < n; ++i) {
        bool classed = false;
        if (hasClass(c, children[i], wanted, &classed)) return true;
        if (!classed && depth > 0 && searchTree(c, children[i], wanted, depth - 1)) return true;
    }
    return false;
}

} // namespace
#endif

bool topLevelWindowOfClassExists(const QString& className) {
#ifdef BRISOLT_XCB_LOOKUP
    if (className.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || xcb_connection_has_error(c)) return false;
    const QByteArray wanted = className.toUtf8();
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        if (searchTree(c, it.data->root, wanted, 2)) return true;
    return false;
#else
    (void)className;
    return false;
#endif
}

bool startDetached(const QString& program) {
    if (program.isEmpty()) return false;
    return QProcess::startDetached(program, {});
}

void centreOnScreen(QWidget* window) {
    if (!window) return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The frame as the window system tells it once the window exists; one it has not drawn
    // yet counts as none (the toolkit's own guess would shift the window).
    (void)window->winId();
    const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    const QSize whole = window->size().grownBy(frame);
    const QPoint frameAt(area.x() + qMax(0, (area.width() - whole.width()) / 2),
                         area.y() + qMax(0, (area.height() - whole.height()) / 2));
    // move() places the frame the widget already knows of; the rest of the frame is ours.
    const QPoint known = window->geometry().topLeft() - window->frameGeometry().topLeft();
    window->move(frameAt + QPoint(frame.left(), frame.top()) - known);
}

} // namespace plat
