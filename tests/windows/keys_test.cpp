// Keys of the main window (F2, Enter and Escape in the header, Enter in the grid) and the
// launch of the price program.
#include "WindowFixture.h"

#include "platform/ui/DBGrid.h"
#include "platform/ui/Desktop.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFile>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <csignal>

namespace {

QWidget* focused() { return QApplication::focusWidget(); }

// The control that holds the focus, seen as the header control it belongs to.
QString focusName() {
    // Qt often gives the focus to an unnamed inner widget, so the walk climbs until it meets a
    // named ancestor.
    QWidget* f = focused();
    while (f && f->objectName().isEmpty()) f = f->parentWidget();
    // A combo box's line edit may carry a name of its own, and the walk then stops on it; one more
    // step up gives the name of the combo box.
    if (f && qobject_cast<QLineEdit*>(f) && qobject_cast<QComboBox*>(f->parentWidget())) f = f->parentWidget();
    // With no focus at all, or no named ancestor, the result is a readable text, so a failed
    // comparison says what happened.
    return f ? f->objectName() : QStringLiteral("(none)");
}

int lineCount(const QString& path) {
    QFile f(path);
    // A file that does not exist yet counts as 0 lines, so a test can poll it before the script
    // has written anything.
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // Only line ends are counted: a last line without its newline is not included.
    return int(f.readAll().count('\n'));
}

// A failed ASSERT leaves only this function. The calling test goes on, with the failure recorded.
void writeScript(const QString& path, const QByteArray& body) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body);
    f.close();
    // The file must be closed before it is run, since Linux refuses to execute a file that is open
    // for writing. The execute bit and the #!/bin/sh line let it start like a program.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// Keys go to whichever widget really holds the focus, so a test first sets the focus with focusOn,
// then calls press, and reads the outcome with focusName.
class Keys : public WindowFixture {
protected:
    void focusOn(QWidget* control) {
        control->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        // Proves the starting point: without the focus in place, the key that follows would go to
        // another control.
        ASSERT_EQ(focusName(), control->objectName());
    }
    void press(int key) {
        QTest::keyClick(focused(), Qt::Key(key));
        QApplication::processEvents();
    }
    // Gives nullptr for an unknown name, and focusOn dereferences it, so names in the case tables
    // must match the object names.
    QWidget* control(const QString& name) { return w->findChild<QWidget*>(name); }
};

// The rows give the order Edit1, Edit2, ComboBox1, ComboBox2, Edit3, ComboBox3, grid. Enter steps
// forward and Escape back; ComboBox3 keeps the focus on both keys, and a letter moves nothing.
TEST_F(Keys, EnterAndEscapeInTheHeaderMoveThroughTheTabOrder) {
    seedSample();
    openWindow();
    struct Case {
        const char* from;
        int key;
        const char* to;
    };
    // The grid is enabled in a new window and ends the tab order.
    const Case cases[] = {
        {"Edit1", Qt::Key_Return, "Edit2"},      {"Edit2", Qt::Key_Return, "ComboBox1"},
        {"ComboBox1", Qt::Key_Return, "ComboBox2"}, {"ComboBox2", Qt::Key_Enter, "Edit3"},
        {"Edit3", Qt::Key_Return, "ComboBox3"},   {"Edit2", Qt::Key_Escape, "Edit1"},
        {"ComboBox1", Qt::Key_Escape, "Edit2"},   {"Edit3", Qt::Key_Escape, "ComboBox2"},
        {"Edit1", Qt::Key_Escape, "bsSkinDBGrid1"}, {"ComboBox3", Qt::Key_Return, "ComboBox3"},
        {"ComboBox3", Qt::Key_Escape, "ComboBox3"}, {"Edit1", Qt::Key_A, "Edit1"},
    };
    // Each row sets its own starting focus, so the rows do not depend on one another.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        focusOn(control(QString::fromLatin1(c.from)));
        press(c.key);
        EXPECT_EQ(focusName(), QString::fromLatin1(c.to));
    }
    // A disabled grid is skipped: Escape in Edit1 wraps round to the department drop-down.
    w->bsSkinDBGrid1()->setEnabled(false);
    focusOn(w->Edit1());
    press(Qt::Key_Escape);
    EXPECT_EQ(focusName(), QStringLiteral("ComboBox3"));
    EXPECT_TRUE(w->isVisible());   // Escape never closes the window
}

