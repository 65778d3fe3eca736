#pragma once
// The log of what went wrong at a shop: each line one event with its time, written where a
// support person can find it after the box was closed. Callable from any thread; never
// throws, never blocks for long; a line that cannot be written is dropped.
//
// Where it goes (logDestination() says which):
//   BRISOLT_LOG set     the file it names (created when missing, mode 600)
//   else                the system log through syslog(3) when /dev/log takes a connection
//                       (journald on a systemd machine, or a syslog daemon)
//   else                $XDG_STATE_HOME/brisolt/brisolt.log (~/.local/state/brisolt/brisolt.log)
//
// The texts given must hold no secret: callers pass error texts, which never carry a password.
#include <QString>

namespace plat {

enum class LogEvent {
    Shown,            // a box the user was shown (error, warning, message)
    ApplyRefused,     // changes not saved: rolled back, kept in the record set
    ConnectionLost,
    Reconnected,
    Cancelled,        // a call ran past its bound
    Setup,            // something of the installation worth fixing (a store warning)
};

void logEvent(LogEvent event, const QString& text) noexcept;

struct LogDestination {
    bool systemLog = false;
    QString file;      // when not the system log
    QString why;       // how it was chosen, for --check
};
LogDestination logDestination();

// The one line as written to a file: time, program, pid, event, the text with line breaks
// and control characters escaped. Exposed for tests.
QString logLine(LogEvent event, const QString& text);

} // namespace plat
