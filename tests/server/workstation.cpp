// A workstation for the server tests: a host program that loads libBrisolt with dlopen, calls
// ShowForm, and lets a test drive the window line by line over stdin, as a user would:
// clicks on tree nodes, typing into the header, F2, menu commands, ticks in the export list.
// Every message box that appears is reported on stdout ("MSG <text>") and answered from the
// queue of answers ("answers yes no ..."; the default button when the queue is empty).
//
//   workstation LIBRARY        (BRISOLT_CONNECTIONS names the store; Power.dat sits beside
//                               this executable, as it does beside a real host)
//
// Replies: "READY" once the window is shown, "OK" or "ERR <why>" per command, "RESULT <n>"
// when ShowForm has returned.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <functional>
#include <dlfcn.h>
#include <unistd.h>

namespace {

QStringList answers;
QByteArray pending;

void reply(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QWidget* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("FormItemTree")) return w;
    return nullptr;
}

// The named object in the modal window on top first, then anywhere.
template <class T>
T* find(const QString& name) {
    if (QWidget* m = QApplication::activeModalWidget()) {
        if (m->objectName() == name) { if (auto t = qobject_cast<T*>(m)) return t; }
        if (auto t = m->findChild<T*>(name)) return t;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name) { if (auto t = qobject_cast<T*>(w)) return t; }
        if (auto t = w->findChild<T*>(name)) return t;
    }
    return nullptr;
}

