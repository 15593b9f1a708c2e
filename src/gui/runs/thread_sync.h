#pragma once

// Debian's Qt is not built with ThreadSanitizer, which therefore cannot see
// the locks by which QThread::wait() and QThread::isFinished() order all
// that a thread did before what its waiter does next: without these it
// reports every object a thread used and its owner destroys after waiting.
// A thread calls thread_ends() as the last thing it does; whoever waited
// for it calls thread_joined() once wait() has returned (or isFinished()
// said so). Both do nothing in other builds.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace quirewell {

inline void thread_ends([[maybe_unused]] const void* thread) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(thread));
#endif
}

inline void thread_joined([[maybe_unused]] const void* thread) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(thread));
#endif
}

}  // namespace quirewell
