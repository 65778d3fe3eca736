#pragma once
// brisolt-host --check: tells whoever installs the library why the window would not open,
// without opening it. Looks at the installation beside the running host: the connection
// store and its entry "Tevrin", the database and the tables the window relies on, the
// rights file, the display and the Ming face, the price program. One line per finding,
// "OK", "FAIL", "NOTE" or "SKIP" first; never a password.

namespace check {

// Prints the findings on stdout; returns 0 when nothing failed, else 1.
int run();

} // namespace check
