#include "BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace plat {

BusyCursor::BusyCursor()
    : previous_(setBusyHandler([](bool busy) {
          // Only the GUI thread may touch the cursor; a call from another thread stays quiet.
          if (!qApp || QThread::currentThread() != qApp->thread()) return;
          if (busy) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
          else QGuiApplication::restoreOverrideCursor();
      })) {}

BusyCursor::~BusyCursor() { setBusyHandler(std::move(previous_)); }

} // namespace plat
