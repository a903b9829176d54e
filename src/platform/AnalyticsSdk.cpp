/*
 * Turns the game's analytics calls into events and appends them to a file as JSON lines. Each call
 * on AnalyticsSdk builds an AnalyticsEvent and passes it through Send to the sink, if there is
 * one. JsonLinesSink puts a time in front of the event's JSON and writes it at once, on the
 * caller's thread. EventJson gives the same JSON without the time, for sinks that need only the
 * event.
 */
#include "platform/AnalyticsSdk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/core/DataFolder.h"
#include "engine/core/Log.h"

namespace platform {

namespace {

// Ordered, so every line reads time first.
using Line = nlohmann::ordered_json;

std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Floor rounds toward the past, so the milliseconds stay within 0 to 999 even before 1970: -0.25
  // s becomes second -1 plus 750 ms.
  const auto whole = floor<seconds>(when);
  const auto millis = duration_cast<milliseconds>(when - whole).count();
  const std::time_t seconds = system_clock::to_time_t(whole);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

Line ToJson(const ParamValue& value) {
  return std::visit([](const auto& v) { return Line(v); }, value);
}

Line EventLine(const AnalyticsEvent& event) {
  Line line = Line::object();
  line["event"] = event.name;
  if (event.missionID) line["missionID"] = *event.missionID;
  Line params = Line::object();
  for (const auto& [key, value] : event.params) params[key] = ToJson(value);
  line["params"] = std::move(params);
  return line;
}

}  // namespace

std::string EventJson(const AnalyticsEvent& event) {
  return EventLine(event).dump(-1, ' ', false, Line::error_handler_t::replace);
}

// --- JsonLinesSink -----------------------------------------------------------

JsonLinesSink::JsonLinesSink(std::filesystem::path file, engine::Log& log, Clock clock)
    : file_(std::move(file)), log_(log), clock_(std::move(clock)) {
  // Calling an empty std::function would throw, so Write can count on a clock being set.
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

std::filesystem::path JsonLinesSink::DefaultFile() {
  return engine::UserDataFolder() / "analytics.jsonl";
}

void JsonLinesSink::Write(const AnalyticsEvent& event) {
  Line line = Line::object();
  line["time"] = UtcTimestamp(clock_());
  line.update(EventLine(event));
  // Replace broken UTF-8 instead of throwing: a bad key must not stop the game.
  const std::string text = line.dump(-1, ' ', false, Line::error_handler_t::replace);

  std::string problem;
  std::error_code error;
  const std::filesystem::path folder = file_.parent_path();
  // A bare file name has no parent path, and creating an empty path would be an error. A folder
  // that already exists is none.
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  if (error) {
    problem = "cannot create the folder " + folder.string() + " (" + error.message() + ")";
  } else {
    // Opened anew for each event, so a file removed in between is created again.
    std::ofstream out(file_, std::ios::app | std::ios::binary);
    if (out) out << text << '\n' << std::flush;
    // Tested after the flush, so this catches a failed open as well as a failed write.
    if (!out) problem = "cannot write " + file_.string() + " (" + std::strerror(errno) + ")";
  }

  if (problem.empty()) {
    // A success rearms the error line for the next run of failures.
    failing_ = false;
    return;
  }
  if (!failing_) log_.Error("analytics: " + problem + "; events are dropped until it works");
  failing_ = true;
}

// --- AnalyticsSdk --------------------------------------------------------------

void AnalyticsSdk::Send(AnalyticsEvent event) {
  if (sink_ != nullptr) sink_->Write(event);
}

void AnalyticsSdk::Setup() {
  setUp_ = true;
  Send({"Setup", std::nullopt, {}});
}

void AnalyticsSdk::MissionStarted(int missionID, const AdditionalParams& additionalParams) {
  Send({"MissionStarted", missionID, additionalParams});
}

void AnalyticsSdk::MissionComplete(const AdditionalParams& additionalParams) {
  Send({"MissionComplete", std::nullopt, additionalParams});
}

void AnalyticsSdk::MissionFailed(const AdditionalParams& additionalParams) {
  Send({"MissionFailed", std::nullopt, additionalParams});
}

}  // namespace platform
