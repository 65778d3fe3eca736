#pragma once
// GetPowerValue's look-up over the loaded rights file, for the main window and for the
// host's installation check, so both read a right the same way.
#include "Columns.h"

#include <QString>

namespace plat { class ClientDataSet; }

namespace appdata {

// Makes the first record, in file order, whose Form_name is formName (exact, case-sensitive)
// current; false when there is none. Throws when the record set is closed or has no Form_name.
bool FindPowerRecord(plat::ClientDataSet& power, const QString& formName);

// The named right of formName's record as a whole number; 0 without a record. Throws when
// the record set is closed, lacks the column, or the value is no whole number.
int PowerValue(plat::ClientDataSet& power, const QString& formName, const QString& column);

} // namespace appdata

// The rights file's columns, one per kind of action a user may be refused.
namespace appdata::right {
inline constexpr Name Browse = u"S_BROWSE";
inline constexpr Name Insert = u"S_INSERT";
inline constexpr Name Edit = u"S_EDIT";
inline constexpr Name Delete = u"S_DELETE";
} // namespace appdata::right
