// The tree's pop-up commands: create, overwrite and delete major and mid categories.
#include "ItemTree.h"
#include "AppTexts.h"
#include "SharedState.h"
#include "data/BindStatement.h"
#include "data/CategoryStatements.h"
#include "data/Columns.h"
#include "data/PowerValue.h"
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

void TFormItemTree::Insert1Click() {
    if (!HasPower(right::Insert)) return;
    if (!HasPower(right::Edit)) return;
    TCategoryDialog* dialog = requireDialog(formTopItem_, "FormTopItem");
    dialog->bsSkinStdLabel()->setText(QStringLiteral("商品部門：") + ComboBox3()->currentText());
    clearDialog(dialog);
    clearDialogResults(shared_);
    plat::Messages::instance().execDialog(dialog);
    // A failed save is shown, and the tree is rebuilt all the same.
    plat::guarded(this, [this] {
        SaveTopItem(shared_.EditItemId, shared_.EditItemName, shared_.EditWebShow, shared_.EditSortOrd);
    });
    FillCategoryTree();
}

void TFormItemTree::Update1Click() {
    if (!HasPower(right::Insert)) return;
    if (!HasPower(right::Edit)) return;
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
    plat::guarded(this, [&] {
        SaveHiItem(shared_.EditItemId, shared_.EditItemName, topItemId, shared_.EditWebShow, shared_.EditSortOrd);
    });
    FillCategoryTree();
}

void TFormItemTree::N4Click() {
    if (!HasPower(right::Delete)) return;
    const QString code = CodeOf(bsSkinStdLabel1()->text());
    shared_.SelGrpId = code;
    if (!code.isEmpty()) {
        const bool major = shared_.SelLevel == 0;
        const QString key = major ? col::TopItemId : col::PdGrpId;
        // The check for subcategories and the delete in one transaction, the category's row
        // locked first: a subcategory being saved elsewhere (which locks it too) is either
        // waited for and seen, or waits and finds its parent gone.
        plat::Transaction tra = SQLConnection1->begin();
        if (LockCategoryRow(tra, major ? catsql::LockTopItem : catsql::LockHiItem, key, code)) {
            bindStatement(*SQLQuery3, major ? catsql::FirstHiItemOfTopItem : catsql::FirstItemOfHiItem, {{key, code}})
                .open(&tra);
            const bool hasSubcategories = !SQLQuery3->atEnd();
            SQLQuery3->close();
            if (hasSubcategories) {
                tra.rollback();   // no lock held while the warning waits for the user
                plat::Messages::instance().warning(this, HasSubcategories);
                return;
            }
            bindStatement(*SQLQuery3, major ? catsql::DeleteTopItem : catsql::DeleteHiItem, {{key, code}}).execute(&tra);
        }
        // Its answer lost, the delete was done when the category is gone.
        tra.commit([&](plat::Connection&, plat::Transaction& settled) {
            bindStatement(*SQLQuery3, major ? catsql::TopItemById : catsql::HiItemById, {{key, code}}).open(&settled);
            const bool gone = SQLQuery3->atEnd();
            SQLQuery3->close();
            return gone;
        });

        // The deleted category is no longer anyone's selection: later commands must not
        // act on it, and no minor category may be added under a deleted mid category.
        bsSkinStdLabel1()->setText(QStringLiteral("--"));
        shared_.SelNodeText.clear();
        shared_.SelGrpId.clear();
        if (major) {
            shared_.SelTopItemId.clear();
        } else {
            bsSkinDBGrid1()->setEnabled(false);
            SpeedButton1()->setEnabled(false);
        }
    }
    FillCategoryTree();
}

