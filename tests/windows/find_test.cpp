// The find of the main window (Ctrl+F) over the sample hierarchy, in tree order:
//   A1,飲料  A101,茶飲  A102,果汁  A2,零食  A201,餅乾  B1,文具
// driven with real keys: what it finds, the order of Enter, F3 and Shift+F3, and that the
// node found acts as a click on it.
#include "SharedState.h"
#include "WindowFixture.h"
#include "itemtree/ItemTreeFind.h"
#include "platform/ui/DBGrid.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

class FindTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        seedSample();
    }
    CategoryFind* find() const { return w->findChild<CategoryFind*>(QStringLiteral("CategoryFind")); }
    static QWidget* focused() { return QApplication::focusWidget(); }
    static void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        ASSERT_NE(focused(), nullptr);
        QTest::keyClick(focused(), Qt::Key(k), mods);
        QApplication::processEvents();
    }
    // Ctrl+F from wherever the keyboard is, then the text typed into the field.
    void findText(const QString& text) {
        key(Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(find()->isVisible());
        ASSERT_EQ(focused(), find()->field());
        find()->field()->selectAll();
        for (QChar c : text) sendKey(find()->field(), Qt::Key_unknown, QString(c));
    }
    QString selected() const {
        const QList<QTreeWidgetItem*> s = w->bsSkinTreeView1()->selectedItems();
        return s.isEmpty() ? QString() : s.first()->text(0);
    }
    // What a click leaves behind: the label, the shared state, the grid.
    QStringList effects() const {
        QStringList rows;
        if (cds()->isActive())
            for (cds()->first(); !cds()->eof(); cds()->next())
                rows << cds()->asString("PD_ITEMID");
        return {selected(),
                w->bsSkinStdLabel1()->text(),
                QString::number(shared.SelLevel),
                shared.SelTopItemId,
                shared.SelGrpId,
                shared.SelNodeText,
                w->bsSkinDBGrid1()->isEnabled() ? QStringLiteral("grid on") : QStringLiteral("grid off"),
                w->SpeedButton1()->isEnabled() ? QStringLiteral("save on") : QStringLiteral("save off"),
                rows.join(QLatin1Char(' '))};
    }
};

} // namespace

TEST_F(FindTest, HiddenUntilCtrlFThenOverTheFootOfTheTreeOnly) {
    openWindow();
    ASSERT_NE(find(), nullptr);
    EXPECT_FALSE(find()->isVisible());
    clickNode(QStringLiteral("A2"));
    w->bsSkinTreeView1()->setFocus();
    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(find()->isVisible());
    EXPECT_EQ(focused(), find()->field());
    QTreeWidget* tree = w->bsSkinTreeView1();
    const QRect treeRect(tree->mapTo(w, QPoint(0, 0)), tree->size());
    EXPECT_TRUE(treeRect.contains(find()->geometry())) << "covers the tree alone";
    EXPECT_EQ(find()->geometry().bottom(), treeRect.bottom());
    EXPECT_EQ(find()->width(), treeRect.width());
}

// Each typed text, then Enter, F3, F3, Shift+F3 and Shift+F3 from a fresh window: the nodes
// reached and the field's count.
TEST_F(FindTest, FindsByTheCodesBeginningOrAnyPartOfTheNameInTreeOrderWrappingRound) {
    const struct {
        const char* typed;
        QStringList reached;   // after Enter, F3, F3, Shift+F3, Shift+F3
        const char* lastStatus;
    } table[] = {
        {"A10", {"A101,茶飲", "A102,果汁", "A101,茶飲", "A102,果汁", "A101,茶飲"}, "1/2"},
        {"A1", {"A1,飲料", "A101,茶飲", "A102,果汁", "A101,茶飲", "A1,飲料"}, "1/3"},
        {"飲", {"A1,飲料", "A101,茶飲", "A1,飲料", "A101,茶飲", "A1,飲料"}, "1/2"},
        {"乾", {"A201,餅乾", "A201,餅乾", "A201,餅乾", "A201,餅乾", "A201,餅乾"}, "1/1"},
        {"B", {"B1,文具", "B1,文具", "B1,文具", "B1,文具", "B1,文具"}, "1/1"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.typed);
        openWindow();
        findText(QString::fromUtf8(c.typed));
        QStringList reached;
        key(Qt::Key_Return);
        reached << selected();
        key(Qt::Key_F3);
        reached << selected();
        key(Qt::Key_F3);
        reached << selected();
        key(Qt::Key_F3, Qt::ShiftModifier);
        reached << selected();
        key(Qt::Key_F3, Qt::ShiftModifier);
        reached << selected();
        EXPECT_EQ(reached, c.reached);
        EXPECT_EQ(find()->status()->text(), QString::fromUtf8(c.lastStatus));
        destroyWindow();
    }
}

