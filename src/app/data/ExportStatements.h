#pragma once
// Fixed statement texts of the machine export; every value is a bound parameter.
#include <QString>

namespace exportsql {

inline const QString SelectMachines = QStringLiteral("SELECT * FROM MCH_ITEM ORDER BY MCH_NO");

inline const QString SelectMarks =
    QStringLiteral("select * from PROD_ITEM_MCH where PD_ITEMID = :PD_ITEMID order by MCH_NO");

inline const QString SelectMark = QStringLiteral(
    "select * from PROD_ITEM_MCH where PD_ITEMID = :PD_ITEMID and MCH_NO = :MCH_NO");

// The minor category's row, locked first: confirmations of one minor category run one
// after the other.
inline const QString LockItem =
    QStringLiteral("select PD_ITEMID from PROD_ITEM where PD_ITEMID = :PD_ITEMID with lock");

inline const QString DeleteMarks = QStringLiteral("delete from PROD_ITEM_MCH where PD_ITEMID = :PD_ITEMID");

inline const QString InsertMark = QStringLiteral(
    "insert into PROD_ITEM_MCH (MCH_NO, PD_ITEMID, STATE, CHG_DATE, CHG_TIME) "
    "values (:MCH_NO, :PD_ITEMID, :STATE, :CHG_DATE, :CHG_TIME)");

inline const QString UpdateMark = QStringLiteral(
    "update PROD_ITEM_MCH set STATE = :STATE, CHG_DATE = :CHG_DATE, CHG_TIME = :CHG_TIME "
    "where PD_ITEMID = :PD_ITEMID and MCH_NO = :MCH_NO");

inline const QString StateInsert = QStringLiteral("INSERT");
inline const QString StateUpdate = QStringLiteral("UPDATE");

} // namespace exportsql
