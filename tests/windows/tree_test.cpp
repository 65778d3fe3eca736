// The department drop-down, the category tree and the selection a click records.
#include "SharedState.h"
#include "WindowFixture.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/ImageList.h"

#include <QApplication>
#include <QImage>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>

namespace {

// Texts come in the order the tree shows them, so one comparison checks content, number and order
// together.
QStringList rootTexts(QTreeWidget* tree) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i)->text(0);
    return out;
}

// A null root gives an empty list, so a node that was not found shows up as a failed comparison
// and not as a crash.
QStringList childTexts(QTreeWidgetItem* root) {
    QStringList out;
    for (int i = 0; root && i < root->childCount(); ++i) out << root->child(i)->text(0);
    return out;
}

// Types into the drop-down's edit key by key, as a user does.
void typeInto(QLineEdit* edit, const QString& text) {
    // The key code is 0 and the character travels as the event's text, which is what the edit
    // inserts. sendEvent delivers at once, so each character is handled before the next one is
    // sent.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &release);
    }
    QApplication::processEvents();
}

// With a selection the first backspace removes all of it, so selectAll followed by one backspace
// empties the edit.
void backspaces(QLineEdit* edit, int n) {
    for (int i = 0; i < n; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(edit, &press);
    }
    QApplication::processEvents();
}

// Works on the tree through real events and on the tables through direct inserts. A row inserted
// while the window is open stays unseen until something reads again, and several tests use that to
// tell a reload from a display left as it was.
class TreeTest : public WindowFixture {
protected:
    QTreeWidget* tree() const { return w->bsSkinTreeView1(); }
    QLineEdit* departmentEdit() const { return w->ComboBox3()->lineEdit(); }
    // The name is a QVariant so that a test can store NULL. The order number is 1 for each row, so
    // an ascending order in the tree cannot come from it and must come from the code.
    void addTop(const QString& id, const QVariant& name, const QString& dep) const {
        db->exec(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, WEB_SHOW, SORT_ORD, PD_DEPID) "
                                "VALUES (?, ?, 'Y', 1, ?)"),
                 {id, name, dep});
    }
    // The major category need not exist: one test stores a child under "NONE" to see that it stays
    // out.
    void addHi(const QString& id, const QString& name, const QString& top) const {
        db->exec(QStringLiteral("INSERT INTO PROD_HIITEM (PD_GRPID, PD_GRPNAME, WEB_SHOW, SORT_ORD, TOP_ITEMID) "
                                "VALUES (?, ?, 'Y', 1, ?)"),
                 {id, name, top});
    }
    // The name is derived from the code, so "0004" becomes "品0004", and the order number is left
    // NULL.
    void addItem(const QString& id, const QString& grp) const {
        db->exec(QStringLiteral("INSERT INTO PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) VALUES (?, ?, ?)"),
                 {id, QStringLiteral("品") + id, grp});
    }
};

TEST_F(TreeTest, RootsAndChildrenAreShownInAscendingCodeOrderWhateverTheInsertOrder) {
    for (const char* id : {"M20", "A05", "Z99", "B10"}) addTop(QString::fromLatin1(id), QStringLiteral("類"), QStringLiteral("D1"));
    for (const char* id : {"B10-9", "B10-1", "B10-5"}) addHi(QString::fromLatin1(id), QStringLiteral("中"), QStringLiteral("B10"));
    addTop(QStringLiteral("N00"), QVariant(), QStringLiteral("D1"));   // null name
    openWindow();

    // Node texts are "code,name". The comma stays when the name is NULL, hence "N00,", so code
    // that cuts at the comma still finds one.
    EXPECT_EQ(rootTexts(tree()), (QStringList{"A05,類", "B10,類", "M20,類", "N00,", "Z99,類"}));
    QTreeWidgetItem* b10 = tree()->topLevelItem(1);
    EXPECT_EQ(childTexts(b10), (QStringList{"B10-1,中", "B10-5,中", "B10-9,中"}));
    EXPECT_EQ(tree()->topLevelItem(0)->childCount(), 0);   // a major category without mid categories
    // Nodes start closed and nothing is selected, although the drop-down has already chosen its
    // first department.
    EXPECT_FALSE(b10->isExpanded());
    EXPECT_TRUE(tree()->selectedItems().isEmpty());
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
}

