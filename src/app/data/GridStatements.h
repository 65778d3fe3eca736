#pragma once
// Fixed statement texts of the minor-category grid's runs of rows; every value is a bound
// parameter.
#include <QString>

namespace gridsql {

// CODES holds minor-category codes as a bound list (BoundList.h), so that the number of rows
// stays out of the text. Codes of at most ten characters: this many fit the list's 32,000.
inline constexpr int CodesPerList = 2000;

// The run's rows as they are now, locked until the run commits.
inline const QString LockItemsOfList = QStringLiteral(
    "select * from PROD_ITEM where PD_GRPID = :PD_GRPID "
    "and position(ascii_char(1) || PD_ITEMID || ascii_char(1) in cast(:CODES as varchar(32000))) > 0 "
    "with lock");

// The tax-kind copy: one tax kind and one change date for the rows of the list.
inline const QString SetTaxKindOfList = QStringLiteral(
    "update PROD_ITEM set TAX_KIND = :TAX_KIND, CHG_DATE = :CHG_DATE where PD_GRPID = :PD_GRPID "
    "and position(ascii_char(1) || PD_ITEMID || ascii_char(1) in cast(:CODES as varchar(32000))) > 0");

} // namespace gridsql
