#pragma once
// The find of the main window. Ctrl+F shows a small field over the foot of the tree, hidden
// until then, that finds major and mid categories among the nodes the tree holds (no
// database call): a node matches when its code begins with the text or its name holds it,
// as typed. Enter or F3 goes to the next match in tree order, Shift+F3 to the one before,
// both wrapping round; Escape closes the field. The node found is opened into view,
// selected and clicked, so that it acts exactly as a click on it acts.
#include <QFrame>
#include <QList>
#include <functional>

class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace app {

class CategoryFind : public QFrame {
    Q_OBJECT
public:
    // click: the tree's click handler, run on the node found once it is selected.
    CategoryFind(QWidget* window, QTreeWidget* tree, std::function<void()> click);

    // Whether a node text "code,name" matches the typed text.
    static bool matches(const QString& nodeText, const QString& text);

    struct Found {
        QTreeWidgetItem* node = nullptr;   // null: nothing matches
        int rank = 0;                      // 1 for the first match in tree order
        int count = 0;                     // matches in the whole tree
    };
    // The match after from in tree order (before it going back), wrapping round; without
    // from, the first (the last going back). Reads the tree only.
    static Found next(QTreeWidget* tree, const QString& text, QTreeWidgetItem* from, bool forward);

    void open();                // shows the field with the keyboard in it
    void step(bool forward);    // goes to the next or the previous match of the field's text

    QLineEdit* field() const { return field_; }
    QLabel* status() const { return status_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void place();
    void close();

    QTreeWidget* tree_;
    std::function<void()> click_;
    QLineEdit* field_;
    QLabel* status_;
};

} // namespace app