// The children of every root shown come from one read, whatever the number of roots: the
// children record set holds them all at once, and none of a major category not shown.
TEST_F(TreeTest, TheChildrenOfAllRootsShownComeFromOneRead) {
    seedSample();
    // An apostrophe in the code would end a quoted SQL text early if it were put in as it stands,
    // so the read has to carry it correctly for both the root and its child.
    addTop(QStringLiteral("Q'1"), QStringLiteral("引號"), QStringLiteral("D1"));
    addHi(QStringLiteral("Q'101"), QStringLiteral("子"), QStringLiteral("Q'1"));
    addHi(QStringLiteral("Z01"), QStringLiteral("孤"), QStringLiteral("NONE"));   // no such major category
    openWindow();
    EXPECT_EQ(childTexts(node(QStringLiteral("Q'1"))), QStringList{"Q'101,子"});
    EXPECT_EQ(part<plat::ClientDataSet>("ClientDataSet2")->recordCount(), 4);   // A101, A102, A201, Q'101

    // The filter drops B1, which has no children, so the record set holds the same four rows as
    // before.
    w->FillCategoryTree(QStringLiteral("D1"));
    EXPECT_EQ(rootTexts(tree()).size(), 3);   // A1, A2, Q'1
    EXPECT_EQ(childTexts(node(QStringLiteral("A1"))), (QStringList{"A101,茶飲", "A102,果汁"}));
    EXPECT_EQ(part<plat::ClientDataSet>("ClientDataSet2")->recordCount(), 4);
    w->FillCategoryTree(QStringLiteral("D2"));
    ASSERT_EQ(rootTexts(tree()).size(), 1);
    EXPECT_EQ(tree()->topLevelItem(0)->childCount(), 0);
    // The record set follows the roots shown: with B1 alone it is read again and empty, not left
    // with the four rows of D1.
    EXPECT_EQ(part<plat::ClientDataSet>("ClientDataSet2")->recordCount(), 0);
}

TEST_F(TreeTest, DepartmentListInDatabaseOrderFirstSelectedButTreeShowsAllDepartments) {
    seedSample();
    openWindow();
    QComboBox* combo = w->ComboBox3();
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("D1,食品部"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("D2,百貨部"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("D1,食品部"));
    // The system's own selection fired no change: the major category of D2 is there too.
    EXPECT_EQ(rootTexts(tree()), (QStringList{"A1,飲料", "A2,零食", "B1,文具"}));
    EXPECT_EQ(childTexts(tree()->topLevelItem(0)), (QStringList{"A101,茶飲", "A102,果汁"}));
    // Two dashes are the label's text until a node has been clicked.
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), QStringLiteral("--"));
}

TEST_F(TreeTest, EmptyTablesGiveAnEmptyDropDownAndAnEmptyTree) {
    openWindow();
    EXPECT_EQ(w->ComboBox3()->count(), 0);
    EXPECT_EQ(w->ComboBox3()->currentText(), QString());
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
}

// The tree does not depend on the drop-down: the rows name departments D1 and D2, which are in no
// list here, and are still shown.
TEST_F(TreeTest, WithoutDepartmentsTheTreeStillShowsEveryMajorCategory) {
    addTop(QStringLiteral("A1"), QStringLiteral("飲料"), QStringLiteral("D1"));
    addTop(QStringLiteral("B1"), QStringLiteral("文具"), QStringLiteral("D2"));
    openWindow();
    EXPECT_EQ(w->ComboBox3()->count(), 0);
    EXPECT_EQ(rootTexts(tree()), (QStringList{"A1,飲料", "B1,文具"}));
}

