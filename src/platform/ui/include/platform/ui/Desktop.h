#pragma once
#include <QString>

class QWidget;

namespace plat {

// Folder of the running executable (/proc/self/exe with links resolved), no trailing slash;
// also after the executable was replaced on disk. Throws PlatformError when the kernel does
// not name it (never falls back to the current folder).
QString hostFolder();
// A top-level window whose class (X11 WM_CLASS, either part) is className exists.
// Only on the xcb platform; false elsewhere.
bool topLevelWindowOfClassExists(const QString& className);
// Starts a program detached, no wait; failures are ignored. Returns whether it started.
bool startDetached(const QString& program);

// Moves a top-level window so that the whole of it, frame or skinned caption included, is
// centred on the available area of its screen; never above or left of that area.
void centreOnScreen(QWidget* window);

} // namespace plat
