// The host start's peer: what a careful Qt developer would write for the same window, as a
// program of its own. QApplication, the window's Designer form, Qt's SQL module over its
// Firebird driver on the same database, the window's statements (departments, roots, the
// children of every root in one statement, the form's registration and PUB_PARAM), the tree
// filled and the window shown modal, nothing more. ASCII data only (the driver cannot carry
// code page 950). hoststart_bench starts it as it starts brisolt-host:
//   qtwindow_peer DATABASE
#include "ui_ItemTree.h"

#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>

namespace {

const char kDepartments[] = "SELECT * from prod_depart pd_depid";
const char kRoots[] = "SELECT * from PROD_TOPITEM ORDER BY TOP_ITEMID DESC";
// Every root is shown, so its children are every mid category that has a root; each root's
// rows come in the order the window's per-root statement gives them.
const char kChildren[] =
    "SELECT h.* from PROD_HIITEM h JOIN PROD_TOPITEM t ON t.TOP_ITEMID = h.TOP_ITEMID ORDER BY h.PD_GRPID";
const char kFormData[] = "SELECT * FROM SYS_FORMDATA WHERE Form_name = :FORM_NAME";
const char kPubParam[] = "select * from PUB_PARAM ";

QString nodeText(const QSqlQuery& q) { return q.value(0).toString() + QLatin1Char(',') + q.value(1).toString(); }

bool run(QSqlQuery& q, const char* text) {
    q.setForwardOnly(true);
    if (q.exec(QString::fromLatin1(text))) return true;
    std::fprintf(stderr, "%s: %s\n", text, qPrintable(q.lastError().text()));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: qtwindow_peer DATABASE\n", stderr);
        return 2;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"));
    db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    db.setUserName(QStringLiteral("SYSDBA"));
    if (!db.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(db.lastError().text()));
        return 1;
    }

    QDialog window;
    Ui::TFormItemTree ui;
    ui.setupUi(&window);

    QSqlQuery departments(db);
    if (!run(departments, kDepartments)) return 1;
    while (departments.next()) ui.ComboBox3->addItem(nodeText(departments));

    QPixmap folder(16, 16);
    folder.fill(QColor(0xF0, 0xC8, 0x50));
    const QIcon icon(folder);
    QSqlQuery roots(db);
    if (!run(roots, kRoots)) return 1;
    QList<QTreeWidgetItem*> nodes;
    QHash<QString, QTreeWidgetItem*> byCode;
    while (roots.next()) {
        auto* root = new QTreeWidgetItem(QStringList{nodeText(roots)});
        root->setIcon(0, icon);
        nodes.append(root);
        byCode.insert(roots.value(0).toString(), root);
    }
    QSqlQuery children(db);
    if (!run(children, kChildren)) return 1;
    const int parentColumn = children.record().indexOf(QStringLiteral("TOP_ITEMID"));
    while (children.next()) {
        QTreeWidgetItem* root = byCode.value(children.value(parentColumn).toString());
        if (!root) continue;
        auto* child = new QTreeWidgetItem(root, QStringList{nodeText(children)});
        child->setIcon(0, icon);
    }
    // Read in descending order, shown ascending.
    std::reverse(nodes.begin(), nodes.end());
    ui.bsSkinTreeView1->insertTopLevelItems(0, nodes);

    QSqlQuery formData(db);
    formData.setForwardOnly(true);
    formData.prepare(QString::fromLatin1(kFormData));
    formData.bindValue(QStringLiteral(":FORM_NAME"), QStringLiteral("FormItemTree"));
    if (!formData.exec()) {
        std::fprintf(stderr, "%s\n", qPrintable(formData.lastError().text()));
        return 1;
    }
    formData.next();
    QSqlQuery param(db);
    if (!run(param, kPubParam)) return 1;
    param.next();

    return window.exec();
}
