#include "CategoryCommands.h"

#include "CategoryTree.h"
#include "MinorCategoryGrid.h"
#include "ScratchData.h"
#include "WindowRights.h"
#include "AppTexts.h"
#include "SharedState.h"
#include "data/BindStatement.h"
#include "data/Columns.h"
#include "data/PowerValue.h"
#include "data/CategoryStatements.h"
#include "dialogs/CategoryDialog.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Messages.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace app {

namespace col = appdata::col;
namespace right = appdata::right;
namespace tbl = appdata::tbl;

using appdata::bindStatement;

namespace {

const QString OverwriteQuestion = QStringLiteral("該筆資料已存在,是否異動. now?");
const QString HasSubcategories = QStringLiteral("該類已存有子類,請勿任意刪除..!");
const QString ItemParentGone = QStringLiteral("所屬中分類已被其他工作站刪除");
const QString HiItemParentGone = QStringLiteral("所屬大類已被其他工作站刪除");
// The tree reads a code up to its first comma.
const QString CommaInCode = QStringLiteral("分類代號不可含有逗號(,)..!");

void clearDialog(TCategoryDialog* d) {
    d->bsSkinEdit1()->clear();
    d->bsSkinEdit2()->clear();
    d->bsSkinEdit3()->clear();
    d->bsSkinEdit4()->clear();
}

void clearDialogResults(SharedState& shared) {
    shared.EditItemId.clear();
    shared.EditItemName.clear();
    shared.EditWebShow.clear();
    shared.EditSortOrd.clear();
}

// A sort order that does not read as a whole number is stored as 0.
qint64 sortOrderValue(const QString& text) {
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    return ok ? v : 0;
}

TCategoryDialog* requireDialog(TCategoryDialog* d, const char* name) {
    if (!d) throw plat::programFault(QStringLiteral("%1 not created").arg(QLatin1String(name)));
    return d;
}

// The scratch record set opened on the row of one code; true when the code exists.
bool openByCode(plat::ClientDataSet& q, const QString& statement, const QString& key, const QString& id) {
    bindStatement(q, statement, {{key, id}}).open();
    return q.recordCount() > 0;
}

// A text bound into an insert, cut to its column as the record set cuts an overwrite's.
// The columns are those of the look-up just opened on the scratch record set.
QString fitted(const plat::ClientDataSet& q, const QString& field, const QString& text) {
    return plat::fitToField(q.fields()[q.requireField(field)], text);
}

// Posts the overwritten row and applies it at once; a refused apply is an error the user
// sees, never a save reported as done.
void postAndApply(plat::ClientDataSet& q) {
    q.post();
    if (q.applyUpdates(0) > 0) {
        const QString why = q.lastApplyError();
        q.cancelUpdates();
        throw plat::PlatformError(why.isEmpty() ? QStringLiteral("資料沒有存入資料庫, 變更未儲存. 請重新選取分類後再試一次.\n\n技術資訊: CDS_Query: the change was not saved") : why);
    }
}

} // namespace

// The two kinds of category differ in their table and in their parent: a major category's is
// a department, written only when it is made; a mid category's is a major category, locked
// while it is saved and written with every save.
struct CategoryCommands::Table {
    const QString& byId;           // the row of a code
    const QString& insert;
    QString codeColumn, nameColumn, parentColumn;
    const QString* lockParent;     // the parent's lock, when the parent is a category
    QString defaultSortOrd;        // for an empty sort order; empty: none, stored as 0
};

namespace {

const CategoryCommands::Table TopItems{catsql::TopItemById, catsql::InsertTopItem, col::TopItemId,
                                       col::TopItemName, col::PdDepId, nullptr,
                                       QStringLiteral("99")};
const CategoryCommands::Table HiItems{catsql::HiItemById, catsql::InsertHiItem, col::PdGrpId,
                                      col::PdGrpName, col::TopItemId, &catsql::LockTopItem,
                                      QString()};

} // namespace

CategoryCommands::CategoryCommands(plat::Connection& connection, SharedState& shared, WindowRights& rights,
                                   ScratchData& scratch, Controls controls, CategoryTree& tree,
                                   MinorCategoryGrid& grid, QWidget* window)
    : QObject(window), connection_(connection), shared_(shared), rights_(rights), scratch_(scratch), ui_(controls),
      tree_(tree), grid_(grid), window_(window) {
    scratch_.provider().BeforeUpdateRecord = [this](plat::Transaction& tra, const QString& table,
                                                    const plat::FieldDefs& fields, const plat::Change& change) {
        LockParentOf(scratch_.query(), tra, table, fields, change);
    };
}

