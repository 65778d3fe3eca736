#pragma once
// A main window over a fresh embedded database, built by a session as ShowForm builds it, but
// shown without a modal loop, so a test can act on it with
// real events and answer every message through ScriptedMessages.
#include "Session.h"
#include "SharedState.h"
#include "dialogs/FrmHiItem.h"
#include "dialogs/FrmTopItem.h"
#include "itemtree/ItemTree.h"
#include "TestDatabase.h"
#include "WindowProbe.h"
#include "platform/recordset/DataSource.h"
#include "platform/ui/ScriptedMessages.h"

#include <QAction>
#include <QMenu>
#include <QPoint>
#include <QTimer>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

// The windows under test are the app's.
using namespace app;

class QTreeWidgetItem;

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override;      // database, connection store, private host folder, all rights
    void TearDown() override;   // destroys dialogs and window, restores messages and shared state

    // Power.dat in the host folder with one record for formName.
    void writeRights(int browse, int insert, int edit, int del,
                     const QString& formName = QStringLiteral("FormItemTree"));
    void removeRights();
    // A small hierarchy in Traditional Chinese: departments D1, D2; major categories
    // A1 (D1), A2 (D1), B1 (D2); mid categories A101, A102 under A1, A201 under A2;
    // minor categories 0001..0003 under A101; machines 01..03; PUB_PARAM flags "0","0".
    void seedSample();

    // A session on the private host folder and the test's shared state (connection opens,
    // FormCreate runs, the dialogs are made); shows the window (FormShow runs) and processes
    // events.
    TFormItemTree* openWindow();
    // Destroys dialogs then window without the close-time work.
    void destroyWindow();

    QTreeWidgetItem* node(const QString& code) const;   // by code (text before the comma)
    // Real input: a key pressed and released in target; a click at a point of target.
    static void sendKey(QWidget* target, int key, const QString& text = {},
                        Qt::KeyboardModifiers mods = Qt::NoModifier);
    static void clickAt(QWidget* target, QPoint at, Qt::MouseButton button = Qt::LeftButton);
    // Another workstation renames a minor category (committed at once), under the feet of
    // the rows this window has loaded.
    void renameElsewhere(const QString& id, const QString& name = QStringLiteral("別台改")) const;
    // The grid's column of a field, and a real click on one of its cells.
    int column(const char* field) const;
    void clickCell(int row, const char* field);
    void clickNode(const QString& code);               // real left click on the node
    void resetSharedState();

    // The window's parts by objectName (WindowProbe.h); throw when the window has none.
    template <class T>
    T* part(const char* name) const { return probe::part<T>(*w, name); }
    plat::ClientDataSet* cds() const { return part<plat::ClientDataSet>("CDS_PDITEM"); }
    plat::DataSource* ds() const { return part<plat::DataSource>("DS_PDITEM"); }
    QAction* action(const char* name) const { return part<QAction>(name); }   // N1, Insert1, Action1...
    QMenu* menu(const char* name) const { return part<QMenu>(name); }

    std::unique_ptr<TestDatabase> db;
    plat::ScriptedMessages msgs;
    QString hostDir;
    SharedState shared;   // the library's state as the session's windows see it
    std::unique_ptr<Session> session;
    TFormItemTree* w = nullptr;   // the session's
    TFormTopItem* FormTopItem = nullptr;
    TFormHiItem* FormHiItem = nullptr;
};
