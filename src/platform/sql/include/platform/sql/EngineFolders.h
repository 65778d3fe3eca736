#pragma once
// The embedded engine keeps its lock files in FIREBIRD_LOCK and its temporary files in
// FIREBIRD_TMP. Its own default lock folder, /tmp/firebird, belongs to whoever made it
// first (often the system server's user), and then no other user's process can open a
// database in-process ("operating system directive access failed"). So each variable the
// host left unset is pointed at a folder of this user, before the engine first starts:
//   $XDG_RUNTIME_DIR/brisolt/firebird/{lock,tmp}    when that folder is this user's
//   else $XDG_CACHE_HOME (~/.cache)/brisolt/firebird/{lock,tmp}
//   else <temporary folder>/brisolt-<uid>/firebird/{lock,tmp}
// Folders it makes are for this user alone (mode 700). What a host sets is kept.
#include <QString>

namespace plat {

struct EngineFolder {
    const char* variable = nullptr;   // "FIREBIRD_LOCK" or "FIREBIRD_TMP"
    QString path;                     // empty: none usable, the engine's default stands
    bool fromHost = false;            // the process had it set before the library looked
    bool writable = false;
};

struct EngineFolders {
    EngineFolder lock, tmp;
};

// Once per process, and again without effect; call it on the thread that starts the first
// connect, before any other thread could read the environment meanwhile.
const EngineFolders& useEngineFolders();

} // namespace plat
