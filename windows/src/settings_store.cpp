/*
 * Stores a face's options as registry values under one key per face. Loading opens the key for
 * reading and fetches each table option's raw bytes with a buffer that grows to the size the
 * registry reports. It converts those bytes by the option's kind and skips whatever does not
 * convert. Saving creates the key and walks the table in order: it writes each option the map
 * holds by the type of its value, or deletes the value when the map lacks it, and returns at the
 * first failure.
 */
#include "settings_store.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/overloaded.h"
#include "platform/text/utf.h"

namespace quorvella {
namespace {

using namespace registry;

// 2048 bytes hold most values in one query; a longer value is queried again at the size the
// registry tells.
constexpr std::size_t kFirstBuffer = 2048;
// Answers of "more data" in a row before a query gives up: the value keeps
// growing under us.
constexpr int kMoreDataRetries = 8;

struct RawValue {
  ValueType type = REG_NONE;
  std::vector<std::byte> data;
};

// Up to 9 queries are made: a 1508-unit text of 3016 bytes gets ERROR_MORE_DATA with size 3016 at
// 2048, then succeeds at 3016.
std::optional<RawValue> query(Registry& registry, KeyHandle key, std::string_view name) {
  std::vector<std::byte> buffer(kFirstBuffer);
  for (int attempt = 0; attempt <= kMoreDataRetries; ++attempt) {
    QueryResult result = registry.query_value(key, name, buffer);
    // A more-data answer whose size does not exceed the buffer is not retried, and it ends below
    // as no value.
    if (result.code == ERROR_MORE_DATA && result.size > buffer.size()) {
      buffer.resize(result.size);
      continue;
    }
    if (result.code != ERROR_SUCCESS) return std::nullopt;
    // Trims the buffer to the bytes the value holds, never beyond what was allocated.
    buffer.resize(std::min<std::size_t>(result.size, buffer.size()));
    return RawValue{result.type, std::move(buffer)};
  }
  return std::nullopt;
}

// Takes exactly 4 bytes of REG_DWORD (little-endian) or REG_DWORD_BIG_ENDIAN; big-endian
// {0,0,0,0x4b} is 75, and 0xffffffff becomes -1.
std::optional<std::int32_t> read_dword(const RawValue& value) {
  if (value.data.size() != 4) return std::nullopt;
  auto byte = [&](int i) { return std::to_integer<std::uint32_t>(value.data[static_cast<std::size_t>(i)]); };
  std::uint32_t bits = 0;
  if (value.type == REG_DWORD) {
    bits = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
  } else if (value.type == REG_DWORD_BIG_ENDIAN) {
    bits = byte(3) | byte(2) << 8 | byte(1) << 16 | byte(0) << 24;
  } else {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(bits);
}

// Little-endian, as REG_DWORD stores it: -3 becomes fd ff ff ff.
std::vector<std::byte> dword_bytes(std::int32_t number) {
  const auto bits = static_cast<std::uint32_t>(number);
  return {static_cast<std::byte>(bits & 0xff), static_cast<std::byte>((bits >> 8) & 0xff),
          static_cast<std::byte>((bits >> 16) & 0xff), static_cast<std::byte>(bits >> 24)};
}

// The added zero unit makes "auto" 10 bytes, the terminated form a REG_SZ carries.
std::vector<std::byte> text_bytes(std::string_view text) {
  std::u16string units = text::utf8_to_utf16(text);
  units.push_back(u'\0');
  return utf16le_bytes(units);
}

std::string_view time_format_text(TimeFormat format) {
  switch (format) {
    case TimeFormat::Auto: return "auto";
    case TimeFormat::Hours12: return "12";
    case TimeFormat::Hours24: return "24";
  }
  return "auto";
}

Status system_error(const Registry& registry, ErrorCode code) {
  return fail("{} (os error {})", registry.error_text(code), code);
}

// These are the codes a delete may give for a value that is not there; save_settings counts them
// as done.
bool not_found(ErrorCode code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_DRIVE ||
         code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME;
}

}  // namespace

std::string settings_key_path(std::string_view face_name) {
  return fmt::format("{}\\{}", "Software\\Quorvella", face_name);
}

std::optional<std::string> registry_text(ValueType type, std::span<const std::byte> data) {
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return std::nullopt;
  std::u16string units = utf16le_units(data);
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  std::string text = text::utf16_to_utf8(units);
  // The zeros left are separators, so the two strings "1" and "2" read as "1\n2".
  if (type == REG_MULTI_SZ) std::replace(text.begin(), text.end(), '\0', '\n');
  return text;
}

std::optional<std::pair<std::string, OptionValue>> read_setting(Registry& registry, KeyHandle key,
                                                                const OptionDef& option) {
  std::optional<RawValue> raw = query(registry, key, option.name);
  if (!raw) return std::nullopt;
  std::optional<OptionValue> value = std::visit(
      Overloaded{
          [&](const BooleanKind&) -> std::optional<OptionValue> {
            auto number = read_dword(*raw);
            if (!number) return std::nullopt;
            return OptionValue(*number != 0);
          },
          [&](const NumberKind& kind) -> std::optional<OptionValue> {
            auto number = read_dword(*raw);
            // A number outside the kind's min and max drops the option rather than being clamped.
            if (!number || *number < kind.min || *number > kind.max) return std::nullopt;
            return OptionValue(*number);
          },
          // The kinds stored as text read as they do on the command line.
          [&](const auto&) -> std::optional<OptionValue> {
            auto text = registry_text(raw->type, raw->data);
            if (!text) return std::nullopt;
            return parse_option_value(option.kind, *text);
          },
      },
      option.kind);
  if (!value) return std::nullopt;
  return std::pair{std::string(option.name), std::move(*value)};
}

OptionMap load_settings(Registry& registry, std::string_view face_name, std::span<const OptionDef> table) {
  OptionMap map;
  KeyHandle key = 0;
  // A missing key and a key that cannot be opened both give the empty map.
  if (registry.open_key(settings_key_path(face_name), Access::Read, key) != ERROR_SUCCESS) return map;
  OpenKey open(registry, key);
  for (const OptionDef& option : table) {
    if (auto setting = read_setting(registry, key, option)) map.insert_or_assign(setting->first, setting->second);
  }
  return map;
}

Status save_settings(Registry& registry, std::string_view face_name, std::span<const OptionDef> table,
                     const OptionMap& values) {
  KeyHandle key = 0;
  if (ErrorCode code = registry.create_key(settings_key_path(face_name), key); code != ERROR_SUCCESS) {
    return system_error(registry, code);
  }
  OpenKey open(registry, key);
  for (const OptionDef& option : table) {
    std::optional<OptionValue> value = get_option(values, option.name);
    ErrorCode code = ERROR_SUCCESS;
    if (!value) {
      code = registry.delete_value(key, option.name);
      if (not_found(code)) code = ERROR_SUCCESS;
    } else {
      // The value's variant picks the registry type, not the option's kind: true under "size" is
      // written as DWORD 1.
      auto [type, data] = std::visit(
          Overloaded{
              [](bool on) { return std::pair{REG_DWORD, dword_bytes(on ? 1 : 0)}; },
              [](std::int32_t number) { return std::pair{REG_DWORD, dword_bytes(number)}; },
              [](Rgb color) { return std::pair{REG_SZ, text_bytes(format_color(color))}; },
              [](TimeFormat format) { return std::pair{REG_SZ, text_bytes(time_format_text(format))}; },
              [](const std::string& word) { return std::pair{REG_SZ, text_bytes(word)}; },
          },
          *value);
      code = registry.set_value(key, option.name, type, data);
    }
    if (code != ERROR_SUCCESS) return system_error(registry, code);
  }
  return {};
}

}  // namespace quorvella
