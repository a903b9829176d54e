#pragma once
// The browser build's analytics sink (compiled into the WebAssembly build only).

#include "platform/AnalyticsSdk.h"

namespace platform {

/// Hands each event to the page: to `window.gravflowAnalytics(event)` when the
/// page (or a publisher's script) has set that function, the event being the
/// object {"event", "missionID" (MissionStarted only), "params"}; otherwise
/// one console line "analytics: {...}". A hook that throws logs one error for
/// a run of failures and the game carries on. Under node it logs to the console.
class PageAnalyticsSink final : public AnalyticsSink {
 public:
  explicit PageAnalyticsSink(engine::Log& log) : log_(log) {}
  void Write(const AnalyticsEvent& event) override;

 private:
  engine::Log& log_;
  bool failing_ = false;
};

}  // namespace platform
