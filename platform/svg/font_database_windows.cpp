// Pango's Windows fonts (the system's, found through DirectWrite). Every
// Windows font map of the process reads one table of family aliases, kept in
// its class: the generic names get our families first there, ahead of the
// lists pango has built in. Pango offers no call for that table, so its
// layout is read from pango's own definitions, and checked where it can be.
#include "platform/svg/font_database.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <atomic>
#include <cstring>

#include "base/assert.h"
#include "platform/log/log.h"

namespace quorvella::svg {

namespace {

const log::Target kLog{"quorvella_platform::svg"};

// pango/pangowin32-private.h (pango 1.56): the class of PangoWin32FontMap.
struct Win32FontMapClass {
  PangoFontMapClass parent_class;
  void* find_font;
  GHashTable* aliases;
};

// pango/pangowin32-fontmap.c: one entry of that table, keyed by its
// lower-case name; the table frees the names and the list with g_free, the
// entry with g_slice_free.
struct Alias {
  char* alias;
  int n_families;
  char** families;
  gboolean visible;
};

// The alias table of the Windows font maps, or null (logged) when the class
// is not the one these definitions describe.
GHashTable* alias_table(PangoFontMap* map) {
  GType type = G_OBJECT_TYPE(map);
  while (type != 0 && std::strcmp(g_type_name(type), "PangoWin32FontMap") != 0) type = g_type_parent(type);
  if (type == 0) {
    LOG_WARN(kLog, "The font map is no Windows font map but {}: the generic families stay pango's",
             G_OBJECT_TYPE_NAME(map));
    return nullptr;
  }
  GTypeQuery query{};
  g_type_query(type, &query);
  if (query.class_size != sizeof(Win32FontMapClass)) {
    LOG_WARN(kLog, "The Windows font map's class has {} bytes, not {}: the generic families stay pango's",
             query.class_size, sizeof(Win32FontMapClass));
    return nullptr;
  }
  return static_cast<Win32FontMapClass*>(g_type_class_peek(type))->aliases;
}

// Puts the family first in the generic name's list.
void prefer(GHashTable* aliases, const char* generic, const std::string& family) {
  Alias key{const_cast<char*>(generic), 0, nullptr, FALSE};
  auto* alias = static_cast<Alias*>(g_hash_table_lookup(aliases, &key));
  if (alias == nullptr) {
    alias = static_cast<Alias*>(g_slice_alloc0(sizeof(Alias)));
    alias->alias = g_strdup(generic);
    g_hash_table_insert(aliases, alias, alias);
  }
  char** families = g_new0(char*, alias->n_families + 2);
  families[0] = g_strdup(family.c_str());
  for (int i = 0; i < alias->n_families; ++i) families[i + 1] = alias->families[i];
  g_free(alias->families);
  alias->families = families;
  alias->n_families += 1;
}

std::size_t count_faces(PangoFontMap* map) {
  PangoFontFamily** families = nullptr;
  int n_families = 0;
  pango_font_map_list_families(map, &families, &n_families);
  std::size_t faces = 0;
  for (int i = 0; i < n_families; ++i) {
    PangoFontFace** family_faces = nullptr;
    int n_faces = 0;
    pango_font_family_list_faces(families[i], &family_faces, &n_faces);
    faces += static_cast<std::size_t>(n_faces);
    g_free(family_faces);
  }
  g_free(families);
  return faces;
}

}  // namespace

// The font map the database was read from.
struct FontDatabase::Config {
  PangoFontMap* map;
  ~Config() { g_object_unref(map); }
};

FontDatabase::FontDatabase(std::unique_ptr<Config> config, std::size_t face_count)
    : config_(std::move(config)), face_count_(face_count) {}

FontDatabase::~FontDatabase() = default;

std::shared_ptr<const FontDatabase> FontDatabase::install(const GenericFamilies& families) {
  static std::atomic<bool> installed{false};
  QV_ASSERT(!installed.exchange(true), "the font database is installed once per process");

  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_WIN32);
  QV_ASSERT(map != nullptr, "pango has Windows fonts");
  std::unique_ptr<Config> owned(new Config{map});
  if (GHashTable* aliases = alias_table(map)) {
    const std::pair<const char*, const std::string*> rules[] = {
        {"serif", &families.serif},     {"sans-serif", &families.sans_serif}, {"cursive", &families.cursive},
        {"fantasy", &families.fantasy}, {"monospace", &families.monospace},
    };
    for (auto [generic, family] : rules) prefer(aliases, generic, *family);
  }
  const std::size_t faces = count_faces(map);
  return std::shared_ptr<const FontDatabase>(new FontDatabase(std::move(owned), faces));
}

}  // namespace quorvella::svg
