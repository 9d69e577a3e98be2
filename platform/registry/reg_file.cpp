/*
 * Reads, edits and writes a .reg export while keeping each line it understands exactly as it was.
 * Parsing decodes the bytes, splits them into lines and groups those into a preamble and sections;
 * each item holds its original lines and, for a value, its name and parsed value. Lines that
 * cannot be used set damaged_ and are dropped. Lookups and edits work over all sections whose
 * names() matches the path, and the last definition of a name counts.
 */
#include "platform/registry/reg_file.h"

#include <algorithm>
#include <span>

#include "platform/text/utf.h"

namespace quorvella::registry {
namespace {

constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kRoot = u"HKEY_CURRENT_USER";

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trim_start(std::u16string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}
std::u16string_view trim_end(std::u16string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}
std::u16string_view trim(std::u16string_view s) { return trim_end(trim_start(s)); }

char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool starts_with_folded(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char16_t a, char16_t b) { return fold(a) == fold(b); });
}

int hex_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// 1 to `max_digits` hexadecimal digits at the front of `s`, consumed.
std::optional<std::uint32_t> take_hex(std::u16string_view& s, std::size_t max_digits) {
  // More digits than max_digits make it fail rather than stop, so dword:123456789 is rejected
  // instead of overflowing 32 bits; `s` is consumed only on success.
  std::uint32_t value = 0;
  std::size_t count = 0;
  while (count < s.size() && hex_value(s[count]) >= 0) {
    if (++count > max_digits) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(hex_value(s[count - 1]));
  }
  if (count == 0) return std::nullopt;
  s.remove_prefix(count);
  return value;
}

// A quoted text at the front of `s` (after its opening quote), consumed with
// its closing quote. Names know only \\ and \"; data also \n, \r and \0.
std::optional<std::u16string> take_quoted(std::u16string_view& s, bool data) {
  // Fails when there is no closing quote, when a backslash ends the text, or on an unknown escape;
  // `s` moves only when the text closes.
  std::u16string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u'"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == u'\\') {
      if (++i == s.size()) return std::nullopt;
      switch (s[i]) {
        case u'\\': out.push_back(u'\\'); break;
        case u'"': out.push_back(u'"'); break;
        case u'n': if (!data) return std::nullopt; out.push_back(u'\n'); break;
        case u'r': if (!data) return std::nullopt; out.push_back(u'\r'); break;
        case u'0': if (!data) return std::nullopt; out.push_back(u'\0'); break;
        default: return std::nullopt;
      }
      continue;
    }
    out.push_back(c);
  }
  return std::nullopt;
}

std::u16string escaped(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    // Only backslash and quote need escaping, because format_value quotes only text that has no
    // NUL, CR or LF.
    if (c == u'\\' || c == u'"') out.push_back(u'\\');
    out.push_back(c);
  }
  return out;
}

// One value definition starting at lines[at]; `at` ends on its last line.
struct ParsedValue {
  std::string name;
  std::optional<Value> value;
};

