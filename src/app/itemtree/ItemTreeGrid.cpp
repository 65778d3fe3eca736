// Minor categories: the grid's columns, the record events of CDS_PDITEM, the grid's pop-up
// commands, the header editor and the tax-kind propagation.
#include "ItemTree.h"
#include "PdItemApply.h"

#include "AppTexts.h"
#include "SharedState.h"
#include "data/BindStatement.h"
#include "data/CategoryStatements.h"
#include "data/Columns.h"
#include "data/PdItemFields.h"
#include "data/PowerValue.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Messages.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <cmath>

namespace col = appdata::col;
namespace right = appdata::right;

namespace {

const QString SubsidyConflictText = QStringLiteral("<補助款>與<土地補助> 兩個欄位不可同時使用...!!!");
const QString ItemInUseText = QStringLiteral("該分類已被商品使用..!");
const QString DeleteQuestionText = QStringLiteral("確定刪除該筆資料.  Exit now?");
const QString OverwriteQuestionText = QStringLiteral("類別代號已建檔. 是否覆蓋?");
const QString TaxKindQuestionText = QStringLiteral("確定以下稅別一致.  Exit now?");

const QString Taxable = QStringLiteral("應稅");

double readDecimal(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;   // "nan" and "inf" read as numbers too
}

// Writes into the row the caller has just appended or put into editing, and posts it. Any
// failure takes the row back to what it was: a half-written row must not stay pending for
// the next action to post.
template <class Write>
void writeAndPost(plat::ClientDataSet* cds, Write write) {
    try {
        write();
        cds->post();
    } catch (...) {
        cds->cancel();
        throw;
    }
}

void setComboText(QComboBox* box, const QString& text) {
    if (box->isEditable()) box->setEditText(text);
    else box->setCurrentText(text);
}

} // namespace

void TFormItemTree::SetupGrid() {
    CDS_PDITEM->setFieldDefs(PdItemFields());
    pdItemApply_ = std::make_unique<PdItemApply>(*CDS_PDITEM, *DSP_PDITEM, SQLConnection1, this);

    const QStringList yn{QStringLiteral("Y"), QStringLiteral("N")};
    auto column = [](const QString& field, int width = 64, QStringList pick = {}) {
        plat::GridColumn c;
        c.field = field;
        c.width = width;
        c.pickList = std::move(pick);
        return c;
    };
    DS_PDITEM->setColumns({
        column(col::PdItemId, 72),
        column(col::PdItemName),
        column(col::MShow, 64, yn),
        column(col::TaxKind, 60, {QStringLiteral("應稅"), QStringLiteral("免稅")}),
        column(col::DefProfit),
        column(col::ChrCode),
        column(col::DisYn, 64, yn),
        column(col::SubsidyYn, 64, yn),
        column(col::WebShow, 64, yn),
        column(col::FrameYn),
        column(col::MchNo),
        column(col::DProfit1),
        column(col::DProfit2),
        column(col::DProfit3),
        column(col::DProfit4),
        column(col::DProfit5),
        column(col::DProfit6),
        column(col::CostRate),
    });

    // Record events run inside the record set's operations: a refusal (Abort) or an error
    // must reach the operation, so they are not guarded here.
    CDS_PDITEM->BeforeInsert = [this](plat::ClientDataSet&) { CDS_PDITEMBeforeInsert(); };
    CDS_PDITEM->OnNewRecord = [this](plat::ClientDataSet&) { CDS_PDITEMNewRecord(); };
    CDS_PDITEM->BeforeEdit = [this](plat::ClientDataSet&) { CDS_PDITEMBeforeEdit(); };
    CDS_PDITEM->BeforePost = [this](plat::ClientDataSet&) { CDS_PDITEMBeforePost(); };
    CDS_PDITEM->AfterPost = [this](plat::ClientDataSet&) { CDS_PDITEMAfterPost(); };
    CDS_PDITEM->BeforeDelete = [this](plat::ClientDataSet&) { CDS_PDITEMBeforeDelete(); };
    CDS_PDITEM->AfterDelete = [this](plat::ClientDataSet&) { CDS_PDITEMAfterDelete(); };
    CDS_PDITEM->AfterCancel = [this](plat::ClientDataSet&) { CDS_PDITEMAfterCancel(); };
    CDS_PDITEM->AfterOpen = [this](plat::ClientDataSet&) { CDS_PDITEMAfterOpen(); };
    CDS_PDITEM->AfterClose = [this](plat::ClientDataSet&) { CDS_PDITEMAfterClose(); };

    plat::DBGrid* grid = bsSkinDBGrid1();
    grid->OnCellClick = [this] { plat::guarded(this, [&] { bsSkinDBGrid1CellClick(); }); };
    grid->OnTitleClick = [this](int column) { plat::guarded(this, [&] { bsSkinDBGrid1TitleClick(column); }); };
}

