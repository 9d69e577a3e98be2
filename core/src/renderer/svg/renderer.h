// The preparation of an SVG face's GPU renderer.
//
// For now it goes as far as the renderer's set-up needs before any drawing:
// the face's metadata and bounds, a graphics adapter and the window's
// surface; then it reports that the clock renderer is not built yet.
// Log target quorvella_core::renderer::svg::renderer. Event-loop thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/window/window.h"
#include "settings.h"
#include "task.h"
#include "view.h"

namespace quorvella {

class RendererPreparation final : public PendingRenderer {
 public:
  // Errors: Other for the face's metadata and bounds errors and "The clock
  // renderer is not built yet"; NoGpu for "Failed to find adapter: {}" and
  // "Failed to create surface: {}".
  static async::Task<Result<std::unique_ptr<RendererPreparation>, RendererError>> create(
      std::string svg, std::shared_ptr<window::Window> window, OptionMap settings);

  PreparationStatus poll() override;
  std::optional<Instant> last_loading_frame() const override { return std::nullopt; }
};

}  // namespace quorvella