TEST_F(Keys, HeaderKeysAreNotConsumed) {
    openWindow();
    // The spy shows that the edit still emits its own returnPressed although the same key also
    // moves the focus.
    QSignalSpy returned(w->Edit1(), &QLineEdit::returnPressed);
    focusOn(w->Edit1());
    press(Qt::Key_Return);
    EXPECT_EQ(returned.count(), 1);
    EXPECT_EQ(focusName(), QStringLiteral("Edit2"));
    // The typed drop-down text is not added to its items by Enter.
    focusOn(w->ComboBox1());
    w->ComboBox1()->lineEdit()->setText(QStringLiteral("X"));
    press(Qt::Key_Return);
    // An editable QComboBox by default inserts typed text on Enter, which would make the count 3.
    EXPECT_EQ(w->ComboBox1()->count(), 2);
    EXPECT_EQ(w->ComboBox1()->currentText(), QStringLiteral("X"));
}

TEST_F(Keys, F2FromAGridCellRunsTheActionAndNeverReachesTheGrid) {
    seedSample();
    openWindow();
    clickNode(QStringLiteral("A101"));
    plat::DBGrid* grid = w->bsSkinDBGrid1();
    ASSERT_TRUE(grid->isEnabled());
    ASSERT_GE(grid->model()->rowCount(), 1);
    ASSERT_GE(grid->model()->columnCount(), 2);
    grid->setFocus();
    // F2 is also the key with which Qt item views open a cell editor, so a current cell is needed
    // to show that the key never gets that far.
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QApplication::processEvents();
    ASSERT_EQ(focused(), grid);

    // The header shows the first row, so the save asks whether to overwrite it: No.
    QSignalSpy triggered(action("Action1"), &QAction::triggered);
    // The answer must be queued before the key press, because the question is asked while the
    // press is being handled.
    msgs.answers = {false};
    press(Qt::Key_F2);
    EXPECT_EQ(triggered.count(), 1);
    // Comparing the whole list proves both that the question came and that nothing else was shown.
    EXPECT_EQ(msgs.texts(), QStringList{QStringLiteral("類別代號已建檔. 是否覆蓋?")});
    EXPECT_EQ(grid->inplaceEditor(), nullptr);
    EXPECT_EQ(cds()->state(), plat::ClientDataSet::State::Browse);

    // Also from an open cell editor: the window's shortcut comes first.
    QTest::keyClicks(focused(), QStringLiteral("X"));
    QApplication::processEvents();
    QWidget* editor = grid->inplaceEditor();
    ASSERT_NE(editor, nullptr);
    // The focus may be on the editor itself or on a widget inside it.
    ASSERT_TRUE(editor->isAncestorOf(focused()) || editor == focused());
    msgs.clear();
    msgs.answers = {false};
    press(Qt::Key_F2);
    // The spy is not reset between the two presses, so the second one brings the total to 2.
    EXPECT_EQ(triggered.count(), 2);
    EXPECT_EQ(msgs.texts(), QStringList{QStringLiteral("類別代號已建檔. 是否覆蓋?")});
}

