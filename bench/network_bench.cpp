// The window's user actions over a network: a private Firebird server on loopback, reached
// directly and through a link that delays each byte 1 ms and 10 ms each way (LinkProxy), on
// 200 and 2,000 major categories with 10 mid categories each (ASCII data). Each action is
// timed and its round trips counted (the link's turns) for:
//   ours  the window TFormItemTree on the server entry, driven with real keys and clicks
//   raw   the Firebird OO API doing the same work in the fewest round trips: one attachment,
//         statements prepared once, the reads in one read-only transaction, the children of
//         all roots in one statement, each write one executable block (the lock and the
//         change) between its transaction's start and commit
//   qt    Qt's SQL module over QIBASE running the statements a plain Qt program would
// Actions: the window's first show (attach, rights, departments, tree, FormShow); a
// department typed into ComboBox3; a click on a mid category (the grid's load); a name typed
// into the grid and the row left (post and apply); the header saved with F2 over the row;
// the machine export confirmed. The grid's rows and the machines grow with the catalogue
// (a tenth of the major categories each), so a count that grows with them shows.
// Rounds (--rounds) are capped over the slow links; each peer's line ends with its median
// turns. Google Benchmark runs the same peers with the turns as a counter.
// The server: the one of FBTEST_* when set (scripts/perf.sh starts one), else one of its own.
#include "BenchData.h"
#include "BenchUi.h"
#include "Categories.h"
#include "NetServer.h"
#include "QtSqlPeer.h"
#include "RawFirebird.h"
#include "Rounds.h"
#include "ui_ItemTree.h"
#include "AppTexts.h"
#include "Session.h"
#include "SharedState.h"
#include "TestEnv.h"
#include "WindowProbe.h"
#include "data/CategoryStatements.h"
#include "data/ExportStatements.h"
#include "data/FormStatements.h"
#include "dialogs/FrmExpMch.h"
#include "dialogs/FrmHiItem.h"
#include "dialogs/FrmTopItem.h"
#include "itemtree/ItemTree.h"
#include "platform/datapacket/DataPacket.h"
#include "platform/sql/CreateDatabase.h"
#include "platform/sql/SqlQuery.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/ScriptedMessages.h"

#include <benchmark/benchmark.h>
#include <firebird/Interface.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlTableModel>
#include <QTableView>
#include <QTreeWidget>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <QTimer>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace Firebird;
using benchdata::kChildren;
using benchdata::kDepartments;

using benchnet::Link;
using benchnet::link;
using benchnet::server;

// ---- the catalogue -----------------------------------------------------------------------

