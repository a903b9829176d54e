#pragma once
// The publisher services seam: the analytics calls the game makes, and the
// sinks that receive them.
//
// The game starts the services once and reports level start, completion and
// failure; everything behind these calls is a sink. The default sink appends
// one JSON line per call to a file in the user's data folder; tests record the
// calls in memory. Nothing here reaches outside the process.
//
// No global instance: the app creates one AnalyticsSdk over one sink and hands
// it to the game explicitly.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace engine {
class Log;
}

namespace platform {

/// A value of an additional parameter: bool, integer, floating-point or text.
/// Plain `int` arguments become std::int64_t, `float` become double, and string
/// literals become std::string.
using ParamValue = std::variant<bool, std::int64_t, double, std::string>;
/// Additional parameters of an event, by text key (sorted by key).
using AdditionalParams = std::map<std::string, ParamValue>;

/// One call to the AnalyticsSdk, as a sink receives it.
struct AnalyticsEvent {
  /// "Setup", "MissionStarted", "MissionComplete" or "MissionFailed".
  std::string name;
  /// The mission id of "MissionStarted"; empty for the other calls.
  std::optional<int> missionID;
  AdditionalParams params;

  friend bool operator==(const AnalyticsEvent&, const AnalyticsEvent&) = default;
};

/// The event as one line of JSON, {"event":"MissionStarted","missionID":3,"params":{"3":3}}
/// ("missionID" only for MissionStarted; broken UTF-8 replaced).
[[nodiscard]] std::string EventJson(const AnalyticsEvent& event);

/// Receives every call of an AnalyticsSdk, in order. A sink must not throw;
/// it reports its own failures (to the log) and keeps going.
class AnalyticsSink {
 public:
  virtual ~AnalyticsSink() = default;
  virtual void Write(const AnalyticsEvent& event) = 0;
};

/// Keeps the events in memory, in order (for tests).
class RecordingSink final : public AnalyticsSink {
 public:
  void Write(const AnalyticsEvent& event) override { events.push_back(event); }

  std::vector<AnalyticsEvent> events;
};

/// Appends each event as one line of JSON to a file, creating the file and its
/// folder when missing, for example
///   {"time":"2024-05-01T12:00:00.250Z","event":"MissionStarted","missionID":3,"params":{"3":3}}
/// "missionID" appears only for MissionStarted; "time" is UTC with milliseconds.
/// Each line is flushed as it is written. A failed write logs one error line
/// (one per run of failures, not one per event) and drops the event; the game
/// carries on.
class JsonLinesSink final : public AnalyticsSink {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  /// Writes to `file`; errors go to `log`; `clock` stamps the lines (the system
  /// clock unless given).
  JsonLinesSink(std::filesystem::path file, engine::Log& log, Clock clock = {});

  /// The default file: "analytics.jsonl" in the user's data folder
  /// (engine::UserDataFolder: $GRAVFLOW_DATA_DIR, else $XDG_DATA_HOME/gravflow,
  /// else ~/.local/share/gravflow).
  [[nodiscard]] static std::filesystem::path DefaultFile();

  void Write(const AnalyticsEvent& event) override;

  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  engine::Log& log_;
  Clock clock_;
  bool failing_ = false;
};

/// The analytics calls of the game. Each call goes to the sink as one
/// AnalyticsEvent. Calls before Setup() are passed on all the same (the sink
/// sees the order the game used).
class AnalyticsSdk {
 public:
  /// An SDK that drops every event (for tools and tests that do not look).
  AnalyticsSdk() = default;
  /// An SDK writing to `sink`, which must outlive it.
  explicit AnalyticsSdk(AnalyticsSink& sink) : sink_(&sink) {}

  /// Starts the services; the game calls it once at start-up.
  void Setup();
  /// A level was selected; `missionID` is its one-based number.
  void MissionStarted(int missionID, const AdditionalParams& additionalParams = {});
  /// The player confirmed a won level.
  void MissionComplete(const AdditionalParams& additionalParams = {});
  /// A level was lost.
  void MissionFailed(const AdditionalParams& additionalParams = {});

  /// True once Setup() has been called.
  [[nodiscard]] bool IsSetUp() const { return setUp_; }

 private:
  void Send(AnalyticsEvent event);

  AnalyticsSink* sink_ = nullptr;
  bool setUp_ = false;
};

}  // namespace platform
