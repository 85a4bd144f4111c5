#pragma once

#include <sys/types.h>

namespace tovra::platform {

// Ends with SIGKILL what is left of a job whose keeper is gone: every process in the process
// group or the session that `leader` leads, and every descendant of those that can still be found
// through its parent. All are stopped first, round by round until no new one turns up, so none can
// start another while the search goes on. A descendant that left the session and whose parent has
// already ended cannot be told apart from any other process and is not found.
void end_orphaned_tree(pid_t leader);

} // namespace tovra::platform