TEST_F(TreeTest, TypedDepartmentFiltersAtEveryKeystrokeByTheTextBeforeTheComma) {
    seedSample();
    addTop(QStringLiteral("E1"), QStringLiteral("無部門"), QString());   // PD_DEPID is the empty text
    openWindow();
    QLineEdit* edit = departmentEdit();
    // Selected first, so the single backspace takes the whole "D1,食品部" away and the filter becomes
    // the empty code in one step.
    edit->selectAll();
    backspaces(edit, 1);
    // The empty code is a filter like any other.
    EXPECT_EQ(rootTexts(tree()), (QStringList{"E1,無部門"}));
    typeInto(edit, QStringLiteral("D2"));
    EXPECT_EQ(rootTexts(tree()), (QStringList{"E1,無部門"})) << "without a comma the code is empty";
    // The comma makes the difference: "D" and "D2" both give the empty code, and "D2," gives D2.
    // After it "D2,x" gives D2 again, because the cut is at the first comma.
    typeInto(edit, QStringLiteral(","));
    EXPECT_EQ(rootTexts(tree()), (QStringList{"B1,文具"}));
    typeInto(edit, QStringLiteral("x"));   // the name part does not matter
    EXPECT_EQ(rootTexts(tree()), (QStringList{"B1,文具"}));
}

TEST_F(TreeTest, PickingAnEntryFiltersTheTree) {
    seedSample();
    openWindow();
    QComboBox* combo = w->ComboBox3();
    combo->setCurrentIndex(1);
    emit combo->activated(1);   // what a pick in the list sends after selecting the entry
    QApplication::processEvents();
    EXPECT_EQ(rootTexts(tree()), (QStringList{"B1,文具"}));
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    // No event processing is needed in between: the handler runs inside the emit, so the tree is
    // rebuilt when it returns.
    EXPECT_EQ(rootTexts(tree()), (QStringList{"A1,飲料", "A2,零食"}));
    EXPECT_EQ(childTexts(tree()->topLevelItem(1)), (QStringList{"A201,餅乾"}));
}

TEST_F(TreeTest, ACodeWithACommaIsCutAtItsFirstComma) {
    // Its node text is "X,1,甲", and a cut at the first comma gives "X" instead of "X,1". The
    // second root really has the code "X", so the two share their children.
    addTop(QStringLiteral("X,1"), QStringLiteral("甲"), QStringLiteral("D1"));
    addTop(QStringLiteral("X"), QStringLiteral("乙"), QStringLiteral("D1"));
    addHi(QStringLiteral("X01"), QStringLiteral("丙"), QStringLiteral("X"));
    openWindow();
    // Both roots look up the children of "X".
    ASSERT_EQ(rootTexts(tree()), (QStringList{"X,乙", "X,1,甲"}));
    EXPECT_EQ(childTexts(tree()->topLevelItem(0)), (QStringList{"X01,丙"}));
    EXPECT_EQ(childTexts(tree()->topLevelItem(1)), (QStringList{"X01,丙"}));
    // The node is clicked by its rectangle, since the code cut from either text is "X" and would
    // not tell the two roots apart.
    const QRect r = tree()->visualItemRect(tree()->topLevelItem(1));
    clickAt(tree()->viewport(), r.center());
    // The recorded code is the cut one, while the node text is kept whole.
    EXPECT_EQ(shared.SelTopItemId, QStringLiteral("X"));
    EXPECT_EQ(shared.SelNodeText, QStringLiteral("X,1,甲"));
}

