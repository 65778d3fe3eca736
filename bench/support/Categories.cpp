/*
 * Builds a database of departments and categories for benchmarks, points the application at it,
 * and fills a plain tree widget with the same kind of nodes for comparison. CategoryFixture
 * inserts its rows in one transaction and then writes a host folder with a rights file;
 * WindowSetting takes a finished fixture. nodeTexts and childrenByRoot turn query rows into
 * "code,name" texts. PeerTree::fill makes nodes of such texts and cuts the code back out of a
 * root's text to ask for its children.
 */
#include "Categories.h"

#include "TestEnv.h"
#include "itemtree/ItemTree.h"
#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"
#include "platform/datapacket/RightsPacket.h"
#include "platform/sql/Connection.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QSqlQuery>
#include <algorithm>

using namespace app;

namespace benchdata {

// Pads to four digits: 7 gives T0007, so text order matches number order up to 9999.
QString rootCode(int i) { return QStringLiteral("T%1").arg(i, 4, 10, QLatin1Char('0')); }

CategoryFixture::CategoryFixture(int roots, Text text) {
    const bool ascii = text == Text::Ascii;
    plat::Connection conn;
    conn.open(db.params());
    // Every insert below names this transaction, so other connections see the rows only after the
    // commit, all at once.
    plat::Transaction tra = conn.begin();
    for (int d = 0; d < kDepartments; ++d)
        conn.execute(QStringLiteral("INSERT INTO prod_depart (PD_DEPID, PD_DEPNAME, CHG_DATE) VALUES (?, ?, ?)"),
                     {QStringLiteral("D%1").arg(d), (ascii ? QStringLiteral("Dept%1") : QStringLiteral("部門%1")).arg(d),
                      QStringLiteral("2026/12/22")},
                     &tra);
    // Root 7 becomes T0007 in department D2, since 7 % 5 is 2, and its children run from T0007-00
    // to T0007-09.
    for (int i = 0; i < roots; ++i) {
        conn.execute(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, WEB_SHOW, SORT_ORD, PD_DEPID) "
                                    "VALUES (?, ?, 'Y', 1, ?)"),
                     {rootCode(i), (ascii ? QStringLiteral("Major%1") : QStringLiteral("大類%1")).arg(i),
                      QStringLiteral("D%1").arg(i % kDepartments)},
                     &tra);
        for (int j = 0; j < kChildren; ++j)
            conn.execute(QStringLiteral("INSERT INTO PROD_HIITEM (PD_GRPID, PD_GRPNAME, WEB_SHOW, SORT_ORD, TOP_ITEMID) "
                                        "VALUES (?, ?, 'Y', 1, ?)"),
                         {rootCode(i) + QStringLiteral("-%1").arg(j, 2, 10, QLatin1Char('0')),
                          (ascii ? QStringLiteral("Mid%1") : QStringLiteral("中分類%1")).arg(j), rootCode(i)},
                         &tra);
    }
    conn.execute(QStringLiteral("INSERT INTO PUB_PARAM (COMPANY_NAME, PRODUCT_MCH, PROD_ITEM_MCH) VALUES (?, ?, ?)"),
                 {ascii ? QStringLiteral("Test shop") : QStringLiteral("測試商店"), QStringLiteral("0"),
                  QStringLiteral("0")},
                 &tra);
    conn.execute(QStringLiteral("INSERT INTO SYS_FORMDATA (Form_name, Form_caption, master_table) VALUES (?, ?, ?)"),
                 {QString::fromLatin1(TFormItemTree::FormName), QStringLiteral("商品分類設置"), QStringLiteral("PROD_ITEM")},
                 &tra);
    tra.commit();

    // The name holds the count and the text kind, so fixtures that differ in either get separate
    // folders. mkpath also succeeds when the folder is already there.
    host = testenv::scratchDir() + QStringLiteral("/categories-host-%1-%2").arg(roots).arg(ascii ? "ascii" : "big5");
    QDir().mkpath(host);
    writeAllRights(host);
}

