// One fault, one box: a text code page 950 cannot hold, typed into a grid cell and left by
// every way a user leaves a cell. The boxes are real modal boxes (they take the focus and
// run their own loop, as on a desktop), counted through the scripted messages.
#include "WindowFixture.h"
#include "platform/ui/DBGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>
#include <QTreeWidget>

namespace {

enum class Leave { Return, Tab, BackTab, Down, Up, ClickAnotherCell, ClickAnotherControl, ClickAnotherCategory };

class OneBox : public WindowFixture, public ::testing::WithParamInterface<Leave> {
protected:
    void leave(QWidget* editor) {
        switch (GetParam()) {
        case Leave::Return: sendKey(editor, Qt::Key_Return, QStringLiteral("\r")); break;
        case Leave::Tab: sendKey(editor, Qt::Key_Tab, QStringLiteral("\t")); break;
        case Leave::BackTab: sendKey(editor, Qt::Key_Backtab, {}, Qt::ShiftModifier); break;
        case Leave::Down: sendKey(editor, Qt::Key_Down); break;
        case Leave::Up: sendKey(editor, Qt::Key_Up); break;
        case Leave::ClickAnotherCell: clickCell(1, "PD_ITEMNAME"); break;
        case Leave::ClickAnotherCategory: clickNode("A102"); break;
        case Leave::ClickAnotherControl: {
            QWidget* other = w->Edit1();
            clickAt(other, other->rect().center());
            other->setFocus(Qt::MouseFocusReason);   // what the press gives on a desktop
            break;
        }
        }
    }

    void SetUp() override {
        WindowFixture::SetUp();
        seedSample();
        // Each error box is a real modal box: shown, given the focus, closed from its own loop.
        msgs.onMessage = [this](plat::Messages::Kind kind, const QString& text) {
            if (kind != plat::Messages::Kind::Error) return;
            QMessageBox box(QMessageBox::Critical, QStringLiteral("錯誤"), text, QMessageBox::Ok, w);
            QTimer::singleShot(0, &box, [&box] {
                QApplication::processEvents();
                box.accept();
            });
            box.exec();
            QApplication::setActiveWindow(w);   // as the desktop gives it back
        };
    }
};

TEST_P(OneBox, AnUnstorableCharacterGivesOneBoxAndStaysInTheCell) {
    openWindow();
    clickNode("A101");
    clickCell(0, "PD_ITEMNAME");
    plat::DBGrid* grid = w->bsSkinDBGrid1();
    sendKey(grid, Qt::Key_unknown, QStringLiteral("茶"));
    auto* editor = qobject_cast<QLineEdit*>(grid->inplaceEditor());
    ASSERT_NE(editor, nullptr);
    sendKey(editor, Qt::Key_unknown, QStringLiteral("们"));
    ASSERT_EQ(editor->text(), QStringLiteral("茶们"));
    leave(editor);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(msgs.shown.size(), 1) << msgs.texts().join(QStringLiteral(" | ")).toStdString();
    auto* still = qobject_cast<QLineEdit*>(grid->inplaceEditor());
    ASSERT_NE(still, nullptr) << "the editor closed";
    EXPECT_EQ(still->text(), QStringLiteral("茶们"));
    EXPECT_EQ(grid->currentColumn(), column("PD_ITEMNAME"));
    EXPECT_EQ(grid->currentIndex().row(), 0);
    if (GetParam() == Leave::ClickAnotherCategory) {
        EXPECT_EQ(cds()->asString("PD_GRPID"), QStringLiteral("A101"));   // the click did not switch
        return;
    }
    // Corrected, the same way out saves it without another box.
    still->setFocus();
    still->setText(QStringLiteral("茶"));
    leave(still);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(msgs.shown.size(), 1) << msgs.texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(grid->inplaceEditor(), nullptr);
    const plat::ResultSet r = db->query(QStringLiteral("select PD_ITEMNAME from PROD_ITEM where PD_ITEMID = '0001'"));
    ASSERT_EQ(r.rows.size(), 1);
    if (GetParam() == Leave::Down || GetParam() == Leave::ClickAnotherCell) {
        EXPECT_EQ(r.rows[0][0].toString(), QStringLiteral("茶"));   // the row was left: posted
    } else {
        EXPECT_EQ(cds()->asString("PD_ITEMNAME"), QStringLiteral("茶"));
    }
}

// A row the database refuses by its key: one box, our sentences first, the engine's words last.
TEST_F(WindowFixture, AKeyTheDatabaseRefusesGivesOneBoxWithOurSentenceFirst) {
    seedSample();
    openWindow();
    clickNode("A101");
    action("N1")->trigger();   // a new row
    plat::DBGrid* grid = w->bsSkinDBGrid1();
    sendKey(grid, Qt::Key_unknown, QStringLiteral("0"));
    QWidget* editor = grid->inplaceEditor();
    ASSERT_NE(editor, nullptr);
    for (QChar c : QStringLiteral("001")) sendKey(editor, Qt::Key_unknown, QString(c));   // a code that exists
    sendKey(editor, Qt::Key_Up);
    QApplication::processEvents();
    ASSERT_EQ(msgs.shown.size(), 1) << msgs.texts().join(QStringLiteral(" | ")).toStdString();
    const QString text = msgs.shown[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("這筆小類資料沒有存入資料庫"))) << text.toStdString();
    const qsizetype sentence = text.indexOf(QStringLiteral("資料庫中已有相同代號的資料"));
    const qsizetype engine = text.indexOf(QStringLiteral("violation of PRIMARY or UNIQUE KEY"));
    EXPECT_GT(sentence, 0) << text.toStdString();
    EXPECT_GT(engine, sentence) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("GDS 335544665"))) << text.toStdString();
}

// The grid's own delete key on a grid without rows has nothing to ask about or refuse.
TEST_F(WindowFixture, CtrlDeleteOnAnEmptyGridShowsNothing) {
    seedSample();
    openWindow();
    clickNode("A102");
    ASSERT_EQ(cds()->recordCount(), 0);
    sendKey(w->bsSkinDBGrid1(), Qt::Key_Delete, {}, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(cds()->recordCount(), 0);
}

// Each key the user presses is an attempt of its own and is told once; what follows from it
// (the Tab that Enter becomes, the box taking the focus) is not told again.
class KeyAttempts : public OneBox {};

TEST_P(KeyAttempts, EveryKeyFromTheKeyboardIsOneAttempt) {
    openWindow();
    clickNode("A101");
    clickCell(0, "PD_ITEMNAME");
    plat::DBGrid* grid = w->bsSkinDBGrid1();
    sendKey(grid, Qt::Key_unknown, QStringLiteral("们"));
    QWidget* editor = grid->inplaceEditor();
    ASSERT_NE(editor, nullptr);
    const Qt::Key key = GetParam() == Leave::Return ? Qt::Key_Return : GetParam() == Leave::Tab ? Qt::Key_Tab : Qt::Key_Down;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        editor->setFocus();
        QTest::keyClick(editor, key);   // as from the window system
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        EXPECT_EQ(msgs.shown.size(), attempt) << msgs.texts().join(QStringLiteral(" | ")).toStdString();
        ASSERT_EQ(grid->inplaceEditor(), editor);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyAttempts, ::testing::Values(Leave::Return, Leave::Tab, Leave::Down));

INSTANTIATE_TEST_SUITE_P(Ways, OneBox,
                         ::testing::Values(Leave::Return, Leave::Tab, Leave::BackTab, Leave::Down, Leave::Up,
                                           Leave::ClickAnotherCell, Leave::ClickAnotherControl,
                                           Leave::ClickAnotherCategory));

} // namespace
