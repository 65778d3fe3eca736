#include "SharedState.h"

#include "itemtree/ItemTree.h"
#include "dialogs/FrmHiItem.h"
#include "dialogs/FrmTopItem.h"
#include "platform/core/Errors.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Skin.h"

#include <QDateTime>
#include <QLocale>
#include <QScopeGuard>
#include <memory>

int SelLevel = 0;
QString SelTopItemId;
QString SelGrpId;
QString SelNodeText;
QString SelParentTopItemId;
QString EditItemId;
QString EditItemName;
QString EditWebShow;
QString EditSortOrd;
QString ExpItemId;
QString ProductMchFlag;
QString ProdItemMchFlag;

TFormTopItem* FormTopItem = nullptr;
TFormHiItem* FormHiItem = nullptr;

namespace {
// Destroys the dialogs before the main window, also when an error escapes the showing.
struct CallWindows {
    std::unique_ptr<TFormItemTree> main;
    ~CallWindows() {
        delete FormTopItem;
        FormTopItem = nullptr;
        delete FormHiItem;
        FormHiItem = nullptr;
        main.reset();
    }
};
} // namespace

QString HostFolder() { return plat::hostFolder(); }

void SetHostFolderForTests(const QString& folder) { plat::overrideHostFolder(folder); }

int RunShowForm() {
    // The windows and the shared state are single instances: a call made while another
    // runs (from a handler of the host's) would destroy them under the running one.
    static bool running = false;
    if (running) return 0;
    running = true;
    const auto done = qScopeGuard([] { running = false; });
    try {
        plat::Skin::installFonts();
        const plat::BusyCursor busy;
        CallWindows call;
        // A connection that cannot be opened ends the call here: the error box, no window.
        if (!plat::guarded(nullptr, [&] { call.main = std::make_unique<TFormItemTree>(); }))
            return 0;
        FormTopItem = new TFormTopItem;
        FormHiItem = new TFormHiItem;
        const int result = call.main->exec();
        return result == QDialog::Accepted ? -1 : 0;
    } catch (const plat::PlatformError& e) {
        plat::Messages::instance().error(nullptr, plat::errorBoxText(e.text()));
    } catch (const std::exception& e) {
        plat::Messages::instance().error(nullptr, plat::errorBoxText(QString::fromLocal8Bit(e.what())));
    } catch (...) {
    }
    return 0;
}

QString CodeOf(const QString& nodeText) {
    const qsizetype comma = nodeText.indexOf(QLatin1Char(','));
    return comma < 0 ? QString() : nodeText.left(comma);
}

static QString dateSeparator() {
    // The system's short date format names its separator; "/" when it has none.
    const QString fmt = QLocale::system().dateFormat(QLocale::ShortFormat);
    for (const QChar c : fmt)
        if (!c.isLetterOrNumber() && !c.isSpace()) return QString(c);
    return QStringLiteral("/");
}

QString TodayText() {
    const QString sep = dateSeparator();
    return QDate::currentDate().toString(QStringLiteral("yyyy'%1'MM'%1'dd").arg(sep));
}

QString ChangeTimeText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss zzz"));
}
