#pragma once
// Internal: the threads a builder runs the slabs of its builds on.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Threads exist on every target but WebAssembly built without them.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define METABALL_THREADS 0
#else
#define METABALL_THREADS 1
#endif

namespace metaball::detail {

/// A non-owning reference to a callable `void(int task, int thread)`, valid while the
/// callable lives.
class TaskRef {
 public:
  template <class F>
  TaskRef(F& f)  // NOLINT: implicit, like a function reference
      : object_(&f), call_([](void* o, int task, int thread) { (*static_cast<F*>(o))(task, thread); }) {}

  void operator()(int task, int thread) const { call_(object_, task, thread); }

 private:
  void* object_;
  void (*call_)(void*, int, int);
};

/// A fixed number of threads that run the tasks of a build together with the thread that
/// asks: the calling thread is thread 0, the workers are threads 1..Threads()-1. The workers
/// start when the pool is made, worker k starting workers 2k and 2k+1, so that neither the
/// maker nor the first build waits for them all, and the last has started after a few
/// thread creations rather than one per worker; between builds they spin for a few
/// microseconds, then sleep. A job wakes only the workers it can use.
class ThreadPool {
 public:
  /// A pool of `threads` threads in all (at least 1; 1 runs everything on the caller).
  explicit ThreadPool(int threads);
  /// Waits for the workers to finish.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  [[nodiscard]] int Threads() const { return threads_; }

  /// The threads a Run of `count` tasks may call on (threads 0..ThreadsFor(count)-1): the
  /// per-thread scratch its tasks need.
  [[nodiscard]] int ThreadsFor(int count) const { return std::clamp(count, 1, threads_); }

  /// Calls task(k, thread) once for every k in [0, count), handing out k in increasing
  /// order as threads become free, and returns when every call has returned. `thread`
  /// (0..Threads()-1) names the thread making the call, so that tasks may share per-thread
  /// scratch. While the pool runs another Run (from another thread, or from within a task),
  /// every call is made on the calling thread, as thread 0. An exception thrown by a call is
  /// rethrown here once every call has returned (the first one, if several threw). The
  /// calls run on at most `count` threads: the caller and workers 1..count-1, so that
  /// per-thread scratch for `count` threads suffices and no other worker wakes.
  void Run(int count, TaskRef task);

 private:
  struct Job {
    int count;
    TaskRef task;
    int threads;  // the workers below this take part (a worker woken late for an earlier job
                  // may find this one)
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;  // written once, by the call that set `failed`
  };

  static void Work(Job& job, int thread);
  void StartWorkers();
  void Worker(int index);

  const int threads_;
  std::mutex running_;  // held by the one Run using the workers
#if METABALL_THREADS
  std::vector<std::thread> workers_;  // slot k holds worker k+1, started by worker (k+1)/2
  bool started_ = false;
  // One per thread, each on a cache line of its own: a worker's count goes up for each job
  // it is woken for, so that a job wakes just the workers it wants.
  struct alignas(64) Wake {
    std::atomic<std::uint32_t> generation{0};
  };
  std::unique_ptr<Wake[]> wake_;
  std::atomic<Job*> job_{nullptr};
  std::atomic<int> busy_{0};  // workers that may still touch the current job
  std::atomic<bool> stopping_{false};
#endif
};

}  // namespace metaball::detail
