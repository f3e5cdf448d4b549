// Which of the front end's engine locks the calling thread holds right now. The
// bridge and the session clients mark their locks here so that tests (through the
// scripted engine) can check that the bridge's lock and a session client's are never
// held together. Two thread-local counters; no cost worth measuring.
#pragma once

namespace kiroe::frontend::lock_marks {

bool bridge_lock_held();
bool session_lock_held();

// RAII markers used by the owners of the locks.
struct BridgeLockMark {
  BridgeLockMark();
  ~BridgeLockMark();
};
struct SessionLockMark {
  SessionLockMark();
  ~SessionLockMark();
};

}  // namespace kiroe::frontend::lock_marks