void CategoryCommands::useDialogs(TCategoryDialog& top, TCategoryDialog& hi) {
    formTopItem_ = &top;
    formHiItem_ = &hi;
}


void CategoryCommands::Insert1Click() {
    if (!rights_.HasPower(right::Insert)) return;
    if (!rights_.HasPower(right::Edit)) return;
    TCategoryDialog* dialog = requireDialog(formTopItem_, "FormTopItem");
    dialog->bsSkinStdLabel()->setText(QStringLiteral("商品部門：") + ui_.departments->currentText());
    clearDialog(dialog);
    clearDialogResults(shared_);
    plat::Messages::instance().execDialog(dialog);
    // A failed save is shown, and the tree is rebuilt all the same.
    plat::guarded(window_, [this] {
        SaveTopItem(shared_.EditItemId, shared_.EditItemName, shared_.EditWebShow, shared_.EditSortOrd);
    });
    tree_.FillCategoryTree();
}

void CategoryCommands::Update1Click() {
    if (!rights_.HasPower(right::Insert)) return;
    if (!rights_.HasPower(right::Edit)) return;
    if (shared_.SelTopItemId.isEmpty()) return;
    TCategoryDialog* dialog = requireDialog(formHiItem_, "FormHiItem");
    // The major category: the one clicked last at level 0; at level 1 the parent of the
    // clicked mid category, so an overwrite never moves it under an unchosen branch.
    QString topItemId = shared_.SelTopItemId;
    if (shared_.SelLevel == 0) {
        dialog->bsSkinStdLabel()->setText(QStringLiteral("大分類：") + shared_.SelNodeText);
        clearDialog(dialog);
    } else {
        dialog->bsSkinStdLabel()->clear();
        clearDialog(dialog);
        dialog->bsSkinEdit1()->setText(shared_.SelGrpId);
        topItemId = shared_.SelParentTopItemId;   // written by every level-1 click, also when empty
    }
    clearDialogResults(shared_);
    plat::Messages::instance().execDialog(dialog);
    plat::guarded(window_, [&] {
        SaveHiItem(shared_.EditItemId, shared_.EditItemName, topItemId, shared_.EditWebShow, shared_.EditSortOrd);
    });
    tree_.FillCategoryTree();
}

void CategoryCommands::N4Click() {
    if (!rights_.HasPower(right::Delete)) return;
    const QString code = CodeOf(ui_.selection->text());
    shared_.SelGrpId = code;
    if (!code.isEmpty()) {
        const bool major = shared_.SelLevel == 0;
        const QString key = major ? col::TopItemId : col::PdGrpId;
        // The check for subcategories and the delete in one transaction, the category's row
        // locked first: a subcategory being saved elsewhere (which locks it too) is either
        // waited for and seen, or waits and finds its parent gone.
        plat::SqlQuery& query = scratch_.query();
        plat::Transaction tra = connection_.begin();
        if (LockCategoryRow(query, tra, major ? catsql::LockTopItem : catsql::LockHiItem, key, code)) {
            bindStatement(query, major ? catsql::FirstHiItemOfTopItem : catsql::FirstItemOfHiItem, {{key, code}})
                .open(&tra);
            const bool hasSubcategories = !query.atEnd();
            query.close();
            if (hasSubcategories) {
                tra.rollback();   // no lock held while the warning waits for the user
                plat::Messages::instance().warning(window_, HasSubcategories);
                return;
            }
            bindStatement(query, major ? catsql::DeleteTopItem : catsql::DeleteHiItem, {{key, code}}).executeUncounted(&tra);
        }
        // Its answer lost, the delete was done when the category is gone.
        tra.commit([&](plat::Connection&, plat::Transaction& settled) {
            bindStatement(query, major ? catsql::TopItemById : catsql::HiItemById, {{key, code}}).open(&settled);
            const bool gone = query.atEnd();
            query.close();
            return gone;
        });

        // The deleted category is no longer anyone's selection: later commands must not
        // act on it, and no minor category may be added under a deleted mid category.
        ui_.selection->setText(QStringLiteral("--"));
        shared_.SelNodeText.clear();
        shared_.SelGrpId.clear();
        if (major) {
            shared_.SelTopItemId.clear();
        } else {
            grid_.enableFor(false);
        }
    }
    tree_.FillCategoryTree();
}

