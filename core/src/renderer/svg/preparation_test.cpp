/*
 * Tests for the SVG renderer's preparation, run against the GPU fixture: the surface format
 * choice, how a preparation ends (an error from its creation, a failed poll or a renderer), how a
 * face still being read reports its errors, the pace of loading frames, and the order of the
 * start-up log lines. Most tests drive the preparation through the fixture's prepare or
 * prepare_for, settle the result, then read the drawn pixels back with frame().
 */
#include "renderer/svg/preparation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "builtin_face.h"
#include "tests/support/captured_log.h"
#include "tests/support/svg_renderer_gpu.h"

namespace quorvella {
namespace {

using std::chrono::milliseconds;
using testing::HasSubstr;
using testing::StartsWith;

// The first case has a linear format first, so it wins. The second has its linear format second,
// so it is picked over the sRGB one. The third offers only sRGB formats, so the first of them is
// taken.
TEST(SurfaceFormat, TheFirstLinearOneElseTheFirst) {
  using gpu::TextureFormat;
  struct Case {
    std::vector<TextureFormat> offered;
    TextureFormat chosen;
  };
  const Case cases[] = {
      {{TextureFormat::Rgba8Unorm, TextureFormat::Rgba8UnormSrgb}, TextureFormat::Rgba8Unorm},
      {{TextureFormat::Bgra8UnormSrgb, TextureFormat::Bgra8Unorm}, TextureFormat::Bgra8Unorm},
      {{TextureFormat::Bgra8UnormSrgb, TextureFormat::Rgba8UnormSrgb}, TextureFormat::Bgra8UnormSrgb},
  };
  // The expected format's name is printed with a failure, so the failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(choose_surface_format(c.offered), c.chosen) << gpu::format_name(c.chosen);
}

// A face of one red square in the middle of a 100 x 100 drawing, and what its metadata adds.
std::string square_face(std::string_view metadata) {
  // The square covers 40 to 60 of the drawing's 100 units on each axis, so the drawing's centre is
  // red and its corners are not. The metadata text goes inside the quorvella element unchanged,
  // and an empty text gives a face with no clock elements.
  return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)"
                     R"(<rect x="40" y="40" width="20" height="20" fill="#ff0000"/>)"
                     R"(<metadata><quorvella>{}</quorvella></metadata></svg>)",
                     metadata);
}

class PreparationTest : public SvgRendererTest {};

