/*
 * Passes each line to a list of sinks in the order they were added. LogCapture swaps that list for
 * a sink filling its own vectors and puts the old list back when destroyed, so nested captures
 * must end in reverse order.
 */
#include "engine/core/Log.h"

#include <cstdio>

namespace engine {

Log::Log() {
  sinks_.push_back([](LogChannel channel, std::string_view line) {
    std::FILE* out = channel == LogChannel::Error ? stderr : stdout;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    if (channel == LogChannel::Error) std::fflush(out);
  });
}

void Log::Info(std::string_view line) { Write(LogChannel::Info, line); }

void Log::Error(std::string_view line) {
  // Counted here rather than in a sink, so replacing the sinks does not affect the total.
  ++errorCount_;
  Write(LogChannel::Error, line);
}

std::vector<Log::Sink> Log::SetSink(Sink sink) {
  std::vector<Sink> previous = std::move(sinks_);
  // A moved-from vector has unspecified contents; clearing makes it surely empty.
  sinks_.clear();
  sinks_.push_back(std::move(sink));
  return previous;
}

void Log::AddSink(Sink sink) { sinks_.push_back(std::move(sink)); }

void Log::Write(LogChannel channel, std::string_view line) {
  for (const Sink& sink : sinks_) sink(channel, line);
}

LogCapture::LogCapture(Log& log, bool passThrough) : log_(log) {
  // The sink holds `this`, so the capture must stay at one address while installed.
  previous_ = log_.SetSink([this](LogChannel channel, std::string_view line) {
    (channel == LogChannel::Error ? errors : info).emplace_back(line);
  });
  if (passThrough)
    for (const Log::Sink& sink : previous_) log_.AddSink(sink);
}

LogCapture::~LogCapture() { log_.RestoreSinks(std::move(previous_)); }

static bool Contains(const std::vector<std::string>& lines, std::string_view text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

bool LogCapture::HasError(std::string_view text) const { return Contains(errors, text); }
bool LogCapture::HasInfo(std::string_view text) const { return Contains(info, text); }

}  // namespace engine