std::optional<ParsedValue> parse_value(const std::vector<std::u16string>& lines, std::size_t& at) {
  // Callers pass only lines whose trimmed text starts with a quote or @, so front() has a
  // character.
  std::u16string_view s = trim_start(lines[at]);
  ParsedValue parsed;
  if (s.front() == u'@') {
    s.remove_prefix(1);
  } else {
    s.remove_prefix(1);
    auto name = take_quoted(s, false);
    if (!name) return std::nullopt;
    parsed.name = text::utf16_to_utf8(*name);
  }
  s = trim_start(s);
  if (s.empty() || s.front() != u'=') return std::nullopt;
  s = trim(s.substr(1));

  if (!s.empty() && s.front() == u'"') {
    s.remove_prefix(1);
    auto data = take_quoted(s, true);
    if (!data || !trim(s).empty()) return std::nullopt;
    // String data is stored with its terminating NUL unit, which format_value expects to find
    // before it writes the quoted form.
    data->push_back(u'\0');
    parsed.value = Value{REG_SZ, utf16le_bytes(*data)};
    return parsed;
  }
  // A dash marks a deletion: the item names the value but holds none, so value() reads it as
  // absent.
  if (s == u"-") return parsed;
  if (starts_with_folded(s, u"dword:")) {
    s.remove_prefix(6);
    auto number = take_hex(s, 8);
    if (!number || !s.empty()) return std::nullopt;
    std::vector<std::byte> bytes;
    // Stored little-endian, so dword:00000102 gives the bytes 02 01 00 00.
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::byte>((*number >> (8 * k)) & 0xff));
    parsed.value = Value{REG_DWORD, std::move(bytes)};
    return parsed;
  }
  if (!starts_with_folded(s, u"hex")) return std::nullopt;
  s.remove_prefix(3);
  ValueType type = REG_BINARY;
  // hex(N): gives the type N in hexadecimal, so hex(7): has type 7; plain hex: means REG_BINARY.
  if (!s.empty() && s.front() == u'(') {
    s.remove_prefix(1);
    auto number = take_hex(s, 8);
    if (!number || s.empty() || s.front() != u')') return std::nullopt;
    type = *number;
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() != u':') return std::nullopt;
  s.remove_prefix(1);

  // The bytes, over continuation lines that end in a backslash.
  std::u16string list(trim(s));
  while (!list.empty() && list.back() == u'\\') {
    if (at + 1 >= lines.size()) return std::nullopt;
    list.pop_back();
    list = std::u16string(trim_end(list));
    list += trim(lines[++at]);
  }
  std::vector<std::byte> bytes;
  std::u16string_view rest = list;
  // Each comma-separated token must be one or two hex digits; an empty list gives no bytes, and
  // 01,,02 fails on its empty token.
  while (!rest.empty()) {
    std::size_t comma = rest.find(u',');
    std::u16string_view token = trim(rest.substr(0, comma));
    bool last = comma == std::u16string_view::npos;
    rest = last ? std::u16string_view() : rest.substr(comma + 1);
    if (token.empty() && last && !bytes.empty()) break;  // a trailing comma
    auto byte = take_hex(token, 2);
    if (!byte || !token.empty()) return std::nullopt;
    bytes.push_back(static_cast<std::byte>(*byte));
  }
  parsed.value = Value{type, std::move(bytes)};
  return parsed;
}

std::u16string decode(std::string_view bytes, bool& damaged) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // FF FE marks UTF-16LE; an odd byte count leaves half a unit and marks the file damaged.
  if (bytes.size() >= 2 && byte(0) == 0xff && byte(1) == 0xfe) {
    if (bytes.size() % 2 != 0) damaged = true;
    return utf16le_units(std::as_bytes(std::span(bytes.substr(2))));
  }
  if (bytes.size() >= 3 && byte(0) == 0xef && byte(1) == 0xbb && byte(2) == 0xbf) bytes.remove_prefix(3);
  // Invalid UTF-8 marks the file damaged but is still decoded leniently, so the file is read as
  // far as it goes.
  if (auto text = text::utf8_to_utf16_strict(bytes)) return *text;
  damaged = true;
  return text::utf8_to_utf16(bytes);
}

std::vector<std::u16string> split_lines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  while (!text.empty()) {
    std::size_t end = text.find(u'\n');
    std::u16string_view line = text.substr(0, end);
    // One CR before each LF is dropped, and a final newline adds no empty line: a, CR, LF, LF, b
    // gives the lines a, an empty one and b.
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    lines.emplace_back(line);
    text = end == std::u16string_view::npos ? std::u16string_view() : text.substr(end + 1);
  }
  return lines;
}

bool is_blank_item(const std::vector<std::u16string>& lines) {
  return lines.size() == 1 && trim(lines[0]).empty();
}

bool below(std::string_view key, std::string_view path) {
  // The next character must be a backslash, so a\b is below a but ab is not.
  return key.size() > path.size() && key[path.size()] == '\\' && same_name(key.substr(0, path.size()), path);
}

}  // namespace

// A new file has one blank line after the header; parse clears it and takes the preamble from the
// file's own lines.
RegFile::RegFile() { preamble_.push_back(Item{{u""}, std::nullopt, std::nullopt}); }

