/*
 * Takes the code out of a tree node's text and writes the current local date and time as text.
 */
#include "AppTexts.h"

#include <QDateTime>
#include <QLocale>

namespace app {

QString CodeOf(const QString& nodeText) {
    // The first comma decides: "A1,Tea,hot" gives "A1".
    const qsizetype comma = nodeText.indexOf(QLatin1Char(','));
    return comma < 0 ? QString() : nodeText.left(comma);
}

static QString dateSeparator() {
    // The system's short date format names its separator; "/" when it has none.
    const QString fmt = QLocale::system().dateFormat(QLocale::ShortFormat);
    // For "d.M.yyyy" the loop stops at the first ".".
    for (const QChar c : fmt)
        if (!c.isLetterOrNumber() && !c.isSpace()) return QString(c);
    return QStringLiteral("/");
}

QString TodayText() {
    const QString sep = dateSeparator();
    // The quotes keep the separator literal: "-" makes the format yyyy'-'MM'-'dd.
    return QDate::currentDate().toString(QStringLiteral("yyyy'%1'MM'%1'dd").arg(sep));
}

QString ChangeTimeText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss zzz"));
}

} // namespace app
