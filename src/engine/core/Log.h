#pragma once
// The diagnostic log: an info channel and a separate error channel, each writing
// plain lines (no levels, no prefixes, no timestamps).
//
// By default info goes to standard output and errors to standard error. A test
// captures both with a LogCapture; an app may add its own sink.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogChannel { Info, Error };

class Log {
 public:
  using Sink = std::function<void(LogChannel, std::string_view line)>;

  /// A log writing info to stdout and errors to stderr.
  Log();

  void Info(std::string_view line);
  void Error(std::string_view line);

  /// Replaces every sink with `sink`; returns the previous sinks so they can be restored.
  std::vector<Sink> SetSink(Sink sink);
  void AddSink(Sink sink);
  void RestoreSinks(std::vector<Sink> sinks) { sinks_ = std::move(sinks); }

  /// Number of error lines written since construction (reports count them).
  [[nodiscard]] std::size_t ErrorCount() const { return errorCount_; }

 private:
  void Write(LogChannel channel, std::string_view line);

  std::vector<Sink> sinks_;
  std::size_t errorCount_ = 0;
};

/// Collects the lines of a Log for as long as it lives (for tests and reports).
/// With `passThrough`, the lines still reach the sinks that were there before.
class LogCapture {
 public:
  explicit LogCapture(Log& log, bool passThrough = false);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> info;
  std::vector<std::string> errors;

  /// True when some error line contains `text`.
  [[nodiscard]] bool HasError(std::string_view text) const;
  [[nodiscard]] bool HasInfo(std::string_view text) const;

 private:
  Log& log_;
  std::vector<Log::Sink> previous_;
};

}  // namespace engine
