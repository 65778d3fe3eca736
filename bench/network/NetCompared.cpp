// The actions compared with the raw Firebird API and Qt's SQL module beside the window: the
// first show, a department, a click, a post, the header's save and the machine export.
#include "NetBench.h"

#include "BenchUi.h"
#include "QtSqlPeer.h"
#include "RawFirebird.h"
#include "ui_ItemTree.h"
#include "data/CategoryStatements.h"
#include "data/ExportStatements.h"
#include "data/FormStatements.h"
#include "dialogs/FrmExpMch.h"
#include "platform/datapacket/DataPacket.h"
#include "platform/sql/SqlQuery.h"

#include <firebird/Interface.h>

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlTableModel>
#include <QTableView>
#include <array>
#include <cstring>
#include <map>

namespace netbench {
namespace {

using namespace Firebird;

// ---- raw: the Firebird API at its best -------------------------------------------------

// The fewest columns the peers need, in one statement each.
const QString kRawChildrenOfAll = QStringLiteral(
    "SELECT PD_GRPID, PD_GRPNAME, TOP_ITEMID FROM PROD_HIITEM ORDER BY TOP_ITEMID, PD_GRPID");
// The third column is there for childrenByRoot, which uses it as the key. The join narrows the
// rows to the roots of one department, so a single statement replaces one query for each root.
const QString kRawChildrenOfDepartment = QStringLiteral(
    "SELECT h.PD_GRPID, h.PD_GRPNAME, h.TOP_ITEMID FROM PROD_HIITEM h JOIN PROD_TOPITEM t ON t.TOP_ITEMID = h.TOP_ITEMID "
    "WHERE t.PD_DEPID = ? ORDER BY h.TOP_ITEMID, h.PD_GRPID");
// The code comes first and the name second because Prepared::nodes joins columns 0 and 1 in that
// order.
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
// The parameters are bound by position: 0 GRP, 1 NAME, 2 SHOW, 3 TAX, 4 PROFIT, 5 CHG, 6 ID.
// Unlike the post above, the UPDATE matches the item's code alone, so the caller need not remember
// the old name. When the locked SELECT finds no category, G stays NULL, the change is skipped and
// the block returns 0.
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
    // The transaction t serves the preparing alone; rows() and number() take the transaction they
    // run in. That lets RawSession prepare a writing block in its read transaction and have it
    // executed later in a transaction that may write.
    Prepared(rawfb::RawFirebird& raw, ITransaction* t, const QString& sql) : raw_(raw) {
        // An executable block's :NAMES are its own variables; other texts may name parameters.
        const QByteArray b = (sql.startsWith(QLatin1String("EXECUTE BLOCK")) ? sql : plat::parseNamedParameters(sql).sql).toUtf8();
        st_ = raw.prepare(t, b.constData());
        in_ = st_->getInputMetadata(&raw.status());
        out_ = st_->getOutputMetadata(&raw.status());
        // The metadata fixes the message lengths, so both buffers are sized once and used again by
        // each execution. A bound value therefore stays in inBuf_ until the next bind() of the
        // same position overwrites it.
        inBuf_.resize(in_->getMessageLength(&raw.status()));
        outBuf_.resize(out_->getMessageLength(&raw.status()));
        inLayout_ = rawfb::MessageLayout(raw.status(), in_);
        outLayout_ = rawfb::MessageLayout(raw.status(), out_);
        // Kept for cell(): a CHAR column (SQL_TEXT) carries no byte count in the message, so its
        // declared length has to come from here.
        for (unsigned c = 0; c < outLayout_.size(); ++c) lengths_.push_back(out_->getLength(&raw.status(), c));
    }
    // The two getters each handed out a counted reference to their metadata, and the holder has to
    // give it back. This needs the attachment still open, which is why RawSession empties its map
    // first.
    ~Prepared() {
        in_->release();
        out_->release();
    }
    // A copy would hold the same metadata pointers and release them a second time.
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    // Positions count from 0 in the order of the parameters in the text. The object is returned so
    // that binds can be chained, as in post.bind(0, ...).bind(1, ...).
    Prepared& bind(unsigned i, const QVariant& v) {
        rawfb::bindParam(inLayout_, inBuf_.data(), i, v);
        return *this;
    }
    // Every row, every column as text.
    std::vector<QStringList> rows(ITransaction* t) {
        std::vector<QStringList> out;
        // The flags of 0 ask for a plain forward cursor. The parameters are read from inBuf_, so
        // each one must be bound before this call.
        IResultSet* rs = st_->openCursor(&raw_.status(), t, in_, inBuf_.data(), out_, 0);
        const unsigned n = outLayout_.size();
        // Each fetch overwrites outBuf_, so the cells are turned into texts of their own before
        // the next one. Any result other than RESULT_OK, the end of the rows among them, ends the
        // loop.
        while (rs->fetchNext(&raw_.status(), outBuf_.data()) == IStatus::RESULT_OK) {
            QStringList row;
            for (unsigned c = 0; c < n; ++c) row.append(cell(c));
            out.push_back(std::move(row));
        }
        // The same statement is opened again on the next run, and Firebird refuses to open a
        // cursor on a statement whose last one is still open.
        rs->close(&raw_.status());
        return out;
    }
    // The rows as node texts, "code,name".
    QStringList nodes(ITransaction* t) {
        QStringList out;
        // A row ("X1", "Till") becomes "X1,Till", the text form the tree and the drop-down take.
        // value() gives an empty text for a column that is not there instead of failing.
        for (const QStringList& r : rows(t)) out.append(r.value(0) + QLatin1Char(',') + r.value(1));
        return out;
    }
    // A statement of one row whose first column is a whole number.
    int number(ITransaction* t) {
        // Executes without a cursor and receives the one row straight into outBuf_, so no separate
        // fetch and close are needed.
        st_->execute(&raw_.status(), t, in_, inBuf_.data(), out_, outBuf_.data());
        int v = 0;
        // Copies four bytes, so the first output column has to be an INTEGER. There is no NULL
        // test: the three blocks that are read this way set TOUCHED to 0 before anything else.
        std::memcpy(&v, outBuf_.data() + outLayout_[0].offset, sizeof v);
        return v;
    }

private:
    // Reads column c of the row now in outBuf_, so it holds good only until the next fetch. NULL
    // gives a null QString, and so does a type the switch does not list.
    QString cell(unsigned c) const {
        const unsigned char* buf = outBuf_.data();
        if (rawfb::isNull(outLayout_, buf, c)) return {};
        const unsigned char* p = buf + outLayout_[c].offset;
        switch (outLayout_[c].type) {
        case SQL_VARYING: return rawfb::varcharText(outLayout_, buf, c);
        // A VARCHAR brings its own length in the message; a CHAR is as long as declared, hence
        // lengths_[c] bytes from the column's offset.
        case SQL_TEXT: return plat::CodePage::decodeBytes(reinterpret_cast<const char*>(p), qsizetype(lengths_[c]));
        // The numbers are copied out with memcpy rather than read through a cast pointer, which
        // keeps clear of alignment and aliasing rules. QString::number writes up to six
        // significant digits here, so 25.0 becomes "25".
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
    // Owns the widgets: setupUi makes them children of this dialog, and ui merely points at them.
    // The pointers in ui are dead once the dialog is gone.
    std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
    Ui::TFormItemTree ui;
    PlainForm() { ui.setupUi(dialog.get()); }
    void show() {
        dialog->show();
        // show() leaves layout and painting to events, and handling them here puts that work
        // inside the run being measured.
        QApplication::processEvents();
    }
};

// Rows of texts in a table view, as the peers show the grid's rows.
class TextTable : public QAbstractTableModel {
public:
    // Takes the rows over by value and swaps them in between the begin and end calls, which tell
    // an attached view to drop all it knows of the old ones.
    void reset(std::vector<QStringList> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex& = {}) const override { return int(rows_.size()); }
    // The first row stands for the width of all; Prepared::rows gives each row the same number of
    // cells. With no rows there are no columns either.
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
    // Appending keeps the order of the rows, so the children of a root stay sorted as the
    // statement sorted them. A row (X-00, Mid0, X) adds "X-00,Mid0" under X. A root without
    // children gets no entry at all, which is why the callers look up with find() and fall back to
    // an empty list.
    for (const QStringList& r : rows) out[r.value(2)].append(r.value(0) + QLatin1Char(',') + r.value(1));
    return out;
}

// One attachment through the link, the statements prepared once, a read-only transaction
// that every read shares (read committed: it sees what was committed since it began).
struct RawSession {
    // Declared first so that it is destroyed last: the transaction and the statements below live
    // on this attachment.
    std::unique_ptr<rawfb::RawFirebird> raw;
    ITransaction* read = nullptr;
    std::map<QString, std::unique_ptr<Prepared>> st;
    explicit RawSession(const plat::ConnectionParams& p) : raw(std::make_unique<rawfb::RawFirebird>(p)) {
        read = raw->beginRead();
    }
    // The order matters: the statements give back their metadata, then the shared transaction
    // ends, and the attachment closes last, when the member raw is destroyed.
    ~RawSession() {
        st.clear();
        if (read) read->commit(&raw->status());
    }
    // Finds a statement by its whole text and prepares it on first use. The builders call this
    // once for each text before they list the peers, so that the round trips of preparing stay out
    // of the runs. The references stay valid as the map grows, because it holds pointers to the
    // statements.
    Prepared& operator[](const QString& sql) {
        auto& s = st[sql];
        if (!s) s = std::make_unique<Prepared>(*raw, read, sql);
        return *s;
    }
};


// Qt keeps its connections in one table for the whole process, by name. The action, the size and
// the delay together keep the comparisons apart: "show" on 100 roots over a 5 ms link gives
// "net-show-100-5".
QString qtName(const char* action, const Catalogue& c, const Link& l) {
    return QStringLiteral("net-%1-%2-%3").arg(QLatin1String(action)).arg(c.roots).arg(l.delayMs);
}

// Qt's connection, closed after the queries that use it are gone.
QSqlDatabase qtOpen(Comparison& cmp, const QString& name, const plat::ConnectionParams& p) {
    QSqlDatabase db = qtpeer::open(p, name);
    // Comparison runs its clean-ups from the last to the first, so one the caller adds later,
    // which lets go of queries or models, runs before this closing. The name is captured, not db:
    // a handle kept in the closure would still be using the connection while it is being closed.
    cmp.cleanups.push_back([name] { qtpeer::close(name); });
    return db;
}

} // namespace

// -- the window's first show

void buildShow(Comparison& cmp, const Catalogue& c, const Link& l) {
    // Has to come before a Window is made, because the store it names in the environment is the
    // one the window reads its connection from.
    c.useStore(l);
    const plat::ConnectionParams p = l.via(c.params);
    const QString rights = c.host + QStringLiteral("/Power.dat");
    // Two levels on purpose: the closures share the outer pointer, while a run fills the inner one
    // and closeAll empties it. Each run thus starts without a window, a form or an attachment.
    auto ours = std::make_shared<std::unique_ptr<Window>>();
    auto form = std::make_shared<std::unique_ptr<PlainForm>>();
    auto raw = std::make_shared<std::unique_ptr<rawfb::RawFirebird>>();
    const QString name = qtName("show", c, l);
    const int roots = c.roots;
    // One function does for the three peers, since resetting an empty holder does nothing. The
    // form and the attachment go before the Qt connection, and the events left by the closing are
    // handled at the end so that they do not fall into the next run.
    const auto closeAll = [=] {
        ours->reset();
        form->reset();
        raw->reset();
        qtpeer::close(name);
        QApplication::processEvents();
    };
    // Our peer keeps the catalogue by reference, so c has to outlive the comparison. Opening the
    // connection and preparing the statements happen inside the runs here, being part of a first
    // show; the other builders do both beforehand.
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
                 // The five statements share one transaction. The braces end their lives before
                 // the commit below.
                 Prepared departments(r, t, catsql::Departments), tops(r, t, catsql::TopItems),
                     children(r, t, kRawChildrenOfAll), formData(r, t, formsql::RegisteredForm),
                     param(r, t, formsql::PubParam);
                 (*form)->ui.ComboBox3->addItems(departments.nodes(t));
                 // All children come in one query and are sorted out in memory. With 100 roots
                 // that is one statement instead of 100, which counts on a link with a delay.
                 const auto kids = childrenByRoot(children.rows(t));
                 benchdata::PeerTree((*form)->ui.bsSkinTreeView1).fill(tops.nodes(t), [&](const QString& code) {
                     const auto it = kids.find(code);
                     return it == kids.end() ? QStringList() : it->second;
                 });
                 // The parameter is bound by its position; the constructor has already replaced
                 // the name in the text.
                 formData.bind(0, QString::fromLatin1(TFormItemTree::FormName));
                 // Makes certain that the form's row, the parameter row and the rights were really
                 // read and not empty, so that this peer does the reading it is meant to be
                 // measured by.
                 check(!formData.rows(t).empty() && !param.rows(t).empty() && !power.rows.isEmpty(), "wrong rows");
             }
             t->commit(&r.status());
             (*form)->show();
             check(benchdata::filled((*form)->ui.bsSkinTreeView1, roots), "raw tree not filled");
         }, closeAll},
        {QStringLiteral("qt"), [=] {
             // This handle and the queries below are locals, gone when the run returns and thus
             // before closeAll closes the connection of that name.
             QSqlDatabase db = qtpeer::open(p, name);
             const plat::DataPacket power = plat::readDataPacketFile(rights);
             *form = std::make_unique<PlainForm>();
             // A QSqlQuery built from a text and a connection executes at once; there is no exec()
             // to look for.
             QSqlQuery departments(catsql::Departments, db);
             (*form)->ui.ComboBox3->addItems(benchdata::nodeTexts(departments));
             QSqlQuery tops(catsql::TopItems, db);
             const QStringList top = benchdata::nodeTexts(tops);
             QSqlQuery children(db);
             // Has to be set before the query is executed. It spares Qt from keeping the rows
             // already passed, which are read once from first to last.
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
    // Runs once more when the comparison goes, so that a run stopped by a failed check leaves no
    // window or connection behind.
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
    // Set before prepare(), as Qt requires. Both queries are prepared once here and are merely
    // bound and executed in the runs.
    qtTops->setForwardOnly(true);
    qtTops->prepare(catsql::TopItemsOfDepartment);
    qtChildren->setForwardOnly(true);
    qtChildren->prepare(catsql::HiItemsOfTopItemsOfDepartment);
    // The same size as the window's tree, so that the peers' trees have the same area to lay out.
    std::shared_ptr<QTreeWidget> rawTree(benchdata::newPlainTree(ours->w->bsSkinTreeView1()->size()));
    std::shared_ptr<QTreeWidget> qtTree(benchdata::newPlainTree(ours->w->bsSkinTreeView1()->size()));
    (*raw)[kRawTopsOfDepartment];
    (*raw)[kRawChildrenOfDepartment];
    // Each run picks the department after the last one's, so that every run changes the tree.
    auto turn = std::make_shared<std::array<int, 3>>(std::array<int, 3>{1, 1, 1});
    // Each peer counts for itself, so all three go through the same departments whatever order
    // they run in. If kDepartments were 4, a peer would get 1, 2, 3, 0, 1 and so on.
    const auto next = [turn](int peer) { return (*turn)[size_t(peer)]++ % kDepartments; };
    // A pointer, because capturing the reference c with [=] would copy the whole Catalogue into
    // the closure.
    const Catalogue* cat = &c;
    cmp.peers = {
        {QStringLiteral("ours"), [=] {
             const int d = next(0);
             QLineEdit* edit = ours->w->ComboBox3()->lineEdit();
             // With everything selected, the text sent next replaces the old entry instead of
             // being added to it.
             edit->selectAll();
             benchui::sendKey(edit, Qt::Key_unknown, department(d));   // the text replaced as typed
             QApplication::processEvents();
             // The expected count follows from how the roots were dealt out, root i to department
             // i % kDepartments. With 10 roots and 4 departments, D1 holds 10 / 4 = 2 and one of
             // the 2 left over, so 3.
             check(ours->w->bsSkinTreeView1()->topLevelItemCount() == cat->departmentRoots(d), "tree not refilled");
         }},
        {QStringLiteral("raw"), [=] {
             const int d = next(1);
             const QString code = QStringLiteral("D%1").arg(d);
             Prepared& tops = (*raw)[kRawTopsOfDepartment];
             Prepared& children = (*raw)[kRawChildrenOfDepartment];
             tops.bind(0, code);
             children.bind(0, code);
             // The children are read whole before the tree is filled, so the callback below
             // answers from memory and causes no traffic.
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
    // finish() ends the result sets while the connection is still open. The peers are cleared
    // before the clean-ups run, so these captured pointers are the last ones and the queries die
    // with this closure, ahead of the closing that qtOpen registered.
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
    // The handle returned is dropped on purpose; the run asks for the connection by name.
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
    // Gives 0, 1, 0, 1 for each peer, so a click moves to the other category than the peer's last
    // one and has to load again. Both categories hold c.rows items, hence one expected count for
    // either.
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
             // rows() has fetched and converted the whole result before the model sees any of it.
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
             // The model may take a large result in portions, so the loop after this asks until
             // nothing is left. Without it the row count could be that of the first portion.
             qtModel->setQuery(std::move(query));
             while (qtModel->canFetchMore()) qtModel->fetchMore();
             QApplication::processEvents();
             check(qtModel->rowCount() == rows, "Qt grid not loaded");
         }},
    };
    // Clearing the model frees the query it took over, which must happen before the connection
    // closes.
    cmp.cleanups.push_back([=] { qtModel->clear(); });
}

// -- a name typed into the grid and the row left: post and apply

namespace {

// A name no run typed before, so that every post changes its row.
QString freshName() {
    // One counter serves the post and the header of all peers, so no two calls in the process give
    // the same name. "Name" and the ten digits an int can reach make 14 characters, within the
    // VARCHAR(20) of the blocks.
    static int n = 0;
    return QStringLiteral("Name%1").arg(++n);
}

} // namespace

// The window and the raw peer work in the first mid category, the Qt peer in the second. Each
// remembers or displays the current name of its own row, so a change by another peer to that row
// would make its next update miss.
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
    // The change is sent when the current row changes, which matches how the window's grid posts.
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
    // Used while building only, to learn the name the raw peer's first update must match.
    Prepared& current = (*raw)[QStringLiteral("SELECT PD_ITEMNAME, PD_ITEMID FROM PROD_ITEM WHERE PD_ITEMID = ?")];
    const std::vector<QStringList> now = current.bind(0, itemCode(0, rawRow)).rows(raw->read);
    // Row 2 exists from three rows upwards. As the catalogue makes roots / 10 rows, it takes at
    // least 30 roots to pass this check.
    check(now.size() == 1, "no row for the raw peer");
    // Shared with the run, which replaces it after each commit. It begins as the name the row was
    // loaded with, "Item2" for item A0002.
    auto rawOld = std::make_shared<QString>(now[0].value(0));
    const auto next = [](int) { return freshName(); };
    // Looked up once here, so that the search through the columns is not part of a run.
    const int nameColumn = ours->column("PD_ITEMNAME");
    const int qtNameColumn = qtModel->fieldIndex(QStringLiteral("PD_ITEMNAME"));
    cmp.peers = {
        {QStringLiteral("ours"), [=] {
             plat::DBGrid* grid = ours->w->bsSkinDBGrid1();
             grid->setCurrentIndex(ours->ds()->index(oursRow, nameColumn));
             // Typing on the current cell opens the editor with the text in it, as it does for a
             // user; no edit call is made.
             benchui::sendKey(grid, Qt::Key_unknown, next(0));
             QWidget* editor = grid->inplaceEditor();
             check(editor != nullptr, "no editor");
             benchui::sendKey(editor, Qt::Key_Down);   // leaving the row posts, the post applies
             QApplication::processEvents();
             // No pending changes means the post has gone through to the database, and no message
             // means it was not refused.
             check(ours->cds()->changeCount() == 0 && messages().shown.isEmpty(), "post not applied");
         }},
        {QStringLiteral("raw"), [=] {
             const QString n = next(1);
             // A transaction of its own, since the session's shared one is read-only. Statement
             // and transaction are independent, so the block prepared in the other one can run
             // here.
             ITransaction* t = raw->raw->begin();
             Prepared& post = (*raw)[kRawPostName];
             post.bind(0, gridMid(0)).bind(1, n).bind(2, TodayText()).bind(3, itemCode(0, rawRow)).bind(4, *rawOld);
             // A result of 0 means that the category is gone or the row no longer bears the name
             // in rawOld. That name is replaced only after the commit, so it follows what the
             // database holds.
             check(post.number(t) == 1, "raw update touched no row");
             t->commit(&raw->raw->status());
             *rawOld = n;
         }},
        {QStringLiteral("qt"), [=] {
             const QString n = next(2);
             qtView->setCurrentIndex(qtModel->index(qtRow, qtNameColumn));
             benchui::sendKey(qtView.get(), Qt::Key_unknown, n);
             // The view puts its editor under the viewport, so it is found there by its type.
             QWidget* editor = qtView->viewport()->findChild<QLineEdit*>();
             check(editor != nullptr, "Qt: no editor");
             benchui::sendKey(editor, Qt::Key_Down);   // leaving the row submits it
             QApplication::processEvents();
             check(qtModel->data(qtModel->index(qtRow, qtNameColumn)).toString() == n, "Qt: post not stored");
         }},
    };
    cmp.cleanups.push_back([=] {
        // The view lets go of the model before it is cleared, and the model drops its query before
        // the connection closes.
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
    // The peers use rows 3, 4 and 5 of the same category, one each. That needs six rows, so a
    // catalogue of at least 60 roots.
    ours->clickCell(3, "PD_ITEMNAME");   // the header shows that row
    auto raw = std::make_shared<RawSession>(p);
    const QString name = qtName("header", c, l);
    QSqlDatabase db = qtOpen(cmp, name, p);
    (*raw)[kRawSaveHeader];
    const auto next = [](int) { return freshName(); };
    const QString oursItem = ours->w->Edit1()->text();
    // Item 3 of category 0 has the code "A0003". Were another row shown, F2 would save over a row
    // that belongs to another peer.
    check(oursItem == itemCode(0, 3), "the header shows another row");
    const QString rawItem = itemCode(0, 4), qtItem = itemCode(0, 5);
    cmp.peers = {
        {QStringLiteral("ours"), [=] {
             ours->w->Edit2()->setText(next(0));
             // Queued before the key is sent, because the question comes up and must be answered
             // while the key is being handled.
             messages().answers.append(true);   // overwrite the row of that code
             // The key goes where a user's would, to the widget with the focus; the window itself
             // stands in when nothing has it.
             QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : ours->w;
             benchui::sendKey(target, Qt::Key_F2);
             QApplication::processEvents();
             // An empty list of answers shows that the question was asked and took the one queued,
             // and nothing else was asked without an answer.
             check(messages().answers.isEmpty() && messages().unanswered.isEmpty(), "F2 asked nothing");
             check(ours->cds()->changeCount() == 0 && messages().texts().size() == 1, "header not saved");
             // The check above expects exactly one text, so the messages of this run must not be
             // left for the next.
             messages().clear();
         }},
        {QStringLiteral("raw"), [=] {
             ITransaction* t = raw->raw->begin();
             Prepared& save = (*raw)[kRawSaveHeader];
             // Y, TAX and 25 are the values the rows were loaded with, so a save changes the name
             // and the date while still sending all the header's fields.
             save.bind(0, gridMid(0)).bind(1, next(1)).bind(2, QStringLiteral("Y")).bind(3, QStringLiteral("TAX"));
             save.bind(4, 25.0).bind(5, TodayText()).bind(6, rawItem);
             check(save.number(t) == 1, "raw update touched no row");
             t->commit(&raw->raw->status());
         }},
        {QStringLiteral("qt"), [=] {
             QSqlDatabase d = QSqlDatabase::database(name, false);
             // Without this each statement would be committed by itself, and the lock would be
             // gone before the update.
             d.transaction();
             // Prepared in the transaction they run in, as a plain program writes it.
             auto qtLock = std::make_unique<QSqlQuery>(d);
             auto qtUpdate = std::make_unique<QSqlQuery>(d);
             qtLock->prepare(catsql::LockHiItem);
             qtUpdate->prepare(kQtUpdateHeader);
             qtLock->bindValue(QStringLiteral(":PD_GRPID"), gridMid(0));
             qtLock->exec();
             // Fetches the row and, in the same step, tells whether the category still exists.
             check(qtLock->next(), "Qt: no mid category");
             // The code is set to the same value that :OLD_ID looks for, so the row keeps its key.
             qtUpdate->bindValue(QStringLiteral(":PD_ITEMID"), qtItem);
             qtUpdate->bindValue(QStringLiteral(":PD_ITEMNAME"), next(2));
             qtUpdate->bindValue(QStringLiteral(":PD_GRPID"), gridMid(0));
             qtUpdate->bindValue(QStringLiteral(":M_SHOW"), QStringLiteral("Y"));
             qtUpdate->bindValue(QStringLiteral(":TAX_KIND"), QStringLiteral("TAX"));
             qtUpdate->bindValue(QStringLiteral(":DEF_PROFIT"), 25.0);
             qtUpdate->bindValue(QStringLiteral(":CHG_DATE"), TodayText());
             qtUpdate->bindValue(QStringLiteral(":OLD_ID"), qtItem);
             check(qtUpdate->exec() && qtUpdate->numRowsAffected() == 1, "Qt: update touched no row");
             // Both queries go first, so that no result set is still open on the transaction when
             // it is committed.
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
    // Tells the dialog which item's marks it deals with, so it is set before the dialog is made
    // and shown.
    ours->shared.ExpItemId = item;
    std::shared_ptr<TFormExpMch> dialog = ours->session->makeExportDialog();
    // An entry reads "0002,Till2,Floor1": number, name and place. The number is what MachineNoOf
    // takes out again below.
    for (int i = 0; i < c.machines; ++i) dialog->AddEntry(machineNo(i) + QStringLiteral(",Till%1,Floor1").arg(i));
    dialog->FormShow();   // the marked half ticked: every confirmation leaves the same marks
    QString ticked = QStringLiteral(",");
    QStringList tickedNos;
    // The ticks are read back from the dialog, so all three peers confirm the same machines.
    for (int i = 0; i < dialog->CheckListBox1()->count(); ++i)
        if (dialog->CheckListBox1()->item(i)->checkState() == Qt::Checked) {
            tickedNos.append(TFormExpMch::MachineNoOf(dialog->CheckListBox1()->item(i)->text()));
            // Commas stand at both ends of each number, ",0000,0002,", so that the block's search
            // for ',0002,' matches whole numbers only. With four digits a tick adds five
            // characters, so the VARCHAR(8000) has room for 1599 ticks.
            ticked += tickedNos.back() + QLatin1Char(',');
        }
    // The even machines carry marks, and 0 is even, hence the rounding up: 10 machines give 5
    // ticks, 3 give 2.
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
             // The block counts marks renewed plus marks added, not those removed. As the ticks
             // equal the marks already there, the renewals alone make up the expected number.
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
             // Binds the values, executes and returns the query kept in the map. A second call
             // with the same text runs that same query again, so a result has to be read before
             // its statement is used anew. The names are given without the colon, which is added
             // here.
             const auto bound = [&](const QString& s, std::initializer_list<std::pair<const char*, QString>> v) -> QSqlQuery& {
                 QSqlQuery& query = m.at(s);
                 for (const auto& [k, value] : v) query.bindValue(QLatin1Char(':') + QLatin1String(k), value);
                 check(query.exec(), "Qt: a statement failed");
                 return query;
             };
             check(bound(exportsql::LockItem, {{"PD_ITEMID", item}}).next(), "Qt: no minor category");
             // The numbers are copied out before anything is changed, since the last loop needs
             // the marks as they were at the start.
             QStringList before;
             QSqlQuery& marks = bound(exportsql::SelectMarks, {{"PD_ITEMID", item}});
             while (marks.next()) before.append(marks.value(QStringLiteral("MCH_NO")).toString());
             bound(exportsql::DeleteMarks, {{"PD_ITEMID", item}});
             for (const QString& no : tickedNos) {
                 // No row means the machine has no mark yet, which decides between insert and
                 // update. Each ticked machine thus costs two executions: 10 for 5 ticks, where
                 // the raw peer sends one block for everything.
                 const bool absent = !bound(exportsql::SelectMark, {{"PD_ITEMID", item}, {"MCH_NO", no}}).next();
                 if (absent)
                     bound(exportsql::InsertMark, {{"MCH_NO", no}, {"PD_ITEMID", item}, {"STATE", exportsql::StateInsert},
                                                   {"CHG_DATE", TodayText()}, {"CHG_TIME", ChangeTimeText()}});
                 else
                     bound(exportsql::UpdateMark, {{"MCH_NO", no}, {"PD_ITEMID", item}, {"STATE", exportsql::StateUpdate},
                                                   {"CHG_DATE", TodayText()}, {"CHG_TIME", ChangeTimeText()}});
             }
             // A second pass over the marks found at the start renews those still present, asking
             // for each one again because some may have been deleted since.
             for (const QString& no : before)
                 if (bound(exportsql::SelectMark, {{"PD_ITEMID", item}, {"MCH_NO", no}}).next())
                     bound(exportsql::UpdateMark, {{"MCH_NO", no}, {"PD_ITEMID", item}, {"STATE", exportsql::StateUpdate},
                                                   {"CHG_DATE", TodayText()}, {"CHG_TIME", ChangeTimeText()}});
             // Destroys all the queries before the commit, and with them the one that marks refers
             // to; before is a copy and can still be checked.
             m.clear();
             check(before.size() == expected, "Qt: wrong marks");
             d.commit();
         }},
    };
    // The dialog works on the window's connection: it goes first.
    cmp.cleanups.push_back([ours, dialog]() mutable {
        // The closures of the peers hold the dialog but not the window, so the captured ours is
        // what keeps the window alive through the runs. Resetting in this order makes sure the
        // dialog is gone first, whatever order the captures would be destroyed in.
        dialog.reset();
        ours.reset();
    });
}

} // namespace netbench