RegFile RegFile::parse(std::string_view bytes) {
  RegFile file;
  file.preamble_.clear();
  std::vector<std::u16string> lines = split_lines(decode(bytes, file.damaged_));
  std::size_t at = 0;
  // Without the header, the first line is read as content and the file counts as damaged.
  if (!lines.empty() && trim(lines[0]) == kHeader) {
    at = 1;
  } else {
    file.damaged_ = true;
  }
  for (; at < lines.size(); ++at) {
    std::u16string_view line = trim(lines[at]);
    std::vector<Item>& items = file.sections_.empty() ? file.preamble_ : file.sections_.back().items;
    if (line.empty() || line.front() == u';') {
      // Blank and comment lines become items with no name and are written back unchanged.
      items.push_back(Item{{lines[at]}, std::nullopt, std::nullopt});
      continue;
    }
    if (line.front() == u'[') {
      Section section;
      section.head = lines[at];
      // A head without its closing bracket drops the section: its values are skipped, and
      // serialize leaves it out with all its lines.
      if (line.size() < 2 || line.back() != u']') {
        section.dropped = true;
        file.damaged_ = true;
      } else {
        std::u16string_view inside = line.substr(1, line.size() - 2);
        std::size_t slash = inside.find(u'\\');
        std::u16string_view root = inside.substr(0, slash);
        // The root must be HKEY_CURRENT_USER, matched without regard to case; under any other root
        // the path stays unset, so has_key ignores the section, yet its lines are still written
        // back. [HKEY_CURRENT_USER] on its own gives the empty path.
        if (root.size() == kRoot.size() && starts_with_folded(root, kRoot)) {
          section.path = slash == std::u16string_view::npos ? std::string()
                                                            : text::utf16_to_utf8(inside.substr(slash + 1));
        }
      }
      file.sections_.push_back(std::move(section));
      continue;
    }
    if (line.front() == u'"' || line.front() == u'@') {
      std::size_t first = at;
      // parse_value may advance `at` over continuation lines, also when it fails, and the loop
      // then carries on after them.
      auto parsed = parse_value(lines, at);
      if (!parsed || file.sections_.empty()) {
        file.damaged_ = true;
        continue;
      }
      if (file.sections_.back().dropped) continue;
      // The item keeps its raw lines, so serialize reproduces the definition exactly as it was
      // read.
      items.push_back(Item{{lines.begin() + static_cast<std::ptrdiff_t>(first),
                            lines.begin() + static_cast<std::ptrdiff_t>(at) + 1},
                           std::move(parsed->name), std::move(parsed->value)});
      continue;
    }
    file.damaged_ = true;
  }
  return file;
}

std::string RegFile::serialize() const {
  std::u16string text;
  auto put = [&](std::u16string_view line) {
    text += line;
    text += u"\r\n";
  };
  put(kHeader);
  for (const Item& item : preamble_) {
    for (const auto& line : item.lines) put(line);
  }
  for (const Section& section : sections_) {
    if (section.dropped) continue;
    put(section.head);
    for (const Item& item : section.items) {
      for (const auto& line : item.lines) put(line);
    }
  }
  const std::vector<std::byte> bytes = utf16le_bytes(text);
  // The byte order mark that decode looks for when it reads UTF-16LE.
  std::string out = "\xff\xfe";
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return out;
}

bool RegFile::has_key(std::string_view path) const {
  if (path.empty()) return true;
  return std::any_of(sections_.begin(), sections_.end(), [&](const Section& s) {
    return !s.dropped && s.path && (same_name(*s.path, path) || below(*s.path, path));
  });
}

void RegFile::add_key(std::string_view path) {
  if (std::none_of(sections_.begin(), sections_.end(), [&](const Section& s) { return s.names(path); }))
    append_key(path);
}

RegFile::Section& RegFile::append_key(std::string_view path) {
  std::vector<Item>& items = sections_.empty() ? preamble_ : sections_.back().items;
  // Keeps one blank line between the previous content and the new head, unless one is already
  // there.
  if (items.empty() || !is_blank_item(items.back().lines)) items.push_back(Item{{u""}, std::nullopt, std::nullopt});
  Section section;
  section.head = u"[" + std::u16string(kRoot);
  if (!path.empty()) section.head += u"\\" + text::utf8_to_utf16(path);
  section.head += u"]";
  section.path = std::string(path);
  // The new section ends in a blank item, so values inserted later go before it and the blank line
  // stays last.
  section.items.push_back(Item{{u""}, std::nullopt, std::nullopt});
  return sections_.emplace_back(std::move(section));
}

std::optional<Value> RegFile::value(std::string_view path, std::string_view name) const {
  const Item* last = nullptr;
  for (const Section& s : sections_) {
    if (!s.names(path)) continue;
    for (const Item& item : s.items) {
      // Every section that names the key counts and the last definition wins, so a later deletion
      // hides an earlier value.
      if (item.defines(name)) last = &item;
    }
  }
  if (last == nullptr) return std::nullopt;
  return last->value;
}