TEST_F(Keys, F2SavesTheHeaderForAMidCategoryAndDoesNothingForAMajorOne) {
    seedSample();
    openWindow();
    // Reads the table anew at each call, so it shows what is stored at that moment.
    auto rows = [&](const QString& id) {
        return db->query(QStringLiteral("SELECT PD_GRPID FROM PROD_ITEM WHERE PD_ITEMID = ?"), {id}).rows;
    };
    clickNode(QStringLiteral("A1"));
    ASSERT_FALSE(w->SpeedButton1()->isEnabled());
    w->Edit1()->setText(QStringLiteral("0008"));
    w->Edit2()->setText(QStringLiteral("不該存"));
    focusOn(w->Edit2());
    press(Qt::Key_F2);
    // F2 follows the state of SpeedButton1: while that is disabled, nothing is stored and no
    // message appears.
    EXPECT_TRUE(rows(QStringLiteral("0008")).isEmpty());
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join('\n').toStdString();

    clickNode(QStringLiteral("A101"));
    ASSERT_TRUE(w->SpeedButton1()->isEnabled());
    w->Edit1()->setText(QStringLiteral("0009"));
    w->Edit2()->setText(QStringLiteral("花草茶"));
    focusOn(w->Edit2());
    press(Qt::Key_F2);
    const auto saved = rows(QStringLiteral("0009"));
    ASSERT_EQ(saved.size(), 1) << msgs.texts().join('\n').toStdString();
    // The new row belongs to the group of the node clicked before the save.
    EXPECT_EQ(saved[0][0].toString(), QStringLiteral("A101"));
    // F2 was pressed in Edit2, so the save itself moved the focus back to Edit1.
    EXPECT_EQ(focusName(), QStringLiteral("Edit1"));
}

TEST_F(Keys, EnterInAGridCellMovesToTheNextColumn) {
    seedSample();
    openWindow();
    clickNode(QStringLiteral("A101"));
    plat::DBGrid* grid = w->bsSkinDBGrid1();
    ASSERT_GE(grid->model()->columnCount(), 3);
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QApplication::processEvents();
    const int before = grid->currentColumn();
    QTest::keyClick(grid, Qt::Key_Return);
    // Gives posted events and short timers time to run before the column is read.
    QTest::qWait(50);
    EXPECT_EQ(grid->currentColumn(), before + 1);
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join('\n').toStdString();
}

