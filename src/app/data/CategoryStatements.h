#pragma once
// Fixed statement texts of the department list, the category tree, the category dialogs'
// look-ups and the major and mid category commands; every value is a bound parameter.
#include <QString>

namespace catsql {

// The last word is a table alias, not an ordering: departments come in the database's order.
inline const QString Departments = QStringLiteral("SELECT * from prod_depart pd_depid");

inline const QString TopItems = QStringLiteral("SELECT * from PROD_TOPITEM ORDER BY TOP_ITEMID DESC");
inline const QString TopItemsOfDepartment = QStringLiteral(
    "SELECT * from PROD_TOPITEM WHERE PD_DEPID = :PD_DEPID ORDER BY TOP_ITEMID DESC");
// The children of every root shown, in one statement whatever the number of roots, each row
// with the root it belongs under (ROOT_ITEMID): a root looks up the children of its code cut
// at its first comma, as the database compares codes. The roots are taken once each, so that
// roots of one code share one set of rows. Only the two columns a node shows travel: at 20,000
// rows the whole rows were twice the bytes. Ordered by an expression of the key: ordered by
// the key itself, the engine walks the table's whole primary key in order; this way it finds
// each root's rows by the parent's index and sorts them. The order is the same.
inline const QString HiItemsOfTopItems = QStringLiteral(
    "SELECT H.PD_GRPID, H.PD_GRPNAME, R.TOP_ITEMID AS ROOT_ITEMID FROM (SELECT DISTINCT TOP_ITEMID FROM PROD_TOPITEM) R "
    "JOIN PROD_HIITEM H ON H.TOP_ITEMID = IIF(POSITION(',' IN R.TOP_ITEMID) > 0, "
    "LEFT(R.TOP_ITEMID, POSITION(',' IN R.TOP_ITEMID) - 1), R.TOP_ITEMID) "
    "ORDER BY H.PD_GRPID || ''");
inline const QString HiItemsOfTopItemsOfDepartment = QStringLiteral(
    "SELECT H.PD_GRPID, H.PD_GRPNAME, R.TOP_ITEMID AS ROOT_ITEMID FROM (SELECT DISTINCT TOP_ITEMID FROM PROD_TOPITEM "
    "WHERE PD_DEPID = :PD_DEPID) R "
    "JOIN PROD_HIITEM H ON H.TOP_ITEMID = IIF(POSITION(',' IN R.TOP_ITEMID) > 0, "
    "LEFT(R.TOP_ITEMID, POSITION(',' IN R.TOP_ITEMID) - 1), R.TOP_ITEMID) "
    "ORDER BY H.PD_GRPID || ''");
// The column of those rows that names their root.
inline const QString RootItemIdColumn = QStringLiteral("ROOT_ITEMID");
inline const QString ItemsOfHiItem =
    QStringLiteral("SELECT * from PROD_ITEM WHERE PD_GRPID = :PD_GRPID ORDER BY PD_ITEMID || ''");

inline const QString TopItemById = QStringLiteral("select * from PROD_TOPITEM where TOP_ITEMID = :TOP_ITEMID");
inline const QString HiItemById = QStringLiteral("select * from PROD_HIITEM where PD_GRPID = :PD_GRPID");

inline const QString InsertTopItem = QStringLiteral(
    "insert into PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, WEB_SHOW, SORT_ORD, PD_DEPID, CHG_DATE) "
    "values (:TOP_ITEMID, :TOP_ITEMNAME, :WEB_SHOW, :SORT_ORD, :PD_DEPID, :CHG_DATE)");
inline const QString InsertHiItem = QStringLiteral(
    "insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME, WEB_SHOW, SORT_ORD, TOP_ITEMID, CHG_DATE) "
    "values (:PD_GRPID, :PD_GRPNAME, :WEB_SHOW, :SORT_ORD, :TOP_ITEMID, :CHG_DATE)");

// A category's row read and locked in the caller's transaction: a change under it and its
// deletion wait for each other.
inline const QString LockTopItem =
    QStringLiteral("select TOP_ITEMID from PROD_TOPITEM where TOP_ITEMID = :TOP_ITEMID with lock");
inline const QString LockHiItem =
    QStringLiteral("select PD_GRPID from PROD_HIITEM where PD_GRPID = :PD_GRPID with lock");
// Whether a category has subcategories: one row is enough.
inline const QString FirstHiItemOfTopItem =
    QStringLiteral("select first 1 PD_GRPID from PROD_HIITEM where TOP_ITEMID = :TOP_ITEMID");
inline const QString FirstItemOfHiItem =
    QStringLiteral("select first 1 PD_ITEMID from PROD_ITEM where PD_GRPID = :PD_GRPID");

// A minor category that products use is not deleted.
inline const QString CountProductsOfItem = QStringLiteral("select count(*) from PRODUCT where PD_ITEMID = :PD_ITEMID");

inline const QString DeleteTopItem = QStringLiteral("delete from PROD_TOPITEM where TOP_ITEMID = :TOP_ITEMID");
inline const QString DeleteHiItem = QStringLiteral("delete from PROD_HIITEM where PD_GRPID = :PD_GRPID");

// The design-time statements of the dialogs' look-up record sets, replaced before each opening.
inline const QString AllTopItems = QStringLiteral("select * from PROD_TOPITEM");
inline const QString AllHiItems = QStringLiteral("select * from PROD_HIITEM");

} // namespace catsql