// Three clicks in a row, a major category, a mid one of another branch and a third major one, show
// which outputs each level writes and which it leaves from the click before.
TEST_F(TreeTest, MajorThenMidOfAnotherBranchRecordsEveryOutput) {
    seedSample();
    openWindow();
    clickNode(QStringLiteral("A2"));
    EXPECT_EQ(shared.SelLevel, 0);
    EXPECT_EQ(shared.SelTopItemId, QStringLiteral("A2"));
    EXPECT_EQ(shared.SelNodeText, QStringLiteral("A2,零食"));
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), QStringLiteral("A2,零食"));
    EXPECT_FALSE(w->bsSkinDBGrid1()->isEnabled());
    EXPECT_FALSE(w->SpeedButton1()->isEnabled());
    EXPECT_FALSE(cds()->isActive());   // left as it was

    clickNode(QStringLiteral("A101"));
    EXPECT_EQ(shared.SelLevel, 1);
    EXPECT_EQ(shared.SelTopItemId, QStringLiteral("A2")) << "a mid category click keeps the major clicked before";
    // The parent comes from the node's place in the tree, so it is A1 here while the major
    // category clicked last is still A2. Code that needs the branch of a mid category must read
    // this one.
    EXPECT_EQ(shared.SelParentTopItemId, QStringLiteral("A1"));
    EXPECT_EQ(shared.SelGrpId, QStringLiteral("A101"));
    EXPECT_EQ(shared.SelNodeText, QStringLiteral("A101,茶飲"));
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), QStringLiteral("A101,茶飲"));
    EXPECT_TRUE(w->bsSkinDBGrid1()->isEnabled());
    EXPECT_TRUE(w->SpeedButton1()->isEnabled());
    ASSERT_TRUE(cds()->isActive());
    ASSERT_EQ(cds()->recordCount(), 3);
    EXPECT_EQ(cds()->asString(QStringLiteral("PD_ITEMID")), QStringLiteral("0001"));

    // Back on a major category: the grid keeps the rows of the mid category, disabled.
    clickNode(QStringLiteral("B1"));
    EXPECT_EQ(shared.SelLevel, 0);
    EXPECT_EQ(shared.SelTopItemId, QStringLiteral("B1"));
    // A major click does not clear the mid category code, so it must be read together with the
    // level: at level 0 it still names the rows of an earlier click.
    EXPECT_EQ(shared.SelGrpId, QStringLiteral("A101"));
    EXPECT_FALSE(w->bsSkinDBGrid1()->isEnabled());
    EXPECT_EQ(cds()->recordCount(), 3);
}

// Level, node text and parent come from the click itself and are set even without rows. The mid
// category code is not, so an empty one does not mean that no mid category is selected.
TEST_F(TreeTest, MidCategoryWithoutMinorCategoriesLeavesSelGrpIdEmpty) {
    seedSample();
    openWindow();
    clickNode(QStringLiteral("A201"));
    EXPECT_EQ(shared.SelLevel, 1);
    EXPECT_EQ(shared.SelNodeText, QStringLiteral("A201,餅乾"));
    EXPECT_EQ(shared.SelParentTopItemId, QStringLiteral("A2"));
    EXPECT_TRUE(cds()->isActive());
    EXPECT_EQ(cds()->recordCount(), 0);
    EXPECT_EQ(shared.SelGrpId, QString());   // the opening's own event sets it from the first row
}

TEST_F(TreeTest, EmptySpaceAndExpandButtonActOnTheSelectedNode) {
    seedSample();
    openWindow();
    QWidget* vp = tree()->viewport();

    // Before any selection a click does nothing.
    clickAt(vp, QPoint(vp->width() - 5, vp->height() - 5));
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), QStringLiteral("--"));
    EXPECT_EQ(shared.SelNodeText, QString());

    clickNode(QStringLiteral("A101"));
    ASSERT_EQ(cds()->recordCount(), 3);
    // Stored behind the open record set, so the count goes from 3 to 4 only if the next click
    // reads the rows again. The insert before the expand click does the same for 4 to 5.
    addItem(QStringLiteral("0004"), QStringLiteral("A101"));

    clickAt(vp, QPoint(vp->width() - 5, vp->height() - 5));   // empty space below the nodes
    EXPECT_EQ(tree()->selectedItems().value(0), node(QStringLiteral("A101")));
    EXPECT_EQ(cds()->recordCount(), 4) << "the selected mid category reloads its rows";

    QTreeWidgetItem* a2 = node(QStringLiteral("A2"));
    // The button toggles, so the node has to be closed first for the click to open it.
    ASSERT_FALSE(a2->isExpanded());
    const QRect r = tree()->visualItemRect(a2);
    addItem(QStringLiteral("0005"), QStringLiteral("A101"));
    // The item's rectangle begins right of its button. Half an indentation to the left is the
    // middle of the button: with an indentation of 20 and a rectangle starting at 20 the click
    // lands at 10.
    clickAt(vp, QPoint(r.x() - tree()->indentation() / 2, r.center().y()));   // its expand button
    EXPECT_TRUE(a2->isExpanded());
    // Opening A2 does not select it; the click is handled for A101, which is still selected, and
    // so reloads the rows of A101.
    EXPECT_EQ(tree()->selectedItems().value(0), node(QStringLiteral("A101")));
    EXPECT_EQ(shared.SelLevel, 1);
    EXPECT_EQ(shared.SelNodeText, QStringLiteral("A101,茶飲"));
    EXPECT_EQ(cds()->recordCount(), 5);
}

