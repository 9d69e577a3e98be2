/*
 * Provides the shared helpers of the element renderers: pixel-rectangle arithmetic that turns
 * window pixels into clip-space quads, fade timing from a monotonic clock, a per-batch glyph-set
 * cache, the factory that picks a renderer kind, and the reading and checking of numbered frame
 * ids. Rectangle code works in 64-bit integers and clamps back to 32 bits, so sums such as x +
 * width cannot overflow. Frame ids flow from collect_frame_numbers, which reads each element's id
 * through parse_frame_number, into find_frames, which sorts them, drops repeats and demands the
 * run 0..n-1.
 */
#include "renderer/svg/element/mod.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "metadata/parser.h"
#include "renderer/svg/element/glyph.h"
#include "renderer/svg/element/rotate.h"
#include "renderer/svg/element/sprite.h"

namespace quorvella {
namespace {

// Used as a divisor, so a zero window side becomes 1 instead of producing infinities.
float side(std::uint32_t pixels) { return static_cast<float>(pixels == 0 ? 1 : pixels); }

// Halves with rounding toward negative infinity, where plain / rounds toward zero: 3 gives 1, -3
// gives -((3 + 1) / 2) = -2.
std::int64_t floor_half(std::int64_t value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

std::int32_t clamp_to_int(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::uint32_t clamp_to_size(std::int64_t value) {
  return static_cast<std::uint32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// A clock that went backwards gives a negative count, which becomes 0 so the unsigned result
// cannot wrap.
std::uint64_t nanoseconds_since_start(std::chrono::nanoseconds elapsed) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0));
}

}  // namespace

// Edges are found in 64 bits so x + width cannot overflow; e.g. {10, 20, 5, 5} with {12, 18, 10,
// 3} gives right max(15, 22) = 22 and bottom max(25, 21) = 25, so {10, 18, 12, 7}.
WindowRect WindowRect::cover(const WindowRect& other) const {
  const std::int64_t left = std::min(x, other.x);
  const std::int64_t top = std::min(y, other.y);
  const std::int64_t right = std::max(std::int64_t(x) + width, std::int64_t(other.x) + other.width);
  const std::int64_t bottom = std::max(std::int64_t(y) + height, std::int64_t(other.y) + other.height);
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), clamp_to_size(right - left),
          clamp_to_size(bottom - top)};
}

