/*
 * Gives each window test a database, a host folder and a message recorder of its own, then drives
 * the real main window with synthetic input. SetUp prepares these, a test may seed rows or change
 * the rights, and openWindow builds a Session over them and keeps bare pointers to the window and
 * dialogs that the session owns. The node, column and click helpers turn category codes and field
 * names into positions in the tree or grid and send events there. TearDown undoes it all in an
 * order that keeps whatever the window uses alive until the window is gone.
 */
#include "WindowFixture.h"

#include "platform/ui/DBGrid.h"

#include "AppTexts.h"
#include "TestEnv.h"
#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"
#include "platform/datapacket/RightsPacket.h"

#include <QApplication>
#include <QKeyEvent>
#include <QDir>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QUuid>

void WindowFixture::SetUp() {
    resetSharedState();
    db = std::make_unique<TestDatabase>();
    db->writeStore();
    // The UUID gives each test a folder of its own, so tests running side by side do not overwrite
    // each other's Power.dat.
    hostDir = testenv::scratchDir() + QStringLiteral("/host-") +
              QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A failure here skips the test body, but gtest still runs TearDown, which therefore has to
    // cope with a half-done SetUp.
    ASSERT_TRUE(QDir().mkpath(hostDir));
    writeRights(1, 1, 1, 1);
    plat::Messages::setInstance(&msgs);
}

void WindowFixture::TearDown() {
    // The window goes first because its session was built over shared and hostDir and works on the
    // database. Events still pending are then processed while msgs is installed, so a late message
    // reaches the recorder and not a real box that would block the run.
    destroyWindow();
    QApplication::processEvents();
    // msgs is a member of the fixture and dies with it, so it must not stay installed.
    plat::Messages::setInstance(nullptr);
    resetSharedState();
    db.reset();
    // hostDir is still empty if SetUp stopped before setting it, and QDir takes an empty path for
    // the current directory, which must not be deleted.
    if (!hostDir.isEmpty()) QDir(hostDir).removeRecursively();
}

// The packet holds just this one record. With another formName the file therefore has no entry for
// FormItemTree at all, which differs from an entry whose rights are all 0.
void WindowFixture::writeRights(int browse, int insert, int edit, int del, const QString& formName) {
    plat::RightsRecord r;
    r.formName = formName;
    r.browse = browse;
    r.insert = insert;
    r.edit = edit;
    r.del = del;
    plat::writeDataPacketFile(hostDir + QStringLiteral("/Power.dat"), plat::makeRightsPacket({r}),
                              plat::PacketEncoding::Binary);
}

// Leaves the folder without a rights file; the result is ignored, so calling it when the file is
// already gone does no harm.
void WindowFixture::removeRights() { QFile::remove(hostDir + QStringLiteral("/Power.dat")); }

