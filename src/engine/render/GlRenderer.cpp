// The renderer: starting and stopping the GPU side, and drawing a frame as a
// list of passes (RenderPass.h) over the frame's draw list.

#include <GLES3/gl3.h>

#include <chrono>
#include <cstring>

#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <stb_image_write.h>

#include "engine/render/Render.h"
#include "engine/render/RenderPass.h"

namespace engine {

namespace fs = std::filesystem;

// ==================================================================== the frame

FrameView MakeFrameView(Scene& scene, glm::vec2 screen) {
  // Without a camera the view keeps only the screen size and time, plus defaults. Render relies on
  // that: a null camera limits the frame to the screen-space passes.
  FrameView view;
  view.screen = screen;
  view.time = static_cast<float>(scene.GetTime().Now());
  const Camera* camera = scene.FindComponent<Camera>();
  view.camera = camera;
  if (camera == nullptr) return view;
  view.clear = camera->clearColor;
  // Projection times view, so a world point is moved into camera space first. The aspect ratio is
  // width over height, 1280x720 giving about 1.78; Render passes a size that Initialize and Resize
  // keep at 1 or more, so the division never meets a zero height.
  view.viewProj = camera->ProjectionMatrix(screen.x / screen.y) * camera->ViewMatrix();
  view.cameraPosition = camera->GetTransform().Position();
  view.cameraRight = camera->GetTransform().Right();
  view.cameraUp = camera->GetTransform().Up();

  // A scene without a light is lit by a default-constructed one. The pointer may refer to this
  // local because the values are copied into the view before the function returns.
  const DirectionalLight fallback;
  const DirectionalLight* light = scene.FindComponent<DirectionalLight>();
  if (light == nullptr) light = &fallback;
  // The view stores the direction towards the light, hence the minus sign: light falling along (0,
  // -1, 0) gives (0, 1, 0). A direction of nearly zero length cannot be normalized without
  // producing NaN, so the view then keeps its default.
  if (glm::length(light->direction) > 1e-6f) view.toLight = -glm::normalize(light->direction);
  view.lightColor = glm::vec3(light->color.r, light->color.g, light->color.b) * light->intensity;
  view.ambient = glm::vec3(light->ambient.r, light->ambient.g, light->ambient.b);
  return view;
}

// Makes `p` the program to draw with. The values shared by the whole frame are sent only on its
// first use in that frame; GL keeps uniforms per program, so later uses find them still set.
void FrameContext::Use(gpu::Program& p) const {
  if (p.framePrepared != gpu.Frame()) {
    p.framePrepared = gpu.Frame();
    // glUniform calls write to the program in use, so it has to be bound before the uploads below.
    glUseProgram(p.id);
    // A negative location means the linked shader has no such active uniform, and the upload is
    // skipped.
    if (p.viewProj >= 0) glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, glm::value_ptr(view.viewProj));
    if (p.cameraPos >= 0) glUniform3fv(p.cameraPos, 1, glm::value_ptr(view.cameraPosition));
    if (p.lightDir >= 0) glUniform3fv(p.lightDir, 1, glm::value_ptr(view.toLight));
    if (p.lightColor >= 0) glUniform3fv(p.lightColor, 1, glm::value_ptr(view.lightColor));
    if (p.ambient >= 0) glUniform3fv(p.ambient, 1, glm::value_ptr(view.ambient));
    if (p.time >= 0) glUniform1f(p.time, view.time);
    if (p.screenSize >= 0) glUniform2f(p.screenSize, view.screen.x, view.screen.y);
  }
  gpu::UseProgram(p);
}

// Keeps the first failure and logs it once; later ones return early. The passes still to come in
// this frame run on, but the next Render stops at its health check.
void FrameContext::Fail(const std::string& message) const {
  if (!health) return;
  health = Error{message};
  scene.GetLog().Error(message);
}

// Sets up a pass's vertex stream, then fetches its shader by name, so that a shader that fails to
// build is reported when the renderer starts and not in the middle of a frame.
Status CreateStream(gpu::Device& gpu, gpu::Stream& stream, std::initializer_list<int> layout,
                    const std::string& shader) {
  stream.Create(layout);
  if (gpu.shaders.Get(shader) == nullptr) return Error{gpu.shaders.Failure(shader)};
  return {};
}

