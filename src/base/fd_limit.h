// The process's open-file limit: at start-up the soft limit is raised to the hard one, so that
// the program's descriptors are bounded by what the system allows rather than by the usual
// default of 1024. The LAN link bounds its own share; the layer cycle's lines are kept open.
#pragma once

// Raises the soft open-file limit to the hard limit and logs both. 0, or -1 when the limits
// could not be read or set (logged; the limit stays as it was).
int fd_limit_raise();
