#pragma once
// What the network benchmark's actions share: the catalogue on the private server, the window
// as ShowForm makes it (ours), the peers of one comparison, and the builders of the actions
// (NetCompared.cpp: the ones with the raw and the Qt peers beside ours; NetOurs.cpp: the ones
// counted on ours alone).
#include "BenchData.h"
#include "Categories.h"
#include "NetServer.h"
#include "Rounds.h"
#include "AppTexts.h"
#include "Session.h"
#include "SharedState.h"
#include "TestEnv.h"
#include "WindowProbe.h"
#include "dialogs/FrmHiItem.h"
#include "dialogs/FrmTopItem.h"
#include "itemtree/ItemTree.h"
#include "platform/sql/CreateDatabase.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/ScriptedMessages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace netbench {

using namespace app;

using benchdata::kChildren;
using benchdata::kDepartments;

using benchnet::Link;
using benchnet::link;
using benchnet::server;

// ---- the catalogue -----------------------------------------------------------------------

inline QString midCode(int root, int j) { return benchdata::rootCode(root) + QStringLiteral("-%1").arg(j, 2, 10, QLatin1Char('0')); }
// The two mid categories that hold minor categories: the first two of the first root.
inline QString gridMid(int k) { return midCode(0, k); }
inline QString itemCode(int mid, int i) { return QStringLiteral("%1%2").arg(QChar(u'A' + mid)).arg(i, 4, 10, QLatin1Char('0')); }
inline QString machineNo(int i) { return QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')); }
inline bool marked(int i) { return i % 2 == 0; }
inline QString department(int d) { return QStringLiteral("D%1,Dept%1").arg(d); }

inline const QString kInsertItem = QStringLiteral(
    "INSERT INTO PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID, M_SHOW, TAX_KIND, DEF_PROFIT, DIS_YN, "
    "SUBSIDY_YN, WEB_SHOW, FRAME_YN, D_PROFIT1, D_PROFIT2, D_PROFIT3, D_PROFIT4, D_PROFIT5, "
    "CHG_DATE, LOCAL_SUBSIDY_YN, SORT_ORD) VALUES (?, ?, ?, 'Y', 'TAX', 25, 'N', 'N', 'Y', 'N', 0, 0, 0, 0, 0, "
    "'2026/12/22', 'N', ?)");

// roots major categories (kChildren mid categories each, kDepartments departments), roots / 10
// minor categories under each of two mid categories, roots / 10 machines of which half carry a
// mark of the first minor category, the PUB_PARAM and SYS_FORMDATA rows; forced writes on; a
// host folder whose rights file grants the window everything, and a store per link.
struct Catalogue {
    int roots, rows, machines;
    plat::ConnectionParams params;
    QString host;
    explicit Catalogue(int r) : roots(r), rows(std::max(r / 10, 2)), machines(std::max(r / 10, 2)) {
        params = server().database(QStringLiteral("net%1").arg(r));
        QFile schema(QStringLiteral(BRISOLT_SCHEMA_SQL));
        if (!schema.open(QIODevice::ReadOnly)) throw std::runtime_error("schema missing");
        plat::createDatabase(params, QString::fromUtf8(schema.readAll()), true);
        plat::Connection conn;
        conn.open(params);
        plat::Transaction tra = conn.begin();
        for (int d = 0; d < kDepartments; ++d)
            conn.execute(QStringLiteral("INSERT INTO prod_depart (PD_DEPID, PD_DEPNAME, CHG_DATE) VALUES (?, ?, ?)"),
                         {QStringLiteral("D%1").arg(d), QStringLiteral("Dept%1").arg(d), QStringLiteral("2026/12/22")}, &tra);
        for (int i = 0; i < roots; ++i) {
            conn.execute(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, WEB_SHOW, SORT_ORD, PD_DEPID) "
                                        "VALUES (?, ?, 'Y', 1, ?)"),
                         {benchdata::rootCode(i), QStringLiteral("Major%1").arg(i), QStringLiteral("D%1").arg(i % kDepartments)},
                         &tra);
            for (int j = 0; j < kChildren; ++j)
                conn.execute(QStringLiteral("INSERT INTO PROD_HIITEM (PD_GRPID, PD_GRPNAME, WEB_SHOW, SORT_ORD, TOP_ITEMID) "
                                            "VALUES (?, ?, 'Y', 1, ?)"),
                             {midCode(i, j), QStringLiteral("Mid%1").arg(j), benchdata::rootCode(i)}, &tra);
        }
        for (int m = 0; m < 2; ++m)
            for (int i = 0; i < rows; ++i)
                conn.execute(kInsertItem, {itemCode(m, i), QStringLiteral("Item%1").arg(i), gridMid(m), i + 1}, &tra);
        for (int i = 0; i < machines; ++i) {
            conn.execute(QStringLiteral("INSERT INTO MCH_ITEM (MCH_NO, MCH_KIND, MCH_NAME, MCH_IP, MCH_PORT, MCH_PLACE) "
                                        "VALUES (?, 'POS', ?, ?, 9100, 'Floor1')"),
                         {machineNo(i), QStringLiteral("Till%1").arg(i), QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250)},
                         &tra);
            if (marked(i))
                conn.execute(QStringLiteral("INSERT INTO PROD_ITEM_MCH (MCH_NO, PD_ITEMID, STATE, CHG_DATE, CHG_TIME) "
                                            "VALUES (?, ?, 'INSERT', '2024/01/01', '20240101-080000 000')"),
                             {machineNo(i), itemCode(0, 0)}, &tra);
        }
        conn.execute(QStringLiteral("INSERT INTO PUB_PARAM (COMPANY_NAME, PRODUCT_MCH, PROD_ITEM_MCH) VALUES ('Test shop', '0', '0')"),
                     {}, &tra);
        conn.execute(QStringLiteral("INSERT INTO SYS_FORMDATA (Form_name, Form_caption, master_table) VALUES (?, ?, ?)"),
                     {QString::fromLatin1(TFormItemTree::FormName), QStringLiteral("商品分類設置"), QStringLiteral("PROD_ITEM")},
                     &tra);
        tra.commit();

        host = testenv::scratchDir() + QStringLiteral("/net-host-%1").arg(r);
        QDir().mkpath(host);
        benchdata::writeAllRights(host);
    }
    int departmentRoots(int d) const { return roots / kDepartments + (d < roots % kDepartments ? 1 : 0); }
    // A store whose entry "Tevrin" reaches the database through l; set for the window to read.
    void useStore(const Link& l) const {
        const plat::ConnectionParams p = l.via(params);
        const QString path = host + QStringLiteral("/connections-%1.ini").arg(l.delayMs);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write the store");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        f.write("[Tevrin]\nDatabase=" + p.database.toUtf8() + "\nUser_Name=" + p.userName.toUtf8() +
                "\nPassword=" + p.password.toUtf8() + "\n");
        f.close();
        qputenv("BRISOLT_CONNECTIONS", path.toLocal8Bit());
    }
};

