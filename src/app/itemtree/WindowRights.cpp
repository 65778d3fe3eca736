/*
 * Decides whether a right is granted by looking its column up in a record set loaded from a file,
 * and tells the user when it is not.
 */
#include "WindowRights.h"

#include "ItemTree.h"
#include "data/PowerValue.h"
#include "platform/core/Errors.h"
#include "platform/recordset/ClientDataSet.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Guard.h"

#include <QWidget>

namespace app {

WindowRights::WindowRights(QWidget* window)
    : window_(window), CDS_Power(new plat::ClientDataSet(QStringLiteral("CDS_Power"), window)) {
    CDS_Power->setObjectName(QStringLiteral("CDS_Power"));
}

void WindowRights::load(const QString& path) { CDS_Power->loadFromFile(path); }

int WindowRights::GetPowerValue(const QString& formName, const QString& column) {
    return appdata::PowerValue(*CDS_Power, formName, column);
}

bool WindowRights::HasPower(const QString& column) {
    int value = 0;
    try {
        // A look-up that throws PlatformError counts as a refusal: the handler shows the error,
        // and the caller just gets false.
        value = GetPowerValue(QString::fromLatin1(TFormItemTree::FormName), column);
    } catch (const plat::PlatformError& e) {
        plat::Messages::instance().error(window_, plat::errorBoxText(e.text()));
        return false;
    }
    // Exactly 1 grants the right; 0, 2 or a negative value falls through to the refusal box.
    if (value == 1) return true;
    plat::Messages::instance().plain(window_, QStringLiteral("權限不足...!"));
    return false;
}

} // namespace app
