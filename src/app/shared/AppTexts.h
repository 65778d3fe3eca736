#pragma once
// Texts the windows read and write the same way: a tree node's code, the change dates.
#include <QString>

namespace app {

// "code,name" -> "code"; the empty text when there is no comma.
QString CodeOf(const QString& nodeText);
// Today's date "yyyy/MM/dd" with the system's date separator; the change time
// "yyyyMMdd-hhmmss zzz".
QString TodayText();
QString ChangeTimeText();

} // namespace app
