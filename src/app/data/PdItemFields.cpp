#include "PdItemFields.h"

#include "Schema.h"

#include <QHash>

namespace {

// The captions of the grid's columns; a field without one shows its name.
const QHash<QString, const char*>& labels() {
    static const QHash<QString, const char*> l = {
        {QStringLiteral("PD_ITEMID"), "分類代號"},       {QStringLiteral("PD_ITEMNAME"), "分類名稱"},
        {QStringLiteral("M_SHOW"), "前台顯示"},          {QStringLiteral("TAX_KIND"), "稅別"},
        {QStringLiteral("DEF_PROFIT"), "預估毛利(%)"},   {QStringLiteral("CHRCODE"), "速查碼"},
        {QStringLiteral("DIS_YN"), "折扣YN"},            {QStringLiteral("SUBSIDY_YN"), "補助款YN"},
        {QStringLiteral("WEB_SHOW"), "網路顯示"},        {QStringLiteral("FRAME_YN"), "農產品"},
        {QStringLiteral("D_PROFIT1"), "市價穫利率"},     {QStringLiteral("D_PROFIT2"), "一般價穫利率"},
        {QStringLiteral("D_PROFIT3"), "大批價穫利率"},   {QStringLiteral("D_PROFIT4"), "小批價穫利率"},
        {QStringLiteral("D_PROFIT5"), "門市價穫利率"},   {QStringLiteral("D_PROFIT6"), "會員價獲利率"},
        {QStringLiteral("COST_RATE"), "調整率"},         {QStringLiteral("MCH_NO"), "機號"},
        {QStringLiteral("LOCAL_SUBSIDY_YN"), "土地補助"}, {QStringLiteral("LOCAL"), "須土地設定"},
        {QStringLiteral("SPECIAL"), "為專案獎勵"},       {QStringLiteral("PLACE"), "分本地毗鄰"},
        {QStringLiteral("INI_DATE"), "獎助期限起"},      {QStringLiteral("END_DATE"), "獎助期限終"},
        {QStringLiteral("LOCAL_GENERAL"), "本地平時"},   {QStringLiteral("LOCAL_SPECIAL"), "本地專案"},
        {QStringLiteral("ADJOIN_GENERAL"), "毗鄰平時"},  {QStringLiteral("ADJOIN_SPECIAL"), "毗鄰專案"},
        {QStringLiteral("LOCAL_RATIO"), "交易成數-本地"}, {QStringLiteral("ADJOIN_RATIO"), "交易成數-毗鄰"},
    };
    return l;
}

// The columns of PROD_ITEM as the schema description has them, in their order.
plat::FieldDefs make() {
    plat::FieldDefs out;
    for (const appdata::ColumnDef& c : appdata::schemaTable(QStringLiteral("PROD_ITEM"))->columns) {
        plat::FieldDef f;
        f.name = c.name;
        switch (c.type) {
        case appdata::ColumnType::Varchar: f.type = plat::FieldType::String; break;
        case appdata::ColumnType::Integer: f.type = plat::FieldType::Integer; break;
        case appdata::ColumnType::Double: f.type = plat::FieldType::Float; break;
        }
        f.size = c.type == appdata::ColumnType::Varchar ? c.width : 0;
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