void TFormItemTree::SaveTopItem(const QString& id, const QString& name, const QString& webShow, QString sortOrd) {
    if (id.isEmpty()) return;
    if (id.contains(QLatin1Char(','))) {
        plat::Messages::instance().warning(this, CommaInCode);
        return;
    }
    if (sortOrd.isEmpty()) {
        sortOrd = QStringLiteral("99");
        shared_.EditSortOrd = sortOrd;
    }
    if (!openByCode(*CDS_Query, catsql::TopItemById, col::TopItemId, id)) {
        const plat::ClientDataSet& q = *CDS_Query;
        // A transaction of its own as an execute has, named so that a commit whose answer is lost
        // is found out: the insert was done when the major category is there.
        plat::Transaction tra = SQLConnection1->begin();
        bindStatement(*SQLQuery3, catsql::InsertTopItem,
                      {{col::TopItemId, id},
                       {col::TopItemName, fitted(q, col::TopItemName, name)},
                       {col::WebShow, fitted(q, col::WebShow, webShow)},
                       {col::SortOrd, sortOrderValue(sortOrd)},
                       {col::PdDepId, fitted(q, col::PdDepId, CodeOf(ComboBox3()->currentText()))},
                       {col::ChgDate, TodayText()}})
            .execute(&tra);
        tra.commit([&](plat::Connection&, plat::Transaction& settled) {
            bindStatement(*SQLQuery3, catsql::TopItemById, {{col::TopItemId, id}}).open(&settled);
            const bool there = !SQLQuery3->atEnd();
            SQLQuery3->close();
            return there;
        });
        return;
    }
    if (!plat::Messages::instance().confirm(this, OverwriteQuestion)) return;
    CDS_Query->first();
    CDS_Query->edit();
    CDS_Query->setAsString(col::TopItemId, id);
    CDS_Query->setAsString(col::TopItemName, name);
    CDS_Query->setAsString(col::WebShow, webShow);
    CDS_Query->setAsInteger(col::SortOrd, sortOrderValue(sortOrd));
    CDS_Query->setAsString(col::ChgDate, TodayText());
    postAndApply(*CDS_Query);
}

void TFormItemTree::SaveHiItem(const QString& id, const QString& name, const QString& topItemId,
                               const QString& webShow, const QString& sortOrd) {
    if (id.isEmpty()) return;
    if (id.contains(QLatin1Char(','))) {
        plat::Messages::instance().warning(this, CommaInCode);
        return;
    }
    if (!openByCode(*CDS_Query, catsql::HiItemById, col::PdGrpId, id)) {
        const plat::ClientDataSet& q = *CDS_Query;
        const QString parent = fitted(q, col::TopItemId, topItemId);
        const QString fittedName = fitted(q, col::PdGrpName, name);
        const QString fittedWebShow = fitted(q, col::WebShow, webShow);
        // In one transaction with its parent's row locked: the major category cannot be
        // deleted elsewhere in between.
        plat::Transaction tra = SQLConnection1->begin();
        if (!LockCategoryRow(tra, catsql::LockTopItem, col::TopItemId, parent))
            throw plat::PlatformError(HiItemParentGone);
        bindStatement(*SQLQuery3, catsql::InsertHiItem,
                      {{col::PdGrpId, id},
                       {col::PdGrpName, fittedName},
                       {col::WebShow, fittedWebShow},
                       {col::SortOrd, sortOrderValue(sortOrd)},
                       {col::TopItemId, parent},
                       {col::ChgDate, TodayText()}})
            .execute(&tra);
        // Its answer lost, the insert was done when the mid category is there under its parent.
        tra.commit([&](plat::Connection&, plat::Transaction& settled) {
            bindStatement(*SQLQuery3, catsql::HiItemById, {{col::PdGrpId, id}}).open(&settled);
            const bool there = !SQLQuery3->atEnd() &&
                               SQLQuery3->asText(col::TopItemId).trimmed() == parent.trimmed();
            SQLQuery3->close();
            return there;
        });
        return;
    }
    if (!plat::Messages::instance().confirm(this, OverwriteQuestion)) return;
    CDS_Query->first();
    CDS_Query->edit();
    CDS_Query->setAsString(col::PdGrpId, id);
    CDS_Query->setAsString(col::PdGrpName, name);
    CDS_Query->setAsString(col::TopItemId, topItemId);
    CDS_Query->setAsString(col::WebShow, webShow);
    CDS_Query->setAsInteger(col::SortOrd, sortOrderValue(sortOrd));
    CDS_Query->setAsString(col::ChgDate, TodayText());
    postAndApply(*CDS_Query);
}

bool TFormItemTree::LockCategoryRow(plat::Transaction& tra, const QString& statement, const QString& key,
                                    const QString& code) {
    bindStatement(*SQLQuery3, statement, {{key, code}}).openLocked(tra);
    const bool exists = !SQLQuery3->atEnd();
    SQLQuery3->close();
    return exists;
}

void TFormItemTree::LockParentOf(plat::Transaction& tra, const QString& table, const plat::FieldDefs& fields,
                                 const plat::Change& change) {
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
    if (!LockCategoryRow(tra, item ? catsql::LockHiItem : catsql::LockTopItem, item ? key : col::TopItemId,
                         plat::valueToText(parent)))
        throw plat::PlatformError(item ? ItemParentGone : HiItemParentGone);
}