// What a preparation ends in: an error of its creation, a failed poll, or a renderer.
TEST_F(PreparationTest, Outcomes) {
  // A job that sends neither message. Its poll must end in "Renderer preparation panicked", not
  // wait forever.
  const RendererPreparation::Job silent = [](PreparationInput) {};  // ends without a message
  struct Case {
    const char* name;
    std::string svg;
    RendererPreparation::Job job;
    bool surface;
    std::optional<RendererError> created;  // the creation's error
    std::optional<std::string> failed;     // the poll's error
  };
  // An empty created message means only the prefix "Errors in the clock metadata:\n" is checked,
  // since the full list depends on how the metadata reader words each error.
  const Case cases[] = {
      {"metadata errors", square_face(R"(<show id="x" value="$nosuch"/><spin id="y"/>)"), preparation_job, true,
       RendererError{RendererErrorKind::Other, ""}, std::nullopt},
      {"no surface", square_face(""), preparation_job, false,
       RendererError{RendererErrorKind::NoGpu, "Failed to create surface: no drawable here"}, std::nullopt},
      {"a job that ends without a message", square_face(""), silent, true, std::nullopt,
       "Renderer preparation panicked"},
      {"an element that cannot be prepared", square_face(R"(<sprite id="s" value="0" glyphs="x"/>)"),
       preparation_job, true, std::nullopt, "no frames x_0, x_1 and on in the drawing"},
      {"a static face", square_face(""), preparation_job, true, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a surface, the target's context fails with a fixed reason, so the creation's NoGpu
    // error has to read exactly "Failed to create surface: no drawable here".
    Prepared prepared = c.surface ? prepare(c.svg, {}, {64, 48}, c.job)
                                  : prepare_for(c.svg, {}, DrawingTarget{.context = [] {
                                      return Result<std::shared_ptr<gpu::GlContext>>(fail("no drawable here"));
                                    },
                                                                         .size = [] { return PixelSize{64, 48}; }});
    if (c.created) {
      ASSERT_FALSE(prepared.ok());
      EXPECT_EQ(prepared.error().kind, c.created->kind);
      if (c.created->message.empty()) {
        EXPECT_THAT(prepared.error().message, StartsWith("Errors in the clock metadata:\n"));
      } else {
        EXPECT_EQ(prepared.error().message, c.created->message);
      }
      continue;
    }
    ASSERT_TRUE(prepared.ok()) << prepared.error().message;
    // The status that settle returns is expected to be Failed or Ready by now, never NotReady.
    PreparationStatus status = settle(**prepared);
    if (c.failed) {
      auto* failed = std::get_if<PreparationStatus::Failed>(&status.value);
      ASSERT_NE(failed, nullptr);
      EXPECT_EQ(failed->message, *c.failed);
      continue;
    }
    auto* ready = std::get_if<PreparationStatus::Ready>(&status.value);
    ASSERT_NE(ready, nullptr);
    // The drawing fitted into 90 % of 64 x 48: 43 pixels a side, centred; its
    // square from 17.2 to 25.8 of them, at preview size stretched.
    ready->renderer->render({});
    const gpu::Image image = frame();
    EXPECT_EQ(image.at(32, 24), (Rgba{255, 0, 0, 255}));
    // x = 2 lies left of the 43-pixel drawing box, which starts 10 or 11 pixels in, so this pixel
    // shows the black background.
    EXPECT_EQ(image.at(2, 2), (Rgba{0, 0, 0, 255}));
  }
}

// A face still being read when the GPU is set up (its worker held back):
// its errors come through the polls as errors of the creation; without a
// surface, the NoGpu error carries a check that tells them later.
TEST_F(PreparationTest, AFaceStillBeingReadReportsItsErrorsLater) {
  // A single unknown variable is enough for the metadata to report errors.
  const std::string wrong = square_face(R"(<show id="x" value="$nosuch"/>)");
  struct Case {
    const char* name;
    std::string svg;
    bool surface;
    bool errors;
  };
  const Case cases[] = {
      {"errors, with a surface", wrong, true, true},
      {"errors, without a surface", wrong, false, true},
      {"no errors, without a surface", square_face(""), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The gate keeps the worker from starting until it is opened. That way the creation finishes
    // before the face has been read.
    JobGate gate;
    const RendererPreparation::Job held = gate.hold(RendererPreparation::Job(preparation_job));
    Prepared prepared =
        c.surface ? prepare(c.svg, {}, {64, 48}, held)
                  : prepare_for(c.svg, {},
                                DrawingTarget{.context = [] {
                                                return Result<std::shared_ptr<gpu::GlContext>>(fail("no drawable"));
                                              },
                                              .size = [] { return PixelSize{64, 48}; }},
                                held);
    // The gate opens only after the creation has returned, so the first look has to reach the test
    // through the polls or through the error's face check.
    gate.open();
    std::string reported;
    if (c.surface) {
      ASSERT_TRUE(prepared.ok()) << prepared.error().message;
      PreparationStatus status = settle(**prepared);
      auto* failed = std::get_if<PreparationStatus::Failed>(&status.value);
      ASSERT_NE(failed, nullptr);
      EXPECT_TRUE(failed->of_creation);
      reported = failed->message;
    } else {
      ASSERT_FALSE(prepared.ok());
      EXPECT_EQ(prepared.error().kind, RendererErrorKind::NoGpu);
      ASSERT_NE(prepared.error().face_check, nullptr);
      PendingFaceCheck::Verdict verdict;
      // The face check is polled every millisecond until it stops reading.
      while (std::holds_alternative<PendingFaceCheck::Reading>(verdict = prepared.error().face_check->poll())) {
        std::this_thread::sleep_for(milliseconds(1));
      }
      // If the verdict is not a text, reported stays empty, and empty is what a face without
      // errors must give.
      if (auto* text = std::get_if<std::string>(&verdict)) reported = *text;
    }
    if (c.errors) {
      EXPECT_THAT(reported, StartsWith("Errors in the clock metadata:\n"));
    } else {
      EXPECT_EQ(reported, "");
    }
  }
}

// Until the worker's message comes, each poll draws a loading frame, at most
// one per 16 ms; a poll that finds the message assembles the renderer
// without drawing another. (The worker's last message goes through a relay
// that the test opens, since the worker needs the polls to give it the GPU.)
TEST_F(PreparationTest, LoadingFramesUntilTheRendererIsThere) {
  // Four handshakes order the worker against the test. go starts the worker. made says the last
  // message has been caught. forward lets the worker pass the message on. sent says it has been
  // passed on.
  auto go = std::make_shared<std::promise<void>>();
  auto made = std::make_shared<std::promise<void>>();
  auto forward = std::make_shared<std::promise<void>>();
  auto sent = std::make_shared<std::promise<void>>();
  std::future<void> message_made = made->get_future();
  std::future<void> message_sent = sent->get_future();
  Prepared prepared = prepare(square_face(""), {}, {80, 60},
                              [gate = go->get_future().share(), made, forward = forward->get_future().share(),
                               sent](PreparationInput input) {
                                gate.wait();
                                // The job's sender is swapped for a relay, so the real
                                // preparation_job sends its last message where the test can hold
                                // it back.
                                auto [relay, relayed] = oneshot::channel<Result<PreparedRenderer>>();
                                oneshot::Sender<Result<PreparedRenderer>> sender =
                                    std::exchange(input.sender, std::move(relay));
                                preparation_job(std::move(input));
                                std::optional<Result<PreparedRenderer>> message = oneshot::wait_for(relayed);
                                made->set_value();
                                forward.wait();
                                // If the relay gave nothing, nothing is forwarded, and the real
                                // sender is dropped without a message.
                                if (message) std::move(sender).send(std::move(*message));
                                sent->set_value();
                              });
  ASSERT_TRUE(prepared.ok()) << prepared.error().message;
  RendererPreparation& preparation = **prepared;
  const auto first = preparation.last_loading_frame();
  ASSERT_TRUE(first.has_value());  // drawn while it was made
  // The first loading frame is drawn during the creation, stamped at the test clock's current
  // instant.
  EXPECT_EQ(*first, clock_.clock()());
  const gpu::Image loading = frame();
  EXPECT_EQ(loading.at(0, 0), (Rgba{2, 2, 3, 255}));

  struct Step {
    int advance_ms;
    bool drawn;
  };
  // Only a gap of 16 ms since the last loading frame draws another. 10 ms gives 10, so nothing is
  // drawn. 6 ms more gives 16, so a frame is drawn. 15 ms gives 15, so nothing. 1 ms more gives 16
  // again, so a frame is drawn.
  for (const Step& step : {Step{10, false}, Step{6, true}, Step{15, false}, Step{1, true}}) {
    const auto before = preparation.last_loading_frame();
    clock_.advance(milliseconds(step.advance_ms));
    EXPECT_TRUE(std::holds_alternative<PreparationStatus::NotReady>(preparation.poll().value));
    EXPECT_EQ(preparation.last_loading_frame(), step.drawn ? clock_.clock()() : before);
  }

  // This is the last loading frame on screen. Assembling the renderer must leave it untouched.
  const gpu::Image last_loading = frame();
  go->set_value();
  // The clock stands: these polls give the worker the GPU and draw nothing.
  while (message_made.wait_for(milliseconds(1)) != std::future_status::ready) {
    EXPECT_TRUE(std::holds_alternative<PreparationStatus::NotReady>(preparation.poll().value));
  }
  forward->set_value();
  message_sent.wait();
  // Advancing 100 ms makes a loading frame due, so the equal pixels checked below show that the
  // poll which finds the message draws nothing.
  clock_.advance(milliseconds(100));
  PreparationStatus status = settle(preparation);
  EXPECT_TRUE(std::holds_alternative<PreparationStatus::Ready>(status.value));
  EXPECT_TRUE(frame().rgba == last_loading.rgba);
}

// Every phase of the start-up timer and every line of the preparation, in order.
TEST_F(PreparationTest, LogsItsPhases) {
  // The filter captures the renderer target at debug and the timing target at info, so both the
  // preparation's lines and the phase timer's lines are recorded.
  CapturedLog log("quorvella_core::renderer::svg::renderer=debug,quorvella_core::timing=info");
  std::unique_ptr<SvgRenderer> renderer = this->renderer(BUILTIN_FACE_SVG, {}, {320, 180});
  ASSERT_NE(renderer, nullptr);
  const std::vector<std::string> lines = log.messages();
  const std::vector<std::string> wanted = {
      fmt::format("Using SVG content: {} bytes", BUILTIN_FACE_SVG.size()),
      "Parsing metadata...",
      "Found 7 clock elements in metadata",
      "  - hour_tens: Sprite { value_expr: ValueExpression(",
      "  - ampm: Sprite {",
      "Startup: metadata parse took ",
      "GPU adapter: ",
      "Startup: GPU setup took ",
      "Creating render pipeline...",
      "Pipeline created",
      "Startup: pipeline creation took ",
      "Rendering preview background...",
      "Creating element renderers...",
      "Startup: preview preparation took ",
      "Startup: total ",
  };
  // This is a subsequence match. Each wanted prefix has to appear after the one before it, and any
  // other lines may come in between.
  std::size_t next = 0;
  for (const std::string& line : lines)
    if (next < wanted.size() && line.starts_with(wanted[next])) ++next;
  // On failure, the first prefix that was never matched is printed along with every captured line.
  EXPECT_EQ(next, wanted.size()) << "missing: " << (next < wanted.size() ? wanted[next] : "")
                                 << "\n" << testing::PrintToString(lines);
  for (const std::string& line : lines) {
    // The adapter line has to name the GL backend.
    if (line.starts_with("GPU adapter: ")) {
      EXPECT_THAT(line, HasSubstr("(Gl, "));
    }
  }
}

TEST_F(PreparationTest, StaticFaceSaysSo) {
  CapturedLog log("quorvella_core::renderer::svg::renderer=info");
  std::unique_ptr<SvgRenderer> renderer = this->renderer(square_face(""), {}, {32, 32});
  ASSERT_NE(renderer, nullptr);
  // A face whose metadata adds no clock elements is drawn as a static SVG, and the log says so.
  EXPECT_THAT(log.messages(), testing::Contains("No clock elements found in metadata - rendering as static SVG"));
}

}  // namespace
}  // namespace quorvella
