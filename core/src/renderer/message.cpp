/*
 * Builds the fallback message picture on the CPU and shows it through a framebuffer surface.
 * message_layout places everything from the window size alone, and message_svg turns the title and
 * lines into SVG text at those places. draw_message paints the scaled logo on opaque black, then
 * rasterises that SVG over it. presenter_words converts the result into the surface's 32-bit
 * words, which MessageRenderer keeps in pixels_ and copies out on each render. resize is the only
 * place that redraws, and create_message_view calls it once so the view starts with a picture.
 */
#include "renderer/message.h"

#include <algorithm>
#include <cstring>

#include "format.h"
#include "platform/log/log.h"
#include "resources/embedded.h"

namespace quorvella {
namespace {

const log::Target kLog{"quorvella_core::renderer::message"};

// Only &, < and > are replaced, which is enough for text between tags: "a & <b>" becomes "a &amp;
// &lt;b&gt;".
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void append_text(std::string& svg, float x, float y, float size, std::string_view fill, std::string_view text) {
  // text-anchor is set to middle on the root svg element, so x is each line's centre.
  svg += fmt::format(R"(<text x="{}" y="{}" font-size="{}" fill="{}">{}</text>)", format_float(x), format_float(y),
                     format_float(size), fill, escaped(text));
}

}  // namespace

const Message& no_gpu_message() {
  static const Message message{
      "The screensaver cannot run on this computer",
      {"No graphics card is available through Vulkan, Metal or Direct3D 12.", "This is usual in a virtual machine."},
  };
  return message;
}

Message face_too_large_message(std::string reason) {
  return Message{"This clock face is too large", {std::move(reason)}};
}

MessageLayout message_layout(std::uint32_t width, std::uint32_t height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  MessageLayout layout;
  // For 1920 x 1080 this gives logo_side 216 and title_size 34.56 (never below 12). It also gives
  // logo_top 540 - 216 = 324 and logo_left (1920 - 216) / 2 = 852.
  layout.logo_side = 0.2f * std::min(w, h);
  layout.title_size = std::max(0.032f * h, 12.0f);
  layout.logo_top = 0.5f * h - layout.logo_side;
  layout.logo_left = (w - layout.logo_side) * 0.5f;
  layout.centre_x = 0.5f * w;
  // logo_side + logo_top is always half the height, so the baseline is 0.5 h + 2.2 title sizes:
  // 540 + 76.032 = 616.032 at 1920 x 1080.
  layout.title_baseline = 2.2f * layout.title_size + (layout.logo_side + layout.logo_top);
  layout.line_size = 0.7f * layout.title_size;
  return layout;
}

std::string message_svg(const Message& message, std::uint32_t width, std::uint32_t height) {
  const MessageLayout layout = message_layout(width, height);
  std::string svg = fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="{}" font-family="sans-serif" text-anchor="middle">)",
      width, height);
  append_text(svg, layout.centre_x, layout.title_baseline, layout.title_size, "#e0e0e0", message.title);
  float y = layout.title_baseline + 0.8f * layout.title_size;
  for (const std::string& line : message.lines) {
    y += 1.5f * layout.line_size;
    append_text(svg, layout.centre_x, y, layout.line_size, "#a0a0a0", line);
  }
  svg += "</svg>";
  return svg;
}