inline Catalogue& catalogue(int roots) { return benchdata::fixtureOf<Catalogue>(roots); }

inline void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// ---- ours: the window ------------------------------------------------------------------

inline plat::ScriptedMessages& messages() {
    static plat::ScriptedMessages m;
    static const bool set = [] {
        m.onUnanswered = [](const QString& t) { std::fprintf(stderr, "unanswered: %s\n", qPrintable(t)); };
        plat::Messages::setInstance(&m);
        return true;
    }();
    (void)set;
    return m;
}

// The window as ShowForm makes it, shown and active.
struct Window {
    SharedState shared;
    std::unique_ptr<Session> session;
    TFormItemTree* w = nullptr;
    Window(const Catalogue& c) {
        messages().clear();
        session = std::make_unique<Session>(shared, c.host);
        w = &session->window();
        w->show();
        w->activateWindow();
        QApplication::setActiveWindow(w);
        QApplication::processEvents();
    }
    ~Window() {
        w = nullptr;
        session.reset();
        QApplication::processEvents();
    }
    // The grid's record set and data source, found by objectName at their first use only: the
    // first show's run does not search for them, and the other runs find them kept.
    plat::ClientDataSet* cds() const {
        if (!cds_) cds_ = probe::part<plat::ClientDataSet>(*w, "CDS_PDITEM");
        return cds_;
    }
    plat::DataSource* ds() const {
        if (!ds_) ds_ = probe::part<plat::DataSource>(*w, "DS_PDITEM");
        return ds_;
    }
    QTreeWidgetItem* node(const QString& code) const {
        QTreeWidget* tree = w->bsSkinTreeView1();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* root = tree->topLevelItem(i);
            if (CodeOf(root->text(0)) == code) return root;
            for (int j = 0; j < root->childCount(); ++j)
                if (CodeOf(root->child(j)->text(0)) == code) return root->child(j);
        }
        return nullptr;
    }
    // A left click on the node, as a user's press and release.
    void click(const QString& code) const {
        QTreeWidgetItem* item = node(code);
        check(item != nullptr, "no such node");
        QTreeWidget* tree = w->bsSkinTreeView1();
        if (item->parent()) item->parent()->setExpanded(true);
        tree->scrollToItem(item);
        const QRect r = tree->visualItemRect(item);
        QWidget* vp = tree->viewport();
        const QPointF at(r.center()), global(vp->mapToGlobal(r.center()));
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &release);
        QApplication::processEvents();
    }
    int column(const char* field) const {
        const auto& cols = ds()->columns();
        for (int i = 0; i < cols.size(); ++i)
            if (cols[i].field == QLatin1String(field)) return i;
        throw std::runtime_error("no such column");
    }
    void clickCell(int row, const char* field) const {
        plat::DBGrid* grid = w->bsSkinDBGrid1();
        const QPoint at = grid->visualRect(ds()->index(row, column(field))).center();
        QWidget* vp = grid->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(vp->mapToGlobal(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(vp->mapToGlobal(at)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &release);
        QApplication::processEvents();
    }
    bool gridHolds(int rows) const { return cds()->isActive() && cds()->recordCount() == rows; }

private:
    mutable plat::ClientDataSet* cds_ = nullptr;
    mutable plat::DataSource* ds_ = nullptr;
};

// ---- the comparisons ---------------------------------------------------------------------

// The peers of one action on one catalogue and link, with what they hold meanwhile; what it
// holds goes when it goes, in the reverse order of its making.
struct Comparison {
    std::vector<rounds::Peer> peers;
    std::vector<std::function<void()>> cleanups;
    ~Comparison() {
        peers.clear();
        // Each clean-up goes with what it holds before the one made before it runs.
        while (!cleanups.empty()) {
            const std::function<void()> f = std::move(cleanups.back());
            cleanups.pop_back();
            f();
        }
    }
};

using Builder = void (*)(Comparison&, const Catalogue&, const Link&);

// The grid of mid category 0 loaded in the window, its first row current.
inline std::shared_ptr<Window> windowOnGrid(const Catalogue& c) {
    auto ours = std::make_shared<Window>(c);
    ours->click(gridMid(0));
    check(ours->gridHolds(c.rows), "grid not loaded");
    return ours;
}

// The actions, each building its comparison on one catalogue and link.
void buildShow(Comparison& cmp, const Catalogue& c, const Link& l);
void buildDepartment(Comparison& cmp, const Catalogue& c, const Link& l);
void buildClick(Comparison& cmp, const Catalogue& c, const Link& l);
void buildPost(Comparison& cmp, const Catalogue& c, const Link& l);
void buildHeader(Comparison& cmp, const Catalogue& c, const Link& l);
void buildExport(Comparison& cmp, const Catalogue& c, const Link& l);
void buildCategorySave(Comparison& cmp, const Catalogue& c, const Link& l);
void buildCategoryDelete(Comparison& cmp, const Catalogue& c, const Link& l);
void buildTaxKind(Comparison& cmp, const Catalogue& c, const Link& l);
void buildExportOpen(Comparison& cmp, const Catalogue& c, const Link& l);
void buildClose(Comparison& cmp, const Catalogue& c, const Link& l);

} // namespace netbench
