/*
 * Sends pending row changes to the database and, on a refusal, warns, reloads and looks up the
 * affected row again.
 */
#include "PdItemApply.h"

#include "platform/recordset/ClientDataSet.h"
#include "platform/ui/Messages.h"

#include <QScopeGuard>

namespace {

const QString NotSavedText = QStringLiteral(
    "這筆小類資料沒有存入資料庫, 變更未儲存.\n原因: %1\n表格已重新載入資料庫中的資料.");

} // namespace

void PdItemApply::apply(const QString& code) {
    if (rows_.applyUpdates(0) == 0) return;
    refused_ = true;
    const QString why = rows_.lastApplyError();
    rows_.cancelUpdates();
    plat::Messages::instance().warning(window_, NotSavedText.arg(why));
    {
        reloading_ = true;
        // The guard clears the flag even when close or open throws, so reloading() cannot stay
        // true.
        const auto done = qScopeGuard([this] { reloading_ = false; });
        rows_.close();
        rows_.open();
    }
    if (!code.isEmpty()) rows_.locate(QStringLiteral("PD_ITEMID"), code);
}
