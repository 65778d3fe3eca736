/*
 * Builds an empty dialog that carries only its object name.
 */
#include "FrmHiItem.h"

TFormHiItem::TFormHiItem(QWidget* parent) : QDialog(parent) { setObjectName("FormHiItem"); }
