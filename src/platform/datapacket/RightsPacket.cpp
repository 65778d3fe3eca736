/*
 * Builds the rights table in memory, columns first and then one row per record in the order given.
 */
#include "RightsPacket.h"

#include "platform/core/Value.h"

namespace plat {

DataPacket makeRightsPacket(const QVector<RightsRecord>& records) {
    DataPacket p;
    PacketField name;
    name.name = QStringLiteral("Form_name");
    name.type = FieldType::String;
    name.width = 30;
    name.byteSize = 1;
    p.fields.append(name);
    for (const char* column : {"S_BROWSE", "S_INSERT", "S_EDIT", "S_DELETE"}) {
        PacketField f;
        f.name = QString::fromLatin1(column);
        f.type = FieldType::Integer;
        f.byteSize = 4;
        p.fields.append(f);
    }
    // Null is tested first, so an unset right stays null and never reaches valueToInt.
    auto whole = [](const QVariant& v) { return isNull(v) ? QVariant() : QVariant(valueToInt(v)); };
    // Cells match columns by position: keep this order in step with the fields appended above.
    for (const RightsRecord& r : records)
        p.rows.append({QVariant(r.formName), whole(r.browse), whole(r.insert), whole(r.edit), whole(r.del)});
    return p;
}

} // namespace plat
