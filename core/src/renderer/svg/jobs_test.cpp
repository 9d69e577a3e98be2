#include "renderer/svg/jobs.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/gpu/detail.h"
#include "tests/support/element_gpu.h"

namespace quorvella {
namespace {

class JobsTest : public ElementGpuTest {
 protected:
  // The built-in face's first drawing, at 12-hour time with the seconds.
  static StyledDrawing builtin_drawing() {
    PreparedFace face = builtin_face(TimeFormat::Hours12);
    StyleState style(std::move(face.text), std::move(face.metadata));
    Result<StyleState::Restyle> restyled = style.restyle({21, 5, 0, 0});
    QV_ASSERT(restyled.ok(), "the built-in face draws");
    return std::get<StyledDrawing>(std::move(restyled).value());
  }

  NewStyleInput input(oneshot::Sender<Result<NewStyle>> sender, StyledDrawing drawing) const {
    return {.sender = std::move(sender),
            .drawing = std::move(drawing),
            .device = gpu_.device,
            .queue = gpu_.queue,
            .pipelines = pipelines_,
            .window = {640, 360}};
  }

  std::size_t names_to_delete() const {
    auto& device = *gpu::detail::Access::state(gpu_.device);
    std::lock_guard lock(device.mutex);
    return device.garbage.size();
  }
};

// A new style drawn on a worker for a 640 x 360 window at 90 %: its layers
// fitted into and rasterised at 576 x 324, one renderer per shown element
// and the badge; a drawing whose bottom layer does not load sends the error.
TEST_F(JobsTest, NewStyleDrawsItsLayersAndRenderers) {
  start(640, 360);
  StyledDrawing drawing = builtin_drawing();
  drawing.crossfade = FadeTime(200);
  const std::size_t shown = drawing.elements.size();
  const std::string svg = drawing.svg;
  StyledDrawing broken = drawing;
  broken.layers[0] = "<svg";

  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "a broken bottom layer" : "the built-in face");
    auto [sender, receiver] = oneshot::channel<Result<NewStyle>>();
    std::thread(new_style_job, input(std::move(sender), fails ? broken : drawing)).join();
    oneshot::Received<Result<NewStyle>> received = receiver.try_receive();
    Result<NewStyle>* message = std::get_if<Result<NewStyle>>(&received);
    ASSERT_NE(message, nullptr);
    if (fails) {
      ASSERT_FALSE(message->ok());
      EXPECT_TRUE(message->error().message.starts_with("Failed to parse SVG: ")) << message->error().message;
      continue;
    }
    ASSERT_TRUE(message->ok()) << message->error().message;
    const NewStyle& style = message->value();
    EXPECT_EQ(style.layer_size, (PixelSize{576, 191}));
    ASSERT_EQ(style.pixmaps.size(), style.layers.size());
    for (std::size_t i = 0; i < style.pixmaps.size(); ++i) {
      ASSERT_EQ(style.pixmaps[i].has_value(), style.layers[i].has_value()) << i;
      if (!style.pixmaps[i]) continue;
      EXPECT_EQ(style.pixmaps[i]->width, 576u);
      EXPECT_EQ(style.pixmaps[i]->height, 191u);
    }
    EXPECT_EQ(style.elements.size(), shown + 1);
    EXPECT_EQ(style.svg, svg);
    EXPECT_EQ(style.crossfade, FadeTime(200));
    EXPECT_EQ(style.size_fraction, 0.9f);
  }
}

// A job given up while it runs drops its message on the worker, with the
// textures of its element renderers: their GL names wait for the drawing
// thread, whose next GL work deletes them.
TEST_F(JobsTest, AGivenUpJobLeavesItsTexturesToTheDrawingThread) {
  start(640, 360);
  ASSERT_EQ(names_to_delete(), 0u);
  auto [sender, receiver] = oneshot::channel<Result<NewStyle>>();
  { auto given_up = std::move(receiver); }
  std::thread(new_style_job, input(std::move(sender), builtin_drawing())).join();
  EXPECT_GT(names_to_delete(), 0u);
  const gpu::Sampler sampler = gpu_.device.create_sampler();  // GL work on the drawing thread
  EXPECT_EQ(names_to_delete(), 0u);
}

// The full-size background: every present layer at the size fitted into
// the target box, absent ones absent; the rasteriser's error as it is.
TEST(FullSizeBackgroundJob, LayersAtTheTargetSize) {
  const std::string square = R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="10"/>)";
  struct Case {
    LayerTexts layers;
    PixelSize target;
    std::optional<PixelSize> size;  // none: an error
  };
  const Case cases[] = {
      {{square, std::nullopt, square}, {540, 540}, PixelSize{540, 180}},
      {{square}, {10, 1}, PixelSize{3, 1}},
      {{"<svg"}, {10, 10}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto [sender, receiver] = oneshot::channel<Result<LayerPixmaps>>();
    full_size_background_job({.sender = std::move(sender), .layers = c.layers, .target = c.target});
    oneshot::Received<Result<LayerPixmaps>> received = receiver.try_receive();
    Result<LayerPixmaps>& message = std::get<Result<LayerPixmaps>>(received);
    ASSERT_EQ(message.ok(), c.size.has_value());
    if (!c.size) continue;
    ASSERT_EQ(message->size(), c.layers.size());
    for (std::size_t i = 0; i < c.layers.size(); ++i) {
      ASSERT_EQ((*message)[i].has_value(), c.layers[i].has_value());
      if (!c.layers[i]) continue;
      EXPECT_EQ((*message)[i]->width, c.size->width);
      EXPECT_EQ((*message)[i]->height, c.size->height);
    }
  }
}

}  // namespace
}  // namespace quorvella