// Parents are inserted before the rows that name them: departments, major, mid, then minor
// categories. Tests count on these exact codes, so changing one here changes what they look up.
void WindowFixture::seedSample() {
    const auto& d = *db;
    d.exec(QStringLiteral("INSERT INTO prod_depart (PD_DEPID, PD_DEPNAME, CHG_DATE) VALUES (?, ?, ?)"),
           {QStringLiteral("D1"), QStringLiteral("食品部"), QStringLiteral("2024/01/02")});
    d.exec(QStringLiteral("INSERT INTO prod_depart (PD_DEPID, PD_DEPNAME, CHG_DATE) VALUES (?, ?, ?)"),
           {QStringLiteral("D2"), QStringLiteral("百貨部"), QStringLiteral("2024/01/02")});
    const QString top = QStringLiteral(
        "INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, WEB_SHOW, SORT_ORD, PD_DEPID, CHG_DATE) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    d.exec(top, {QStringLiteral("A1"), QStringLiteral("飲料"), QStringLiteral("Y"), 1, QStringLiteral("D1"),
                 QStringLiteral("2024/01/02")});
    d.exec(top, {QStringLiteral("A2"), QStringLiteral("零食"), QStringLiteral("Y"), 2, QStringLiteral("D1"),
                 QStringLiteral("2024/01/02")});
    d.exec(top, {QStringLiteral("B1"), QStringLiteral("文具"), QStringLiteral("Y"), 3, QStringLiteral("D2"),
                 QStringLiteral("2024/01/02")});
    const QString hi = QStringLiteral(
        "INSERT INTO PROD_HIITEM (PD_GRPID, PD_GRPNAME, WEB_SHOW, SORT_ORD, TOP_ITEMID, CHG_DATE) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    // SORT_ORD counts within one parent: A101 and A102 take 1 and 2 under A1, and A201 starts
    // again at 1 under A2.
    d.exec(hi, {QStringLiteral("A101"), QStringLiteral("茶飲"), QStringLiteral("Y"), 1, QStringLiteral("A1"),
                QStringLiteral("2024/01/02")});
    d.exec(hi, {QStringLiteral("A102"), QStringLiteral("果汁"), QStringLiteral("Y"), 2, QStringLiteral("A1"),
                QStringLiteral("2024/01/02")});
    d.exec(hi, {QStringLiteral("A201"), QStringLiteral("餅乾"), QStringLiteral("Y"), 1, QStringLiteral("A2"),
                QStringLiteral("2024/01/02")});
    // The 18 columns, the 18 placeholders and the value list in the loop below go by position, so
    // a new column has to be added at the same place in all three.
    const QString item = QStringLiteral(
        "INSERT INTO PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID, M_SHOW, TAX_KIND, DEF_PROFIT, DIS_YN, "
        "SUBSIDY_YN, WEB_SHOW, FRAME_YN, D_PROFIT1, D_PROFIT2, D_PROFIT3, D_PROFIT4, D_PROFIT5, "
        "CHG_DATE, LOCAL_SUBSIDY_YN, SORT_ORD) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The rows differ in tax kind and profit, including a profit of 0, so a test can tell them
    // apart by more than their code.
    const struct { const char* id; const char* name; const char* tax; double profit; } items[] = {
        {"0001", "綠茶", "應稅", 25.0},
        {"0002", "紅茶", "應稅", 30.5},
        {"0003", "烏龍茶", "免稅", 0.0},
    };
    // Goes up after each insert, giving 0001, 0002 and 0003 the orders 1, 2 and 3.
    int sort = 1;
    for (const auto& it : items) {
        d.exec(item, {QString::fromLatin1(it.id), QString::fromUtf8(it.name), QStringLiteral("A101"),
                      QStringLiteral("Y"), QString::fromUtf8(it.tax), it.profit, QStringLiteral("N"),
                      QStringLiteral("N"), QStringLiteral("Y"), QStringLiteral("N"), 0.0, 0.0, 0.0, 0.0, 0.0,
                      QStringLiteral("2024/01/02"), QStringLiteral("N"), sort++});
    }
    const QString mch = QStringLiteral(
        "INSERT INTO MCH_ITEM (MCH_NO, MCH_KIND, MCH_NAME, MCH_IP, MCH_PORT, MCH_PLACE) VALUES (?, ?, ?, ?, ?, ?)");
    d.exec(mch, {QStringLiteral("01"), QStringLiteral("POS"), QStringLiteral("一號收銀機"),
                 QStringLiteral("192.168.1.11"), 9100, QStringLiteral("一樓")});
    d.exec(mch, {QStringLiteral("02"), QStringLiteral("POS"), QStringLiteral("二號收銀機"),
                 QStringLiteral("192.168.1.12"), 9100, QStringLiteral("一樓")});
    d.exec(mch, {QStringLiteral("03"), QStringLiteral("POS"), QStringLiteral("三號收銀機"),
                 QStringLiteral("192.168.1.13"), 9100, QStringLiteral("二樓")});
    d.exec(QStringLiteral("INSERT INTO PUB_PARAM (COMPANY_NAME, PRODUCT_MCH, PROD_ITEM_MCH) VALUES (?, ?, ?)"),
           {QStringLiteral("測試商店"), QStringLiteral("0"), QStringLiteral("0")});
}

TFormItemTree* WindowFixture::openWindow() {
    // Any earlier session is ended before the next is built; assigning to session alone would
    // construct the new one while the old one was still alive.
    destroyWindow();
    session = std::make_unique<Session>(shared, hostDir);
    w = &session->window();
    FormTopItem = &session->topItemDialog();
    FormHiItem = &session->hiItemDialog();
    w->show();
    w->activateWindow();
    // Makes w the active window without waiting for a window manager, so focus inside it works;
    // processEvents then lets the work queued by showing it finish.
    QApplication::setActiveWindow(w);
    QApplication::processEvents();
    return w;
}

void WindowFixture::destroyWindow() {
    // The pointers are cleared before the session that owns their targets goes, so none is left
    // dangling. Calling this with no window open does nothing.
    w = nullptr;
    FormTopItem = nullptr;
    FormHiItem = nullptr;
    session.reset();
}

// Searches two levels, major and mid categories, each root before its children, and returns the
// first match. "A102" is compared with A1, then A101, then found. Minor categories are grid rows
// and are not looked for here.
QTreeWidgetItem* WindowFixture::node(const QString& code) const {
    if (!w) return nullptr;
    QTreeWidget* tree = w->bsSkinTreeView1();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tree->topLevelItem(i);
        if (CodeOf(root->text(0)) == code) return root;
        for (int j = 0; j < root->childCount(); ++j)
            if (CodeOf(root->child(j)->text(0)) == code) return root->child(j);
    }
    return nullptr;
}

