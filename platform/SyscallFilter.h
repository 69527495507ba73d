// The system calls a run's programs may not make.
//
// Every program Velkor starts (compilers and judged programs alike) runs
// under one seccomp filter, made here with libseccomp once per process and
// installed by the run's own process just before its exec (RunInit.cpp,
// which calls no library function: it only hands the finished program to
// the kernel). What the filter refuses fails with ENOSYS, as on a kernel
// without the call, so that runtimes that probe for a call fall back
// instead of dying:
//   - the kernel's key store (add_key, keyctl, request_key): keys of the
//     jury's session and of the run account outlive a run and would pass
//     secrets between contestants;
//   - kernel interfaces no judged program needs and that widen what a
//     program can attack: io_uring, bpf, perf_event_open, userfaultfd,
//     loading modules or kernels;
//   - new namespaces (unshare, setns, clone with a CLONE_NEW* flag, and
//     clone3, whose flags a filter cannot read): in a user namespace of its
//     own a program would hold every capability again;
//   - what only a privileged process may do (mounting, the clock, swap,
//     rebooting, raw ports), refused outright rather than left to the
//     missing capabilities.
// Runs whose memory no control group counts (the limits are then per
// process) get a second program that also refuses what would hold memory
// outside every process's address space and outside the run's one scratch
// file system: memory files (memfd_create, memfd_secret), System V shared
// memory, message queues and semaphores, and POSIX message queues. The
// scratch file system, which holds the room, /tmp, /var/tmp and /dev/shm,
// is then sized by the memory limit (ProcessJobs.h). It also refuses, with
// ENOMEM as a failed allocation, the mappings the kernel's data limit does
// not count: anonymous shared memory and mappings that grow down (and
// i386's old mmap, whose arguments lie in memory a filter cannot read).
// What that leaves beyond the data limit is bounded only by the process's
// address space: its stack, and a shared mapping of /dev/zero, which a
// filter cannot tell from a file's; mremap only resizes or moves a mapping
// within that bound. No compiler or runtime of the default table makes
// these calls.
// A judged program in such a run gets a third program, which also keeps it
// to one process and refuses what would hold the kernel's memory for it
// beyond the few descriptors it is given (ProcessJobs.h, JobLimits): it
// may make threads (clone with CLONE_THREAD), but no other process (clone
// without it, fork, vfork: EAGAIN, as at the run's task limit), no socket
// but a pair with the default buffers (socket, setsockopt: ENOSYS), no
// inotify instance, no vmsplice, no pipe larger than the default (fcntl's
// F_SETPIPE_SZ: EPERM) and no record lock (ENOLCK). Its
// processes' memory then cannot add up, and no kernel buffer grows with
// its calls rather than with its descriptors. Compiles keep the second
// program: compilers start processes.
// Tracing stays: a leak checker built into a program traces its own
// threads, and a run's processes can reach no process but the run's own.
// The filter covers the x86-64, i386 and x32 calling conventions alike.
#pragma once

#include <linux/filter.h>

#include <string>

namespace velkor::platform {

struct RunSyscallFilter {
  // The filter to install; null when this machine cannot have it.
  const sock_fprog* Program = nullptr;
  // The filter for runs without a memory control group; null exactly when
  // Program is.
  const sock_fprog* PerProcessMemoryProgram = nullptr;
  // The filter for a judged program (ProgramStart::JudgedProgram) in a run
  // without a memory control group; null exactly when Program is.
  const sock_fprog* JudgedPerProcessProgram = nullptr;
  // Why not, when Program is null.
  std::string Problem;
};

// Built on the first call; the program stays valid for the life of the
// process. Safe to call from several threads.
const RunSyscallFilter& PrepareRunSyscallFilter();

}  // namespace velkor::platform
