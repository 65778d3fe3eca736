#pragma once
#include <QString>

namespace testenv {
// Sets QT_QPA_PLATFORM=offscreen (when unset), FIREBIRD_LOCK and FIREBIRD_TMP (when unset)
// to folders under a per-process temporary directory. Call before anything else.
void prepareProcess();
// A per-process scratch folder, removed at exit.
QString scratchDir();
}
