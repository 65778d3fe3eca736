// Placeholder until the category commands land.
#include "ItemTree.h"

// The empty bodies give the linker a definition for these members; a call returns without any
// effect.
void TFormItemTree::Insert1Click() {}
void TFormItemTree::Update1Click() {}
void TFormItemTree::N4Click() {}
void TFormItemTree::SaveTopItem(const QString&, const QString&, const QString&, QString) {}
void TFormItemTree::SaveHiItem(const QString&, const QString&, const QString&, const QString&, const QString&) {}
