#pragma once
// Library-wide shared state: created when the library is loaded (texts empty, SelLevel 0),
// never reset by ShowForm, so a second call starts with what the first one left.
#include <QString>

class TFormTopItem;
class TFormHiItem;

extern int SelLevel;               // 0 major category, 1 mid category (last tree click)
extern QString SelTopItemId;       // major category clicked last
extern QString SelGrpId;           // mid category in use
extern QString SelNodeText;        // "code,name" of the node clicked last
extern QString SelParentTopItemId; // parent major category of the mid category clicked last
extern QString EditItemId;         // dialog results
extern QString EditItemName;
extern QString EditWebShow;
extern QString EditSortOrd;
extern QString ExpItemId;          // minor category of the export dialog
extern QString ProductMchFlag;     // PUB_PARAM.PRODUCT_MCH
extern QString ProdItemMchFlag;    // PUB_PARAM.PROD_ITEM_MCH

extern TFormTopItem* FormTopItem;
extern TFormHiItem* FormHiItem;

// The body of the exported ShowForm: creates the three windows, shows the main window
// modally, destroys them, returns -1 for modal result 1 and 0 otherwise. Never throws.
int RunShowForm();

// The host's folder (Power.dat, Gravane.exe): plat::hostFolder(), unless a window test
// in this process set another one (an empty text restores the real one). Not exported.
QString HostFolder();
void SetHostFolderForTests(const QString& folder);

// "code,name" -> "code"; the empty text when there is no comma.
QString CodeOf(const QString& nodeText);
// Today's date "yyyy/MM/dd" with the system's date separator; the change time
// "yyyyMMdd-hhmmss zzz".
QString TodayText();
QString ChangeTimeText();