TEST_F(TreeTest, RightClickKeepsTheSelection) {
    seedSample();
    openWindow();
    clickNode(QStringLiteral("A101"));
    const QRect r = tree()->visualItemRect(node(QStringLiteral("B1")));
    clickAt(tree()->viewport(), r.center(), Qt::RightButton);
    // The right click opens the popup menu, which is put away so that it does not stay open over
    // the rest of the test.
    menu("bsSkinPopupMenu2")->hide();
    EXPECT_EQ(tree()->selectedItems().value(0), node(QStringLiteral("A101")));
    EXPECT_EQ(shared.SelNodeText, QStringLiteral("A101,茶飲"));
    EXPECT_EQ(shared.SelLevel, 1);
}

TEST_F(TreeTest, RebuildReplacesNodesButNotTheSelectionOutputs) {
    seedSample();
    openWindow();
    // A major and then a mid category are clicked so that each output has a known value before the
    // rebuild.
    clickNode(QStringLiteral("A1"));
    clickNode(QStringLiteral("A101"));
    addTop(QStringLiteral("C1"), QStringLiteral("新"), QStringLiteral("D2"));
    w->FillCategoryTree();
    EXPECT_EQ(rootTexts(tree()), (QStringList{"A1,飲料", "A2,零食", "B1,文具", "C1,新"}));
    // The selection is gone while the label, the outputs and the grid stay. After a rebuild they
    // describe the last click, not a selected node.
    EXPECT_TRUE(tree()->selectedItems().isEmpty());
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), QStringLiteral("A101,茶飲"));
    EXPECT_EQ(shared.SelLevel, 1);
    EXPECT_EQ(shared.SelTopItemId, QStringLiteral("A1"));
    EXPECT_EQ(shared.SelGrpId, QStringLiteral("A101"));
    EXPECT_TRUE(w->bsSkinDBGrid1()->isEnabled());
    EXPECT_EQ(cds()->recordCount(), 3);

    // A click after the rebuild with nothing selected changes nothing.
    QWidget* vp = tree()->viewport();
    clickAt(vp, QPoint(vp->width() - 5, vp->height() - 5));
    EXPECT_EQ(shared.SelNodeText, QStringLiteral("A101,茶飲"));
}

TEST_F(TreeTest, DepartmentFilterThenRebuildShowsAllDepartmentsAgain) {
    seedSample();
    openWindow();
    QComboBox* combo = w->ComboBox3();
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    ASSERT_EQ(rootTexts(tree()), (QStringList{"B1,文具"}));
    // Without an argument the fill covers all departments. It does not touch the drop-down, which
    // goes on naming D2, so the drop-down's text alone does not tell what the tree shows.
    w->FillCategoryTree();
    EXPECT_EQ(rootTexts(tree()), (QStringList{"A1,飲料", "A2,零食", "B1,文具"}));
    EXPECT_EQ(combo->currentText(), QStringLiteral("D2,百貨部"));
}

