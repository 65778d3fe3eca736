/*
 * Runs a handler and turns what it throws into an error box and a false result, except Abort,
 * which gives false without a box.
 */
#include "Guard.h"

#include "Messages.h"
#include "platform/core/Errors.h"

#include <exception>
#include <new>

namespace plat {

QString errorBoxText(const QString& text) {
    // Compares character codes: "failed" gets a full stop, while "Stop!" stays as it is because
    // '!' (0x21) sorts below '.' (0x2E).
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) return text + QLatin1Char('.');
    return text;
}

namespace {

void showError(QWidget* parent, const QString& text) {
    // The guard runs at the top of a handler: nothing may escape it into the event loop.
    try {
        Messages::instance().error(parent, errorBoxText(text));
    } catch (...) {
    }
}

} // namespace

bool guarded(QWidget* parent, const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const Abort&) {
    } catch (const PlatformError& e) {
        showError(parent, e.text());
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler must stay above that one to be
        // reached.
        showError(parent, QStringLiteral("記憶體不足, 這次的動作沒有完成. 請關閉其他程式後再試一次."));
    } catch (const std::exception& e) {
        showError(parent, QStringLiteral("發生未預期的錯誤, 這次的動作沒有完成. 請將下列訊息告知系統管理員.\n\n技術資訊: ") +
                              QString::fromUtf8(e.what()));
    } catch (...) {
        showError(parent, QStringLiteral("發生未預期的錯誤, 這次的動作沒有完成. 請將這個情形告知系統管理員."));
    }
    return false;
}

} // namespace plat