void CategoryCommands::SaveTopItem(const QString& id, const QString& name, const QString& webShow,
                                   const QString& sortOrd) {
    saveCategory(TopItems, id, name, CodeOf(ui_.departments->currentText()), webShow, sortOrd);
}

void CategoryCommands::SaveHiItem(const QString& id, const QString& name, const QString& topItemId,
                                  const QString& webShow, const QString& sortOrd) {
    saveCategory(HiItems, id, name, topItemId, webShow, sortOrd);
}

void CategoryCommands::saveCategory(const Table& t, const QString& id, const QString& name, const QString& parent,
                                    const QString& webShow, QString sortOrd) {
    if (id.isEmpty()) return;
    if (id.contains(QLatin1Char(','))) {
        plat::Messages::instance().warning(window_, CommaInCode);
        return;
    }
    if (sortOrd.isEmpty() && !t.defaultSortOrd.isEmpty()) {
        sortOrd = t.defaultSortOrd;
        shared_.EditSortOrd = sortOrd;
    }
    plat::ClientDataSet& q = scratch_.records();
    plat::SqlQuery& query = scratch_.query();
    if (!openByCode(q, t.byId, t.codeColumn, id)) {
        const QString fittedParent = fitted(q, t.parentColumn, parent);
        const QString fittedName = fitted(q, t.nameColumn, name);
        const QString fittedWebShow = fitted(q, col::WebShow, webShow);
        // A transaction of its own as an execute has, named so that a commit whose answer is
        // lost is found out. A parent category's row is locked in it: it cannot be deleted
        // elsewhere in between.
        plat::Transaction tra = connection_.begin();
        if (t.lockParent && !LockCategoryRow(query, tra, *t.lockParent, t.parentColumn, fittedParent))
            throw plat::PlatformError(HiItemParentGone);
        bindStatement(query, t.insert,
                      {{t.codeColumn, id},
                       {t.nameColumn, fittedName},
                       {col::WebShow, fittedWebShow},
                       {col::SortOrd, sortOrderValue(sortOrd)},
                       {t.parentColumn, fittedParent},
                       {col::ChgDate, TodayText()}})
            .executeUncounted(&tra);
        // Its answer lost, the insert was done when the category is there, under its parent
        // category.
        tra.commit([&](plat::Connection&, plat::Transaction& settled) {
            bindStatement(query, t.byId, {{t.codeColumn, id}}).open(&settled);
            const bool there = !query.atEnd() &&
                               (!t.lockParent || query.asText(t.parentColumn).trimmed() == fittedParent.trimmed());
            query.close();
            return there;
        });
        return;
    }
    if (!plat::Messages::instance().confirm(window_, OverwriteQuestion)) return;
    q.first();
    q.edit();
    q.setAsString(t.codeColumn, id);
    q.setAsString(t.nameColumn, name);
    if (t.lockParent) q.setAsString(t.parentColumn, parent);
    q.setAsString(col::WebShow, webShow);
    q.setAsInteger(col::SortOrd, sortOrderValue(sortOrd));
    q.setAsString(col::ChgDate, TodayText());
    postAndApply(q);
}

bool CategoryCommands::LockCategoryRow(plat::SqlQuery& query, plat::Transaction& tra, const QString& statement,
                                       const QString& key, const QString& code) {
    bindStatement(query, statement, {{key, code}}).openLocked(tra);
    const bool exists = !query.atEnd();
    query.close();
    return exists;
}

void CategoryCommands::LockParentOf(plat::SqlQuery& query, plat::Transaction& tra, const QString& table,
                                    const plat::FieldDefs& fields, const plat::Change& change) {
    if (change.kind == plat::ChangeKind::Delete) return;
    const bool item = table == tbl::ProdItem;
    if (!item && table != tbl::ProdHiItem) return;
    const QString key = item ? col::PdGrpId : col::TopItemId;
    int f = -1;
    for (int i = 0; i < fields.size() && f < 0; ++i)
        if (fields[i].name.compare(key, Qt::CaseInsensitive) == 0) f = i;
    if (f < 0) return;
    const QVariant parent = change.newValues.value(f);
    // A row that stays under its parent needs no look: a parent with children is not deleted.
    if (change.kind == plat::ChangeKind::Modify && plat::sameValue(change.oldValues.value(f), parent)) return;
    if (!LockCategoryRow(query, tra, item ? catsql::LockHiItem : catsql::LockTopItem, item ? key : col::TopItemId,
                         plat::valueToText(parent)))
        throw plat::PlatformError(item ? ItemParentGone : HiItemParentGone);
}

} // namespace app
