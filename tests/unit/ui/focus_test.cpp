// Focus moves along the window's whole tab order, and the posted Tab key.
#include "platform/ui/Focus.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Two panels as in the main window's header and body; the tab order crosses them and is
// not the creation order.
class FocusWindow : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(400, 200);
        auto* header = new QFrame(&window);
        auto* body = new QFrame(&window);
        body->move(0, 100);
        auto edit = [](QWidget* parent, const char* name) {
            auto* e = new QLineEdit(parent);
            e->setObjectName(QString::fromLatin1(name));
            return e;
        };
        code = edit(header, "Edit1");
        name = edit(header, "Edit2");
        flag = new QComboBox(header);
        flag->setObjectName("ComboBox1");
        flag->addItems({"Y", "N"});
        editable = new QComboBox(header);
        editable->setObjectName("ComboBox2");
        editable->setEditable(true);
        hidden = edit(header, "Hidden");
        disabled = edit(body, "Disabled");
        notTabStop = edit(body, "NotTabStop");
        profit = edit(body, "Edit3");
        department = new QComboBox(body);
        department->setObjectName("ComboBox3");
        toolButton = new QToolButton(header);
        toolButton->setFocusPolicy(Qt::NoFocus);   // the toolbar's picture buttons are no tab stops

        // An explicit hide() outlasts the window.show() below, which shows only children that were
        // not hidden by hand.
        hidden->hide();
        disabled->setEnabled(false);
        // Click focus still lets setFocus() work, so a test can start from this control although
        // Tab does not stop at it.
        notTabStop->setFocusPolicy(Qt::ClickFocus);

        // Tab order: Edit1, Edit2, ComboBox1, ComboBox2, Hidden, Disabled, NotTabStop, Edit3, ComboBox3
        QWidget* order[] = {code, name, flag, editable, hidden, disabled, notTabStop, profit, department};
        // Links neighbours from first to last, so the nine controls take eight calls. Each call
        // puts the second widget right after the first, which is why the chain is built front to
        // back.
        for (size_t i = 0; i + 1 < std::size(order); ++i) QWidget::setTabOrder(order[i], order[i + 1]);

        window.show();
        // Key focus belongs to the active window, so hasFocus() and QApplication::focusWidget()
        // depend on this activation.
        QApplication::setActiveWindow(&window);
        window.activateWindow();
    }

    // The control that owns the focus widget (an editable drop-down's edit counts as it).
    QWidget* focused() const {
        QWidget* f = window.focusWidget();
        for (QWidget* w : std::initializer_list<QWidget*>{code, name, flag, editable, profit, department, notTabStop})
            if (f == w || w->isAncestorOf(f)) return w;
        return f;
    }

    QWidget window;
    // Set in SetUp and owned by the window through their parent panels, so nothing here is deleted
    // by hand.
    QLineEdit *code, *name, *hidden, *disabled, *notTabStop, *profit;
    QComboBox *flag, *editable, *department;
    QToolButton* toolButton;
};

} // namespace

TEST_F(FocusWindow, MovesAlongTheWholeTabOrderSkippingWhatCannotTakeIt) {
    // The object names link a row to its widgets: from is looked up by name and to is compared
    // with the name of whatever has the focus afterwards.
    struct Case { const char* from; bool forward; const char* to; };
    const Case cases[] = {
        {"Edit1", true, "Edit2"},
        {"Edit2", true, "ComboBox1"},
        {"ComboBox1", true, "ComboBox2"},
        {"ComboBox2", true, "Edit3"},      // hidden, disabled and no-tab-stop skipped
        {"Edit3", true, "ComboBox3"},      // across panels
        {"ComboBox3", true, "Edit1"},      // wraps at the end
        {"Edit1", false, "ComboBox3"},     // wraps at the start
        {"Edit3", false, "ComboBox2"},
        {"ComboBox2", false, "ComboBox1"}, // an editable drop-down is one stop
        {"Edit2", false, "Edit1"},
        {"NotTabStop", true, "Edit3"},     // a click-focused control still has a place in the order
    };
    // Each case sets its own starting focus, so the rows do not depend on each other. Going back
    // from Edit3, for example, passes NotTabStop, Disabled and Hidden and ends at ComboBox2.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.forward ? " -> " : " <- "));
        auto* from = window.findChild<QWidget*>(QString::fromLatin1(c.from));
        ASSERT_NE(from, nullptr);
        from->setFocus(Qt::OtherFocusReason);
        // Makes sure the start took the focus; otherwise a wrong start could look like a wrong
        // move.
        ASSERT_EQ(focused(), from);
        plat::focusNextControl(&window, c.forward);
        ASSERT_NE(focused(), nullptr);
        EXPECT_EQ(focused()->objectName().toStdString(), c.to);
    }
}

TEST_F(FocusWindow, AChildOfTheWindowMayBeGivenInsteadOfTheWindow) {
    // The focus is on Edit2 while Edit3 is passed in. The expected ComboBox1 follows Edit2, so the
    // move starts at the focused control; starting at the given widget would end at ComboBox3.
    name->setFocus();
    plat::focusNextControl(profit, true);   // any widget of the window names the window
    EXPECT_EQ(focused(), flag);
}