void RegFile::set_value(std::string_view path, std::string_view name, const Value& value) {
  Item fresh{format_value(name, value), std::string(name), value};
  std::vector<Section*> key;
  Item* last = nullptr;
  for (Section& s : sections_) {
    if (!s.names(path)) continue;
    key.push_back(&s);
    for (Item& item : s.items) {
      if (item.defines(name)) last = &item;
    }
  }
  // The last definition is replaced in place, and every other definition of that name in the key's
  // sections is removed, which leaves exactly one.
  if (last != nullptr) {
    *last = std::move(fresh);
    for (Section* s : key) {
      std::erase_if(s->items, [&](const Item& item) { return &item != last && item.defines(name); });
    }
    return;
  }
  // A new value goes into the key's last section, which is made if there is none, before that
  // section's trailing blank items.
  Section& target = key.empty() ? append_key(path) : *key.back();
  std::size_t at = target.items.size();
  while (at > 0 && is_blank_item(target.items[at - 1].lines)) --at;
  target.items.insert(target.items.begin() + static_cast<std::ptrdiff_t>(at), std::move(fresh));
}

bool RegFile::delete_value(std::string_view path, std::string_view name) {
  // Found when the last definition is not a deletion, as value() reads it.
  bool found = false;
  // Every definition of the name goes, deletion markers included; the sections themselves stay,
  // even when left empty.
  for (Section& s : sections_) {
    if (!s.names(path)) continue;
    for (const Item& item : s.items) {
      if (item.defines(name)) found = item.value.has_value();
    }
    std::erase_if(s.items, [&](const Item& item) { return item.defines(name); });
  }
  return found;
}

std::vector<std::u16string> format_value(std::string_view name, const Value& value) {
  std::u16string line = name.empty() ? u"@=" : u"\"" + escaped(text::utf8_to_utf16(name)) + u"\"=";
  const auto& data = value.data;
  if (value.type == REG_SZ && data.size() >= 2 && data.size() % 2 == 0) {
    std::u16string units = utf16le_units(data);
    if (units.back() == u'\0') {
      units.pop_back();
      // The view needs its length of 3 because a literal that starts with NUL would otherwise give
      // an empty view; text holding NUL, CR or LF falls through to hex form.
      if (units.find_first_of(std::u16string_view(u"\0\r\n", 3)) == std::u16string::npos) {
        return {line + u"\"" + escaped(units) + u"\""};
      }
    }
  }

  constexpr char16_t kDigits[] = u"0123456789abcdef";
  auto hex = [&](std::u16string& out, std::uint32_t number, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(kDigits[(number >> shift) & 0xf]);
  };
  // Only exactly four bytes take dword form, so the bytes 02 01 00 00 are written as
  // dword:00000102; other sizes go to hex form with their type.
  if (value.type == REG_DWORD && data.size() == 4) {
    std::uint32_t number = 0;
    for (int k = 3; k >= 0; --k) number = (number << 8) | std::to_integer<std::uint32_t>(data[k]);
    line += u"dword:";
    hex(line, number, 8);
    return {line};
  }

  if (value.type == REG_BINARY) {
    line += u"hex:";
  } else {
    line += u"hex(";
    // Uses the fewest hex digits the type needs: 7 gives hex(7):, and 0x20000 gives hex(20000):.
    int digits = 1;
    while (digits < 8 && (value.type >> (4 * digits)) != 0) ++digits;
    hex(line, value.type, digits);
    line += u"):";
  }
  std::vector<std::u16string> lines;
  for (std::size_t i = 0; i < data.size(); ++i) {
    hex(line, std::to_integer<std::uint32_t>(data[i]), 2);
    if (i + 1 == data.size()) break;
    line.push_back(u',');
    // Once a line reaches 76 characters after a comma, it ends in a backslash and the next line
    // starts with two spaces, which parse_value trims and joins again; empty data leaves hex: with
    // nothing after it, which reads back as zero bytes.
    if (line.size() >= 76) {
      line.push_back(u'\\');
      lines.push_back(std::move(line));
      line = u"  ";
    }
  }
  lines.push_back(std::move(line));
  return lines;
}

bool valid_key_path(std::string_view path) {
  if (!valid_value_name(path)) return false;
  if (path.empty()) return true;
  // Besides being a valid name, a path has no backslash at either end and no empty segment; the
  // empty path names the root.
  return path.front() != '\\' && path.back() != '\\' && path.find("\\\\") == std::string_view::npos;
}

bool valid_value_name(std::string_view name) {
  // UTF-8 with no control character or DEL, so a name never brings a line break into the file.
  return text::is_utf8(name) &&
         std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace quorvella::registry