TEST_F(Keys, PriceProgramMissingIsSilent) {
    openWindow();
    QTest::mouseClick(w->SpeedButton2(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join('\n').toStdString();
    EXPECT_TRUE(w->isVisible());
}

TEST_F(Keys, PriceProgramIsStartedFromTheHostFolderWithoutWaiting) {
    const QString starts = hostDir + QStringLiteral("/starts.txt");
    // Every start appends one line, so the line count is the number of starts. The sleep of 5 s is
    // longer than the 4000 ms limit below, so a click that waited would fail it.
    writeScript(hostDir + QStringLiteral("/Gravane.exe"),
                "echo started >> '" + starts.toLocal8Bit() + "'\nsleep 5\n");
    openWindow();
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(w->SpeedButton2(), Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), 4000);   // the click does not wait for the program
    EXPECT_TRUE(QTest::qWaitFor([&] { return lineCount(starts) == 1; }, 5000));
    EXPECT_TRUE(msgs.shown.isEmpty());
}

// The window lookup needs X11: the test runs itself again on a private Xvfb display.
TEST_F(Keys, PriceProgramIsNotStartedAgainWhileItsWindowExists) {
    // The variable marks the inner run. Without this branch the child would start a further child,
    // and so on.
    if (qEnvironmentVariableIsSet("BRISOLT_XVFB_CHILD")) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        const QString starts = hostDir + QStringLiteral("/starts.txt");
        const QString pidFile = hostDir + QStringLiteral("/gravane.pid");
        // The shell writes its line first and then becomes the window program through exec. That
        // program gets the path of the pid file read below.
        writeScript(hostDir + QStringLiteral("/Gravane.exe"),
                    "echo started >> '" + starts.toLocal8Bit() + "'\nexec '" GRAVANE_WINDOW_BIN "' '" +
                        pidFile.toLocal8Bit() + "'\n");
        openWindow();
        EXPECT_FALSE(plat::topLevelWindowOfClassExists(QStringLiteral("TFormGravane")));
        QTest::mouseClick(w->SpeedButton2(), Qt::LeftButton);
        // The window must exist before the second click, since its presence is what should stop
        // another start.
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return plat::topLevelWindowOfClassExists(QStringLiteral("TFormGravane")); }, 15000));
        EXPECT_EQ(lineCount(starts), 1);
        QTest::mouseClick(w->SpeedButton2(), Qt::LeftButton);
        // A start that must not happen cannot be polled for, so the test allows a fixed time in
        // which a second line could appear.
        QTest::qWait(1500);
        EXPECT_EQ(lineCount(starts), 1);
        EXPECT_TRUE(msgs.shown.isEmpty());
        QFile pid(pidFile);
        if (pid.open(QIODevice::ReadOnly)) {
            const qint64 p = pid.readAll().toLongLong();
            // Unreadable text converts to 0, and kill with 0 or a negative number would signal a
            // whole process group, the test's own in the case of 0.
            if (p > 0) ::kill(pid_t(p), SIGTERM);
        }
        return;
    }
    const QString xvfbBin = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfbBin.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    QProcess xvfb;
    // With -displayfd Xvfb picks a free display itself and writes its number to the given
    // descriptor, here standard output.
    xvfb.start(xvfbBin, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1024x768x24")});
    ASSERT_TRUE(xvfb.waitForStarted(10000));
    QByteArray display;
    QElapsedTimer t;
    t.start();
    // The number can arrive in pieces, so reading goes on until the newline or for 15 s.
    while (!display.contains('\n') && t.elapsed() < 15000) {
        xvfb.waitForReadyRead(500);
        display += xvfb.readAllStandardOutput();
    }
    display = display.trimmed();
    ASSERT_FALSE(display.isEmpty()) << "Xvfb gave no display number";

    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(display));
    env.insert(QStringLiteral("BRISOLT_XVFB_CHILD"), QStringLiteral("1"));
    // The child must not inherit the Firebird lock and temporary folders of this process.
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    env.remove(QStringLiteral("FIREBIRD_TMP"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=Keys.PriceProgramIsNotStartedAgainWhileItsWindowExists")});
    ASSERT_TRUE(child.waitForStarted(10000));
    // The result is kept and asserted only after both processes have been dealt with, because a
    // failing ASSERT would leave the test at once.
    const bool finished = child.waitForFinished(120000);
    const QByteArray out = child.readAll();
    if (!finished) child.kill();
    xvfb.terminate();
    if (!xvfb.waitForFinished(5000)) xvfb.kill();
    ASSERT_TRUE(finished) << out.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // Exit code 0 also follows a skipped test or a filter that matches nothing; this line proves
    // that one test passed.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

TEST_F(Keys, ContextMenusOpenTheirPopUpMenus) {
    seedSample();
    openWindow();
    struct Case {
        QAbstractItemView* view;
        QMenu* menu;
        QMenu* other;
    };
    const Case cases[] = {{w->bsSkinTreeView1(), menu("bsSkinPopupMenu2"), menu("bsSkinPopupMenu1")},
                          {w->bsSkinDBGrid1(), menu("bsSkinPopupMenu1"), menu("bsSkinPopupMenu2")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view->objectName().toStdString());
        QWidget* vp = c.view->viewport();
        const QPoint at(20, 10);
        // Scroll areas get context menu events through their viewport, so the position is in
        // viewport coordinates.
        QContextMenuEvent ev(QContextMenuEvent::Mouse, at, vp->mapToGlobal(at));
        QApplication::sendEvent(vp, &ev);
        QApplication::processEvents();
        EXPECT_TRUE(c.menu->isVisible());
        EXPECT_FALSE(c.other->isVisible());
        // The menu opened for the tree is the one that must stay hidden in the grid's case, so it
        // is closed first.
        c.menu->hide();
    }
}
