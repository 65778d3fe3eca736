#pragma once
// The body of the exported ShowForm: creates the three windows, shows the main window
// modally, destroys them, returns -1 for modal result 1 and 0 otherwise. Never throws.
int RunShowForm();
