// The settings of a face in the current user's registry: under the key
// Software\Quorvella\{face name}, one value per option of the table, named
// after the option. Booleans and numbers are REG_DWORDs, colours, hour
// formats and choices REG_SZ texts.
//
// Loading never fails: what cannot be read is left out. Saving gives back the
// first system error. Nothing here logs. The thread that uses the registry.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "platform/registry/registry.h"
#include "settings.h"

namespace quorvella {

// "Software\Quorvella\{face name}".
std::string settings_key_path(std::string_view face_name);

// The values of the table's options that are stored and readable; possibly
// none. The key's other values are not read.
OptionMap load_settings(registry::Registry& registry, std::string_view face_name, std::span<const OptionDef> table);

// The option's value under an open key: a DWORD (also big-endian) of exactly
// 4 bytes for Boolean (not 0 is true) and Number (within min and max); a text
// value (REG_SZ, REG_EXPAND_SZ unexpanded, REG_MULTI_SZ) that the kind's
// reader accepts for the others. None when missing, of another type or length,
// out of range or unreadable.
std::optional<std::pair<std::string, OptionValue>> read_setting(registry::Registry& registry, registry::KeyHandle key,
                                                                const OptionDef& option);

// Writes each table option the map holds, by the value's own variant, and
// deletes the values of those it does not hold (a value already missing is
// no error). Names of the map outside the table and values of the key outside
// it are not touched. Error: "{system text} (os error {code})" of the first
// step that failed; what was written before it stays written.
Status save_settings(registry::Registry& registry, std::string_view face_name, std::span<const OptionDef> table,
                     const OptionMap& values);

// A registry text value as UTF-8: UTF-16 units (an odd last byte ignored,
// an unpaired surrogate as U+FFFD), the zeros at the end removed, and for
// REG_MULTI_SZ the zeros between the strings as line feeds. None for a value
// of another type.
std::optional<std::string> registry_text(registry::ValueType type, std::span<const std::byte> data);

}  // namespace quorvella
