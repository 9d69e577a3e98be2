// The process's font database for text in SVG drawings: the system's fonts
// with the generic family names mapped to chosen families first.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace quorvella::svg {

struct GenericFamilies {
  std::string serif;
  std::string sans_serif;
  std::string cursive;
  std::string fantasy;
  std::string monospace;
};

class FontDatabase {
 public:
  // Loads the system's fonts and makes them the fonts of every drawing on
  // every thread. Call it once per process, before any text is laid out:
  // a second call is an assertion. Fonts that cannot be found are no error:
  // the database then has fewer faces, or none.
  static std::shared_ptr<const FontDatabase> install(const GenericFamilies& families);

  FontDatabase(const FontDatabase&) = delete;
  FontDatabase& operator=(const FontDatabase&) = delete;
  ~FontDatabase();

  // The number of font faces found.
  std::size_t face_count() const { return face_count_; }

 private:
  struct Config;
  FontDatabase(std::unique_ptr<Config> config, std::size_t face_count);

  std::unique_ptr<Config> config_;
  std::size_t face_count_ = 0;
};

}  // namespace quorvella::svg