QString midCode(int root, int j) { return benchdata::rootCode(root) + QStringLiteral("-%1").arg(j, 2, 10, QLatin1Char('0')); }
// The two mid categories that hold minor categories: the first two of the first root.
QString gridMid(int k) { return midCode(0, k); }
QString itemCode(int mid, int i) { return QStringLiteral("%1%2").arg(QChar(u'A' + mid)).arg(i, 4, 10, QLatin1Char('0')); }
QString machineNo(int i) { return QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')); }
bool marked(int i) { return i % 2 == 0; }
QString department(int d) { return QStringLiteral("D%1,Dept%1").arg(d); }

const QString kInsertItem = QStringLiteral(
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

Catalogue& catalogue(int roots) { return benchdata::fixtureOf<Catalogue>(roots); }

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// ---- ours: the window ------------------------------------------------------------------

plat::ScriptedMessages& messages() {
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

// ---- raw: the Firebird API at its best -------------------------------------------------

// The fewest columns the peers need, in one statement each.
const QString kRawChildrenOfAll = QStringLiteral(
    "SELECT PD_GRPID, PD_GRPNAME, TOP_ITEMID FROM PROD_HIITEM ORDER BY TOP_ITEMID, PD_GRPID");
const QString kRawChildrenOfDepartment = QStringLiteral(
    "SELECT h.PD_GRPID, h.PD_GRPNAME, h.TOP_ITEMID FROM PROD_HIITEM h JOIN PROD_TOPITEM t ON t.TOP_ITEMID = h.TOP_ITEMID "
    "WHERE t.PD_DEPID = ? ORDER BY h.TOP_ITEMID, h.PD_GRPID");
const QString kRawTopsOfDepartment = QStringLiteral(
    "SELECT TOP_ITEMID, TOP_ITEMNAME FROM PROD_TOPITEM WHERE PD_DEPID = ? ORDER BY TOP_ITEMID DESC");
// A write's statements in one request: the parent's row locked, then the change, in an
// block whose one row says how many rows the change touched (a count asked apart
// would cost a round trip of its own).
const QString kRawPostName = QStringLiteral(
    "EXECUTE BLOCK (GRP VARCHAR(10) = ?, NAME VARCHAR(20) = ?, CHG VARCHAR(10) = ?, ID VARCHAR(10) = ?, "
    "OLD VARCHAR(20) = ?) RETURNS (TOUCHED INTEGER) AS DECLARE G VARCHAR(10); BEGIN "
    "TOUCHED = 0; "
    "SELECT PD_GRPID FROM PROD_HIITEM WHERE PD_GRPID = :GRP WITH LOCK INTO :G; "
    "IF (G IS NOT NULL) THEN BEGIN "
    "UPDATE PROD_ITEM SET PD_ITEMNAME = :NAME, CHG_DATE = :CHG WHERE PD_ITEMID = :ID AND PD_ITEMNAME = :OLD; "
    "TOUCHED = ROW_COUNT; END SUSPEND; END");
const QString kRawSaveHeader = QStringLiteral(
    "EXECUTE BLOCK (GRP VARCHAR(10) = ?, NAME VARCHAR(20) = ?, SHOW VARCHAR(1) = ?, TAX VARCHAR(10) = ?, "
    "PROFIT DOUBLE PRECISION = ?, CHG VARCHAR(10) = ?, ID VARCHAR(10) = ?) RETURNS (TOUCHED INTEGER) AS "
    "DECLARE G VARCHAR(10); BEGIN "
    "TOUCHED = 0; "
    "SELECT PD_GRPID FROM PROD_HIITEM WHERE PD_GRPID = :GRP WITH LOCK INTO :G; "
    "IF (G IS NOT NULL) THEN BEGIN "
    "UPDATE PROD_ITEM SET PD_ITEMNAME = :NAME, PD_GRPID = :GRP, M_SHOW = :SHOW, TAX_KIND = :TAX, "
    "DEF_PROFIT = :PROFIT, CHG_DATE = :CHG WHERE PD_ITEMID = :ID; "
    "TOUCHED = ROW_COUNT; END SUSPEND; END");
// The confirmation as set statements, the ticked machines one parameter (",0001,0003,"):
// ticked marks renewed, the others removed, the missing ones added.
const QString kRawConfirmExport = QStringLiteral(
    "EXECUTE BLOCK (ITEM VARCHAR(10) = ?, TICKED VARCHAR(8000) = ?, CHG VARCHAR(10) = ?, TM VARCHAR(19) = ?) "
    "RETURNS (TOUCHED INTEGER) AS DECLARE I VARCHAR(10); BEGIN "
    "TOUCHED = 0; "
    "SELECT PD_ITEMID FROM PROD_ITEM WHERE PD_ITEMID = :ITEM WITH LOCK INTO :I; "
    "IF (I IS NOT NULL) THEN BEGIN "
    "UPDATE PROD_ITEM_MCH SET STATE = 'UPDATE', CHG_DATE = :CHG, CHG_TIME = :TM "
    "WHERE PD_ITEMID = :ITEM AND POSITION(',' || MCH_NO || ',' IN :TICKED) > 0; "
    "TOUCHED = ROW_COUNT; "
    "DELETE FROM PROD_ITEM_MCH WHERE PD_ITEMID = :ITEM AND POSITION(',' || MCH_NO || ',' IN :TICKED) = 0; "
    "INSERT INTO PROD_ITEM_MCH (MCH_NO, PD_ITEMID, STATE, CHG_DATE, CHG_TIME) "
    "SELECT m.MCH_NO, :ITEM, 'INSERT', :CHG, :TM FROM MCH_ITEM m "
    "WHERE POSITION(',' || m.MCH_NO || ',' IN :TICKED) > 0 AND NOT EXISTS "
    "(SELECT 1 FROM PROD_ITEM_MCH x WHERE x.PD_ITEMID = :ITEM AND x.MCH_NO = m.MCH_NO); "
    "TOUCHED = TOUCHED + ROW_COUNT; END SUSPEND; END");

// A statement prepared once in a transaction of the caller's, its parameters ('?' or :NAME,
// each name once) bound in order.
class Prepared {
public:
    Prepared(rawfb::RawFirebird& raw, ITransaction* t, const QString& sql) : raw_(raw) {
        // An executable block's :NAMES are its own variables; other texts may name parameters.
        const QByteArray b = (sql.startsWith(QLatin1String("EXECUTE BLOCK")) ? sql : plat::parseNamedParameters(sql).sql).toUtf8();
        st_ = raw.prepare(t, b.constData());
        in_ = st_->getInputMetadata(&raw.status());
        out_ = st_->getOutputMetadata(&raw.status());
        inBuf_.resize(in_->getMessageLength(&raw.status()));
        outBuf_.resize(out_->getMessageLength(&raw.status()));
        inLayout_ = rawfb::MessageLayout(raw.status(), in_);
        outLayout_ = rawfb::MessageLayout(raw.status(), out_);
        for (unsigned c = 0; c < outLayout_.size(); ++c) lengths_.push_back(out_->getLength(&raw.status(), c));
    }
    ~Prepared() {
        in_->release();
        out_->release();
    }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    Prepared& bind(unsigned i, const QVariant& v) {
        rawfb::bindParam(inLayout_, inBuf_.data(), i, v);
        return *this;
    }
    // Every row, every column as text.
    std::vector<QStringList> rows(ITransaction* t) {
        std::vector<QStringList> out;
        IResultSet* rs = st_->openCursor(&raw_.status(), t, in_, inBuf_.data(), out_, 0);
        const unsigned n = outLayout_.size();
        while (rs->fetchNext(&raw_.status(), outBuf_.data()) == IStatus::RESULT_OK) {
            QStringList row;
            for (unsigned c = 0; c < n; ++c) row.append(cell(c));
            out.push_back(std::move(row));
        }
        rs->close(&raw_.status());
        return out;
    }
    // The rows as node texts, "code,name".
    QStringList nodes(ITransaction* t) {
        QStringList out;
        for (const QStringList& r : rows(t)) out.append(r.value(0) + QLatin1Char(',') + r.value(1));
        return out;
    }
    // A statement of one row whose first column is a whole number.
    int number(ITransaction* t) {
        st_->execute(&raw_.status(), t, in_, inBuf_.data(), out_, outBuf_.data());
        int v = 0;
        std::memcpy(&v, outBuf_.data() + outLayout_[0].offset, sizeof v);
        return v;
    }

private:
    QString cell(unsigned c) const {
        const unsigned char* buf = outBuf_.data();
        if (rawfb::isNull(outLayout_, buf, c)) return {};
        const unsigned char* p = buf + outLayout_[c].offset;
        switch (outLayout_[c].type) {
        case SQL_VARYING: return rawfb::varcharText(outLayout_, buf, c);
        case SQL_TEXT: return plat::CodePage::decodeBytes(reinterpret_cast<const char*>(p), qsizetype(lengths_[c]));
        case SQL_DOUBLE: { double d; std::memcpy(&d, p, sizeof d); return QString::number(d); }
        case SQL_FLOAT: { float f; std::memcpy(&f, p, sizeof f); return QString::number(f); }
        case SQL_SHORT: { short x; std::memcpy(&x, p, sizeof x); return QString::number(x); }
        case SQL_LONG: { int x; std::memcpy(&x, p, sizeof x); return QString::number(x); }
        case SQL_INT64: { qint64 x; std::memcpy(&x, p, sizeof x); return QString::number(x); }
        default: return {};
        }
    }
    rawfb::RawFirebird& raw_;
    IStatement* st_ = nullptr;
    IMessageMetadata* in_ = nullptr;
    IMessageMetadata* out_ = nullptr;
    rawfb::MessageLayout inLayout_, outLayout_;
    std::vector<unsigned> lengths_;
    std::vector<unsigned char> inBuf_, outBuf_;
};

// The Designer form of the window without the skin: the peers fill the same widgets.
struct PlainForm {
    std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
    Ui::TFormItemTree ui;
    PlainForm() { ui.setupUi(dialog.get()); }
    void show() {
        dialog->show();
        QApplication::processEvents();
    }
};

// Rows of texts in a table view, as the peers show the grid's rows.
class TextTable : public QAbstractTableModel {
public:
    void reset(std::vector<QStringList> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex& = {}) const override { return int(rows_.size()); }
    int columnCount(const QModelIndex& = {}) const override { return rows_.empty() ? 0 : int(rows_[0].size()); }
    QVariant data(const QModelIndex& i, int role) const override {
        return role == Qt::DisplayRole ? QVariant(rows_[size_t(i.row())].value(i.column())) : QVariant();
    }

private:
    std::vector<QStringList> rows_;
};

// The children of each root code from rows of (code, name, root code).
std::map<QString, QStringList> childrenByRoot(const std::vector<QStringList>& rows) {
    std::map<QString, QStringList> out;
    for (const QStringList& r : rows) out[r.value(2)].append(r.value(0) + QLatin1Char(',') + r.value(1));
    return out;
}

// One attachment through the link, the statements prepared once, a read-only transaction
// that every read shares (read committed: it sees what was committed since it began).
struct RawSession {
    std::unique_ptr<rawfb::RawFirebird> raw;
    ITransaction* read = nullptr;
    std::map<QString, std::unique_ptr<Prepared>> st;
    explicit RawSession(const plat::ConnectionParams& p) : raw(std::make_unique<rawfb::RawFirebird>(p)) {
        read = raw->beginRead();
    }
    ~RawSession() {
        st.clear();
        if (read) read->commit(&raw->status());
    }
    Prepared& operator[](const QString& sql) {
        auto& s = st[sql];
        if (!s) s = std::make_unique<Prepared>(*raw, read, sql);
        return *s;
    }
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

QString qtName(const char* action, const Catalogue& c, const Link& l) {
    return QStringLiteral("net-%1-%2-%3").arg(QLatin1String(action)).arg(c.roots).arg(l.delayMs);
}

// Qt's connection, closed after the queries that use it are gone.
QSqlDatabase qtOpen(Comparison& cmp, const QString& name, const plat::ConnectionParams& p) {
    QSqlDatabase db = qtpeer::open(p, name);
    cmp.cleanups.push_back([name] { qtpeer::close(name); });
    return db;
}

// -- the window's first show

void buildShow(Comparison& cmp, const Catalogue& c, const Link& l) {
    c.useStore(l);
    const plat::ConnectionParams p = l.via(c.params);
    const QString rights = c.host + QStringLiteral("/Power.dat");
    auto ours = std::make_shared<std::unique_ptr<Window>>();
    auto form = std::make_shared<std::unique_ptr<PlainForm>>();
    auto raw = std::make_shared<std::unique_ptr<rawfb::RawFirebird>>();
    const QString name = qtName("show", c, l);
    const int roots = c.roots;
    const auto closeAll = [=] {
        ours->reset();
        form->reset();
        raw->reset();
        qtpeer::close(name);
        QApplication::processEvents();
    };
    cmp.peers = {
        {QStringLiteral("ours"), [=, &c] {
             *ours = std::make_unique<Window>(c);
             check(benchdata::filled((*ours)->w->bsSkinTreeView1(), roots), "window not filled");
         }, closeAll},
        {QStringLiteral("raw"), [=] {
             *raw = std::make_unique<rawfb::RawFirebird>(p);
             rawfb::RawFirebird& r = **raw;
             const plat::DataPacket power = plat::readDataPacketFile(rights);
             *form = std::make_unique<PlainForm>();
             ITransaction* t = r.beginRead();
             {
                 Prepared departments(r, t, catsql::Departments), tops(r, t, catsql::TopItems),
                     children(r, t, kRawChildrenOfAll), formData(r, t, formsql::RegisteredForm),
                     param(r, t, formsql::PubParam);
                 (*form)->ui.ComboBox3->addItems(departments.nodes(t));
                 const auto kids = childrenByRoot(children.rows(t));
                 benchdata::PeerTree((*form)->ui.bsSkinTreeView1).fill(tops.nodes(t), [&](const QString& code) {
                     const auto it = kids.find(code);
                     return it == kids.end() ? QStringList() : it->second;
                 });
                 formData.bind(0, QString::fromLatin1(TFormItemTree::FormName));
                 check(!formData.rows(t).empty() && !param.rows(t).empty() && !power.rows.isEmpty(), "wrong rows");
             }
             t->commit(&r.status());
             (*form)->show();
             check(benchdata::filled((*form)->ui.bsSkinTreeView1, roots), "raw tree not filled");
         }, closeAll},
        {QStringLiteral("qt"), [=] {
             QSqlDatabase db = qtpeer::open(p, name);
             const plat::DataPacket power = plat::readDataPacketFile(rights);
             *form = std::make_unique<PlainForm>();
             QSqlQuery departments(catsql::Departments, db);
             (*form)->ui.ComboBox3->addItems(benchdata::nodeTexts(departments));
             QSqlQuery tops(catsql::TopItems, db);
             const QStringList top = benchdata::nodeTexts(tops);
             QSqlQuery children(db);
             children.setForwardOnly(true);
             children.exec(catsql::HiItemsOfTopItems);
             const QHash<QString, QStringList> kids = benchdata::childrenByRoot(children);
             benchdata::PeerTree((*form)->ui.bsSkinTreeView1).fill(top, [&](const QString& code) { return kids.value(code); });
             QSqlQuery formData(db);
             formData.prepare(formsql::RegisteredForm);
             formData.bindValue(QStringLiteral(":FORM_NAME"), QString::fromLatin1(TFormItemTree::FormName));
             formData.exec();
             QSqlQuery param(formsql::PubParam, db);
             check(!benchdata::nodeTexts(formData).isEmpty() && !benchdata::nodeTexts(param).isEmpty() &&
                       !power.rows.isEmpty(), "wrong rows");
             (*form)->show();
             check(benchdata::filled((*form)->ui.bsSkinTreeView1, roots), "Qt tree not filled");
         }, closeAll},
    };
    cmp.cleanups.push_back(closeAll);
}

// -- a department typed into the drop-down: the tree refilled with its major categories

void buildDepartment(Comparison& cmp, const Catalogue& c, const Link& l) {
    c.useStore(l);
    const plat::ConnectionParams p = l.via(c.params);
    auto ours = std::make_shared<Window>(c);
    auto raw = std::make_shared<RawSession>(p);
    const QString name = qtName("department", c, l);
    QSqlDatabase db = qtOpen(cmp, name, p);
    auto qtTops = std::make_shared<QSqlQuery>(db);
    auto qtChildren = std::make_shared<QSqlQuery>(db);
    qtTops->setForwardOnly(true);
    qtTops->prepare(catsql::TopItemsOfDepartment);
    qtChildren->setForwardOnly(true);
    qtChildren->prepare(catsql::HiItemsOfTopItemsOfDepartment);
    std::shared_ptr<QTreeWidget> rawTree(benchdata::newPlainTree(ours->w->bsSkinTreeView1()->size()));
    std::shared_ptr<QTreeWidget> qtTree(benchdata::newPlainTree(ours->w->bsSkinTreeView1()->size()));
    (*raw)[kRawTopsOfDepartment];
    (*raw)[kRawChildrenOfDepartment];
    // Each run picks the department after the last one's, so that every run changes the tree.
    auto turn = std::make_shared<std::array<int, 3>>(std::array<int, 3>{1, 1, 1});
    const auto next = [turn](int peer) { return (*turn)[size_t(peer)]++ % kDepartments; };
    const Catalogue* cat = &c;
    cmp.peers = {
        {QStringLiteral("ours"), [=] {
             const int d = next(0);
             QLineEdit* edit = ours->w->ComboBox3()->lineEdit();
             edit->selectAll();
             benchui::sendKey(edit, Qt::Key_unknown, department(d));   // the text replaced as typed
             QApplication::processEvents();
             check(ours->w->bsSkinTreeView1()->topLevelItemCount() == cat->departmentRoots(d), "tree not refilled");
         }},
        {QStringLiteral("raw"), [=] {
             const int d = next(1);
             const QString code = QStringLiteral("D%1").arg(d);
             Prepared& tops = (*raw)[kRawTopsOfDepartment];
             Prepared& children = (*raw)[kRawChildrenOfDepartment];
             tops.bind(0, code);
             children.bind(0, code);
             const auto kids = childrenByRoot(children.rows(raw->read));
             benchdata::PeerTree(rawTree.get()).fill(tops.nodes(raw->read), [&](const QString& root) {
                 const auto it = kids.find(root);
                 return it == kids.end() ? QStringList() : it->second;
             });
             check(rawTree->topLevelItemCount() == cat->departmentRoots(d), "raw tree not refilled");
         }},
        {QStringLiteral("qt"), [=] {
             const int d = next(2);
             qtTops->bindValue(QStringLiteral(":PD_DEPID"), QStringLiteral("D%1").arg(d));
             qtTops->exec();
             const QStringList top = benchdata::nodeTexts(*qtTops);
             qtChildren->bindValue(QStringLiteral(":PD_DEPID"), QStringLiteral("D%1").arg(d));
             qtChildren->exec();
             const QHash<QString, QStringList> kids = benchdata::childrenByRoot(*qtChildren);
             benchdata::PeerTree(qtTree.get()).fill(top, [&](const QString& root) { return kids.value(root); });
             check(qtTree->topLevelItemCount() == cat->departmentRoots(d), "Qt tree not refilled");
         }},
    };
    cmp.cleanups.push_back([=]() mutable {
        qtTops->finish();
        qtChildren->finish();
    });
}

// -- a click on a mid category: the grid loads its minor categories

void buildClick(Comparison& cmp, const Catalogue& c, const Link& l) {
    c.useStore(l);
    const plat::ConnectionParams p = l.via(c.params);
    auto ours = std::make_shared<Window>(c);
    auto raw = std::make_shared<RawSession>(p);
    const QString name = qtName("click", c, l);
    qtOpen(cmp, name, p);
    auto qtModel = std::make_shared<QSqlQueryModel>();
    auto rawModel = std::make_shared<TextTable>();
    auto rawView = std::make_shared<QTableView>();
    auto qtView = std::make_shared<QTableView>();
    for (auto& [v, m] : {std::pair<QTableView*, QAbstractItemModel*>{rawView.get(), rawModel.get()},
                         std::pair<QTableView*, QAbstractItemModel*>{qtView.get(), qtModel.get()}}) {
        v->setModel(m);
        v->resize(ours->w->bsSkinDBGrid1()->size());
        v->show();
    }
    (*raw)[catsql::ItemsOfHiItem];
    auto turn = std::make_shared<std::array<int, 3>>(std::array<int, 3>{0, 0, 0});
    const auto next = [turn](int peer) { return (*turn)[size_t(peer)]++ % 2; };
    const int rows = c.rows;
    cmp.peers = {
        {QStringLiteral("ours"), [=] {
             ours->click(gridMid(next(0)));
             check(ours->gridHolds(rows), "grid not loaded");
         }},
        {QStringLiteral("raw"), [=] {
             Prepared& items = (*raw)[catsql::ItemsOfHiItem];
             items.bind(0, gridMid(next(1)));
             rawModel->reset(items.rows(raw->read));
             QApplication::processEvents();
             check(rawModel->rowCount() == rows, "raw grid not loaded");
         }},
        {QStringLiteral("qt"), [=] {
             // The model takes the query: a plain program makes one per load.
             QSqlQuery query(QSqlDatabase::database(name, false));
             query.prepare(catsql::ItemsOfHiItem);
             query.bindValue(QStringLiteral(":PD_GRPID"), gridMid(next(2)));
             query.exec();
             qtModel->setQuery(std::move(query));
             while (qtModel->canFetchMore()) qtModel->fetchMore();
             QApplication::processEvents();
             check(qtModel->rowCount() == rows, "Qt grid not loaded");
         }},
    };
    cmp.cleanups.push_back([=] { qtModel->clear(); });
}

// -- a name typed into the grid and the row left: post and apply

// A name no run typed before, so that every post changes its row.
QString freshName() {
    static int n = 0;
    return QStringLiteral("Name%1").arg(++n);
}

// The grid of mid category 0 loaded in the window, its first row current.
std::shared_ptr<Window> windowOnGrid(const Catalogue& c) {
    auto ours = std::make_shared<Window>(c);
    ours->click(gridMid(0));
    check(ours->gridHolds(c.rows), "grid not loaded");
    return ours;
}

void buildPost(Comparison& cmp, const Catalogue& c, const Link& l) {
    c.useStore(l);
    const plat::ConnectionParams p = l.via(c.params);
    auto ours = windowOnGrid(c);
    auto raw = std::make_shared<RawSession>(p);
    const QString name = qtName("post", c, l);
    QSqlDatabase db = qtOpen(cmp, name, p);
    auto qtModel = std::make_shared<QSqlTableModel>(nullptr, db);
    qtModel->setTable(QStringLiteral("PROD_ITEM"));
    qtModel->setFilter(QStringLiteral("PD_GRPID = '%1'").arg(gridMid(1)));   // a constant of the catalogue
    qtModel->setSort(0, Qt::AscendingOrder);
    qtModel->setEditStrategy(QSqlTableModel::OnRowChange);
    qtModel->select();
    auto qtView = std::make_shared<QTableView>();
    qtView->setModel(qtModel.get());
    qtView->resize(ours->w->bsSkinDBGrid1()->size());
    qtView->show();
    QApplication::processEvents();
    // Each peer its own row, so that the old values it matches stay its own.
    constexpr int oursRow = 1, rawRow = 2, qtRow = 1;
    (*raw)[kRawPostName];
    Prepared& current = (*raw)[QStringLiteral("SELECT PD_ITEMNAME, PD_ITEMID FROM PROD_ITEM WHERE PD_ITEMID = ?")];
    const std::vector<QStringList> now = current.bind(0, itemCode(0, rawRow)).rows(raw->read);
    check(now.size() == 1, "no row for the raw peer");
    auto rawOld = std::make_shared<QString>(now[0].value(0));
    const auto next = [](int) { return freshName(); };
    const int nameColumn = ours->column("PD_ITEMNAME");
    const int qtNameColumn = qtModel->fieldIndex(QStringLiteral("PD_ITEMNAME"));
    cmp.peers = {
        {QStringLiteral("ours"), [=] {
             plat::DBGrid* grid = ours->w->bsSkinDBGrid1();
             grid->setCurrentIndex(ours->ds()->index(oursRow, nameColumn));
             benchui::sendKey(grid, Qt::Key_unknown, next(0));
             QWidget* editor = grid->inplaceEditor();
             check(editor != nullptr, "no editor");
             benchui::sendKey(editor, Qt::Key_Down);   // leaving the row posts, the post applies
             QApplication::processEvents();
             check(ours->cds()->changeCount() == 0 && messages().shown.isEmpty(), "post not applied");
         }},
        {QStringLiteral("raw"), [=] {
             const QString n = next(1);
             ITransaction* t = raw->raw->begin();
             Prepared& post = (*raw)[kRawPostName];
             post.bind(0, gridMid(0)).bind(1, n).bind(2, TodayText()).bind(3, itemCode(0, rawRow)).bind(4, *rawOld);
             check(post.number(t) == 1, "raw update touched no row");
             t->commit(&raw->raw->status());
             *rawOld = n;
         }},
        {QStringLiteral("qt"), [=] {
             const QString n = next(2);
             qtView->setCurrentIndex(qtModel->index(qtRow, qtNameColumn));
             benchui::sendKey(qtView.get(), Qt::Key_unknown, n);
             QWidget* editor = qtView->viewport()->findChild<QLineEdit*>();
             check(editor != nullptr, "Qt: no editor");
             benchui::sendKey(editor, Qt::Key_Down);   // leaving the row submits it
             QApplication::processEvents();
             check(qtModel->data(qtModel->index(qtRow, qtNameColumn)).toString() == n, "Qt: post not stored");
         }},
    };
    cmp.cleanups.push_back([=] {
        qtView->setModel(nullptr);
        qtModel->clear();
    });
}

// -- the header saved with F2 over the current row

const QString kQtUpdateHeader = QStringLiteral(
    "update PROD_ITEM set PD_ITEMID = :PD_ITEMID, PD_ITEMNAME = :PD_ITEMNAME, PD_GRPID = :PD_GRPID, "
    "M_SHOW = :M_SHOW, TAX_KIND = :TAX_KIND, DEF_PROFIT = :DEF_PROFIT, CHG_DATE = :CHG_DATE where PD_ITEMID = :OLD_ID");

void buildHeader(Comparison& cmp, const Catalogue& c, const Link& l) {
    c.useStore(l);
    const plat::ConnectionParams p = l.via(c.params);
    auto ours = windowOnGrid(c);
    ours->clickCell(3, "PD_ITEMNAME");   // the header shows that row
    auto raw = std::make_shared<RawSession>(p);
    const QString name = qtName("header", c, l);
    QSqlDatabase db = qtOpen(cmp, name, p);
    (*raw)[kRawSaveHeader];
    const auto next = [](int) { return freshName(); };
    const QString oursItem = ours->w->Edit1()->text();
    check(oursItem == itemCode(0, 3), "the header shows another row");
    const QString rawItem = itemCode(0, 4), qtItem = itemCode(0, 5);
    cmp.peers = {
        {QStringLiteral("ours"), [=] {
             ours->w->Edit2()->setText(next(0));
             messages().answers.append(true);   // overwrite the row of that code
             QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : ours->w;
             benchui::sendKey(target, Qt::Key_F2);
             QApplication::processEvents();
             check(messages().answers.isEmpty() && messages().unanswered.isEmpty(), "F2 asked nothing");
             check(ours->cds()->changeCount() == 0 && messages().texts().size() == 1, "header not saved");
             messages().clear();
         }},
        {QStringLiteral("raw"), [=] {
             ITransaction* t = raw->raw->begin();
             Prepared& save = (*raw)[kRawSaveHeader];
             save.bind(0, gridMid(0)).bind(1, next(1)).bind(2, QStringLiteral("Y")).bind(3, QStringLiteral("TAX"));
             save.bind(4, 25.0).bind(5, TodayText()).bind(6, rawItem);
             check(save.number(t) == 1, "raw update touched no row");
             t->commit(&raw->raw->status());
         }},
        {QStringLiteral("qt"), [=] {
             QSqlDatabase d = QSqlDatabase::database(name, false);
             d.transaction();
             // Prepared in the transaction they run in, as a plain program writes it.
             auto qtLock = std::make_unique<QSqlQuery>(d);
             auto qtUpdate = std::make_unique<QSqlQuery>(d);
             qtLock->prepare(catsql::LockHiItem);
             qtUpdate->prepare(kQtUpdateHeader);
             qtLock->bindValue(QStringLiteral(":PD_GRPID"), gridMid(0));
             qtLock->exec();
             check(qtLock->next(), "Qt: no mid category");
             qtUpdate->bindValue(QStringLiteral(":PD_ITEMID"), qtItem);
             qtUpdate->bindValue(QStringLiteral(":PD_ITEMNAME"), next(2));
             qtUpdate->bindValue(QStringLiteral(":PD_GRPID"), gridMid(0));
             qtUpdate->bindValue(QStringLiteral(":M_SHOW"), QStringLiteral("Y"));
             qtUpdate->bindValue(QStringLiteral(":TAX_KIND"), QStringLiteral("TAX"));
             qtUpdate->bindValue(QStringLiteral(":DEF_PROFIT"), 25.0);
             qtUpdate->bindValue(QStringLiteral(":CHG_DATE"), TodayText());
             qtUpdate->bindValue(QStringLiteral(":OLD_ID"), qtItem);
             check(qtUpdate->exec() && qtUpdate->numRowsAffected() == 1, "Qt: update touched no row");
             qtLock.reset();
             qtUpdate.reset();
             d.commit();
         }},
    };
}

// -- the machine export confirmed: marks of the ticked machines renewed, the others removed

void buildExport(Comparison& cmp, const Catalogue& c, const Link& l) {
    c.useStore(l);
    const plat::ConnectionParams p = l.via(c.params);
    auto ours = windowOnGrid(c);
    const QString item = itemCode(0, 0);
    ours->shared.ExpItemId = item;
    std::shared_ptr<TFormExpMch> dialog = ours->session->makeExportDialog();
    for (int i = 0; i < c.machines; ++i) dialog->AddEntry(machineNo(i) + QStringLiteral(",Till%1,Floor1").arg(i));
    dialog->FormShow();   // the marked half ticked: every confirmation leaves the same marks
    QString ticked = QStringLiteral(",");
    QStringList tickedNos;
    for (int i = 0; i < dialog->CheckListBox1()->count(); ++i)
        if (dialog->CheckListBox1()->item(i)->checkState() == Qt::Checked) {
            tickedNos.append(TFormExpMch::MachineNoOf(dialog->CheckListBox1()->item(i)->text()));
            ticked += tickedNos.back() + QLatin1Char(',');
        }
    check(tickedNos.size() == (c.machines + 1) / 2, "wrong ticks");
    auto raw = std::make_shared<RawSession>(p);
    (*raw)[kRawConfirmExport];
    const QString name = qtName("export", c, l);
    qtOpen(cmp, name, p);
    const int expected = int(tickedNos.size());
    cmp.peers = {
        {QStringLiteral("ours"), [=] { dialog->BitBtn1Click(); }},
        {QStringLiteral("raw"), [=] {
             ITransaction* t = raw->raw->begin();
             Prepared& confirm = (*raw)[kRawConfirmExport];
             confirm.bind(0, item).bind(1, ticked).bind(2, TodayText()).bind(3, ChangeTimeText());
             check(confirm.number(t) == expected, "raw marks not renewed");
             t->commit(&raw->raw->status());
         }},
        {QStringLiteral("qt"), [=] {
             QSqlDatabase d = QSqlDatabase::database(name, false);
             d.transaction();
             // Each statement prepared once in the transaction it runs in.
             std::map<QString, QSqlQuery> m;
             for (const QString& s : {exportsql::LockItem, exportsql::SelectMarks, exportsql::DeleteMarks,
                                      exportsql::SelectMark, exportsql::InsertMark, exportsql::UpdateMark}) {
                 QSqlQuery query(d);
                 query.setForwardOnly(true);
                 query.prepare(s);
                 m.emplace(s, std::move(query));
             }
             const auto bound = [&](const QString& s, std::initializer_list<std::pair<const char*, QString>> v) -> QSqlQuery& {
                 QSqlQuery& query = m.at(s);
                 for (const auto& [k, value] : v) query.bindValue(QLatin1Char(':') + QLatin1String(k), value);
                 check(query.exec(), "Qt: a statement failed");
                 return query;
             };
             check(bound(exportsql::LockItem, {{"PD_ITEMID", item}}).next(), "Qt: no minor category");
             QStringList before;
             QSqlQuery& marks = bound(exportsql::SelectMarks, {{"PD_ITEMID", item}});
             while (marks.next()) before.append(marks.value(QStringLiteral("MCH_NO")).toString());
             bound(exportsql::DeleteMarks, {{"PD_ITEMID", item}});
             for (const QString& no : tickedNos) {
                 const bool absent = !bound(exportsql::SelectMark, {{"PD_ITEMID", item}, {"MCH_NO", no}}).next();
                 if (absent)
                     bound(exportsql::InsertMark, {{"MCH_NO", no}, {"PD_ITEMID", item}, {"STATE", exportsql::StateInsert},
                                                   {"CHG_DATE", TodayText()}, {"CHG_TIME", ChangeTimeText()}});
                 else
                     bound(exportsql::UpdateMark, {{"MCH_NO", no}, {"PD_ITEMID", item}, {"STATE", exportsql::StateUpdate},
                                                   {"CHG_DATE", TodayText()}, {"CHG_TIME", ChangeTimeText()}});
             }
             for (const QString& no : before)
                 if (bound(exportsql::SelectMark, {{"PD_ITEMID", item}, {"MCH_NO", no}}).next())
                     bound(exportsql::UpdateMark, {{"MCH_NO", no}, {"PD_ITEMID", item}, {"STATE", exportsql::StateUpdate},
                                                   {"CHG_DATE", TodayText()}, {"CHG_TIME", ChangeTimeText()}});
             m.clear();
             check(before.size() == expected, "Qt: wrong marks");
             d.commit();
         }},
    };
    // The dialog works on the window's connection: it goes first.
    cmp.cleanups.push_back([ours, dialog]() mutable {
        dialog.reset();
        ours.reset();
    });
}

// ---- the other actions, counted on ours alone ---------------------------------------------
// What a plain program would do for them is the statements above again; these rows give the
// window's round trips and times.

// -- a major category saved through the tree's pop-up ("新增") and the tree rebuilt; the
// dialog's answers are the ones its OK would leave, and each run saves a new code, removed
// again untimed after it
void buildCategorySave(Comparison& cmp, const Catalogue& c, const Link& l) {
    c.useStore(l);
    auto ours = std::make_shared<Window>(c);
    auto admin = std::make_shared<plat::Connection>();
    admin->open(c.params);
    auto n = std::make_shared<int>(0);
    const int roots = c.roots;
    const auto code = [n] { return QStringLiteral("NEW%1").arg(*n); };
    cmp.peers = {{QStringLiteral("ours"), [=] {
                      ++*n;
                      const QString id = code();
                      messages().onDialog = [id, ours](QDialog*) {
                          ours->shared.EditItemId = id;
                          ours->shared.EditItemName = QStringLiteral("Saved");
                          ours->shared.EditWebShow = QStringLiteral("Y");
                          ours->shared.EditSortOrd = QStringLiteral("1");
                          return int(QDialog::Accepted);
                      };
                      ours->w->Insert1Click();
                      messages().onDialog = nullptr;
                      check(ours->w->bsSkinTreeView1()->topLevelItemCount() == roots + 1, "category not saved");
                  },
                  [=] { admin->execute(QStringLiteral("DELETE FROM PROD_TOPITEM WHERE TOP_ITEMID = ?"), {code()}); }}};
    cmp.cleanups.push_back([ours, admin] {});
}

// -- a major category without mid categories deleted through the pop-up ("刪除") and the tree
// rebuilt; each run deletes one made untimed before it
void buildCategoryDelete(Comparison& cmp, const Catalogue& c, const Link& l) {
    c.useStore(l);
    auto ours = std::make_shared<Window>(c);
    auto admin = std::make_shared<plat::Connection>();
    admin->open(c.params);
    auto n = std::make_shared<int>(0);
    const int roots = c.roots;
    const auto prepare = [=] {
        ++*n;
        const QString id = QStringLiteral("DEL%1").arg(*n);
        admin->execute(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, WEB_SHOW, SORT_ORD, PD_DEPID) "
                                      "VALUES (?, 'Gone', 'Y', 1, 'D0')"),
                       {id});
        ours->w->FillCategoryTree();
        ours->click(id);   // the selection the delete acts on
    };
    prepare();
    cmp.peers = {{QStringLiteral("ours"), [=] {
                      ours->w->N4Click();
                      check(ours->w->bsSkinTreeView1()->topLevelItemCount() == roots, "category not deleted");
                  },
                  prepare}};
    // The one made after the last run goes too, so that the catalogue stays as it was.
    cmp.cleanups.push_back([ours, admin] {
        admin->execute(QStringLiteral("DELETE FROM PROD_TOPITEM WHERE TOP_ITEMID STARTING WITH 'DEL'"), {});
    });
}

// -- the tax kind of the first row copied down the grid (a title click with the tax kind's cell
// current); every row is posted and applied on its own, so its round trips follow the rows
void buildTaxKind(Comparison& cmp, const Catalogue& c, const Link& l) {
    c.useStore(l);
    auto ours = windowOnGrid(c);
    auto flip = std::make_shared<bool>(false);
    // The first row's kind turned, untimed, before each run, so that the run changes every
    // row below it.
    const auto turnFirst = [=] {
        *flip = !*flip;
        ours->cds()->first();
        ours->cds()->edit();
        ours->cds()->setAsString(QStringLiteral("TAX_KIND"), *flip ? QStringLiteral("TAXFREE") : QStringLiteral("TAXED"));
        ours->cds()->post();
        check(ours->cds()->changeCount() == 0, "first row not applied");
    };
    turnFirst();
    cmp.peers = {{QStringLiteral("ours"), [=] {
                      ours->clickCell(0, "TAX_KIND");
                      messages().shown.clear();
                      messages().answers.append(true);
                      ours->w->bsSkinDBGrid1TitleClick(ours->column("TAX_KIND"));
                      check(messages().answers.isEmpty(), "the propagation asked nothing");
                      // The question alone: no row was refused.
                      check(ours->cds()->changeCount() == 0 && messages().shown.size() == 1, "tax kind not applied");
                  },
                  turnFirst}};
}

// -- the machine export dialog opened ("匯出機號") and left
void buildExportOpen(Comparison& cmp, const Catalogue& c, const Link& l) {
    c.useStore(l);
    auto ours = windowOnGrid(c);
    const int machines = c.machines;
    cmp.peers = {{QStringLiteral("ours"), [=] {
        int listed = -1;
        messages().onDialog = [&listed](QDialog* d) {
            // Shown, so that it reads the marks, and left at once.
            QTimer::singleShot(0, d, [d, &listed] {
                if (auto* f = qobject_cast<TFormExpMch*>(d)) listed = f->CheckListBox1()->count();
                d->reject();
            });
            return d->exec();
        };
        ours->w->SpeedButton42Click();
        messages().onDialog = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        check(listed == machines, "export dialog not filled");
    }}};
}

// -- the window closed: the close-time statements; each run closes a window opened untimed
void buildClose(Comparison& cmp, const Catalogue& c, const Link& l) {
    c.useStore(l);
    auto ours = std::make_shared<std::unique_ptr<Window>>(std::make_unique<Window>(c));
    const Catalogue* cat = &c;
    cmp.peers = {{QStringLiteral("ours"), [=] {
                      check((*ours)->w->FormClose(), "close-time statements failed");
                  },
                  [=] { *ours = std::make_unique<Window>(*cat); }}};
    cmp.cleanups.push_back([ours] { ours->reset(); });
}

// ---- running them ------------------------------------------------------------------------

struct Action {
    const char* key;
    Builder build;
};
const Action kActions[] = {
    {"net-show", buildShow},     {"net-department", buildDepartment}, {"net-click", buildClick},
    {"net-post", buildPost},     {"net-header", buildHeader},         {"net-export", buildExport},
    {"net-categorysave", buildCategorySave}, {"net-categorydelete", buildCategoryDelete},
    {"net-taxkind", buildTaxKind}, {"net-exportopen", buildExportOpen}, {"net-close", buildClose},
};
constexpr int kSizes[] = {200, 2000};
constexpr int kDelays[] = {0, 1, 10};

// Over a slow link a run takes many round trips: few rounds there.
int maxRounds(int delayMs) { return delayMs >= 10 ? 1 : delayMs >= 1 ? 3 : 0; }

// Each run's turns: counted from its start.
void countTurns(Comparison& cmp, const Link& l) {
    if (!l.proxy) return;
    for (rounds::Peer& p : cmp.peers) {
        p.run = [run = p.run, &l] {
            l.reset();
            run();
        };
        p.counted = [&l] { return l.turns(); };
    }
}

void compareAll(const Action& a) {
    for (int delay : kDelays)
        for (int size : kSizes) {
            const Catalogue& c = catalogue(size);
            const Link& l = link(delay);
            Comparison cmp;
            l.settingUp();
            a.build(cmp, c, l);
            l.measuring();
            countTurns(cmp, l);
            rounds::compare(QLatin1String(a.key), QStringLiteral("%1 / %2").arg(size).arg(l.name()), cmp.peers, 0,
                            maxRounds(delay));
        }
}

void NetShow() { compareAll(kActions[0]); }
void NetDepartment() { compareAll(kActions[1]); }
void NetClick() { compareAll(kActions[2]); }
void NetPost() { compareAll(kActions[3]); }
void NetHeader() { compareAll(kActions[4]); }
void NetExport() { compareAll(kActions[5]); }
BENCH_ROUNDS(NetShow);
BENCH_ROUNDS(NetDepartment);
BENCH_ROUNDS(NetClick);
BENCH_ROUNDS(NetPost);
BENCH_ROUNDS(NetHeader);
BENCH_ROUNDS(NetExport);
void NetOthers() {
    for (size_t i = 6; i < std::size(kActions); ++i) compareAll(kActions[i]);
}
BENCH_ROUNDS(NetOthers);

// Google Benchmark: each peer of each action on its own, the turns per run as a counter.
void registerBenchmarks() {
    for (const Action& a : kActions)
        for (const char* peer : {"ours", "raw", "qt"}) {
            if (std::strcmp(peer, "ours") != 0 && &a >= &kActions[6]) continue;   // counted on ours alone
            for (int delay : kDelays)
                for (int size : kSizes) {
                    const std::string name = std::string("BM_") + a.key + "/" + peer + "/" + std::to_string(delay) +
                                             "ms/" + std::to_string(size);
                    benchmark::RegisterBenchmark(name.c_str(), [a, peer, delay, size](benchmark::State& state) {
                        const Catalogue& c = catalogue(size);
                        const Link& l = link(delay);
                        Comparison cmp;
                        l.settingUp();
                        a.build(cmp, c, l);
                        l.measuring();
                        rounds::Peer* p = nullptr;
                        for (rounds::Peer& each : cmp.peers)
                            if (each.name == QLatin1String(peer)) p = &each;
                        double turns = 0;
                        for (auto _ : state) {
                            l.reset();
                            p->run();
                            state.PauseTiming();
                            turns += l.turns();
                            if (p->after) p->after();
                            state.ResumeTiming();
                        }
                        if (l.proxy) state.counters["turns"] = benchmark::Counter(turns, benchmark::Counter::kAvgIterations);
                    })->Iterations(delay >= 10 ? 1 : 3)->Unit(benchmark::kMillisecond);
                }
        }
}

} // namespace

int main(int argc, char** argv) {
    testenv::prepareProcess();
    QApplication app(argc, argv);
    registerBenchmarks();
    const int rc = rawfb::runBenchmarks(argc, argv);
    return rc;
}