void click(QWidget* target, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

int keyOf(const QString& name) {
    if (name == QLatin1String("F2")) return Qt::Key_F2;
    if (name == QLatin1String("Enter")) return Qt::Key_Return;
    if (name == QLatin1String("Escape")) return Qt::Key_Escape;
    if (name == QLatin1String("Tab")) return Qt::Key_Tab;
    if (name == QLatin1String("Down")) return Qt::Key_Down;
    return 0;
}

// A window shortcut (F2) only fires in the active window; after a dialog has closed the
// offscreen platform does not always hand the activation back by itself.
void activate(QWidget* w) {
    if (!w) return;
    w->window()->activateWindow();
    QApplication::processEvents();
}

void key(QWidget* target, int k) {
    activate(target);
    const QString text = k == Qt::Key_Return ? QStringLiteral("\r")
                       : k == Qt::Key_Escape ? QStringLiteral("\x1b") : QString();
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// The visible text of a box: a QMessageBox's text, or every label of another dialog.
QString boxText(QWidget* box) {
    if (auto mb = qobject_cast<QMessageBox*>(box)) return mb->text();
    QStringList parts;
    for (QLabel* l : box->findChildren<QLabel*>())
        if (!l->text().isEmpty() && l->pixmap().isNull()) parts << l->text();
    return parts.join(QLatin1Char(' '));
}

bool isMessageBox(QWidget* w) {
    return qobject_cast<QMessageBox*>(w) || w->property("brisoltMessageBox").toBool();
}

// Answers a message box on top, if any.
void answerBoxes() {
    QWidget* top = QApplication::activeModalWidget();
    if (!top || !isMessageBox(top) || !top->isVisible() || top->property("answered").toBool())
        return;
    top->setProperty("answered", true);
    const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
    reply(QStringLiteral("MSG ") + boxText(top).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    QPointer<QWidget> box(top);
    QTimer::singleShot(0, [box, answer] {
        if (!box) return;
        if (auto mb = qobject_cast<QMessageBox*>(box.data())) {
            QAbstractButton* b = nullptr;
            if (answer == QLatin1String("yes")) b = mb->button(QMessageBox::Yes);
            else if (answer == QLatin1String("no")) b = mb->button(QMessageBox::No);
            if (!b) b = mb->defaultButton();
            if (!b && !mb->buttons().isEmpty()) b = mb->buttons().first();
            if (b) b->click(); else mb->done(0);
            return;
        }
        for (QPushButton* b : box->findChildren<QPushButton*>()) {
            const QString role = b->property("answer").toString();
            if ((answer.isEmpty() && b->isDefault()) || (!answer.isEmpty() && role == answer)) {
                b->click();
                return;
            }
        }
        if (auto d = qobject_cast<QDialog*>(box.data())) d->done(answer == QLatin1String("no") ? 7 : 6);
    });
}

void post(std::function<void()> fn) { QTimer::singleShot(0, qApp, std::move(fn)); }

QString run(const QString& line) {
    const QStringList a = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (a.isEmpty()) return QStringLiteral("ERR empty");
    const QString cmd = a[0];
    const QString rest = line.section(QLatin1Char(' '), 2);
    if (cmd == QLatin1String("answers")) {
        answers = a.mid(1);
        return QStringLiteral("OK");
    }
    if (cmd == QLatin1String("click")) {   // click <node code>
        auto tree = find<QTreeWidget>(QStringLiteral("bsSkinTreeView1"));
        if (!tree || a.size() < 2) return QStringLiteral("ERR no tree");
        QTreeWidgetItem* hit = nullptr;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0).section(QLatin1Char(','), 0, 0) == a[1]) { hit = *it; break; }
        if (!hit) return QStringLiteral("ERR no node ") + a[1];
        if (hit->parent()) hit->parent()->setExpanded(true);
        tree->scrollToItem(hit);
        const QRect r = tree->visualItemRect(hit);
        click(tree->viewport(), r.center());
        return QStringLiteral("OK");
    }
    if (cmd == QLatin1String("set")) {     // set <edit or combo> <text...>
        if (a.size() < 2) return QStringLiteral("ERR usage");
        if (auto e = find<QLineEdit>(a[1])) { activate(e); e->setFocus(); e->setText(rest); return QStringLiteral("OK"); }
        if (auto c = find<QComboBox>(a[1])) { activate(c); c->setFocus(); c->setEditText(rest); return QStringLiteral("OK"); }
        return QStringLiteral("ERR no edit ") + a[1];
    }
    if (cmd == QLatin1String("text")) {    // text <widget>: prints its text
        if (a.size() < 2) return QStringLiteral("ERR usage");
        if (auto e = find<QLineEdit>(a[1])) return QStringLiteral("OK ") + e->text();
        if (auto c = find<QComboBox>(a[1])) return QStringLiteral("OK ") + c->currentText();
        if (auto l = find<QLabel>(a[1])) return QStringLiteral("OK ") + l->text();
        return QStringLiteral("ERR no widget ") + a[1];
    }
    if (cmd == QLatin1String("key")) {     // key <F2|Enter|Escape|Tab|Down> [widget]
        const int k = a.size() > 1 ? keyOf(a[1]) : 0;
        if (!k) return QStringLiteral("ERR key");
        QWidget* target = a.size() > 2 ? find<QWidget>(a[2]) : QApplication::focusWidget();
        if (!target) target = QApplication::activeModalWidget();
        if (!target) return QStringLiteral("ERR no target");
        QPointer<QWidget> t(target);
        post([t, k] { if (t) key(t, k); });
        return QStringLiteral("OK");
    }
    if (cmd == QLatin1String("press")) {   // press <button>: clicked once this reply is out
        auto b = a.size() > 1 ? find<QAbstractButton>(a[1]) : nullptr;
        if (!b) return QStringLiteral("ERR no button");
        if (!b->isEnabled()) return QStringLiteral("ERR disabled");
        QPointer<QAbstractButton> p(b);
        post([p] { if (p) p->click(); });
        return QStringLiteral("OK");
    }
    if (cmd == QLatin1String("trigger")) { // trigger <menu action>
        QAction* act = nullptr;
        if (QWidget* w = mainWindow())
            for (QAction* x : w->findChildren<QAction*>())
                if (x->objectName() == a.value(1)) act = x;
        if (!act) return QStringLiteral("ERR no action");
        QPointer<QAction> p(act);
        post([p] { if (p) p->trigger(); });
        return QStringLiteral("OK");
    }
    if (cmd == QLatin1String("tick")) {    // tick <machine numbers...>: exactly these ticked
        auto list = find<QListWidget>(QStringLiteral("CheckListBox1"));
        if (!list) return QStringLiteral("ERR no list");
        const QStringList want = a.mid(1);
        for (int i = 0; i < list->count(); ++i) {
            const QString no = list->item(i)->text().section(QLatin1Char(','), 0, 0);
            list->item(i)->setCheckState(want.contains(no) ? Qt::Checked : Qt::Unchecked);
        }
        return QStringLiteral("OK");
    }
    if (cmd == QLatin1String("ticks")) {   // prints the ticked machine numbers
        auto list = find<QListWidget>(QStringLiteral("CheckListBox1"));
        if (!list) return QStringLiteral("ERR no list");
        QStringList on;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                on << list->item(i)->text().section(QLatin1Char(','), 0, 0);
        return QStringLiteral("OK ") + on.join(QLatin1Char(' '));
    }
    if (cmd == QLatin1String("modal")) {   // the window on top
        QWidget* m = QApplication::activeModalWidget();
        return QStringLiteral("OK ") + (m ? m->objectName() : QStringLiteral("-"));
    }
    if (cmd == QLatin1String("close")) {   // the main window's close box
        QPointer<QWidget> w(mainWindow());
        if (!w) return QStringLiteral("ERR no window");
        post([w] { if (w) w->close(); });
        return QStringLiteral("OK");
    }
    if (cmd == QLatin1String("sync")) return QStringLiteral("OK");
    return QStringLiteral("ERR unknown ") + cmd;
}

// Commands run one at a time from the event loop, also from the loop of a modal dialog or box.
void onInput() {
    char buf[4096];
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) {   // the test went away: close everything so the process ends
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        if (QWidget* m = mainWindow()) m->close();
        return;
    }
    pending.append(buf, int(n));
}

// A timer is not fired again while its own handler runs, so a command that shows a box
// must not run inside the ticker: each command runs from a timer of its own, and the
// ticker stays free to answer the box from the box's loop.
void pump() {
    answerBoxes();
    int nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
        pending.remove(0, nl + 1);
        post([line] { reply(run(line)); });
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) { std::fprintf(stderr, "usage: workstation LIBRARY\n"); return 2; }
    QApplication app(argc, argv);
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) { std::fprintf(stderr, "%s\n", dlerror()); return 2; }
    using ShowFormFn = int32_t (*)();
    auto showForm = reinterpret_cast<ShowFormFn>(dlsym(lib, "ShowForm"));
    if (!showForm) { std::fprintf(stderr, "no ShowForm\n"); return 2; }

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] { onInput(); });
    QTimer ticker;
    bool ready = false;
    QObject::connect(&ticker, &QTimer::timeout, &app, [&ready] {
        if (!ready) {
            QWidget* w = mainWindow();
            if (!w || !w->isVisible()) { answerBoxes(); return; }
            ready = true;
            reply(QStringLiteral("READY"));
        }
        pump();
    });
    ticker.start(20);
    const int result = showForm();
    reply(QStringLiteral("RESULT %1").arg(result));
    return 0;
}
