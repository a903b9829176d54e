// The builder's threads: a job is a count of tasks that the caller and the workers take
// in order from a shared counter; the caller returns once every task is done and no worker
// holds the job any more.

#include "metaball/detail/ThreadPool.h"

#include <algorithm>
#include <system_error>

namespace metaball::detail {

ThreadPool::ThreadPool(int threads) : threads_(std::max(1, threads)) {
#if METABALL_THREADS
  if (threads_ > 1) StartWorkers();
#endif
}

void ThreadPool::Work(Job& job, int thread) {
  for (int k = job.next.fetch_add(1); k < job.count; k = job.next.fetch_add(1)) {
    try {
      job.task(k, thread);
    } catch (...) {
      if (!job.failed.exchange(true)) job.error = std::current_exception();
    }
    if (job.done.fetch_add(1) + 1 == job.count) job.done.notify_all();
  }
}

#if METABALL_THREADS

namespace {

// Rounds of polling before a thread sleeps: a few microseconds, enough to bridge the steps
// of one build without taking a shared machine's cores from the threads doing the work.
constexpr int kSpinRounds = 200;

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Waits until `value` differs from `old`: polls, then sleeps on it.
template <class T>
T WaitWhile(const std::atomic<T>& value, T old) {
  for (int k = 0; k < kSpinRounds; ++k) {
    const T now = value.load();
    if (now != old) return now;
    Relax();
  }
  value.wait(old);
  return value.load();
}

}  // namespace

ThreadPool::~ThreadPool() {
  if (!started_) return;
  stopping_.store(true);
  for (int k = 1; k < threads_; ++k) {
    wake_[k].generation.fetch_add(1);
    wake_[k].generation.notify_one();
  }
  // A worker's starter has a lower index and fills its slot before anything else: joining
  // them in order makes each slot visible before it is read.
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();  // else its starter could not start it
  }
}

void ThreadPool::StartWorkers() {
  started_ = true;
  wake_ = std::make_unique<Wake[]>(static_cast<std::size_t>(threads_));
  workers_.resize(static_cast<std::size_t>(threads_ - 1));
  try {
    workers_[0] = std::thread(&ThreadPool::Worker, this, 1);
  } catch (const std::system_error&) {
    // No thread to be had: the caller runs every task.
  }
}

void ThreadPool::Worker(int index) {
  // A tree of starts, about log2(threads) thread creations deep.
  for (int next = 2 * index; next <= 2 * index + 1 && next < threads_; ++next) {
    try {
      workers_[static_cast<std::size_t>(next - 1)] = std::thread(&ThreadPool::Worker, this, next);
    } catch (const std::system_error&) {
      // Fewer threads: the others take the tasks.
    }
  }
  std::uint32_t seen = 0;
  for (;;) {
    seen = WaitWhile(wake_[index].generation, seen);
    if (stopping_.load()) return;
    // Holding `busy_` before reading the job keeps the job alive while it is used: the
    // caller clears `job_` and then waits for `busy_` to drop to zero.
    busy_.fetch_add(1);
    if (Job* job = job_.load(); job != nullptr && index < job->threads) Work(*job, index);
    busy_.fetch_sub(1);
  }
}

void ThreadPool::Run(int count, TaskRef task) {
  if (count <= 0) return;
  std::unique_lock<std::mutex> lock(running_, std::try_to_lock);
  if (threads_ == 1 || count == 1 || !lock.owns_lock()) {
    for (int k = 0; k < count; ++k) task(k, 0);
    return;
  }
  // As many workers as there are tasks besides the caller's first; more would only take
  // cores to find nothing left.
  const int threads = ThreadsFor(count);
  Job job{count, task, threads};
  job_.store(&job);
  for (int k = 1; k < threads; ++k) {
    wake_[k].generation.fetch_add(1);
    wake_[k].generation.notify_one();
  }
  Work(job, 0);
  for (int done = job.done.load(); done < count; done = WaitWhile(job.done, done)) {
  }
  job_.store(nullptr);
  while (busy_.load() != 0) Relax();
  if (job.error) std::rethrow_exception(job.error);
}

#else  // no threads: every task on the caller

ThreadPool::~ThreadPool() = default;

void ThreadPool::Run(int count, TaskRef task) {
  for (int k = 0; k < count; ++k) task(k, 0);
}

#endif

}  // namespace metaball::detail
