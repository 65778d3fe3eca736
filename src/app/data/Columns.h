#pragma once
// The names of the tables, columns and statement parameters the window uses, each written
// here once: the schema description, the statements' bindings and the windows take them
// from here. A name is a compile-time literal that reads as the QString the record set and
// the bindings take, without a copy or an allocation, as QStringLiteral would.
#include <QString>
#include <QStringView>

namespace appdata {

class Name {
public:
    template <qsizetype N>
    constexpr Name(const char16_t (&text)[N]) : text_(text), size_(N - 1) {}

    operator QString() const { return QString::fromRawData(reinterpret_cast<const QChar*>(text_), size_); }
    constexpr QStringView view() const { return QStringView(text_, size_); }

    friend bool operator==(const QString& a, Name b) { return QStringView(a) == b.view(); }
    friend bool operator!=(const QString& a, Name b) { return !(a == b); }

private:
    const char16_t* text_;
    qsizetype size_;
};

// Tables, as the statements spell them.
namespace tbl {
inline constexpr Name ProdDepart = u"prod_depart";
inline constexpr Name ProdTopItem = u"PROD_TOPITEM";
inline constexpr Name ProdHiItem = u"PROD_HIITEM";
inline constexpr Name ProdItem = u"PROD_ITEM";
inline constexpr Name Product = u"PRODUCT";
inline constexpr Name ProdItemMch = u"PROD_ITEM_MCH";
inline constexpr Name MchItem = u"MCH_ITEM";
inline constexpr Name PubParam = u"PUB_PARAM";
inline constexpr Name SysFormData = u"SYS_FORMDATA";
inline constexpr Name PowerSet = u"POWER_SET";
inline constexpr Name OrgPowerSet = u"ORG_POWER_SET";
} // namespace tbl

// Columns; a statement's parameter that sets or compares one column bears its name.
namespace col {
inline constexpr Name PdDepId = u"PD_DEPID";
inline constexpr Name PdDepName = u"PD_DEPNAME";
inline constexpr Name TopItemId = u"TOP_ITEMID";
inline constexpr Name TopItemName = u"TOP_ITEMNAME";
inline constexpr Name PdGrpId = u"PD_GRPID";
inline constexpr Name PdGrpName = u"PD_GRPNAME";
inline constexpr Name PdItemId = u"PD_ITEMID";
inline constexpr Name PdItemName = u"PD_ITEMNAME";
inline constexpr Name WebShow = u"WEB_SHOW";
inline constexpr Name SortOrd = u"SORT_ORD";
inline constexpr Name ChgDate = u"CHG_DATE";
inline constexpr Name ChgTime = u"CHG_TIME";
inline constexpr Name ChgUser = u"CHG_USER";
inline constexpr Name MShow = u"M_SHOW";
inline constexpr Name TaxKind = u"TAX_KIND";
inline constexpr Name DefProfit = u"DEF_PROFIT";
inline constexpr Name ChrCode = u"CHRCODE";
inline constexpr Name DisYn = u"DIS_YN";
inline constexpr Name SubsidyYn = u"SUBSIDY_YN";
inline constexpr Name FrameYn = u"FRAME_YN";
inline constexpr Name DProfit1 = u"D_PROFIT1";
inline constexpr Name DProfit2 = u"D_PROFIT2";
inline constexpr Name DProfit3 = u"D_PROFIT3";
inline constexpr Name DProfit4 = u"D_PROFIT4";
inline constexpr Name DProfit5 = u"D_PROFIT5";
inline constexpr Name DProfit6 = u"D_PROFIT6";
inline constexpr Name CostRate = u"COST_RATE";
inline constexpr Name MchNo = u"MCH_NO";
inline constexpr Name LocalSubsidyYn = u"LOCAL_SUBSIDY_YN";
inline constexpr Name Local = u"LOCAL";
inline constexpr Name Special = u"SPECIAL";
inline constexpr Name Place = u"PLACE";
inline constexpr Name IniDate = u"INI_DATE";
inline constexpr Name EndDate = u"END_DATE";
inline constexpr Name LocalGeneral = u"LOCAL_GENERAL";
inline constexpr Name LocalSpecial = u"LOCAL_SPECIAL";
inline constexpr Name AdjoinGeneral = u"ADJOIN_GENERAL";
inline constexpr Name AdjoinSpecial = u"ADJOIN_SPECIAL";
inline constexpr Name LocalRatio = u"LOCAL_RATIO";
inline constexpr Name AdjoinRatio = u"ADJOIN_RATIO";
inline constexpr Name PdNo = u"PD_NO";
inline constexpr Name PdName = u"PD_NAME";
inline constexpr Name Price = u"PRICE";
inline constexpr Name State = u"STATE";
inline constexpr Name MchKind = u"MCH_KIND";
inline constexpr Name MchName = u"MCH_NAME";
inline constexpr Name MchIp = u"MCH_IP";
inline constexpr Name MchPort = u"MCH_PORT";
inline constexpr Name MchPlace = u"MCH_PLACE";
inline constexpr Name CompanyName = u"COMPANY_NAME";
inline constexpr Name ProductMch = u"PRODUCT_MCH";
inline constexpr Name ProdItemMch = u"PROD_ITEM_MCH";
inline constexpr Name FormName = u"Form_name";
inline constexpr Name FormCaption = u"Form_caption";
inline constexpr Name MasterTable = u"master_table";
inline constexpr Name UserId = u"USER_ID";
inline constexpr Name OrgId = u"ORG_ID";
} // namespace col

// Parameters that name no column of their own.
namespace param {
inline constexpr Name FormName = u"FORM_NAME";
inline constexpr Name FormCaption = u"FORM_CAPTION";
inline constexpr Name MasterTable = u"MASTER_TABLE";
inline constexpr Name Codes = u"CODES";
inline constexpr Name Ticked = u"TICKED";
inline constexpr Name Kept = u"KEPT";
inline constexpr Name StateKept = u"STATE_KEPT";
inline constexpr Name StateNew = u"STATE_NEW";
} // namespace param

} // namespace appdata