void Renderer::Render(Scene& scene) {
  const auto start = std::chrono::steady_clock::now();
  stats_ = {};
  // After a failure nothing is drawn until Initialize succeeds again. The wire shapes are still
  // dropped, or they would pile up from frame to frame.
  if (!gpu_->Ready() || !health_) {
    wire_.Clear();
    return;
  }
  gpu_->BeginFrame();
  const FrameView view = MakeFrameView(scene, glm::vec2(size_));
  gpu_->target.Begin(view.clear);
  // The context hands the passes references to the renderer's own stats and health, so what they
  // count or report through Fail lands here directly.
  FrameContext frame{scene, view, *gpu_, *meshes_, stats_, health_};
  // World-space passes need a camera; screen-space ones run without it. Collect and Draw use the
  // same test, so a pass is never drawn without having collected.
  const auto runs = [&](const RenderPass& pass) {
    return view.camera != nullptr || pass.Space() == PassSpace::Screen;
  };

  // Collect: what every pass draws, as flat items; nothing is drawn yet.
  if (view.camera != nullptr) meshes_->Collect(frame);
  for (const auto& pass : passes_)
    if (runs(*pass)) pass->Collect(frame);
  // Submit: the meshes' instances in one upload, then pass after pass.
  if (view.camera != nullptr) {
    // All Collect calls must be over before this upload: it replaces the whole instance buffer,
    // and instances added later would not reach the GPU this frame.
    const std::vector<InstanceData>& instances = meshes_->Instances();
    gpu_->FillInstances(instances.data(), instances.size() * sizeof(InstanceData));
  }
  for (const auto& pass : passes_)
    if (runs(*pass)) pass->Draw(frame);

  wire_.Clear();
  CheckGlErrors(scene);
  gpu_->CollectGarbage();
  // This is the time spent on the CPU issuing the frame; the GPU may still be working on it.
  stats_.cpuMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Reads one pending GL error after the frame. Running out of memory marks the renderer as failed,
// which stops further frames; other errors are only logged and drawing goes on.
void Renderer::CheckGlErrors(Scene& scene) {
  const GLenum error = glGetError();
  if (error == GL_NO_ERROR || !health_) return;
  if (error == GL_OUT_OF_MEMORY) {
    health_ = Error{"renderer: the GPU ran out of memory"};
    scene.GetLog().Error(health_.error().message);
  } else if (gpu_->FirstOfKind(error)) {  // once per kind, not every frame
    scene.GetLog().Error("renderer: GL error " + std::to_string(error) + " during the frame");
  }
}

// ==================================================================== the renderer

Renderer::Renderer(RendererOptions options)
    : options_(std::move(options)),
      gpu_(std::make_unique<gpu::Device>()),
      meshes_(std::make_unique<DrawList>()) {
  wire_.SetEnabled(options_.wire);
  // The candidates are tried in order, and a file that is missing or fails to load gives way to
  // the next. If none works, defaultFont_ stays null, and Prepare reports it for a label that has
  // no font of its own.
  std::vector<fs::path> fonts = {options_.engineAssets / "fonts/DejaVuSans-Bold.ttf",
                                 "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
  for (const fs::path& f : fonts)
    if (fs::exists(f))
      if (Result<FontRef> font = Font::Load(f, f.filename().string())) {
        defaultFont_ = *font;
        break;
      }
  // The passes come last because the label pass is given defaultFont_, which must be chosen by
  // then. Their GL objects are made later, in Initialize.
  passes_ = MakePasses();
}

// The frame, pass by pass. A new kind of drawing is a new entry here.
std::vector<std::unique_ptr<RenderPass>> Renderer::MakePasses() {
  // Render collects and draws in the order of this list, so an entry's position decides what is
  // already in the frame when it draws.
  std::vector<std::unique_ptr<RenderPass>> passes;
  passes.push_back(MakeBackgroundPass());
  passes.push_back(MakeMeshPass(MeshQueue::Opaque));
  passes.push_back(MakeLiquidPass());
  passes.push_back(MakeMeshPass(MeshQueue::Transparent));
  passes.push_back(MakeTrailPass());
  passes.push_back(MakeParticlePass());
  passes.push_back(MakeLabelPass(defaultFont_));
  passes.push_back(MakeWirePass(wire_));
  passes.push_back(MakeCanvasPass(overlays_));
  return passes;
}

Renderer::~Renderer() {
  Release();
}

// Checks the context and the shader folder before touching any GPU object, then builds everything
// anew. Each failure is both returned and kept in health_, so Render draws nothing after a failed
// start.
Status Renderer::Initialize(glm::ivec2 size) {
  const GLubyte* version = glGetString(GL_VERSION);
  if (version == nullptr) return health_ = Error{"renderer: no current OpenGL context"};
  const std::string text = reinterpret_cast<const char*>(version);
  int major = 0;
  // An ES version string starts with a prefix of 10 characters, skipped before the number is read:
  // "OpenGL ES 3.2" gives 3. A desktop string starts with the number, so "4.6.0" gives 4.
  if (text.rfind("OpenGL ES ", 0) == 0)
    major = std::atoi(text.c_str() + 10);
  else
    major = std::atoi(text.c_str());
  if (major < 3) return health_ = Error{"renderer: needs OpenGL ES 3.0, the context is " + text};
  const fs::path engineShaders = options_.engineAssets / "shaders";
  if (!fs::exists(engineShaders / "common.glsl"))
    return health_ = Error{"renderer: no engine shaders in " + engineShaders.string()};

  Release();  // a second start begins from nothing
  gpu_->shaders.SetEngineFolder(engineShaders);
  gpu_->Create();
  size_ = glm::max(size, glm::ivec2(1));
  if (Status s = gpu_->target.Build(size_, options_.samples); !s)
    return health_ = Error{"renderer: " + s.error().message};
  for (const auto& pass : passes_)
    if (Status s = pass->Create(*gpu_); !s)
      return health_ = Error{"renderer: " + s.error().message};
  if (glGetError() != GL_NO_ERROR)
    return health_ = Error{"renderer: the GL context reported an error while starting"};
  // Clears an earlier failure, such as a shutdown or a lost context, so that Render draws again.
  health_ = {};
  return {};
}

void Renderer::Release() {
  // The passes go before the device, whose Release ends the ready state; a second call then
  // returns here and deletes nothing twice.
  if (!gpu_->Ready()) return;
  for (const auto& pass : passes_) pass->Release();
  gpu_->Release();
}

void Renderer::Shutdown() {
  Release();
  health_ = Error{"renderer: shut down"};
}

void Renderer::ContextLost() {
  // Deleting the old names on a restored context could hit its new objects.
  gpu_->Forget();
  passes_ = MakePasses();  // fresh passes hold no GL names
  health_ = Error{"renderer: the GL context was lost"};
}

void Renderer::Resize(glm::ivec2 size) {
  // A minimised window can report a size of 0, which is raised to 1 so that the frame buffer and
  // the aspect ratio stay valid. An unchanged size returns early and spares a rebuild.
  size = glm::max(size, glm::ivec2(1));
  if (size == size_ || !gpu_->Ready()) return;
  size_ = size;
  if (Status s = gpu_->target.Build(size_, options_.samples); !s && health_)
    health_ = Error{"renderer: " + s.error().message};
}

Status Renderer::ApplySettings(Scene& scene, const Json& settings) {
  // The scene's shader folder is set even when the settings have no "render" block, so this comes
  // before the early return.
  gpu_->shaders.SetSceneFolder(scene.Templates().AssetRoot() / "shaders");
  gpu_->shaders.Clear();  // a new asset root may bring its own shaders of the same names
  auto block = settings.find("render");
  if (block == settings.end()) return {};
  // The block is checked as a whole before any of it is applied, so a rejected one changes no wire
  // setting.
  if (Status checked = CheckRenderSettings(*block); !checked) return Error{"settings." + checked.error().message};
  if (auto wire = block->find("wire"); wire != block->end()) wire_.SetEnabled(wire->get<bool>());
  if (auto bounds = block->find("showBounds"); bounds != block->end()) wire_.showBounds = bounds->get<bool>();
  return {};
}

// Builds the shaders and uploads the textures and font atlases the scene refers to, so that a
// broken shader or missing font shows up before the first frame and the uploads do not delay it.
Status Renderer::Prepare(Scene& scene) {
  if (!gpu_->Ready()) return Error{"renderer: not initialised (no GL context)"};
  gpu::ShaderLibrary& shaders = gpu_->shaders;
  if (!shaders.HasSceneFolder()) shaders.SetSceneFolder(scene.Templates().AssetRoot() / "shaders");
  std::vector<const Material*> materials;
  std::vector<MeshRenderer*> meshes;
  std::vector<SkinnedRenderer*> skinned;
  scene.FindComponents(meshes, true);
  scene.FindComponents(skinned, true);
  for (MeshRenderer* r : meshes)
    if (const Material* m = r->SharedMaterial()) materials.push_back(m);
  for (SkinnedRenderer* r : skinned)
    if (const Material* m = r->SharedMaterial()) materials.push_back(m);
  for (const Material* m : materials) {
    if (shaders.Get(m->Shader()) == nullptr) return Error{shaders.Failure(m->Shader())};
    for (const auto& [name, slot] : m->Textures())
      (void)gpu_->TextureId(slot.texture.get(), slot.texture);
  }
  std::vector<TextLabel*> labels;
  scene.FindComponents(labels, true);
  for (TextLabel* label : labels) {
    const FontRef& font = label->font ? label->font : defaultFont_;
    if (!font)
      return Error{"renderer: no font for the label on \"" + label->Object().Name() +
                   "\" and no default font"};
    (void)gpu_->FontTexture(font);
  }
  return {};
}

void Renderer::AddOverlay(std::unique_ptr<OverlayPainter> painter) {
  overlays_.push_back(std::move(painter));
}

// ==================================================================== the finished frame

void Renderer::Present(std::uint32_t framebuffer) {
  if (!gpu_->Ready()) return;
  // BindFinished leaves the resolved frame bound for reading; only the draw side is then pointed
  // at the caller's buffer. The copy is pixel for pixel, without scaling.
  gpu_->target.BindFinished();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  glBlitFramebuffer(0, 0, size_.x, size_.y, 0, 0, size_.x, size_.y, GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  // Restores the frame target for both reading and drawing, so later GL calls do not land in the
  // caller's buffer.
  gpu_->target.BindForDrawing();
  if (const GLenum error = glGetError(); error != GL_NO_ERROR && gpu_->FirstOfKind(error))
    health_ = Error{"renderer: showing the frame failed (GL error " + std::to_string(error) + ")"};
}

Result<Image> Renderer::ReadPixels() {
  if (!gpu_->Ready()) return Error{"renderer: not initialised (no GL context)"};
  gpu_->target.BindFinished();
  Image image;
  image.width = size_.x;
  image.height = size_.y;
  image.rgba.resize(static_cast<std::size_t>(size_.x) * static_cast<std::size_t>(size_.y) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, size_.x, size_.y, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  gpu_->target.BindForDrawing();
  if (glGetError() != GL_NO_ERROR) return Error{"renderer: reading the frame failed"};
  // GL rows run from the bottom; pictures from the top.
  const std::size_t row = static_cast<std::size_t>(size_.x) * 4;
  std::vector<std::uint8_t> swap(row);
  // Swaps rows from the outside in. With 5 rows, 0 trades with 4 and 1 with 3, while the middle
  // row stays where it is; that is why the loop stops at half the height.
  for (int y = 0; y < size_.y / 2; ++y) {
    std::uint8_t* a = image.rgba.data() + static_cast<std::size_t>(y) * row;
    std::uint8_t* b = image.rgba.data() + static_cast<std::size_t>(size_.y - 1 - y) * row;
    std::memcpy(swap.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, swap.data(), row);
  }
  for (std::size_t i = 3; i < image.rgba.size(); i += 4)
    image.rgba[i] = 255;  // the frame is opaque
  return image;
}

Status WritePng(const Image& image, const fs::path& file) {
  if (image.width <= 0 || image.height <= 0)
    return Error{file.string() + ": cannot write an empty image"};
  // The last argument is the row stride in bytes: four channels per pixel, rows tightly packed.
  // The function returns 0 on failure.
  if (stbi_write_png(file.string().c_str(), image.width, image.height, 4, image.rgba.data(),
                     image.width * 4) == 0)
    return Error{file.string() + ": cannot write the PNG file"};
  return {};
}

}  // namespace engine