TEST_F(FocusWindow, ControlsThatBecomeAvailableJoinTheOrder) {
    // Visibility and enabled state are read at the time of each move, so these changes count
    // without setting the tab order again.
    hidden->show();
    disabled->setEnabled(true);
    editable->setFocus();
    plat::focusNextControl(&window, true);
    EXPECT_EQ(focused(), hidden);
    plat::focusNextControl(&window, true);
    EXPECT_EQ(focused(), disabled);
    // From Disabled the next in order is NotTabStop, which is still passed over, so the third step
    // ends at Edit3.
    plat::focusNextControl(&window, true);
    EXPECT_EQ(focused(), profit);
}

TEST_F(FocusWindow, ControlsOfAnotherWindowAreNeverChosen) {
    QWidget other;
    auto* foreign = new QLineEdit(&other);
    other.show();
    QWidget::setTabOrder(department, foreign);   // refused across windows by Qt, but make sure
    // ComboBox3 is the last stop, so a foreign control linked behind it would be the next
    // candidate. The move has to wrap to Edit1 instead.
    department->setFocus();
    plat::focusNextControl(&window, true);
    EXPECT_EQ(focused(), code);
    EXPECT_FALSE(foreign->hasFocus());
}

namespace {

// Logs key presses and releases in the order they reach the watched widget, ahead of the widget's
// own handling.
struct KeyLog : QObject {
    QList<std::pair<QEvent::Type, int>> keys;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)
            keys.append({e->type(), static_cast<QKeyEvent*>(e)->key()});
        // False lets the event go on to the widget; swallowing it here would keep the Tab from
        // moving the focus.
        return false;
    }
};

} // namespace

TEST_F(FocusWindow, PostedTabArrivesAfterTheCurrentHandlingAndMovesOn) {
    KeyLog log;
    code->installEventFilter(&log);
    code->setFocus();
    // Only queues the key. The checks before processEvents() show that neither the focus nor the
    // log has changed when this call returns.
    plat::postTabKey(code);
    EXPECT_EQ(focused(), code);      // not yet: it waits for the current key handling
    EXPECT_TRUE(log.keys.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(focused(), name);
    // One key press, no release.
    ASSERT_EQ(log.keys.size(), 1);
    EXPECT_EQ(log.keys[0].first, QEvent::KeyPress);
    EXPECT_EQ(log.keys[0].second, int(Qt::Key_Tab));
}

TEST_F(FocusWindow, PostedTabGoesToWhatHasTheFocusWhenItArrives) {
    // One log for each candidate, to tell the widget the key was posted to from the one that
    // receives it.
    KeyLog atTarget, atProfit;
    code->installEventFilter(&atTarget);
    profit->installEventFilter(&atProfit);
    code->setFocus();
    plat::postTabKey(code);
    profit->setFocus();   // the current handling moves the focus before the Tab arrives
    QCoreApplication::processEvents();
    EXPECT_TRUE(atTarget.keys.isEmpty());
    EXPECT_EQ(atProfit.keys.size(), 1);
    // The Tab acts from Edit3, where it arrived, so the focus ends on ComboBox3. Handled at Edit1
    // it would have ended on Edit2.
    EXPECT_EQ(focused(), department);
}

TEST(PostTabKey, ATargetDestroyedBeforeDeliveryIsHarmless) {
    auto* lonely = new QLineEdit;
    plat::postTabKey(lonely);
    // The widget is deleted between posting and delivery, so the event loop below must not touch
    // it for a key that was still waiting.
    delete lonely;
    EXPECT_NO_FATAL_FAILURE(QCoreApplication::processEvents());
}

namespace {

class TabInATable : public ::testing::Test {
protected:
    void SetUp() override {
        table = new QTableWidget(2, 3, &window);
        // Each cell's text is its row and column, such as "12" for row 1, column 2. The table
        // takes ownership of the items.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) table->setItem(r, c, new QTableWidgetItem(QStringLiteral("%1%2").arg(r).arg(c)));
        window.resize(400, 200);
        table->resize(400, 200);
        window.show();
        QApplication::setActiveWindow(&window);
        table->setFocus();
    }
    QWidget window;
    QTableWidget* table = nullptr;
};

} // namespace

TEST_F(TabInATable, APostedTabMovesToTheNextCellAndOnToTheNextRowAtTheEnd) {
    struct Case { int row, col, nextRow, nextCol; };
    // With three columns, (0,0) goes to (0,1) and (0,1) to (0,2), while (0,2) has no right
    // neighbour and goes to (1,0).
    const Case cases[] = {{0, 0, 0, 1}, {0, 1, 0, 2}, {0, 2, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        table->setCurrentCell(c.row, c.col);
        plat::postTabKey(table);
        QCoreApplication::processEvents();
        EXPECT_EQ(table->currentRow(), c.nextRow);
        EXPECT_EQ(table->currentColumn(), c.nextCol);
    }
}

TEST_F(TabInATable, APostedTabLeavesAnOpenCellEditorWithItsTextKept) {
    table->setCurrentCell(0, 0);
    table->editItem(table->item(0, 0));
    // The open editor is a line edit created by the table and found through the application's
    // focus, so this relies on the window having been made active in SetUp.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "no cell editor took the focus";
    // Changes the editor only; the item keeps "00" until the editor is committed.
    editor->setText(QStringLiteral("新值"));
    // The key is posted to the table, but the editor has the focus when it arrives. It has to
    // commit the text and move on to column 1, not drop the edit.
    plat::postTabKey(table);
    QCoreApplication::processEvents();
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("新值"));
    EXPECT_EQ(table->currentColumn(), 1);
}
