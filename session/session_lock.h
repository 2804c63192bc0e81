#pragma once

// Serialises the read-change-write cycles of session.json between the processes of this
// computer (the panel and any number of command-line runs), so that two of them acting at the
// same moment never lose each other's change.
//
// The lock is an advisory flock on "session.lock" in the local root, held from construction to
// destruction. The lock file is created once and never replaced, so every process locks the
// same file; the kernel releases the lock of a process that dies, so a crash never blocks the
// others. The event log needs no lock and takes none.
//
// When the lock file cannot be created or locked (a read-only or unreachable local root, a file
// system without flock), the cycle goes ahead unlocked: the lock only protects against a
// concurrent writer, and refusing to act would turn a rare race into a certain failure. In the
// read-only case the write of session.json fails right after with its own, clearer error.
class OVSessionLock {
 public:
  OVSessionLock();
  ~OVSessionLock();
  OVSessionLock(const OVSessionLock&) = delete;
  OVSessionLock& operator=(const OVSessionLock&) = delete;

  // Whether the lock is held (false when the cycle runs unlocked, see above).
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