void writeAllRights(const QString& host) {
    plat::RightsRecord all;
    all.formName = QString::fromLatin1(TFormItemTree::FormName);
    all.browse = all.insert = all.edit = all.del = 1;
    plat::writeDataPacketFile(host + QStringLiteral("/Power.dat"), plat::makeRightsPacket({all}),
                              plat::PacketEncoding::Binary);
}

WindowSetting::WindowSetting(const CategoryFixture& fx) {
    fx.db.writeStore();
    plat::Messages::setInstance(&msgs_);
}

// Runs before msgs_ is destroyed, so the registered pointer never outlives its object. It is set
// to null, not back to an earlier instance, so two settings should not overlap.
WindowSetting::~WindowSetting() {
    plat::Messages::setInstance(nullptr);
}

// With zero roots the count alone decides, which keeps topLevelItem from being asked for index -1.
bool filled(const QTreeWidget* tree, int roots) {
    return tree->topLevelItemCount() == roots && (roots == 0 || tree->topLevelItem(roots - 1)->childCount() == kChildren);
}

// Reads on from where the query stands and leaves it past the last row, so a second call on it
// gives an empty list.
QStringList nodeTexts(QSqlQuery& q) {
    QStringList out;
    while (q.next()) out.append(q.value(0).toString() + QLatin1Char(',') + q.value(1).toString());
    return out;
}

// A root without children gets no entry, because its list is made by the first row that names it.
QHash<QString, QStringList> childrenByRoot(QSqlQuery& q) {
    QHash<QString, QStringList> out;
    while (q.next()) out[q.value(2).toString()].append(q.value(0).toString() + QLatin1Char(',') + q.value(1).toString());
    return out;
}

namespace {

// A 16 by 16 picture, one for every node as in the window.
QIcon nodeIcon() {
    QPixmap pm(16, 16);
    pm.fill(QColor(0xF0, 0xC8, 0x50));
    return QIcon(pm);
}

} // namespace

// The icon is made once and shared by the nodes, so fill spends no time drawing it. A QPixmap
// needs the application object to exist first.
PeerTree::PeerTree(QTreeWidget* tree) : tree_(tree), icon_(nodeIcon()) {}

void PeerTree::fill(const QStringList& roots, const std::function<QStringList(const QString& code)>& childrenOf) {
    tree_->clear();
    QList<QTreeWidgetItem*> nodes;
    nodes.reserve(roots.size());
    for (const QString& text : roots) {
        auto* root = new QTreeWidgetItem(QStringList{text});
        root->setIcon(0, icon_);
        nodes.append(root);
        // "T0007,Major7" asks for the children of T0007. A text without a comma is passed whole,
        // since left(-1) returns the entire string.
        const QStringList texts = childrenOf(text.left(text.indexOf(QLatin1Char(','))));
        QList<QTreeWidgetItem*> children;
        children.reserve(texts.size());
        for (const QString& c : texts) {
            auto* child = new QTreeWidgetItem(QStringList{c});
            child->setIcon(0, icon_);
            children.append(child);
        }
        // The root is still outside the tree here, so adding children notifies no view. The root
        // now owns them.
        root->addChildren(children);
    }
    // Roots given as T0002, T0001, T0000 go in as T0000, T0001, T0002; the children keep the order
    // they came in.
    std::reverse(nodes.begin(), nodes.end());
    tree_->insertTopLevelItems(0, nodes);
    tree_->setCurrentItem(nullptr);
    tree_->clearSelection();
    // Handles the pending layout and paint events before returning, so a caller that times fill
    // has them included.
    QApplication::processEvents();
}

QTreeWidget* newPlainTree(QSize size) {
    // No parent is set, so the caller owns the widget and has to delete it.
    auto* tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(14);
    tree->setFont(arial);
    tree->resize(size);
    tree->show();
    QApplication::processEvents();
    return tree;
}

} // namespace benchdata
