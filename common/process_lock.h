// One copy per folder and uid: the per-process files (log, checkpoint, work
// file, factors files) of a folder belong to the copy that holds the lock on
// its lock file. The lock is flock(2), which the kernel drops when the
// process dies, so a killed run never leaves a stale lock behind.
#pragma once

enum lock_result {
  LOCK_TAKEN,
  LOCK_BUSY,         // another process holds it
  LOCK_UNAVAILABLE,  // the lock file cannot be created or locked here
};

// Takes the lock on path (created empty when missing) and holds it until the
// process ends. A busy lock leaves every file as it was.
lock_result lock_process_files(const char *path);
