/*
 * Builds the process's fontconfig configuration. It loads generated rules that give each generic
 * family name a strong alias preferring the chosen family, then loads the system's configuration,
 * builds the font list and makes this configuration current. The faces of the system font set are
 * counted for face_count. The database owns the configuration through Config, which destroys it
 * together with the database.
 */
#include "platform/svg/font_database.h"

#include <fontconfig/fontconfig.h>

#include <atomic>

#include <fmt/format.h>

#include "base/assert.h"

namespace quorvella::svg {

namespace {

// Escapes the characters that would end or break XML element text, so a family such as "A & B" is
// written "A &amp; B"; quotes need no escape outside attributes.
std::string xml_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Strong aliases: each generic name prefers its family over whatever the
// system configuration, loaded after these rules, says.
std::string generic_family_rules(const GenericFamilies& families) {
  // Each generic name paired with the family chosen for it.
  const std::pair<const char*, const std::string*> rules[] = {
      {"serif", &families.serif},     {"sans-serif", &families.sans_serif}, {"cursive", &families.cursive},
      {"fantasy", &families.fantasy}, {"monospace", &families.monospace},
  };
  std::string xml = "<?xml version=\"1.0\"?>\n<fontconfig>\n";
  for (auto [generic, family] : rules) {
    xml += fmt::format(
        "  <alias binding=\"strong\"><family>{}</family><prefer><family>{}</family></prefer></alias>\n", generic,
        xml_text(*family));
  }
  return xml + "</fontconfig>\n";
}

}  // namespace

// Holds the configuration so that it is destroyed with the database.
struct FontDatabase::Config {
  FcConfig* config;
  ~Config() { FcConfigDestroy(config); }
};

FontDatabase::FontDatabase(std::unique_ptr<Config> config, std::size_t face_count)
    : config_(std::move(config)), face_count_(face_count) {}

FontDatabase::~FontDatabase() = default;

std::shared_ptr<const FontDatabase> FontDatabase::install(const GenericFamilies& families) {
  static std::atomic<bool> installed{false};
  // exchange returns the earlier value, so any second call, on any thread, sees true and fails the
  // assertion.
  QV_ASSERT(!installed.exchange(true), "the font database is installed once per process");

  FcConfig* config = FcConfigCreate();
  QV_ASSERT(config != nullptr, "fontconfig can make a configuration");
  std::unique_ptr<Config> owned(new Config{config});
  std::string rules = generic_family_rules(families);
  // The generated rules are loaded before the system's, and the final argument asks fontconfig to
  // report problems in them.
  FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rules.c_str()), FcTrue);
  // The system's configuration; without one there are no fonts, which is no error.
  FcConfigParseAndLoad(config, nullptr, FcTrue);
  // Scans the font directories named by the configurations loaded so far.
  FcConfigBuildFonts(config);
  // From here on, fontconfig calls that name no configuration use this one.
  FcConfigSetCurrent(config);

  FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem);
  // With no system font set the count is zero.
  std::size_t faces = fonts ? static_cast<std::size_t>(fonts->nfont) : 0;
  return std::shared_ptr<const FontDatabase>(new FontDatabase(std::move(owned), faces));
}

}  // namespace quorvella::svg
