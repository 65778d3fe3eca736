#include "MinorCategoryGrid.h"

#include "CategoryCommands.h"
#include "DataObjects.h"
#include "PdItemApply.h"
#include "ScratchData.h"
#include "WindowRights.h"

#include "AppTexts.h"
#include "SharedState.h"
#include "data/BindStatement.h"
#include "data/Columns.h"
#include "data/PowerValue.h"
#include "data/CategoryStatements.h"
#include "data/PdItemFields.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"
#include "platform/recordset/DataSource.h"
#include "platform/sql/SqlQuery.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Skin.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Messages.h"

#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <cmath>

namespace app {

namespace col = appdata::col;
namespace right = appdata::right;

namespace {

const QString SubsidyConflictText = QStringLiteral("<補助款>與<土地補助> 兩個欄位不可同時使用...!!!");
const QString ItemInUseText = QStringLiteral("該分類已被商品使用..!");
const QString DeleteQuestionText = QStringLiteral("確定刪除該筆資料.  Exit now?");
const QString OverwriteQuestionText = QStringLiteral("類別代號已建檔. 是否覆蓋?");
const QString PendingRowText = QStringLiteral(
    "表格中的小類資料尚未存檔, 無法切換分類.\n請修正該筆資料, 或在表格中按 Esc 放棄該筆資料.");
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

MinorCategoryGrid::MinorCategoryGrid(plat::Connection& connection, SharedState& shared, WindowRights& rights,
                                     ScratchData& scratch, Controls controls, QWidget* window)
    : QObject(window), shared_(shared), rights_(rights), scratch_(scratch), ui_(controls), window_(window) {
    SQL_PDITEM = new plat::SqlDataSet(&connection, QStringLiteral("SQL_PDITEM"), window);
    SQL_PDITEM->setObjectName(QStringLiteral("SQL_PDITEM"));
    DSP_PDITEM = dataobj::provider(*SQL_PDITEM, "DSP_PDITEM", window);
    CDS_PDITEM = dataobj::dataSet(DSP_PDITEM, "CDS_PDITEM", window);
    DS_PDITEM = new plat::DataSource(CDS_PDITEM, QStringLiteral("DS_PDITEM"), window);
    DS_PDITEM->setObjectName(QStringLiteral("DS_PDITEM"));
    DSP_PDITEM->BeforeUpdateRecord = [this](plat::Transaction& tra, const QString& table,
                                            const plat::FieldDefs& fields, const plat::Change& change) {
        CategoryCommands::LockParentOf(scratch_.query(), tra, table, fields, change);
    };
    pdItemApply_ = std::make_unique<PdItemApply>(*CDS_PDITEM, *DSP_PDITEM, &connection, window);

    // Bound through DS_PDITEM; title font, row height, grid lines, scroll bars.
    plat::DBGrid* grid = ui_.grid;
    grid->setDataSource(DS_PDITEM);
    grid->horizontalHeader()->setFont(plat::Skin::windowFont());
    grid->verticalHeader()->setDefaultSectionSize(17);
    grid->setShowGrid(true);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    plat::Skin::setElement(grid->horizontalScrollBar(), QStringLiteral("hscrollbar"));
    plat::Skin::setElement(grid->verticalScrollBar(), QStringLiteral("vscrollbar"));
    grid->OnKeyPress = [this](QChar& key) { plat::guarded(window_, [&] { bsSkinDBGrid1KeyPress(key); }); };
    SetupGrid();
}

MinorCategoryGrid::~MinorCategoryGrid() = default;

void MinorCategoryGrid::quiet() {
    plat::ClientDataSet* c = CDS_PDITEM;
    c->BeforeInsert = c->OnNewRecord = c->BeforeEdit = c->BeforePost = c->AfterPost = nullptr;
    c->BeforeDelete = c->AfterDelete = c->AfterCancel = c->AfterOpen = c->AfterClose = nullptr;
    DSP_PDITEM->ApplyRun = nullptr;
    DSP_PDITEM->BeforeUpdateRecord = nullptr;
    ui_.grid->OnCellClick = nullptr;
    ui_.grid->OnTitleClick = nullptr;
    ui_.grid->OnKeyPress = nullptr;
}

bool MinorCategoryGrid::postPending(const std::function<void()>& keepOldSelection) {
    if (!CDS_PDITEM->isActive()) return true;
    // The row is the user's own (a failed save takes its row back), so it is neither
    // posted half-right nor dropped: the user is told how to go on.
    bool posted = false;
    try {
        posted = ui_.grid->commitEditor();
        if (posted && CDS_PDITEM->modified()) CDS_PDITEM->post();
    } catch (const plat::Abort&) {
        posted = false;   // the refusal has said why
    } catch (const plat::PlatformError& e) {
        keepOldSelection();
        throw plat::PlatformError(e.text() + QLatin1Char('\n') + PendingRowText);
    } catch (...) {
        keepOldSelection();
        throw;
    }
    if (!posted) {
        keepOldSelection();
        // A text the grid refused has had its box already: one fault, one box.
        if (!ui_.grid->refusalShown()) plat::Messages::instance().warning(window_, PendingRowText);
        return false;
    }
    return true;
}

void MinorCategoryGrid::enableFor(bool midCategory) {
    ui_.grid->setEnabled(midCategory);
    ui_.save->setEnabled(midCategory);
}

void MinorCategoryGrid::showMidCategory(const QString& code) {
    appdata::bindStatement(*CDS_PDITEM, catsql::ItemsOfHiItem, {{col::PdGrpId, code}}).open();
}

QString MinorCategoryGrid::storedText(const QString& field) const {
    return CDS_PDITEM->isActive() ? plat::valueToText(CDS_PDITEM->oldValue(field)) : QString();
}

void MinorCategoryGrid::bsSkinDBGrid1KeyPress(QChar& key) {
    if (key == QLatin1Char('\r')) plat::postTabKey(ui_.grid);   // Enter, as the grid hands it over
}

void MinorCategoryGrid::SetupGrid() {
    CDS_PDITEM->setFieldDefs(appdata::PdItemFields());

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

    plat::DBGrid* grid = ui_.grid;
    grid->OnCellClick = [this] { plat::guarded(window_, [&] { bsSkinDBGrid1CellClick(); }); };
    grid->OnTitleClick = [this](int column) { plat::guarded(window_, [&] { bsSkinDBGrid1TitleClick(column); }); };
}

// --- Record events -----------------------------------------------------------------------

void MinorCategoryGrid::CDS_PDITEMBeforeInsert() {
    if (!rights_.HasPower(right::Insert)) throw plat::Abort();
}

void MinorCategoryGrid::CDS_PDITEMNewRecord() {
    const QString group = CodeOf(ui_.selection->text());
    shared_.SelGrpId = group;
    CDS_PDITEM->setAsString(col::PdGrpId, group);
    CDS_PDITEM->setAsString(col::TaxKind, Taxable);
    for (const appdata::Name f : {col::DefProfit, col::DProfit1, col::DProfit2, col::DProfit3, col::DProfit4, col::DProfit5})
        CDS_PDITEM->setAsFloat(f, 0.0);
    for (const appdata::Name f : {col::DisYn, col::SubsidyYn, col::LocalSubsidyYn})
        CDS_PDITEM->setAsString(f, QStringLiteral("N"));
}

void MinorCategoryGrid::CDS_PDITEMBeforeEdit() {
    if (!rights_.HasPower(right::Edit)) throw plat::Abort();
}

void MinorCategoryGrid::CDS_PDITEMBeforePost() {
    if (CDS_PDITEM->asString(col::SubsidyYn) == QLatin1String("Y") &&
        CDS_PDITEM->asString(col::LocalSubsidyYn) == QLatin1String("Y")) {
        plat::Messages::instance().plain(window_, SubsidyConflictText);
        throw plat::Abort();
    }
    CDS_PDITEM->setAsString(col::ChgDate, TodayText());
}


void MinorCategoryGrid::CDS_PDITEMAfterPost() { pdItemApply_->apply(CDS_PDITEM->asString(col::PdItemId)); }

void MinorCategoryGrid::CDS_PDITEMBeforeDelete() {
    if (!rights_.HasPower(right::Delete)) throw plat::Abort();
    // The delete removes the stored row, so its products are counted by the stored code,
    // not by a code typed into the row and not posted.
    const QString code = plat::valueToText(CDS_PDITEM->oldValue(col::PdItemId));
    pdItemApply_->deleting(code);
    appdata::bindStatement(scratch_.query(), catsql::CountProductsOfItem, {{col::PdItemId, code}}).open();
    if (plat::valueToInt(scratch_.query().value(0)) != 0) {
        plat::Messages::instance().warning(window_, ItemInUseText);
        throw plat::Abort();
    }
}

void MinorCategoryGrid::CDS_PDITEMAfterDelete() { pdItemApply_->applyDeleted(); }

void MinorCategoryGrid::CDS_PDITEMAfterCancel() {
    // A held run's posts are still to be applied: the cancel takes back only the row in editing.
    if (!pdItemApply_->holding()) CDS_PDITEM->cancelUpdates();
}

void MinorCategoryGrid::CDS_PDITEMAfterOpen() {
    ui_.save->setEnabled(true);
    if (pdItemApply_->reloading()) return;
    FillHeader();
    shared_.SelGrpId = CDS_PDITEM->asString(col::PdGrpId);
}

void MinorCategoryGrid::CDS_PDITEMAfterClose() { ui_.save->setEnabled(false); }

// --- Grid pop-up -------------------------------------------------------------------------

void MinorCategoryGrid::N1Click() {
    CDS_PDITEM->append();
    ui_.grid->setFocus();
}

void MinorCategoryGrid::N2Click() {
    if (!plat::Messages::instance().confirm(window_, DeleteQuestionText)) return;
    CDS_PDITEM->remove();
}

// --- Header editor -----------------------------------------------------------------------

void MinorCategoryGrid::FillHeader() {
    if (!CDS_PDITEM->isActive() || CDS_PDITEM->recordCount() == 0) {
        ui_.code->clear();
        ui_.name->clear();
        setComboText(ui_.show, QString());
        setComboText(ui_.tax, QString());
        ui_.profit->clear();
        return;
    }
    ui_.code->setText(CDS_PDITEM->asString(col::PdItemId));
    ui_.name->setText(CDS_PDITEM->asString(col::PdItemName));
    setComboText(ui_.show, CDS_PDITEM->asString(col::MShow));
    setComboText(ui_.tax, CDS_PDITEM->asString(col::TaxKind));
    const QVariant profit = CDS_PDITEM->value(col::DefProfit);
    ui_.profit->setText(plat::isNull(profit) ? QString() : plat::shortestDouble(profit.toDouble()));
}

void MinorCategoryGrid::SpeedButton1Click() {
    if (!ui_.save->isEnabled()) return;
    // F2 leaves a grid cell's editor open: what was typed there belongs to its row first.
    if (!ui_.grid->commitEditor()) return;
    const QString code = ui_.code->text();
    const QString group = CodeOf(ui_.selection->text());
    const double profit = readDecimal(ui_.profit->text());
    pdItemApply_->startRun();
    // The seven fields both kinds of save write, in the order of the header's table.
    auto writeHeader = [&] {
        CDS_PDITEM->setAsString(col::PdItemId, code);
        CDS_PDITEM->setAsString(col::PdItemName, ui_.name->text());
        CDS_PDITEM->setAsString(col::PdGrpId, group);
        CDS_PDITEM->setAsString(col::MShow, ui_.show->currentText());
        CDS_PDITEM->setAsString(col::TaxKind, ui_.tax->currentText());
        CDS_PDITEM->setAsFloat(col::DefProfit, profit);
        CDS_PDITEM->setAsString(col::ChgDate, TodayText());
    };
    if (CDS_PDITEM->locate(col::PdItemId, code)) {
        if (!plat::Messages::instance().confirm(window_, OverwriteQuestionText)) return;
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
    ui_.code->setFocus();
}

void MinorCategoryGrid::bsSkinDBGrid1CellClick() { FillHeader(); }

void MinorCategoryGrid::bsSkinDBGrid1TitleClick(int) {
    if (ui_.grid->currentFieldName() != col::TaxKind) return;
    if (!CDS_PDITEM->isActive() || CDS_PDITEM->recordCount() == 0) return;
    if (!plat::Messages::instance().confirm(window_, TaxKindQuestionText)) return;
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

} // namespace app
