#pragma once
// Fixed statement texts of the main window's own opening and closing: the form's
// registration, the machine-class flags and the close-time sort orders.
#include <QString>

namespace formsql {

inline const QString RegisteredForm = QStringLiteral("SELECT * FROM SYS_FORMDATA WHERE Form_name = :FORM_NAME");
inline const QString DeletePowerSet = QStringLiteral("DELETE FROM POWER_SET WHERE Form_name = :FORM_NAME");
inline const QString DeleteOrgPowerSet = QStringLiteral("DELETE FROM ORG_POWER_SET WHERE Form_name = :FORM_NAME");
inline const QString RegisterForm = QStringLiteral(
    "INSERT INTO SYS_FORMDATA (Form_name, Form_caption, master_table)\n"
    "VALUES (:FORM_NAME, :FORM_CAPTION, :MASTER_TABLE)");

inline const QString PubParam = QStringLiteral("select * from PUB_PARAM ");

// A category without a sort order sorts last; one text per table, in this order.
inline const QString DefaultSortOrders[] = {
    QStringLiteral("UPDATE PROD_TOPITEM SET SORT_ORD = 99 WHERE SORT_ORD IS NULL"),
    QStringLiteral("UPDATE PROD_HIITEM SET SORT_ORD = 99 WHERE SORT_ORD IS NULL"),
    QStringLiteral("UPDATE PROD_ITEM SET SORT_ORD = 99 WHERE SORT_ORD IS NULL"),
};

} // namespace formsql
