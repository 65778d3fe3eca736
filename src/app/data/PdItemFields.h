#pragma once
// The fields of CDS_PDITEM over PROD_ITEM, in column order, declared once for the record
// set and the grid.
#include "platform/recordset/Field.h"

const plat::FieldDefs& PdItemFields();