TEST_F(TreeTest, KeyboardMovesDoNotCountAsClicks) {
    seedSample();
    openWindow();
    clickNode(QStringLiteral("A1"));
    tree()->setFocus();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(tree(), &down);
    // The key did move the current node, so the unchanged outputs below show that a move is
    // ignored and not that the key was lost.
    EXPECT_NE(tree()->currentItem(), node(QStringLiteral("A1")));
    EXPECT_EQ(shared.SelNodeText, QStringLiteral("A1,飲料"));
    EXPECT_EQ(shared.SelLevel, 0);
}

} // namespace

// A name is data: shown as it is stored, never read as markup.
TEST_F(TreeTest, TheSelectedNodeLabelShowsANameLiterally) {
    addTop(QStringLiteral("C1"), QStringLiteral("<b>粗</b>&lt;"), QStringLiteral("D1"));
    openWindow();
    clickNode(QStringLiteral("C1"));
    QLabel* label = w->bsSkinStdLabel1();
    EXPECT_EQ(label->text(), QStringLiteral("C1,<b>粗</b>&lt;"));
    // text() gives back the stored string however the label draws it, so it cannot reveal markup.
    // A second label with the same font, forced to plain text, gives the size of the literal
    // characters; read as markup, the tags would take no room and the sizes would differ.
    QLabel literal;
    literal.setFont(label->font());
    literal.setTextFormat(Qt::PlainText);
    literal.setText(label->text());
    EXPECT_EQ(label->sizeHint(), literal.sizeHint());
}

// Every node shows the one picture of ImageList1, a 16 by 16 picture on white.
TEST_F(TreeTest, EveryNodeShowsThePictureOfTheImageList) {
    seedSample();
    openWindow();
    const plat::ImageList* list = part<plat::ImageList>("ImageList1");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->objectName(), QStringLiteral("ImageList1"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->imageSize(), QSize(16, 16));
    // The two far corners are checked for the white ground and one inner point for the drawing, so
    // an entirely blank picture fails.
    const QImage picture = list->pixmap(0).toImage();
    EXPECT_EQ(picture.size(), QSize(16, 16));
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(picture.pixelColor(15, 15), QColor(Qt::white));
    EXPECT_NE(picture.pixelColor(5, 8), QColor(Qt::white));   // something is drawn on it
    QList<QTreeWidgetItem*> nodes;
    for (int i = 0; i < tree()->topLevelItemCount(); ++i) {
        nodes << tree()->topLevelItem(i);
        for (int j = 0; j < tree()->topLevelItem(i)->childCount(); ++j) nodes << tree()->topLevelItem(i)->child(j);
    }
    // Three roots, A1, A2 and B1, and three children, A101, A102 and A201. The count guards the
    // loop below, which would pass without checking anything on an empty tree.
    ASSERT_EQ(nodes.size(), 6);
    for (QTreeWidgetItem* n : nodes)
        EXPECT_EQ(n->icon(0).pixmap(16, 16).toImage(), picture) << n->text(0).toStdString();
}

// The selected-node label grows and shrinks with its text: a long "code,name" is never cut.
TEST_F(TreeTest, TheSelectedNodeLabelSizesItselfToItsText) {
    const QString longName = QStringLiteral("非常長的大類名稱測試");
    addTop(QStringLiteral("C1"), longName, QStringLiteral("D1"));
    addTop(QStringLiteral("C2"), QStringLiteral("短"), QStringLiteral("D1"));
    openWindow();
    QLabel* label = w->bsSkinStdLabel1();
    // Holds the label and not a text, so it checks whatever the label shows at that moment. The
    // size must equal the hint exactly, which catches a label that grew and did not shrink; the
    // second check measures the text itself in case the hint were too small.
    const auto fits = [label] {
        EXPECT_EQ(label->size(), label->sizeHint()) << label->text().toStdString();
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    };
    EXPECT_EQ(label->text(), QStringLiteral("--"));
    fits();
    EXPECT_EQ(label->pos(), QPoint(104, 8));
    clickNode(QStringLiteral("C1"));
    EXPECT_EQ(label->text(), QStringLiteral("C1,") + longName);
    fits();
    // Wider than 104 with the long name and narrower with the short one, so the same label is seen
    // both growing and shrinking while its position stays put.
    EXPECT_GT(label->width(), 104);
    clickNode(QStringLiteral("C2"));
    fits();
    EXPECT_LT(label->width(), 104);
    EXPECT_EQ(label->pos(), QPoint(104, 8));
}

