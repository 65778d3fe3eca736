#pragma once

namespace app {

// The body of the exported ShowForm: a session for the call, the main window shown modally,
// -1 for modal result 1 and 0 otherwise. Never throws.
int RunShowForm();

} // namespace app
