// A file in the registry editor's export format, version 5.00:
//
//     Windows Registry Editor Version 5.00
//
//     [HKEY_CURRENT_USER\Software\Quorvella\Zemarot]
//     "color"="#e6f4ff"
//     "size"=dword:0000005a
//     "raw"=hex(b):01,00,00,00,00,00,00,00
//
// kept as its lines, so that keys and values we do not change are written
// back exactly as they were read. Any thread; one object per thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace quorvella::registry {

class RegFile {
 public:
  // A file with the header line and no keys.
  RegFile();

  // Reads UTF-16LE with its byte-order mark (as the registry editor writes)
  // or UTF-8. Never fails: a wrong header, a line that does not parse, a value
  // outside a key or text that is not Unicode is left out and marks the file
  // damaged; the rest is read.
  static RegFile parse(std::string_view bytes);

  // UTF-16LE with its byte-order mark and CRLF line ends. The lines left out
  // as damaged are not written.
  std::string serialize() const;

  bool damaged() const { return damaged_; }
  void mark_damaged() { damaged_ = true; }

  // Paths are below HKEY_CURRENT_USER ("" is that root). A key exists when a
  // section names it or a key below it.
  bool has_key(std::string_view path) const;
  // Appends a section for the key when it does not exist.
  void add_key(std::string_view path);
  // The value's last definition under the key; none when missing.
  std::optional<Value> value(std::string_view path, std::string_view name) const;
  // Rewrites the value's last definition in place (dropping earlier ones)
  // or appends it to the key's last section, adding the key when missing.
  void set_value(std::string_view path, std::string_view name, const Value& value);
  // False when the key held no such value.
  bool delete_value(std::string_view path, std::string_view name);

 private:
  struct Item {
    std::vector<std::u16string> lines;   // as read, without line ends
    std::optional<std::string> name;     // a value definition
    std::optional<Value> value;          // none for a deletion ("name"=-)

    bool defines(std::string_view value_name) const { return name && same_name(*name, value_name); }
  };
  struct Section {
    std::u16string head;                 // "[...]"
    std::optional<std::string> path;     // below HKEY_CURRENT_USER; none for other roots and deletions
    bool dropped = false;                // its head did not parse: neither read nor written
    std::vector<Item> items;

    // Whether the section is read and is the key's.
    bool names(std::string_view key) const { return !dropped && path && same_name(*path, key); }
  };

  // Appends a section for the key.
  Section& append_key(std::string_view path);

  std::vector<Item> preamble_;           // lines after the header, before the first section
  std::vector<Section> sections_;
  bool damaged_ = false;
};

// The lines of one value definition as the registry editor writes them:
// quoted text for plain REG_SZ, dword: for 4-byte REG_DWORD, hex: or hex(n):
// with lines wrapped before 80 characters.
std::vector<std::u16string> format_value(std::string_view name, const Value& value);

// Whether the file form can hold the key path or value name: UTF-8 without
// control characters; path parts not empty.
bool valid_key_path(std::string_view path);
bool valid_value_name(std::string_view name);

}  // namespace quorvella::registry
