#include "PowerValue.h"

#include "platform/core/Errors.h"
#include "platform/core/Value.h"
#include "platform/recordset/ClientDataSet.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace {

// A right is a whole number. Anything else (1.4, a boolean, a text that is no number, a value
// beyond the range) is an error, never a right that happens to round or wrap to 1.
int wholeNumberOf(const QVariant& v) {
    auto refuse = [&] {
        return plat::PlatformError(QStringLiteral("'%1' is not a valid integer value").arg(plat::valueToText(v)));
    };
    if (plat::isNull(v)) return 0;
    qint64 n = 0;
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong: n = v.toLongLong(); break;
    case QMetaType::ULongLong:
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max())) throw refuse();
        n = v.toLongLong();
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 2147483647.0) throw refuse();
        n = qint64(d);
        break;
    }
    case QMetaType::Bool: throw refuse();
    default:
        if (v.typeId() == qMetaTypeId<plat::Decimal>()) {
            const plat::Decimal d = v.value<plat::Decimal>();
            const qint64 p = plat::pow10i(d.scale);
            if (d.unscaled % p != 0) throw refuse();
            n = d.unscaled / p;
        } else {
            const QString t = plat::valueToText(v).trimmed();
            if (t.isEmpty()) return 0;   // an empty value reads 0
            static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
            bool ok = false;
            if (whole.match(t).hasMatch()) n = t.toLongLong(&ok);
            if (!ok) throw refuse();
        }
    }
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) throw refuse();
    return int(n);
}

} // namespace

bool FindPowerRecord(plat::ClientDataSet& power, const QString& formName) {
    if (!power.isActive())
        throw plat::PlatformError(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(power.objectName()));
    const int nameField = power.requireField(QStringLiteral("Form_name"));
    for (power.first(); !power.eof(); power.next())
        if (plat::valueToText(power.value(nameField)) == formName) return true;
    return false;
}

int PowerValue(plat::ClientDataSet& power, const QString& formName, const QString& column) {
    // No record of the form reads 0 whatever the column: the column is looked up only then.
    if (!FindPowerRecord(power, formName)) return 0;
    return wholeNumberOf(power.value(power.requireField(column)));
}
