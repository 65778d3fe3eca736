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

// Every ticked machine's mark in one statement, whatever the number of machines: TICKED holds
// the machine numbers, each once, each followed by the separator ASCII 1, after a leading one;
// KEPT holds, in the same form without blanks at their ends, the numbers whose mark is
// renewed ("UPDATE") rather than new ("INSERT"). The list is taken apart by a recursive
// table expression, so the numbers stay bound values; the engine allows 1,024 of them.
inline const QString InsertMarks = QStringLiteral(
    "insert into PROD_ITEM_MCH (MCH_NO, PD_ITEMID, STATE, CHG_DATE, CHG_TIME) "
    "with recursive L (REST, MNO) as ("
    "select cast(:TICKED as varchar(32000)), cast(null as varchar(32000)) from RDB$DATABASE "
    "union all "
    "select substring(REST from position(ascii_char(1) in substring(REST from 2)) + 1), "
    "substring(REST from 2 for position(ascii_char(1) in substring(REST from 2)) - 1) "
    "from L where position(ascii_char(1) in substring(REST from 2)) > 0) "
    "select MNO, cast(:PD_ITEMID as varchar(10)), "
    "iif(position(ascii_char(1) || trim(trailing from MNO) || ascii_char(1) in cast(:KEPT as varchar(32000))) > 0, "
    "cast(:STATE_KEPT as varchar(6)), cast(:STATE_NEW as varchar(6))), "
    "cast(:CHG_DATE as varchar(10)), cast(:CHG_TIME as varchar(19)) "
    "from L where MNO is not null");

inline const QString StateInsert = QStringLiteral("INSERT");
inline const QString StateUpdate = QStringLiteral("UPDATE");

} // namespace exportsql
