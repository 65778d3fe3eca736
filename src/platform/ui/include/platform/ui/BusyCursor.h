#pragma once
// The busy cursor over the application while a database call has run for longer than
// about half a second (the connection's watchdog tells, see platform/sql/Watchdog.h).
// Installed for the life of the object; the handler it replaced comes back after it.
#include "platform/sql/Watchdog.h"

namespace plat {

class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    BusyHandler previous_;
};

} // namespace plat
