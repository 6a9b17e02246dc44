// Start-up steps that are not available yet.  Each ends the run with an
// input-error report that names the missing step; see startup_steps.h.
#include "driver/errors.h"
#include "driver/startup_steps.h"
