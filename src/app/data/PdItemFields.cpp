/*
 * Builds the field list for the minor-category grid from the schema description, so that a
 * column's name, type, width and NOT NULL are stated in one place. make() walks the described
 * columns in order, turns each into a field and fetches its caption from labels(). PdItemFields()
 * runs it at the first call and hands out that same list afterwards.
 */
#include "PdItemFields.h"

#include "Columns.h"
#include "Schema.h"

#include <QHash>

namespace appdata {

namespace col = appdata::col;
namespace tbl = appdata::tbl;

namespace {

// The captions of the grid's columns; a field without one shows its name.
const QHash<QString, const char*>& labels() {
    static const QHash<QString, const char*> l = {
        {col::PdItemId, "分類代號"},       {col::PdItemName, "分類名稱"},
        {col::MShow, "前台顯示"},          {col::TaxKind, "稅別"},
        {col::DefProfit, "預估毛利(%)"},   {col::ChrCode, "速查碼"},
        {col::DisYn, "折扣YN"},            {col::SubsidyYn, "補助款YN"},
        {col::WebShow, "網路顯示"},        {col::FrameYn, "農產品"},
        {col::DProfit1, "市價穫利率"},     {col::DProfit2, "一般價穫利率"},
        {col::DProfit3, "大批價穫利率"},   {col::DProfit4, "小批價穫利率"},
        {col::DProfit5, "門市價穫利率"},   {col::DProfit6, "會員價獲利率"},
        {col::CostRate, "調整率"},         {col::MchNo, "機號"},
        {col::LocalSubsidyYn, "土地補助"}, {col::Local, "須土地設定"},
        {col::Special, "為專案獎勵"},       {col::Place, "分本地毗鄰"},
        {col::IniDate, "獎助期限起"},      {col::EndDate, "獎助期限終"},
        {col::LocalGeneral, "本地平時"},   {col::LocalSpecial, "本地專案"},
        {col::AdjoinGeneral, "毗鄰平時"},  {col::AdjoinSpecial, "毗鄰專案"},
        {col::LocalRatio, "交易成數-本地"}, {col::AdjoinRatio, "交易成數-毗鄰"},
    };
    return l;
}

// The columns of PROD_ITEM as the schema description has them, in their order.
plat::FieldDefs make() {
    plat::FieldDefs out;
    // schemaTable() gives nullptr for a name it does not know; this works because tbl::ProdItem is
    // one of the described tables, so its entry there must stay.
    for (const appdata::ColumnDef& c : appdata::schemaTable(tbl::ProdItem)->columns) {
        plat::FieldDef f;
        f.name = c.name;
        switch (c.type) {
        case appdata::ColumnType::Varchar: f.type = plat::FieldType::String; break;
        case appdata::ColumnType::Integer: f.type = plat::FieldType::Integer; break;
        case appdata::ColumnType::Double: f.type = plat::FieldType::Float; break;
        }
        f.size = c.type == appdata::ColumnType::Varchar ? c.width : 0;
        // PdGrpId, SortOrd, ChgDate and ChgUser have no entry in labels() and get an empty
        // caption.
        f.displayLabel = QString::fromUtf8(labels().value(c.name, ""));
        f.required = c.notNull;
        out.append(f);
    }
    return out;
}

} // namespace

const plat::FieldDefs& PdItemFields() {
    static const plat::FieldDefs fields = make();
    return fields;
}

} // namespace appdata
