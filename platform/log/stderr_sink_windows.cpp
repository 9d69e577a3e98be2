// Lines go to the process's standard error handle, looked up at each line, so
// that a redirection of the stream made later (or a console attached later)
// is followed; written as console::write_error writes. A console gets them
// with the level name coloured; anything else the UTF-8 bytes.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include "platform/log/stderr_sink.h"
#include "platform/win32/console.h"

namespace quorvella::log::detail {
namespace {

WORD console_color(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
    case spdlog::level::debug: return FOREGROUND_GREEN | FOREGROUND_BLUE;
    case spdlog::level::info: return FOREGROUND_GREEN;
    case spdlog::level::warn: return FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY;
    default: return FOREGROUND_RED | FOREGROUND_INTENSITY;
  }
}

// The same colours as escape sequences, for a terminal that is no console.
std::string_view escape_color(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "\033[37m";
    case spdlog::level::debug: return "\033[36m";
    case spdlog::level::info: return "\033[32m";
    case spdlog::level::warn: return "\033[33m\033[1m";
    default: return "\033[31m\033[1m";
  }
}
constexpr std::string_view kEscapeReset = "\033[m";

class StderrSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit StderrSink(ColorMode mode) : mode_(mode) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string_view line(formatted.data(), formatted.size());
    size_t start = std::min(msg.color_range_start, line.size());
    size_t end = std::clamp(msg.color_range_end, start, line.size());

    void* handle = win32::standard_error();
    if (handle == nullptr) return;
    if (win32::is_console(handle)) {
      write_console(handle, line, mode_ == ColorMode::Never ? 0 : start, mode_ == ColorMode::Never ? 0 : end,
                    console_color(msg.level));
      return;
    }
    if (mode_ == ColorMode::Always && start < end) {
      std::string colored;
      colored.append(line.substr(0, start));
      colored.append(escape_color(msg.level));
      colored.append(line.substr(start, end - start));
      colored.append(kEscapeReset);
      colored.append(line.substr(end));
      (void)win32::write_text(handle, colored);
    } else {
      (void)win32::write_text(handle, line);
    }
  }

  // Every line is written through at once.
  void flush_() override {}

 private:
  // The line with its [start, end) in the colour; an empty range writes it plain.
  static void write_console(HANDLE console, std::string_view line, size_t start, size_t end, WORD color) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (start >= end || !GetConsoleScreenBufferInfo(console, &info)) {
      (void)win32::write_text(console, line);
      return;
    }
    (void)win32::write_text(console, line.substr(0, start));
    SetConsoleTextAttribute(console, static_cast<WORD>((info.wAttributes & 0xfff0) | color));
    (void)win32::write_text(console, line.substr(start, end - start));
    SetConsoleTextAttribute(console, info.wAttributes);
    (void)win32::write_text(console, line.substr(end));
  }

  ColorMode mode_;
};

}  // namespace

std::shared_ptr<spdlog::sinks::sink> stderr_sink(ColorMode mode) { return std::make_shared<StderrSink>(mode); }

}  // namespace quorvella::log::detail
