#include "PowerValue.h"

#include "platform/core/Errors.h"
#include "platform/core/Value.h"
#include "platform/recordset/ClientDataSet.h"

#include <limits>

namespace appdata {

namespace {

// A right is a whole number. Anything else (1.4, a boolean, a text that is no number, a value
// beyond the range) is an error, never a right that happens to round or wrap to 1.
int wholeNumberOf(const QVariant& v) {
    const std::optional<qint64> n = plat::wholeNumber(v, plat::WholeRule::Exact);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        throw plat::notAWholeNumber(v);
    return int(*n);
}

} // namespace

bool FindPowerRecord(plat::ClientDataSet& power, const QString& formName) {
    if (!power.isActive())
        throw plat::PlatformError(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(power.objectName()));
    const int nameField = power.requireField(appdata::col::FormName);
    for (power.first(); !power.eof(); power.next())
        if (plat::valueToText(power.value(nameField)) == formName) return true;
    return false;
}

int PowerValue(plat::ClientDataSet& power, const QString& formName, const QString& column) {
    // No record of the form reads 0 whatever the column: the column is looked up only then.
    if (!FindPowerRecord(power, formName)) return 0;
    return wholeNumberOf(power.value(power.requireField(column)));
}

} // namespace appdata