// --- Record events -----------------------------------------------------------------------

void TFormItemTree::CDS_PDITEMBeforeInsert() {
    if (!HasPower(right::Insert)) throw plat::Abort();
}

void TFormItemTree::CDS_PDITEMNewRecord() {
    const QString group = CodeOf(bsSkinStdLabel1()->text());
    shared_.SelGrpId = group;
    CDS_PDITEM->setAsString(col::PdGrpId, group);
    CDS_PDITEM->setAsString(col::TaxKind, Taxable);
    for (const appdata::Name f : {col::DefProfit, col::DProfit1, col::DProfit2, col::DProfit3, col::DProfit4, col::DProfit5})
        CDS_PDITEM->setAsFloat(f, 0.0);
    for (const appdata::Name f : {col::DisYn, col::SubsidyYn, col::LocalSubsidyYn})
        CDS_PDITEM->setAsString(f, QStringLiteral("N"));
}

void TFormItemTree::CDS_PDITEMBeforeEdit() {
    if (!HasPower(right::Edit)) throw plat::Abort();
}

void TFormItemTree::CDS_PDITEMBeforePost() {
    if (CDS_PDITEM->asString(col::SubsidyYn) == QLatin1String("Y") &&
        CDS_PDITEM->asString(col::LocalSubsidyYn) == QLatin1String("Y")) {
        plat::Messages::instance().plain(this, SubsidyConflictText);
        throw plat::Abort();
    }
    CDS_PDITEM->setAsString(col::ChgDate, TodayText());
}


void TFormItemTree::CDS_PDITEMAfterPost() { pdItemApply_->apply(CDS_PDITEM->asString(col::PdItemId)); }

void TFormItemTree::CDS_PDITEMBeforeDelete() {
    if (!HasPower(right::Delete)) throw plat::Abort();
    // The delete removes the stored row, so its products are counted by the stored code,
    // not by a code typed into the row and not posted.
    const QString code = plat::valueToText(CDS_PDITEM->oldValue(col::PdItemId));
    pdItemApply_->deleting(code);
    appdata::bindStatement(*SQLQuery3, catsql::CountProductsOfItem, {{col::PdItemId, code}}).open();
    if (plat::valueToInt(SQLQuery3->value(0)) != 0) {
        plat::Messages::instance().warning(this, ItemInUseText);
        throw plat::Abort();
    }
}

void TFormItemTree::CDS_PDITEMAfterDelete() { pdItemApply_->applyDeleted(); }

void TFormItemTree::CDS_PDITEMAfterCancel() {
    // A held run's posts are still to be applied: the cancel takes back only the row in editing.
    if (!pdItemApply_->holding()) CDS_PDITEM->cancelUpdates();
}

void TFormItemTree::CDS_PDITEMAfterOpen() {
    SpeedButton1()->setEnabled(true);
    if (pdItemApply_->reloading()) return;
    FillHeader();
    shared_.SelGrpId = CDS_PDITEM->asString(col::PdGrpId);
}

void TFormItemTree::CDS_PDITEMAfterClose() { SpeedButton1()->setEnabled(false); }

// --- Grid pop-up -------------------------------------------------------------------------

void TFormItemTree::N1Click() {
    CDS_PDITEM->append();
    bsSkinDBGrid1()->setFocus();
}

void TFormItemTree::N2Click() {
    if (!plat::Messages::instance().confirm(this, DeleteQuestionText)) return;
    CDS_PDITEM->remove();
}

// --- Header editor -----------------------------------------------------------------------

