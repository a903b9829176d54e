// The builder object: the shared instance, the error log, the threads and the working
// memory kept between builds.

#include "metaball/MetaballBuilder.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "metaball/detail/MetaballWorkspace.h"
#include "metaball/detail/ThreadPool.h"

namespace metaball {

namespace {
void WriteToStandardError(std::string_view line) {
  // A string_view need not end in a null character, so the precision bounds how much is printed.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}
}  // namespace

MetaballBuilder::MetaballBuilder()
    : errorSink_(WriteToStandardError),
      pool_(std::make_unique<detail::ThreadPool>(MachineThreads())),
      workspace_(std::make_unique<detail::KeptWorkspace>()) {}

// Defined here because the header only forward-declares the pool and workspace types, and
// unique_ptr needs them complete to delete them.
MetaballBuilder::~MetaballBuilder() = default;

MetaballBuilder& MetaballBuilder::Instance() {
  static MetaballBuilder instance;
  return instance;
}

void MetaballBuilder::SetErrorSink(ErrorSink sink) {
  // An empty std::function would throw when ReportError calls it, so the default takes its place.
  errorSink_ = sink ? std::move(sink) : ErrorSink(WriteToStandardError);
}

void MetaballBuilder::ReportError(std::string_view line) const {
  errorSink_(line);
}

int MetaballBuilder::MachineThreads() {
#if METABALL_THREADS
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 256u));
#else
  return 1;
#endif
}

int MetaballBuilder::ThreadCount() const {
  return pool_->Threads();
}

void MetaballBuilder::SetThreadCount(int threads) {
  // With threads compiled in, 0 or -3 gives the machine's count and 1000 gives 256.
  const int count = METABALL_THREADS ? std::min(threads > 0 ? threads : MachineThreads(), 256) : 1;
  // The new pool is constructed before the old one is destroyed, so both exist briefly.
  if (count != pool_->Threads()) pool_ = std::make_unique<detail::ThreadPool>(count);
}

std::size_t MetaballBuilder::WorkspaceBytes() const {
  const std::lock_guard<std::mutex> lock(workspace_->inUse);
  return workspace_->workspace.Bytes();
}

void MetaballBuilder::ReleaseWorkspace() {
  // Holding the lock keeps the memory from being freed while a build works in it.
  const std::lock_guard<std::mutex> lock(workspace_->inUse);
  workspace_->Release();
}

}  // namespace metaball
