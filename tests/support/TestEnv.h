#pragma once
#include <QString>

namespace testenv {
// Sets QT_QPA_PLATFORM=offscreen (when unset), FIREBIRD_LOCK and FIREBIRD_TMP (when unset)
// to folders under a per-process temporary directory. Call before anything else.
void prepareProcess();
// A per-process scratch folder, removed at exit. Its name carries the process id
// (brisolt-test-<pid>-XXXXXX), so that a later run can tell a killed process's folder.
QString scratchDir();
// Removes from parent the scratch folders of processes that are gone: only folders named
// as scratchDir() names them, owned by this user, whose process no longer exists. A
// process's own and every live process's folder stay. Runs when the scratch folder is made.
void removeStaleScratch(const QString& parent);
}
