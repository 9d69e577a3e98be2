// The user's locale through POSIX: the LC_TIME locale named by the environment
// (LC_ALL, LC_TIME, LANG, as setlocale reads them), opened with newlocale so
// that the process's own locale stays untouched.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "platform/locale/locale.h"
#include "platform/locale/locale_linux.h"

namespace quorvella::locale {
namespace {

struct LocaleFree {
  void operator()(locale_t handle) const { freelocale(handle); }
};
using UniqueLocale = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

struct IconvClose {
  void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};
using UniqueIconv = std::unique_ptr<void, IconvClose>;

// The locale name that setlocale(LC_TIME, "") would pick.
const char* time_locale_name() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "C";
}

class PosixLocale final : public Locale {
 public:
  std::optional<std::string> time_pattern() const override {
    // LC_CTYPE of the same name gives the character set of the LC_TIME texts.
    UniqueLocale handle(newlocale(LC_TIME_MASK | LC_CTYPE_MASK, time_locale_name(), locale_t{}));
    if (!handle) return std::nullopt;
    const char* pattern = nl_langinfo_l(T_FMT, handle.get());
    const char* codeset = nl_langinfo_l(CODESET, handle.get());
    if (pattern == nullptr || codeset == nullptr) return std::nullopt;
    std::optional<std::string> text = to_utf8(pattern, codeset);
    if (!text) return std::nullopt;
    return time_pattern_from_strftime(*text);
  }
};

bool is_flag(char c) { return std::string_view("_-0^#").find(c) != std::string_view::npos; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The letters for one conversion; none for a conversion that is dropped.
std::string_view translate_conversion(char conversion) {
  switch (conversion) {
    case 'I':
    case 'l': return "h";
    case 'H':
    case 'k': return "H";
    case 'M': return "mm";
    case 'S': return "ss";
    case 'p':
    case 'P': return "tt";
    case 'r': return "h:mm:ss tt";
    case 'T': return "HH:mm:ss";
    case 'R': return "HH:mm";
    case '%': return "%";
    case 'n': return "\n";
    case 't': return "\t";
    default: return {};
  }
}

}  // namespace

std::string time_pattern_from_strftime(std::string_view pattern) {
  std::string out;
  size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] != '%') {
      out.push_back(pattern[i++]);
      continue;
    }
    size_t j = i + 1;
    while (j < pattern.size() && is_flag(pattern[j])) ++j;
    while (j < pattern.size() && is_digit(pattern[j])) ++j;
    if (j < pattern.size() && (pattern[j] == 'E' || pattern[j] == 'O')) ++j;
    if (j == pattern.size()) {
      // An unfinished conversion at the end stays as it is written.
      out.append(pattern.substr(i));
      break;
    }
    out += translate_conversion(pattern[j]);
    i = j + 1;
  }
  return out;
}

std::optional<std::string> to_utf8(std::string_view text, const char* codeset) {
  iconv_t raw = iconv_open("UTF-8", codeset);
  if (raw == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  UniqueIconv converter(raw);
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  size_t written = 0;
  // A last call without input ends a shift state.
  for (bool flushing = false;;) {
    char* next = out.data() + written;
    size_t out_left = out.size() - written;
    size_t result = flushing ? iconv(raw, nullptr, nullptr, &next, &out_left)
                             : iconv(raw, &in, &in_left, &next, &out_left);
    written = static_cast<size_t>(next - out.data());
    if (result == static_cast<size_t>(-1)) {
      if (errno != E2BIG) return std::nullopt;
      out.resize(out.size() * 2);
      continue;
    }
    if (flushing) break;
    flushing = true;
  }
  out.resize(written);
  return out;
}

const Locale& user_locale() {
  static const PosixLocale locale;
  return locale;
}

}  // namespace quorvella::locale