void TFormItemTree::FillHeader() {
    if (!CDS_PDITEM->isActive() || CDS_PDITEM->recordCount() == 0) {
        Edit1()->clear();
        Edit2()->clear();
        setComboText(ComboBox1(), QString());
        setComboText(ComboBox2(), QString());
        Edit3()->clear();
        return;
    }
    Edit1()->setText(CDS_PDITEM->asString(col::PdItemId));
    Edit2()->setText(CDS_PDITEM->asString(col::PdItemName));
    setComboText(ComboBox1(), CDS_PDITEM->asString(col::MShow));
    setComboText(ComboBox2(), CDS_PDITEM->asString(col::TaxKind));
    const QVariant profit = CDS_PDITEM->value(col::DefProfit);
    Edit3()->setText(plat::isNull(profit) ? QString() : plat::shortestDouble(profit.toDouble()));
}

void TFormItemTree::SpeedButton1Click() {
    if (!SpeedButton1()->isEnabled()) return;
    // F2 leaves a grid cell's editor open: what was typed there belongs to its row first.
    if (!bsSkinDBGrid1()->commitEditor()) return;
    const QString code = Edit1()->text();
    const QString group = CodeOf(bsSkinStdLabel1()->text());
    const double profit = readDecimal(Edit3()->text());
    pdItemApply_->startRun();
    // The seven fields both kinds of save write, in the order of the header's table.
    auto writeHeader = [&] {
        CDS_PDITEM->setAsString(col::PdItemId, code);
        CDS_PDITEM->setAsString(col::PdItemName, Edit2()->text());
        CDS_PDITEM->setAsString(col::PdGrpId, group);
        CDS_PDITEM->setAsString(col::MShow, ComboBox1()->currentText());
        CDS_PDITEM->setAsString(col::TaxKind, ComboBox2()->currentText());
        CDS_PDITEM->setAsFloat(col::DefProfit, profit);
        CDS_PDITEM->setAsString(col::ChgDate, TodayText());
    };
    if (CDS_PDITEM->locate(col::PdItemId, code)) {
        if (!plat::Messages::instance().confirm(this, OverwriteQuestionText)) return;
        CDS_PDITEM->edit();
        writeAndPost(CDS_PDITEM, writeHeader);
    } else {
        CDS_PDITEM->append();
        writeAndPost(CDS_PDITEM, [&] {
            writeHeader();
            CDS_PDITEM->setAsInteger(col::SortOrd, 99);
            CDS_PDITEM->setAsString(col::SubsidyYn, QStringLiteral("N"));
            CDS_PDITEM->setAsString(col::LocalSubsidyYn, QStringLiteral("N"));
        });
    }
    if (pdItemApply_->refused()) return;   // the user was told; the focus stays where the warning left it
    Edit1()->setFocus();
}

void TFormItemTree::bsSkinDBGrid1CellClick() { FillHeader(); }

void TFormItemTree::bsSkinDBGrid1TitleClick(int) {
    if (bsSkinDBGrid1()->currentFieldName() != col::TaxKind) return;
    if (!CDS_PDITEM->isActive() || CDS_PDITEM->recordCount() == 0) return;
    if (!plat::Messages::instance().confirm(this, TaxKindQuestionText)) return;
    const QString kind = CDS_PDITEM->asString(col::TaxKind);
    pdItemApply_->startRun();
    // The rows are posted one by one, each through the before-post rule, and applied
    // together; a row refused on the way has the rows before it applied first.
    pdItemApply_->holdPosts();
    try {
        // By position rather than "at end": a current last row left at end by an earlier
        // run is still rewritten.
        for (int row = CDS_PDITEM->recNo(); row >= 0 && row < CDS_PDITEM->recordCount(); ++row) {
            CDS_PDITEM->moveTo(row);
            CDS_PDITEM->edit();
            writeAndPost(CDS_PDITEM, [&] {
                CDS_PDITEM->setAsString(col::TaxKind, kind);
                CDS_PDITEM->setAsString(col::ChgDate, TodayText());
            });
        }
    } catch (...) {
        pdItemApply_->applyHeld();
        throw;
    }
    pdItemApply_->applyHeld();
}