// The node found is opened into view, selected and acted on as a click on it: the same
// finds and the same clicks, one after the other, leave the same label, shared state and grid.
TEST_F(FindTest, TheNodeFoundActsExactlyAsAClickOnIt) {
    const QStringList codes{"A101", "B1", "A201", "A1", "A102"};
    QList<QStringList> byFind, byClick;
    openWindow();
    for (const QString& code : codes) {
        findText(code);
        key(Qt::Key_Return);
        QTreeWidgetItem* n = node(code);
        ASSERT_NE(n, nullptr);
        if (n->parent()) {
            EXPECT_TRUE(n->parent()->isExpanded()) << code.toStdString();
        }
        const QRect shown = w->bsSkinTreeView1()->visualItemRect(n);
        EXPECT_TRUE(w->bsSkinTreeView1()->viewport()->rect().intersects(shown)) << code.toStdString();
        byFind << effects();
    }
    destroyWindow();
    resetSharedState();
    openWindow();
    for (const QString& code : codes) {
        clickNode(code);
        byClick << effects();
    }
    EXPECT_EQ(byFind, byClick);
    // The grid of the last mid category found holds its minor categories.
    EXPECT_EQ(byFind[0].last(), QStringLiteral("0001 0002 0003"));
}

// No match: the field says so, and nothing of the selection changes. A node another
// workstation added is not found until the tree holds it: the find reads the tree alone.
TEST_F(FindTest, NoMatchChangesNothingAndOnlyWhatTheTreeHoldsIsFound) {
    openWindow();
    clickNode(QStringLiteral("A101"));
    const QStringList before = effects();
    db->exec(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, WEB_SHOW, SORT_ORD, PD_DEPID) "
                            "VALUES ('C9', '新到', 'Y', 1, 'D1')"));
    for (const char* typed : {"新到", "a1", "飲,", "Z"}) {
        SCOPED_TRACE(typed);
        findText(QString::fromUtf8(typed));
        key(Qt::Key_Return);
        EXPECT_EQ(find()->status()->text(), QStringLiteral("找不到"));
        EXPECT_EQ(effects(), before);
    }
    w->FillCategoryTree();
    findText(QStringLiteral("新到"));
    key(Qt::Key_Return);
    EXPECT_EQ(selected(), QStringLiteral("C9,新到"));
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), QStringLiteral("C9,新到"));
}

// Escape closes the field and gives the keyboard back to the tree; the window stays. F3
// brings the field back with its text and goes on from the node selected.
TEST_F(FindTest, EscapeClosesTheFieldAndF3GoesOnFromTheSelectedNode) {
    openWindow();
    findText(QStringLiteral("A"));
    key(Qt::Key_Return);
    ASSERT_EQ(selected(), QStringLiteral("A1,飲料"));
    key(Qt::Key_Escape);
    EXPECT_FALSE(find()->isVisible());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(focused(), w->bsSkinTreeView1());
    EXPECT_EQ(selected(), QStringLiteral("A1,飲料"));

    clickNode(QStringLiteral("A2"));
    key(Qt::Key_F3);
    EXPECT_TRUE(find()->isVisible());
    EXPECT_EQ(find()->field()->text(), QStringLiteral("A"));
    EXPECT_EQ(selected(), QStringLiteral("A201,餅乾"));
    EXPECT_EQ(find()->status()->text(), QStringLiteral("5/5"));
    key(Qt::Key_F3, Qt::ShiftModifier);
    key(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(selected(), QStringLiteral("A102,果汁"));
}