// A node text wider than the tree is not cut: the tree scrolls sideways to its end. Only the
// nodes shown count, so a long mid category widens the tree while its major category is open;
// short texts leave the column as wide as the tree, a selection spanning the whole row.
TEST_F(TreeTest, LongNodeTextsScrollSidewaysInsteadOfBeingCut) {
    addTop(QStringLiteral("C1"), QStringLiteral("非常長的大類名稱測試"), QStringLiteral("D1"));
    addTop(QStringLiteral("C2"), QStringLiteral("短"), QStringLiteral("D1"));
    addHi(QStringLiteral("C201"), QStringLiteral("更長的中類名稱測試用"), QStringLiteral("C2"));
    // Kept in a department of its own, so that the filter at the end leaves a tree without any
    // long text.
    addTop(QStringLiteral("E1"), QStringLiteral("短"), QStringLiteral("D9"));
    openWindow();
    QScrollBar* sideways = tree()->horizontalScrollBar();
    const auto settle = [] { QApplication::processEvents(); };
    // Checks that the column gives a node the width it needs, then scrolls to the end to see that
    // its right edge can be reached. It sets the scroll bar back to 0, so calls do not affect each
    // other.
    const auto shownWhole = [&](const QString& code) {
        QTreeWidgetItem* n = node(code);
        const int needed = tree()->sizeHintForIndex(tree()->indexFromItem(n)).width();
        EXPECT_GE(tree()->visualItemRect(n).width(), needed) << code.toStdString();
        sideways->setValue(sideways->maximum());
        settle();
        // The right edge is the last pixel inside, hence the minus one. It must also lie within 30
        // pixels of the border, so scrolling does not end in empty space: in a view 200 wide it
        // has to be from 170 to 199.
        EXPECT_LE(tree()->visualItemRect(n).right(), tree()->viewport()->width() - 1) << code.toStdString();
        EXPECT_GE(tree()->visualItemRect(n).right(), tree()->viewport()->width() - 30) << code.toStdString();
        sideways->setValue(0);
        settle();
    };
    // Events are processed before measuring, here and after each change, so that layout work
    // waiting in the queue is done first.
    settle();
    const int rootWidth = tree()->header()->sectionSize(0);
    EXPECT_GT(rootWidth, tree()->viewport()->width());
    EXPECT_GT(sideways->maximum(), 0);
    shownWhole(QStringLiteral("C1"));

    // C201 has a longer code than C1 and stands one level deeper, so the column must grow beyond
    // the width it had for the roots.
    node(QStringLiteral("C2"))->setExpanded(true);
    settle();
    EXPECT_GT(tree()->header()->sectionSize(0), rootWidth);
    shownWhole(QStringLiteral("C201"));
    node(QStringLiteral("C2"))->setExpanded(false);
    settle();
    // Exactly the earlier width: the column is measured again on closing and does not keep the
    // largest width it once had.
    EXPECT_EQ(tree()->header()->sectionSize(0), rootWidth);

    // A department of short texts: nothing to scroll, the column fills the tree.
    departmentEdit()->setText(QStringLiteral("D9,"));
    // The text is set by code and the handler is then called directly. "D9," is cut to D9, which
    // leaves E1 as the one root.
    w->ComboBox3Change();
    settle();
    ASSERT_EQ(tree()->topLevelItemCount(), 1);
    EXPECT_EQ(sideways->maximum(), 0);
    // With short texts the column is stretched to the view, neither narrower nor wider, which is
    // also why the scroll bar has no range.
    EXPECT_EQ(tree()->header()->sectionSize(0), tree()->viewport()->width());
}
