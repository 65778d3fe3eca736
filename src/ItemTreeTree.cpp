// Placeholder until the tree lands.
#include "ItemTree.h"

void TFormItemTree::SetupTree() {}
void TFormItemTree::FillDepartments() {}
// An unset optional and an empty text are different arguments, though both are ignored here.
void TFormItemTree::FillCategoryTree(const std::optional<QString>&) {}
void TFormItemTree::ComboBox3Change() {}
void TFormItemTree::bsSkinTreeView1Click() {}
