#pragma once
// The names the windows share across a call and from one call to the next. The library keeps
// one instance (texts empty, SelLevel 0 at the first call) and never resets it, so a second
// call starts with what the first one left; each window gets it from its session.
#include <QString>

namespace app {

struct SharedState {
    int SelLevel = 0;               // 0 major category, 1 mid category (last tree click)
    QString SelTopItemId;           // major category clicked last
    QString SelGrpId;               // mid category in use
    QString SelNodeText;            // "code,name" of the node clicked last
    QString SelParentTopItemId;     // parent major category of the mid category clicked last
    QString EditItemId;             // dialog results
    QString EditItemName;
    QString EditWebShow;
    QString EditSortOrd;
    QString ExpItemId;              // minor category of the export dialog
    QString ProductMchFlag;         // PUB_PARAM.PRODUCT_MCH
    QString ProdItemMchFlag;        // PUB_PARAM.PROD_ITEM_MCH
};

} // namespace app