// Both events are handled before this returns, but work they post is not: unlike clickAt it does
// not process events, so a test that needs the queued part must do so itself.
void WindowFixture::sendKey(QWidget* target, int key, const QString& text, Qt::KeyboardModifiers mods) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &release);
}

// at is in target's own coordinates and the global position is worked out from it. For item views
// target has to be the viewport, which is the widget that takes the mouse.
void WindowFixture::clickAt(QWidget* target, QPoint at, Qt::MouseButton button) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(target->mapToGlobal(at)), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // The last button argument is the state after the event: the button is held after the press,
    // and none is after the release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(target->mapToGlobal(at)), button,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
}

void WindowFixture::renameElsewhere(const QString& id, const QString& name) const {
    // Goes through a connection obtained from the test database, not the window's loaded rows,
    // which keep the old name. The values follow the placeholders, so name comes before id.
    db->connect()->execute(QStringLiteral("update PROD_ITEM set PD_ITEMNAME = ? where PD_ITEMID = ?"), {name, id});
}

int WindowFixture::column(const char* field) const {
    const auto& cols = ds()->columns();
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].field == QLatin1String(field)) return i;
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded and 0
    // returned: the test is marked failed but goes on with column 0.
    ADD_FAILURE() << "no column " << field;
    return 0;
}

void WindowFixture::clickCell(int row, const char* field) {
    plat::DBGrid* grid = w->bsSkinDBGrid1();
    // visualRect is in viewport coordinates, which is why the click goes to the viewport. Nothing
    // is scrolled here, so the cell has to be in view already.
    clickAt(grid->viewport(), grid->visualRect(ds()->index(row, column(field))).center());
}

void WindowFixture::clickNode(const QString& code) {
    QTreeWidgetItem* item = node(code);
    // Leaves only this function; the calling test goes on unless it checks for fatal failures
    // itself.
    ASSERT_NE(item, nullptr) << "no node " << code.toStdString();
    QTreeWidget* tree = w->bsSkinTreeView1();
    // A node under a collapsed parent has no rectangle to click. Opening one parent is enough, as
    // node() finds nothing deeper than the second level.
    if (item->parent()) item->parent()->setExpanded(true);
    tree->scrollToItem(item);
    // Lets the tree finish its layout after expanding and scrolling, before the item's position is
    // read.
    QApplication::processEvents();
    const QRect r = tree->visualItemRect(item);
    ASSERT_TRUE(r.isValid());
    QWidget* vp = tree->viewport();
    const QPointF local(r.center());
    const QPointF global(vp->mapToGlobal(r.center()));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &release);
    QApplication::processEvents();
}

// Assigns a default value to the same object, so its address stays the same and nothing set by a
// test remains.
void WindowFixture::resetSharedState() { shared = SharedState{}; }
