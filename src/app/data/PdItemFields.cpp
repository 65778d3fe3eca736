/*
 * Describes the columns of the minor category record set in one table: name, type, size, label and
 * whether a value is required. The table is built on the first call of PdItemFields and shared by
 * later callers.
 */
#include "PdItemFields.h"

namespace {

// Names are plain ASCII and read as Latin-1, while the labels hold Chinese text and must be read
// as UTF-8.
plat::FieldDef def(const char* name, plat::FieldType type, int size, const char* label, bool required = false) {
    plat::FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    f.displayLabel = QString::fromUtf8(label);
    f.required = required;
    return f;
}

plat::FieldDefs make() {
    using T = plat::FieldType;
    // Sizes are given for the String fields; Float and Integer fields pass 0. Only PD_ITEMID is
    // required. An empty label, as for PD_GRPID or SORT_ORD, leaves displayLabel empty.
    return {
        def("PD_ITEMID", T::String, 10, "分類代號", true),
        def("PD_ITEMNAME", T::String, 20, "分類名稱"),
        def("PD_GRPID", T::String, 10, ""),
        def("M_SHOW", T::String, 1, "前台顯示"),
        def("TAX_KIND", T::String, 10, "稅別"),
        def("DEF_PROFIT", T::Float, 0, "預估毛利(%)"),
        def("CHRCODE", T::String, 10, "速查碼"),
        def("DIS_YN", T::String, 1, "折扣YN"),
        def("SUBSIDY_YN", T::String, 1, "補助款YN"),
        def("WEB_SHOW", T::String, 1, "網路顯示"),
        def("FRAME_YN", T::String, 1, "農產品"),
        def("D_PROFIT1", T::Float, 0, "市價穫利率"),
        def("D_PROFIT2", T::Float, 0, "一般價穫利率"),
        def("D_PROFIT3", T::Float, 0, "大批價穫利率"),
        def("D_PROFIT4", T::Float, 0, "小批價穫利率"),
        def("D_PROFIT5", T::Float, 0, "門市價穫利率"),
        def("D_PROFIT6", T::Float, 0, "會員價獲利率"),
        def("COST_RATE", T::Float, 0, "調整率"),
        def("CHG_DATE", T::String, 10, ""),
        def("CHG_USER", T::String, 10, ""),
        def("MCH_NO", T::String, 5, "機號"),
        def("LOCAL_SUBSIDY_YN", T::String, 1, "土地補助"),
        def("LOCAL", T::String, 1, "須土地設定"),
        def("SPECIAL", T::String, 1, "為專案獎勵"),
        def("PLACE", T::String, 1, "分本地毗鄰"),
        def("INI_DATE", T::String, 10, "獎助期限起"),
        def("END_DATE", T::String, 10, "獎助期限終"),
        def("LOCAL_GENERAL", T::Float, 0, "本地平時"),
        def("LOCAL_SPECIAL", T::Float, 0, "本地專案"),
        def("ADJOIN_GENERAL", T::Float, 0, "毗鄰平時"),
        def("ADJOIN_SPECIAL", T::Float, 0, "毗鄰專案"),
        def("LOCAL_RATIO", T::Float, 0, "交易成數-本地"),
        def("ADJOIN_RATIO", T::Float, 0, "交易成數-毗鄰"),
        def("SORT_ORD", T::Integer, 0, ""),
    };
}

} // namespace

// The local static is initialised once, even with several threads, and the reference stays valid
// until the program's statics are destroyed.
const plat::FieldDefs& PdItemFields() {
    static const plat::FieldDefs fields = make();
    return fields;
}
