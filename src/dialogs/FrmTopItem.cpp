/*
 * Sets up a bare dialog, owned by any parent given.
 */
#include "FrmTopItem.h"

TFormTopItem::TFormTopItem(QWidget* parent) : QDialog(parent) { setObjectName("FormTopItem"); }
