#pragma once
// The level's water: an animated surface strip and the wave balls float on.

#include "engine/render/MeshComponents.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

/// One per level template. Two height functions of a horizontal coordinate share
/// `amplitude` and the phase: GetWaveHeight shapes the visible strip,
/// GetWaveHeightBall is the (longer, shifted) surface the balls float on.
///
/// The phase starts at 0 when the level is instantiated, grows by the frame
/// time and is never reset (a level restart leaves the water as it is).
/// Bad data (a `wavelenght` of 0, a surface mesh of fewer than 11 vertices) is
/// reported once on the error channel: the heights are then 0 and the strip
/// stays still. With the player's reduced motion the strip shows calmer waves
/// (kCalmStrip of their height); the wave the balls float on stays the same.
class WaveManager final : public engine::Component {
 public:
  /// Share of the wave height the strip shows with reduced motion.
  static constexpr float kCalmStrip = 0.4f;

  /// The visible surface: a strip along its local x with its height in local
  /// z; vertices 0..10 are animated, the rest keep their template positions.
  engine::MeshHolder* filter = nullptr;
  /// Peak height of both waves, metres.
  float amplitude = 0.2f;
  /// The coordinate is divided by it; must not be 0.
  float wavelenght = 1.0f;
  /// Height baseline (local z) of every animated vertex.
  float offset2 = 0.0f;

  template <class V>
  void Fields(V& v) {
    v("filter", filter);
    v("amplitude", amplitude);
    v("wavelenght", wavelenght);
    v("offset2", offset2);
  }

  /// Height of the visible surface at `x`, relative to its baseline:
  /// amplitude · sin(x / wavelenght + phase).
  [[nodiscard]] float GetWaveHeight(float x) const;
  /// Height of the floating surface at world x, relative to the ball's own
  /// baseline: amplitude · sin(phase + x / (2.2 · wavelenght) + 2).
  [[nodiscard]] float GetWaveHeightBall(float x) const;
  /// Loads scene 0, which restarts the game from its entry (for a UI control).
  void ReloadScene();

  /// The wave phase in radians (game seconds since the level was built).
  [[nodiscard]] float Phase() const { return offset; }

  void OnStart() override;
  void OnFrameStep() override;

 private:
  [[nodiscard]] bool Usable() const { return wavelenght != 0.0f; }

  /// Vertices of the surface strip that the wave moves.
  static constexpr std::size_t kStripVertices = 11;

  float offset = 0.0f;
  bool meshUsable = true;
};
