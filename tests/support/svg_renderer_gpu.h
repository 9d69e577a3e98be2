// Test helpers for the SVG face renderer: a face prepared for an offscreen
// drawable of a given size, with a monotonic clock and a time of day that
// the test sets, polled until its renderer is there, and its frames read
// back; the renderer's worker jobs watched, so that a test can wait for
// them. Validation errors of its device fail the test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/gpu/headless.h"
#include "renderer/svg/preparation.h"
#include "view.h"
#include "tests/support/element_gpu.h"

namespace quorvella {

// A context that draws through another one but cannot show rectangles, as
// where the window system swaps buffers only: its surface keeps no frames.
class SwapOnlyContext final : public gpu::GlContext {
 public:
  explicit SwapOnlyContext(std::shared_ptr<gpu::GlContext> inner) : inner_(std::move(inner)) {}
  Status make_current() override { return inner_->make_current(); }
  void release_current() override { inner_->release_current(); }
  bool is_current() const override { return inner_->is_current(); }
  void swap_buffers() override { inner_->swap_buffers(); }
  gpu::Extent2D drawable_size() const override { return inner_->drawable_size(); }
  void follow_drawable() override { inner_->follow_drawable(); }
  std::uint32_t default_framebuffer() const override { return inner_->default_framebuffer(); }
  Result<std::unique_ptr<gpu::GlContext>> create_shared() override { return inner_->create_shared(); }

 private:
  std::shared_ptr<gpu::GlContext> inner_;
};

// Job bodies held until the test lets them go.
class JobGate {
 public:
  template <typename Input>
  std::function<void(Input)> hold(std::function<void(Input)> job) {
    return [this, job = std::move(job)](Input input) {
      {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
      }
      job(std::move(input));
    };
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class SvgRendererTest : public testing::Test {
 protected:
  using Prepared = Result<std::unique_ptr<RendererPreparation>, RendererError>;

  void TearDown() override {
    gate_.open();
    wait_for_jobs();
    std::lock_guard lock(mutex_);
    EXPECT_THAT(errors_, testing::IsEmpty());
  }

  // The face's preparation for an offscreen drawable of the size, whose
  // surface keeps frames unless asked not to; the worker runs `job` (the
  // real one when none is given).
  Prepared prepare(std::string_view svg, const OptionMap& options, PixelSize window,
                   RendererPreparation::Job job = preparation_job, bool keeps_frames = true) {
    auto context = gpu::HeadlessGlContext::create({window.width, window.height});
    if (!context.ok()) {
      ADD_FAILURE() << context.error().message;
      return fail_with(RendererError{RendererErrorKind::NoGpu, context.error().message});
    }
    context_ = *context;
    DrawingTarget target{
        .context = [context = context_, keeps_frames]() -> Result<std::shared_ptr<gpu::GlContext>> {
          if (keeps_frames) return std::shared_ptr<gpu::GlContext>(context);
          return std::shared_ptr<gpu::GlContext>(std::make_shared<SwapOnlyContext>(context));
        },
        .size = [window] { return window; },
    };
    return prepare_for(svg, options, std::move(target), std::move(job));
  }

  Prepared prepare_for(std::string_view svg, const OptionMap& options, DrawingTarget target,
                       RendererPreparation::Job job = preparation_job) {
    // The GPU goes to the job through a relay that watches the device's errors.
    RendererPreparation::Job watched = [this, job = std::move(job), done = watch()](PreparationInput input) {
      auto [relay, relayed] = oneshot::channel<PreparationGpu>();
      std::thread relaying([this, given = std::exchange(input.gpu, std::move(relayed)),
                            relay = std::move(relay)]() mutable {
        std::optional<PreparationGpu> gpu = oneshot::wait_for(given);
        if (!gpu) return;
        gpu->device.on_uncaptured_error([this](std::string_view message) {
          std::lock_guard lock(mutex_);
          errors_.emplace_back(message);
        });
        std::move(relay).send(std::move(*gpu));
      });
      std::thread([&] { job(std::move(input)); }).join();
      relaying.join();
      done->set_value();
    };
    RendererClocks clocks{.steady = clock_.clock(), .time_of_day = [this] { return time_of_day_; }};
    if (real_clocks_) clocks = {.steady = real_clock(), .time_of_day = [] { return local_time_of_day(std::chrono::system_clock::now()); }};
    return async::block_on(
        RendererPreparation::create(std::string(svg), std::move(target), options, std::move(clocks), watched));
  }

  // The renderer's jobs with the bodies given, each run on a thread of its
  // own that the worker joins, so that no thread that did GL work outlives
  // the test: TearDown waits for them all, wait_for_jobs for those started
  // so far.
  SvgRenderer::Jobs watched_jobs(SvgRenderer::Jobs jobs = {}) {
    jobs.spawn = [this](std::function<void()> body) {
      std::thread([body = std::move(body), done = watch()] {
        std::thread(body).join();
        done->set_value();
      }).detach();
    };
    return jobs;
  }

  // Waits until every job started so far has ended.
  void wait_for_jobs() {
    std::vector<std::future<void>> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& done : workers) done.wait();
  }

  // Polls until the preparation is no longer pending.
  static PreparationStatus settle(RendererPreparation& preparation) {
    for (;;) {
      PreparationStatus status = preparation.poll();
      if (!std::holds_alternative<PreparationStatus::NotReady>(status.value)) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // The face's renderer, ready; null (and a test failure) when it cannot be had.
  std::unique_ptr<SvgRenderer> renderer(std::string_view svg, const OptionMap& options, PixelSize window,
                                        bool keeps_frames = true) {
    return renderer_of(prepare(svg, options, window, preparation_job, keeps_frames));
  }

  // The renderer of a preparation once it is ready, its jobs watched; null
  // (and a test failure) when it cannot be had.
  std::unique_ptr<SvgRenderer> renderer_of(Prepared prepared) {
    if (!prepared.ok()) {
      ADD_FAILURE() << prepared.error().message;
      return nullptr;
    }
    PreparationStatus status = settle(**prepared);
    if (auto* failed = std::get_if<PreparationStatus::Failed>(&status.value)) {
      ADD_FAILURE() << failed->message;
      return nullptr;
    }
    auto& ready = std::get<PreparationStatus::Ready>(status.value);
    std::unique_ptr<SvgRenderer> renderer(static_cast<SvgRenderer*>(ready.renderer.release()));
    renderer->run_jobs_with(watched_jobs());
    return renderer;
  }

  // Two frames for the time, the jobs that the first starts waited for in
  // between: the second shows the layers at full size.
  void settle_background(SvgRenderer& renderer, const TimeOfDay& time) {
    renderer.render(time);
    wait_for_jobs();
    renderer.render(time);
    EXPECT_FALSE(renderer.full_size_pending());
  }

  // The last frame presented.
  gpu::Image frame() const { return context_->read_frame(); }

  FakeClock clock_;
  TimeOfDay time_of_day_{12, 0, 0, 0};
  bool real_clocks_ = false;  // renderers made from now on read the system's clocks
  JobGate gate_;  // opened when the test ends at the latest
  std::shared_ptr<gpu::HeadlessGlContext> context_;

 private:
  // A worker to wait for: its promise is kept when it ends.
  std::shared_ptr<std::promise<void>> watch() {
    auto done = std::make_shared<std::promise<void>>();
    std::lock_guard lock(mutex_);
    workers_.push_back(done->get_future());
    return done;
  }

  std::vector<std::future<void>> workers_;
  std::mutex mutex_;
  std::vector<std::string> errors_;
};

}  // namespace quorvella
