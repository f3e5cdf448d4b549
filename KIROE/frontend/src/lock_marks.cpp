// Thread-local depth counters behind the lock marks.
#include "kiroe/frontend/lock_marks.hpp"

namespace kiroe::frontend::lock_marks {
namespace {
// Counts, for each thread separately, how many marks of either kind are alive, so nested marks
// keep reporting the lock as held until the last is destroyed.
thread_local int bridge_depth = 0;
thread_local int session_depth = 0;
}  // namespace

bool bridge_lock_held() { return bridge_depth > 0; }
bool session_lock_held() { return session_depth > 0; }
BridgeLockMark::BridgeLockMark() { ++bridge_depth; }
BridgeLockMark::~BridgeLockMark() { --bridge_depth; }
SessionLockMark::SessionLockMark() { ++session_depth; }
SessionLockMark::~SessionLockMark() { --session_depth; }

}  // namespace kiroe::frontend::lock_marks
