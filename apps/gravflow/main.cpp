// gravflow: the game, and the tools that run its scenes.

#include <cstdio>

#include "Demo.h"
#include "Headless.h"
#include "Options.h"
#include "engine/core/Log.h"
#include "engine/scene/Registry.h"

int main(int argc, char** argv) {
  engine::Log log;
  auto parsed = gravflow::ParseOptions(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "gravflow: %s\n\n%s", parsed.error().message.c_str(), gravflow::Usage());
    return 2;
  }
  const gravflow::Options& options = *parsed;
  if (options.help) {
    std::fputs(gravflow::Usage(), stdout);
    return 0;
  }

  engine::ComponentRegistry registry;
  gravflow::RegisterDemoComponents(registry);

  if (!options.dump.empty()) return gravflow::DumpScene(options, registry, log);
  if (options.headless && !options.scene.empty()) return gravflow::RunSceneHeadless(options, registry, log);

  std::fprintf(stderr, "gravflow: this build has no window yet; run a scene with --headless --scene FILE\n\n%s",
               gravflow::Usage());
  return 2;
}
