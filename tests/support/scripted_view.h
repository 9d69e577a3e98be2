// Scripted stand-ins for the view's parts: clocks that stand still until a
// test moves them, a renderer that records what it is asked, and a
// preparation that answers polls from a script.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "format.h"
#include "view.h"

namespace quorvella::testing {

using namespace std::chrono_literals;

// A steady clock and a wall clock that move only when told; the local time
// is the wall clock's time of day in UTC.
struct FixedClocks {
  Instant steady = Instant{} + 1000s;
  WallTime wall = WallTime{} + std::chrono::hours(24 * 365 * 50);

  void advance(std::chrono::nanoseconds by) {
    steady += by;
    wall += std::chrono::duration_cast<WallTime::duration>(by);
  }
  // Sets the wall clock to hh:mm:ss.mmm of its day.
  void set_wall_time_of_day(int hour, int minute, int second, int millisecond) {
    const auto day = std::chrono::floor<std::chrono::days>(wall);
    wall = day + std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second) +
           std::chrono::milliseconds(millisecond);
  }

  Clocks clocks() {
    return Clocks{
        .steady = [this] { return steady; },
        .wall = [this] { return wall; },
        .local =
            [](WallTime t) {
              const auto day = std::chrono::floor<std::chrono::days>(t);
              const std::chrono::hh_mm_ss<std::chrono::milliseconds> time(
                  std::chrono::floor<std::chrono::milliseconds>(t - day));
              return TimeOfDay{static_cast<std::uint32_t>(time.hours().count()),
                               static_cast<std::uint32_t>(time.minutes().count()),
                               static_cast<std::uint32_t>(time.seconds().count()),
                               static_cast<std::uint32_t>(time.subseconds().count())};
            },
    };
  }
};

// Records its calls as texts: "render 12:00:00.400", "resize 640x480",
// "brightness 0.3", "exposed". `destroyed` is called as it goes.
class ScriptedRenderer final : public FaceRenderer {
 public:
  explicit ScriptedRenderer(std::vector<std::string>* calls) : calls_(calls) {}
  ~ScriptedRenderer() override {
    if (destroyed) destroyed();
  }

  void render(const TimeOfDay& t) override {
    calls_->push_back(fmt::format("render {:02}:{:02}:{:02}.{:03}", t.hour, t.minute, t.second, t.millisecond));
  }
  void resize(std::uint32_t width, std::uint32_t height) override {
    calls_->push_back(fmt::format("resize {}x{}", width, height));
  }
  std::optional<Instant> next_frame_time() const override { return next_frame; }
  void set_brightness(float value) override { calls_->push_back("brightness " + format_float(value)); }
  void window_exposed() override { calls_->push_back("exposed"); }

  std::optional<Instant> next_frame;
  std::function<void()> destroyed;

 private:
  std::vector<std::string>* calls_;
};

// Answers each poll with the next status of its script, NotReady when the
// script is used up; records each poll as "poll".
class ScriptedPreparation final : public PendingRenderer {
 public:
  explicit ScriptedPreparation(std::vector<std::string>* calls) : calls_(calls) {}

  PreparationStatus poll() override {
    calls_->push_back("poll");
    if (script.empty()) return {PreparationStatus::NotReady{}};
    PreparationStatus next = std::move(script.front());
    script.pop_front();
    return next;
  }
  std::optional<Instant> last_loading_frame() const override { return last_frame; }

  std::deque<PreparationStatus> script;
  std::optional<Instant> last_frame;

 private:
  std::vector<std::string>* calls_;
};

}  // namespace quorvella::testing
