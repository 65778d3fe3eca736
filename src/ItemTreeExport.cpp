// Placeholder until the machine export lands.
#include "ItemTree.h"

void TFormItemTree::SpeedButton42Click() {}
