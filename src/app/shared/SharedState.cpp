#include "SharedState.h"

// Beside its declaration, so that every window's target finds it below itself.
SharedState Shared;