std::optional<Pixmap> draw_message(const Message& message, std::uint32_t width, std::uint32_t height) {
  std::optional<Pixmap> pixmap = make_pixmap(width, height);
  // make_pixmap gives none for a zero side or a side beyond its limit; then nothing is drawn.
  if (!pixmap) return std::nullopt;
  // Sets every alpha byte to 255 and leaves the colour bytes as make_pixmap made them, so the
  // picture is opaque before anything is drawn on it.
  for (std::size_t i = 3; i < pixmap->data.size(); i += 4) pixmap->data[i] = 255;
  const MessageLayout layout = message_layout(width, height);

  Result<Pixmap> logo = decode_png(resources::pictures_logo_png);
  if (!logo.ok()) {
    LOG_WARN(kLog, "Could not decode the logo: {}", logo.error().message);
  } else {
    // One scale for both axes, taken from the width alone, makes the logo logo_side wide and keeps
    // its aspect.
    const float scale = layout.logo_side / static_cast<float>(logo->width);
    Status drawn = draw_pixmap(*pixmap, *logo, layout.logo_left, layout.logo_top, scale, scale);
    if (!drawn.ok()) LOG_WARN(kLog, "Could not decode the logo: {}", drawn.error().message);
  }

  Result<SvgTree> tree = load_svg_tree(message_svg(message, width, height));
  if (!tree.ok()) {
    LOG_WARN(kLog, "Could not lay out the message: {}", tree.error().message);
    // A text that does not parse still leaves the picture with its logo.
    return pixmap;
  }
  const std::optional<DrawingBox> box = tree->drawing_box();
  const float text_width = box ? box->x1 - box->x0 : 0.0f;
  // Never enlarges: text narrower than 90% of the width keeps scale 1, and wider text is shrunk to
  // 0.9 x width, e.g. to 180 pixels in a 200-wide window. With no drawing box the width is 0, the
  // quotient is infinite, and the min gives 1.
  const float scale = std::min(0.9f * static_cast<float>(width) / text_width, 1.0f);
  // The scaled text is rendered with the layout's centre x and title baseline as its reference
  // point.
  Status drawn = render_tree_onto(*pixmap, *tree, scale, {layout.centre_x, layout.title_baseline});
  if (!drawn.ok()) LOG_WARN(kLog, "Could not lay out the message: {}", drawn.error().message);
  return pixmap;
}

std::vector<std::uint32_t> presenter_words(const Pixmap& pixmap) {
  std::vector<std::uint32_t> words(std::size_t{pixmap.width} * pixmap.height);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint8_t* p = &pixmap.data[i * 4];
    // Bytes run R, G, B, A. Dropping alpha loses nothing for draw_message's opaque output: (0x12,
    // 0x34, 0x56, 0xff) becomes 0x00123456.
    words[i] = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
  }
  return words;
}

void MessageRenderer::render(const TimeOfDay&) {
  if (pixels_.empty()) return;
  std::span<std::uint32_t> buffer = surface_.buffer();
  // Copies at most the smaller of the two sizes, so a buffer that differs in size from the picture
  // is never overrun.
  std::copy_n(pixels_.begin(), std::min(pixels_.size(), buffer.size()), buffer.begin());
  if (Status shown = surface_.present(); !shown.ok()) {
    LOG_WARN(kLog, "Could not show the message: {}", shown.error().message);
  }
}

void MessageRenderer::resize(std::uint32_t width, std::uint32_t height) {
  // Zero sizes and an unchanged size leave the picture as it is, so repeated resizes to the same
  // size cost nothing.
  if (width == 0 || height == 0) return;
  if (width == width_ && height == height_) return;
  if (Status resized = surface_.resize(width, height); !resized.ok()) {
    LOG_WARN(kLog, "Could not resize the message surface: {}", resized.error().message);
    // On failure the old size and picture are kept, so pixels_ still matches the surface.
    return;
  }
  // The size is recorded before drawing. If draw_message gives none, pixels_ becomes empty and
  // render shows nothing until a new size arrives.
  width_ = width;
  height_ = height;
  std::optional<Pixmap> picture = draw_message(message_, width, height);
  pixels_ = picture ? presenter_words(*picture) : std::vector<std::uint32_t>{};
}

Result<std::unique_ptr<MessageRenderer>> create_message_view(std::shared_ptr<window::Window> window,
                                                             Message message) {
  // The size is read before the window is moved into the surface.
  const window::PhysicalSize size = window->inner_size();
  Result<window::FramebufferSurface> surface = window::FramebufferSurface::create(std::move(window));
  if (!surface.ok()) return fail("Failed to create the drawing surface: {}", surface.error().message);
  auto renderer = std::make_unique<MessageRenderer>(std::move(surface).value(), std::move(message));
  // width_ and height_ start at 0, so this draws the first picture unless the window's size is
  // zero.
  renderer->resize(size.width, size.height);
  return renderer;
}

}  // namespace quorvella