std::int32_t nearest_int(float value) {
  if (std::isnan(value)) return 0;
  const float rounded = std::round(value);
  // 2^31 is exact as a float while the int32 maximum is not, so the range is checked at ±2^31
  // before the cast, which is undefined out of range.
  if (rounded <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  if (rounded >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(rounded);
}

Quad window_rect_quad(const WindowRect& rect, std::uint32_t window_width, std::uint32_t window_height) {
  const float w = side(window_width);
  const float h = side(window_height);
  // Maps pixel x 0..w to clip x -1..1 and flips y so pixel row 0 is clip +1; e.g. rect {10, 20,
  // 20, 40} in 40 x 80 gives left -0.5, right 0.5, top 0.5, bottom -0.5.
  const float left = 2 * static_cast<float>(rect.x) / w - 1;
  const float right = 2 * static_cast<float>(std::int64_t(rect.x) + rect.width) / w - 1;
  const float top = 1 - 2 * static_cast<float>(rect.y) / h;
  const float bottom = 1 - 2 * static_cast<float>(std::int64_t(rect.y) + rect.height) / h;
  return {{
      {{left, bottom, 0}, {0, 1}},
      {{right, bottom, 0}, {1, 1}},
      {{right, top, 0}, {1, 0}},
      {{left, top, 0}, {0, 0}},
  }};
}

WindowRect layer_rect(PixelSize layer, PixelSize window) {
  // The quad spans (window - layer) / 2 to (window + layer) / 2; a window side of 0 counts as 1.
  const std::int64_t w = std::max<std::uint32_t>(window.width, 1);
  const std::int64_t h = std::max<std::uint32_t>(window.height, 1);
  // Left and top round down, right and bottom round up (negate, floor, negate), so half-pixel
  // edges are covered: layer 10 in window 21 gives left floor(5.5) = 5, right ceil(15.5) = 16,
  // width 11.
  const std::int64_t left = floor_half(w - layer.width);
  const std::int64_t top = floor_half(h - layer.height);
  const std::int64_t right = -floor_half(-(w + layer.width));
  const std::int64_t bottom = -floor_half(-(h + layer.height));
  return {clamp_to_int(left), clamp_to_int(top), clamp_to_size(right - left), clamp_to_size(bottom - top)};
}

MonotonicClock real_clock() {
  return [] { return std::chrono::steady_clock::now(); };
}

float seconds_of(std::uint64_t seconds, std::uint64_t nanoseconds) {
  return static_cast<float>(seconds) + static_cast<float>(nanoseconds) / 1e9f;
}

float fade_progress(std::chrono::nanoseconds elapsed, FadeTime fade_time) {
  // A zero fade counts as finished at once, which also keeps the division below from dividing by
  // zero.
  if (fade_time.count() == 0) return 1;
  const std::uint64_t nanos = nanoseconds_since_start(elapsed);
  const float passed = seconds_of(nanos / 1'000'000'000, nanos % 1'000'000'000);
  // The fade time counts milliseconds: 1500 becomes 1 s plus 500,000,000 ns. E.g. 250 ms passed of
  // 1000 gives 0.25; a negative elapsed gives 0.
  const float total = seconds_of(fade_time.count() / 1000, fade_time.count() % 1000 * 1'000'000);
  return std::min(passed / total, 1.0f);
}

bool fade_over(std::chrono::nanoseconds elapsed, FadeTime fade_time) {
  // Whole milliseconds compared, with no product out of range.
  return nanoseconds_since_start(elapsed) / 1'000'000 >= fade_time.count();
}

Result<std::shared_ptr<const GlyphSet>> GlyphSetCache::find_or_build(std::string_view prefix, const Build& build) {
  // The lock is held through the build, so a second caller of the same prefix waits and then finds
  // the stored set; build must not call back into this cache, whose std::mutex is not recursive.
  std::lock_guard lock(mutex_);
  if (poisoned_) return fail("Glyph set cache is poisoned");
  // The map's std::less<> comparator lets the string_view be looked up without making a string.
  if (auto found = sets_.find(prefix); found != sets_.end()) return found->second;
  // Stays set when the build ends by an exception.
  poisoned_ = true;
  Result<std::shared_ptr<const GlyphSet>> built = build();
  poisoned_ = false;
  // A failed result is returned but not stored, so a later call with the prefix builds again.
  if (built.ok()) sets_.emplace(std::string(prefix), *built);
  return built;
}

// Reads earlier_ without the lock, as only the constructor sets it. The first match in its order
// is returned, and a set without a source never matches.
std::shared_ptr<const GlyphSet> GlyphSetCache::earlier_like(const GlyphSet& set) const {
  if (!set.source) return nullptr;
  for (const std::shared_ptr<const GlyphSet>& earlier : earlier_) {
    if (earlier->source == set.source && earlier->scale == set.scale && earlier->offset_x == set.offset_x &&
        earlier->offset_y == set.offset_y) {
      return earlier;
    }
  }
  return nullptr;
}

std::size_t GlyphSetCache::size() const {
  std::lock_guard lock(mutex_);
  return sets_.size();
}

Result<std::unique_ptr<ElementRenderer>> create_element_renderer(ElementSpec spec, MonotonicClock clock) {
  // Anything that is not a Rotate is taken to be a Sprite; only a sprite with glyphs goes through
  // a creation that can fail, e.g. when its marker position is unresolved.
  if (spec.action.rotate()) return std::unique_ptr<ElementRenderer>(std::make_unique<RotateRenderer>(std::move(spec)));
  if (!spec.action.sprite()->glyphs) {
    return std::unique_ptr<ElementRenderer>(std::make_unique<SpriteRenderer>(std::move(spec)));
  }
  TRY_ASSIGN(std::unique_ptr<GlyphRenderer> glyphs, GlyphRenderer::create(std::move(spec), std::move(clock)));
  return std::unique_ptr<ElementRenderer>(std::move(glyphs));
}

std::uint32_t frame_at(const ValueExpression& value, const TimeOfDay& time, std::size_t frames) {
  // With 0 frames the cap is 0; e.g. a value of 7.9 with 5 frames is cut to 7 and capped to 4.
  const std::uint32_t last = frames == 0 ? 0 : static_cast<std::uint32_t>(frames - 1);
  return std::min(pixel_count(value.evaluate_float(time)), last);
}

Result<std::uint32_t> find_frames(std::string_view text, std::string_view prefix) {
  TRY_ASSIGN(const xml::Document document, parser::parse_xml(text));
  return find_frames(document, prefix);
}

Result<std::uint32_t> find_frames(const xml::Document& document, std::string_view prefix) {
  std::vector<std::uint32_t> numbers = collect_frame_numbers(document, prefix);
  std::sort(numbers.begin(), numbers.end());
  // Dropping repeats after sorting lets digit_1 and digit_01 count as one frame.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  if (numbers.empty()) return fail("no frames {0}_0, {0}_1 and on in the drawing", prefix);
  // The sorted unique list runs 0..n-1 exactly when each value equals its index; {0, 1, 3} fails
  // at index 2, reporting frame 2.
  for (std::uint32_t j = 0; j < numbers.size(); ++j) {
    if (numbers[j] != j) return fail("frame {}_{} is missing: frames are numbered from 0 without gaps", prefix, j);
  }
  return static_cast<std::uint32_t>(numbers.size());
}

std::vector<std::uint32_t> collect_frame_numbers(const xml::Document& document, std::string_view prefix) {
  std::vector<std::uint32_t> numbers;
  for (xml::Node node : document.nodes()) {
    if (!node.is_element()) continue;
    const std::optional<std::string_view> id = node.attribute("id");
    if (!id) continue;
    if (std::optional<std::uint32_t> number = parse_frame_number(*id, prefix)) numbers.push_back(*number);
  }
  return numbers;
}

std::optional<std::uint32_t> parse_frame_number(std::string_view id, std::string_view prefix) {
  // The size check comes before indexing, so an id equal to the prefix is rejected without reading
  // past its end.
  if (!id.starts_with(prefix) || id.size() <= prefix.size() || id[prefix.size()] != '_') return std::nullopt;
  const std::string_view digits = id.substr(prefix.size() + 1);
  std::uint32_t number = 0;
  // std::from_chars takes no sign or whitespace and reports values beyond 32 bits as out of range;
  // the end check rejects trailing characters such as digit_1a.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

std::vector<std::string> element_spec_names(const ElementSpec& spec) {
  std::vector<std::string> names{spec.id};
  // An action is either a sprite or a rotate, so at most one name follows the id.
  if (const Sprite* sprite = spec.action.sprite(); sprite && sprite->glyphs) names.push_back(sprite->glyphs->marker);
  if (const Rotate* rotate = spec.action.rotate(); rotate && rotate->pivot) names.push_back(*rotate->pivot);
  return names;
}

}  // namespace quorvella
