// The screensaver's resources, read back from this executable, which carries
// the same ones as the screensaver.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/text.h"
#include "windows/resources/resources.h"

namespace quorvella {
namespace {

// The path of this executable: a buffer of MAX_PATH characters, then cut to the count that
// GetModuleFileNameW reports it wrote.
std::wstring own_path() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), DWORD(path.size())));
  return path;
}

// The bytes of the resource of this type and id in this executable (module null), as a string that
// may hold zeros; empty when there is none.
std::string resource_bytes(const wchar_t* type, int id) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) return {};
  const void* data = LockResource(LoadResource(nullptr, found));
  return std::string(static_cast<const char*>(data), SizeofResource(nullptr, found));
}

// The icon's colour pixels, rows from the top, with their alpha.
std::vector<RGBQUAD> icon_pixels(HICON icon, int side) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {};
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = side;
  // A negative height asks for a top-down bitmap, so row 0 of the result is the icon's top row.
  format.bmiHeader.biHeight = -side;
  format.bmiHeader.biPlanes = 1;
  // 32 bits per pixel with BI_RGB gives one RGBQUAD per pixel, whose rgbReserved byte carries the
  // alpha.
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<RGBQUAD> pixels(size_t(side) * side);
  HDC screen = GetDC(nullptr);
  // GetDIBits returns the rows it copied; anything short of all of them empties the result, which
  // the caller's size check then fails.
  int rows = GetDIBits(screen, info.hbmColor, 0, UINT(side), pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // GetIconInfo hands over bitmaps that the caller deletes.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  if (rows != side) pixels.clear();
  return pixels;
}

TEST(ScreensaverResources, NameString) {
  // Windows shows string 1 as the screensaver's name.
  const wchar_t* text = nullptr;
  // With a buffer size of 0, LoadStringW stores a read-only pointer to the resource's own text,
  // which has no final zero, and returns its length.
  int length = LoadStringW(GetModuleHandleW(nullptr), 1, reinterpret_cast<wchar_t*>(&text), 0);
  ASSERT_GT(length, 0);
  EXPECT_EQ(win32::utf8_from_wide({text, size_t(length)}), "Quorvella - Zemarot");
}

TEST(ScreensaverResources, VersionBlock) {
  std::wstring path = own_path();
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root block "\\" is the fixed file info: each version DWORD holds two 16-bit parts, high
  // then low, so 2.9.0-2 is MS (2 << 16) | 9 and LS (0 << 16) | 2.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwProductVersionMS, (2u << 16) | 9u);
  EXPECT_EQ(fixed->dwProductVersionLS, (0u << 16) | 2u);
  EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
  EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &length));
  // One translation, two WORDs: 0x409 (US English) and 1200 (UTF-16), which make up the block name
  // 040904b0 used below.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x409);
  EXPECT_EQ(translation[1], 1200);

  struct Entry {
    const wchar_t* name;
    std::string text;
  };
  const Entry entries[] = {
      {L"ProductVersion", "2.9.0-2"},
      {L"FileVersion", "2.9.0-2"},
      {L"ProductName", "Quorvella"},
      {L"FileDescription", "Quorvella - Zemarot"},
      {L"OriginalFilename", "quorvella-zemarot.scr"},
      // The settings dialog shows the same line.
      {L"LegalCopyright", QUORVELLA_COPYRIGHT_TEXT},
  };
  for (const Entry& entry : entries) {
    std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + entry.name;
    wchar_t* text = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&text), &length))
        << entry.text;
    // The length counts the final zero.
    ASSERT_GT(length, 0u);
    EXPECT_EQ(win32::utf8_from_wide({text, length - 1}), entry.text);
  }
  // The version macro agrees with the strings read from the block.
  EXPECT_EQ(std::string_view(QUORVELLA_VERSION_TEXT), "2.9.0-2");
  EXPECT_TRUE(std::string_view(QUORVELLA_COPYRIGHT_TEXT).starts_with("Copyright \u00a9 "));
}

TEST(ScreensaverResources, IconGroup) {
  std::string group = resource_bytes(RT_GROUP_ICON, QUORVELLA_IDI_ICON);
  // The group header: reserved 0, type 1 (icons), the count; then 14 bytes per image.
  ASSERT_GE(group.size(), 6u);
  WORD header[3];
  // memcpy reads the three WORDs whatever the alignment of the string's bytes.
  std::memcpy(header, group.data(), sizeof header);
  EXPECT_EQ(header[0], 0);
  EXPECT_EQ(header[1], 1);
  // The size must match the count exactly: six images make 6 + 14 * 6 = 90 bytes.
  ASSERT_EQ(group.size(), 6u + 14u * header[2]);
  std::vector<int> sides;
  for (WORD i = 0; i < header[2]; ++i) {
    const auto* entry = reinterpret_cast<const unsigned char*>(group.data() + 6 + 14 * i);
    // Each 14-byte entry starts with its width and height bytes, where 0 stands for 256.
    sides.push_back(entry[0] == 0 ? 256 : entry[0]);
    EXPECT_EQ(entry[0], entry[1]) << "square";
  }
  EXPECT_EQ(sides, (std::vector<int>{16, 24, 32, 48, 64, 256}));
  // Each size shows the mark: blue rings around an empty centre.
  for (int side : {16, 32, 48, 256}) {
    HICON icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(QUORVELLA_IDI_ICON), IMAGE_ICON, side, side, 0));
    ASSERT_NE(icon, nullptr) << side;
    std::vector<RGBQUAD> pixels = icon_pixels(icon, side);
    DestroyIcon(icon);
    ASSERT_EQ(pixels.size(), size_t(side) * side);
    // The centre pixel must be fully transparent: at side 16 that is index 8 * 16 + 8 = 136.
    EXPECT_EQ(pixels[size_t(side) / 2 * side + side / 2].rgbReserved, 0) << side;
    size_t drawn = 0;
    for (const RGBQUAD& pixel : pixels) {
      if (pixel.rgbReserved == 0) continue;
      ++drawn;
      // Every drawn pixel is at least as blue as it is red.
      EXPECT_GE(pixel.rgbBlue, pixel.rgbRed) << side;
    }
    // More than an eighth of the pixels are drawn: over 32 of the 256 at side 16.
    EXPECT_GT(drawn, pixels.size() / 8) << side;
  }
}

TEST(ScreensaverResources, ManifestAsksForCommonControls6) {
  std::string manifest = resource_bytes(RT_MANIFEST, 1);
  // The manifest resource with id 1 must name the version 6 common controls assembly.
  EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string::npos)
      << manifest;
  // And the system honours it: the common controls come from the version 6
  // assembly. (By the assembly: Wine's version 6 library says 5.81 when asked
  // with DllGetVersion, Windows' says 6.x.)
  HMODULE controls = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(controls, nullptr);
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(controls, path.data(), DWORD(path.size())));
  // Lowered so that the finds below match whatever the path's case.
  CharLowerW(path.data());
  // The library loaded lies in the version 6 assembly's side-by-side folder, and not in system32.
  EXPECT_NE(path.find(L"_microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::wstring::npos)
      << win32::utf8_from_wide(path);
  EXPECT_EQ(path.find(L"\\system32\\"), std::wstring::npos) << win32::utf8_from_wide(path);
  FreeLibrary(controls);
}

}  // namespace
}  // namespace quorvella
