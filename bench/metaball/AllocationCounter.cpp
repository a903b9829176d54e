// Replaces the C allocation functions of the benchmark program with versions that keep a
// count of live and peak bytes, so that the heap use of the library and of a peer (which
// allocates with malloc, not operator new) is measured the same way. The blocks come from
// glibc's own allocator; sizes are taken from malloc_usable_size, so frees count right.

#include "AllocationCounter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* Counted(void* p) {
  if (p == nullptr) return p;
  const std::size_t size = malloc_usable_size(p);
  const std::size_t live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return p;
}

void Uncount(void* p) {
  if (p != nullptr) g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

}  // namespace

namespace metaball::bench {
std::size_t LiveBytes() {
  return g_live.load();
}
void ResetPeak() {
  g_peak.store(g_live.load());
}
std::size_t PeakBytes() {
  return g_peak.load();
}
}  // namespace metaball::bench

extern "C" {

void* malloc(std::size_t size) {
  return Counted(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size) {
  return Counted(__libc_calloc(count, size));
}

// A moved block is briefly live twice: the new size is counted before the old is dropped.
void* realloc(void* p, std::size_t size) {
  const std::size_t old = p != nullptr ? malloc_usable_size(p) : 0;
  void* q = __libc_realloc(p, size);
  if (q == nullptr && size != 0) return nullptr;  // p is untouched and still counted
  Counted(q);
  g_live.fetch_sub(old, std::memory_order_relaxed);
  return q;
}

void free(void* p) {
  Uncount(p);
  __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return Counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return Counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = Counted(__libc_memalign(alignment, size));
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"
