#pragma once
#include "DataPacket.h"

namespace plat {

// The host's rights table as the rights file holds it: one record per form with its four
// rights (whole numbers; QVariant() writes a null). Used by the demo host and the tests.
struct RightsRecord {
    QString formName;
    QVariant browse = 1;
    QVariant insert = 1;
    QVariant edit = 1;
    QVariant del = 1;
};
// Fields Form_name (8-bit string, width 30), S_BROWSE, S_INSERT, S_EDIT, S_DELETE (4-byte integers).
DataPacket makeRightsPacket(const QVector<RightsRecord>& records);

} // namespace plat
