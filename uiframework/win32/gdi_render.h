// The render interface on GDI (text, opaque fills, clipping) and GDI+
// (images with alpha, translucent fills), drawing into a window's back buffer.
// Decoded images are cached per process and released by ReleaseCachedResources.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uiframework/render.h"
#include "uiframework/resources.h"

namespace Gdiplus {
class Bitmap;
}

namespace DuiLib {

// Decoded skin images by name, shared by every window of the process.
class CImageCache {
 public:
  static CImageCache& Instance();
  // The image, decoded from `source` on first use; null when it cannot be.
  Gdiplus::Bitmap* Get(IResourceSource* source, const std::string& file);
  void Clear();

 private:
  std::map<std::string, std::unique_ptr<Gdiplus::Bitmap>> images_;
};

// Decodes PNG/JPEG/BMP bytes into a premultiplied 32-bit bitmap (null on failure).
std::unique_ptr<Gdiplus::Bitmap> DecodeImage(const std::vector<uint8_t>& bytes);

// Reads and decodes a picture file at once, so the file may be deleted right
// after; kept at most `longestSide` pixels on its longest side. Null when the
// file cannot be read or is no picture GDI+ decodes.
std::shared_ptr<PictureBitmap> LoadPictureFile(const std::wstring& path, int longestSide = 2048);

// Fonts of one window, made on first use.
class CFontCache {
 public:
  ~CFontCache();
  HFONT Get(const FontSpec& font);
  void Clear();

 private:
  std::map<std::string, HFONT> fonts_;
};

class CGdiRender : public IRender {
 public:
  CGdiRender(HDC dc, IResourceSource* resources, CFontCache& fonts);
  ~CGdiRender() override;
  CGdiRender(const CGdiRender&) = delete;
  CGdiRender& operator=(const CGdiRender&) = delete;

  void FillRect(const UiRect& rect, UiColor color) override;
  void DrawImage(const std::string& file, const UiRect& source, const UiRect& dest, int fade) override;
  bool GetImageSize(const std::string& file, UiSize& size) override;
  void DrawPicture(const PictureBitmap& picture, const UiRect& dest) override;
  void DrawString(const UiRect& rect, const std::string& text, const FontSpec& font, UiColor color,
                unsigned flags) override;
  UiSize MeasureText(const std::string& text, const FontSpec& font) override;
  void PushClip(const UiRect& rect) override;
  void PopClip() override;

 private:
  HDC dc_;
  IResourceSource* resources_;
  CFontCache& fonts_;
  int saved_ = 0;
};

// Starts GDI+ for the life of the object.
class CGdiplusSession {
 public:
  CGdiplusSession();
  ~CGdiplusSession();
  CGdiplusSession(const CGdiplusSession&) = delete;
  CGdiplusSession& operator=(const CGdiplusSession&) = delete;

 private:
  ULONG_PTR token_ = 0;
};

// Saves a bitmap handle (a screen grab or a back buffer) as a PNG file.
bool SaveBitmapAsPng(HBITMAP bitmap, const std::wstring& path);
// Grabs a rectangle of the screen (what the user sees there) into a PNG file.
bool SaveScreenRectAsPng(const RECT& rect, const std::wstring& path);
// How many different colours a rectangle of the screen shows, counting up to
// `enough`: 1 for a blank area, 0 when it cannot be read.
int CountScreenColours(const RECT& rect, int enough = 16);

}  // namespace DuiLib
