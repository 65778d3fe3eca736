#pragma once
// The fields of CDS_PDITEM: the columns of PROD_ITEM as the schema description has them, with
// the grid's captions; for the record set and the grid.
#include "platform/recordset/Field.h"

namespace appdata {

const plat::FieldDefs& PdItemFields();

} // namespace appdata
