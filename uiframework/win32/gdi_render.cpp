/*
 * Draws the UI with GDI and GDI+ and provides the caches, picture loading and screen-grab helpers
 * behind that drawing. CGdiRender draws into one HDC, taking decoded images from the process-wide
 * CImageCache and HFONTs from a CFontCache it is given. The image cache remembers failed loads as
 * null entries. PushClip and PopClip must pair as SaveDC and RestoreDC; the destructor unwinds any
 * that are left open. CGdiplusSession must live longer than every GDI+ object, and its destructor
 * empties the image cache before shutting GDI+ down.
 */
#include "uiframework/win32/gdi_render.h"

#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>

#include <algorithm>

#include "uiframework/win32/win32_text.h"

namespace DuiLib {

namespace {

// Splits 0xAARRGGBB into its four bytes: 0x80FF0000 becomes alpha 128, red 255, green 0, blue 0.
Gdiplus::Color ToGdiplus(UiColor c) {
  return Gdiplus::Color(static_cast<BYTE>(c >> 24), static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8),
                        static_cast<BYTE>(c));
}

// GDI's COLORREF has no alpha, so only the red, green and blue bytes are kept.
COLORREF ToColorRef(UiColor c) {
  return RGB(static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c));
}

RECT ToRect(const UiRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace

// ----------------------------------------------------------------- images

CImageCache& CImageCache::Instance() {
  static CImageCache cache;
  return cache;
}

namespace {

// Decodes `bytes` into a premultiplied 32-bit copy that no longer needs the
// stream, its longest side at most `longestSide` (0: the image's own size).
std::unique_ptr<Gdiplus::Bitmap> DecodeImageScaled(const std::vector<uint8_t>& bytes, int longestSide) {
  // The upper bound keeps the size within the UINT that SHCreateMemStream takes.
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return nullptr;
  IStream* stream = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
  if (!stream) return nullptr;
  // A GDI+ bitmap made from a stream may keep reading that stream, so the pixels are copied into
  // `copy` and `decoded` is released before the stream.
  std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(stream));
  std::unique_ptr<Gdiplus::Bitmap> copy;
  if (decoded && decoded->GetLastStatus() == Gdiplus::Ok) {
    UINT w = decoded->GetWidth(), h = decoded->GetHeight();
    // Rejects zero or oversized dimensions before they are turned into int.
    if (w > 0 && h > 0 && w <= 65535 && h <= 65535) {
      UiSize own{static_cast<int>(w), static_cast<int>(h)};
      // A longestSide of 0 keeps the image's own size.
      UiSize size = longestSide > 0 ? ScaledDownSize(own, longestSide) : own;
      if (size.cx <= 16384 && size.cy <= 16384) {
        copy = std::make_unique<Gdiplus::Bitmap>(size.cx, size.cy, PixelFormat32bppPARGB);
        Gdiplus::Graphics g(copy.get());
        // The bicubic filter is used only when the size changes; a same-size copy is drawn as it
        // is.
        if (size.cx != own.cx || size.cy != own.cy) g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        g.DrawImage(decoded.get(), 0, 0, size.cx, size.cy);
      }
    }
  }
  decoded.reset();
  stream->Release();
  // A copy whose allocation failed reports this through GetLastStatus and is dropped, so the
  // caller gets null.
  if (copy && copy->GetLastStatus() != Gdiplus::Ok) copy.reset();
  return copy;
}

// The whole file, or false when it cannot be read or is larger than `limit`.
bool ReadWholeFile(const std::wstring& path, uint64_t limit, std::vector<uint8_t>& bytes) {
  // The share flags let other processes write to or delete the file while it is being read.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  // Empty files and files larger than `limit` fail before anything is read.
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && static_cast<uint64_t>(size.QuadPart) <= limit;
  if (ok) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (ok && done < bytes.size()) {
      // ReadFile takes a DWORD count, so the file is read in pieces of at most 16 MiB; a 40 MiB
      // file is read as 16, 16 and 8. A read returning 0 bytes, as when the file shrinks during
      // the read, ends the loop with a failure instead of spinning.
      DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 24)), got = 0;
      ok = ReadFile(file, bytes.data() + done, piece, &got, nullptr) && got > 0;
      done += got;
    }
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

std::unique_ptr<Gdiplus::Bitmap> DecodeImage(const std::vector<uint8_t>& bytes) { return DecodeImageScaled(bytes, 0); }

std::shared_ptr<PictureBitmap> LoadPictureFile(const std::wstring& path, int longestSide) {
  // A preview file is a few MB; anything past this is no picture to show.
  constexpr uint64_t kLargestPictureFile = 256ull << 20;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, kLargestPictureFile, bytes)) return nullptr;
  std::unique_ptr<Gdiplus::Bitmap> image = DecodeImageScaled(bytes, longestSide);
  if (!image) return nullptr;
  auto picture = std::make_shared<PictureBitmap>();
  picture->width = static_cast<int>(image->GetWidth());
  picture->height = static_cast<int>(image->GetHeight());
  // The product is taken in size_t so that width times height cannot overflow int.
  picture->pixels.resize(static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height));
  Gdiplus::Rect all(0, 0, picture->width, picture->height);
  Gdiplus::BitmapData data{};
  data.Width = static_cast<UINT>(picture->width);
  data.Height = static_cast<UINT>(picture->height);
  // Rows are packed with no padding: 4 bytes per pixel. With ImageLockModeUserInputBuf, GDI+
  // writes the locked pixels into the caller's Scan0 buffer.
  data.Stride = picture->width * 4;
  data.PixelFormat = PixelFormat32bppPARGB;
  data.Scan0 = picture->pixels.data();
  // Copies the pixels straight into the picture's buffer.
  if (image->LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf, PixelFormat32bppPARGB,
                      &data) != Gdiplus::Ok)
    return nullptr;
  // Once unlocked, the picture owns its pixels and no longer depends on `image`, which is
  // destroyed on return.
  image->UnlockBits(&data);
  return picture;
}

Gdiplus::Bitmap* CImageCache::Get(IResourceSource* source, const std::string& file) {
  std::string key = ResourceKey(file);
  auto it = images_.find(key);
  // A hit returns the stored pointer, which is null for an image that failed before.
  if (it != images_.end()) return it->second.get();
  std::vector<uint8_t> bytes;
  std::string error;
  std::unique_ptr<Gdiplus::Bitmap> image;
  if (source && source->Read(file, bytes, error)) image = DecodeImage(bytes);
  // A missing image is remembered as missing, so it is not read again per paint.
  return (images_[key] = std::move(image)).get();
}

void CImageCache::Clear() { images_.clear(); }

// ------------------------------------------------------------------ fonts

CFontCache::~CFontCache() { Clear(); }

HFONT CFontCache::Get(const FontSpec& font) {
  // The key joins face, size and style letters: face F at size 12, bold and italic, gives
  // "F|12bi".
  std::string key = font.face + "|" + std::to_string(font.size) + (font.bold ? "b" : "") +
                    (font.italic ? "i" : "") + (font.underline ? "u" : "");
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  // A negative height asks GDI for that character height rather than that cell height. A failed
  // CreateFontW caches null, which Clear then skips.
  HFONT f = CreateFontW(-font.size, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, font.italic, font.underline, FALSE,
                        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                        DEFAULT_PITCH | FF_SWISS, Utf8ToWide(font.face).c_str());
  fonts_[key] = f;
  return f;
}

void CFontCache::Clear() {
  for (auto& f : fonts_)
    if (f.second) DeleteObject(f.second);
  fonts_.clear();
}

// ----------------------------------------------------------------- render

CGdiRender::CGdiRender(HDC dc, IResourceSource* resources, CFontCache& fonts)
    : dc_(dc), resources_(resources), fonts_(fonts) {
  // Text is drawn without filling its background box.
  SetBkMode(dc_, TRANSPARENT);
}

CGdiRender::~CGdiRender() {
  while (saved_ > 0) PopClip();
}

void CGdiRender::FillRect(const UiRect& rect, UiColor color) {
  // Nothing is drawn for an empty rectangle or a fully transparent colour. An opaque colour takes
  // the GDI brush path; a partly transparent one is blended through GDI+.
  if (rect.IsEmpty() || (color >> 24) == 0) return;
  if ((color >> 24) == 0xFF) {
    SetDCBrushColor(dc_, ToColorRef(color));
    RECT r = ToRect(rect);
    ::FillRect(dc_, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    return;
  }
  Gdiplus::Graphics g(dc_);
  Gdiplus::SolidBrush brush(ToGdiplus(color));
  g.FillRectangle(&brush, Gdiplus::Rect(rect.left, rect.top, rect.Width(), rect.Height()));
}

void CGdiRender::DrawImage(const std::string& file, const UiRect& source, const UiRect& dest, int fade) {
  Gdiplus::Bitmap* image = CImageCache::Instance().Get(resources_, file);
  if (!image || dest.IsEmpty() || source.IsEmpty()) return;
  Gdiplus::Graphics g(dc_);
  // An unscaled piece is drawn with nearest-neighbour sampling, so its pixels stay sharp.
  bool scaled = source.Width() != dest.Width() || source.Height() != dest.Height();
  g.SetInterpolationMode(scaled ? Gdiplus::InterpolationModeHighQualityBilinear
                                : Gdiplus::InterpolationModeNearestNeighbor);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  Gdiplus::ImageAttributes attributes;
  // Edge pixels repeat instead of blending with the next look of the image.
  attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  // A fade of 255 draws at full opacity; 128 multiplies alpha by about 0.5.
  if (fade < 255) {
    Gdiplus::ColorMatrix m = {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0},
                               {0, 0, 0, static_cast<Gdiplus::REAL>(fade) / 255.0f, 0}, {0, 0, 0, 0, 1}}};
    attributes.SetColorMatrix(&m);
  }
  // A stretched side samples half a pixel inside the source: filtering at
  // the edge would otherwise blend in what lies beyond it (a blank seam
  // between the pieces of a nine-slice image). Wine's GDI+ also leaves the
  // first row or column of a stretched piece unpainted at some scales (a
  // light line inside a button's edge): a stretched axis starts one pixel
  // early, with the source to match, and is clipped back to `dest`.
  auto span = [](int from, int length, int destFrom, int destLength, Gdiplus::REAL* start, Gdiplus::REAL* size,
                 Gdiplus::REAL* destStart, Gdiplus::REAL* destSize) {
    // Example: source 10..14 (length 4) drawn to 0..8 (length 8) is stretched. The source first
    // becomes start 10.5, size 3. With perPixel = 3 / 8 = 0.375, it ends as start 10.125, size
    // 3.375, drawn to -1 with width 9.
    const bool stretched = length != destLength;
    // A one-pixel source has no room for the half-pixel inset, so it keeps its whole pixel.
    const bool room = stretched && length > 1;
    *start = static_cast<Gdiplus::REAL>(from) + (room ? 0.5f : 0.0f);
    *size = static_cast<Gdiplus::REAL>(length) - (room ? 1.0f : 0.0f);
    *destStart = static_cast<Gdiplus::REAL>(destFrom);
    *destSize = static_cast<Gdiplus::REAL>(destLength);
    if (!stretched) return;
    const Gdiplus::REAL perPixel = *size / *destSize;
    *start -= perPixel;
    *size += perPixel;
    *destStart -= 1.0f;
    *destSize += 1.0f;
  };
  Gdiplus::REAL sx, sy, sw, sh, dx, dy, dw, dh;
  span(source.left, source.Width(), dest.left, dest.Width(), &sx, &sw, &dx, &dw);
  span(source.top, source.Height(), dest.top, dest.Height(), &sy, &sh, &dy, &dh);
  g.SetClip(Gdiplus::Rect(dest.left, dest.top, dest.Width(), dest.Height()), Gdiplus::CombineModeIntersect);
  g.DrawImage(image, Gdiplus::RectF(dx, dy, dw, dh), sx, sy, sw, sh, Gdiplus::UnitPixel, &attributes);
}

void CGdiRender::DrawPicture(const PictureBitmap& picture, const UiRect& dest) {
  if (dest.IsEmpty() || !IsDisplayable(&picture)) return;
  // Wraps the picture's own pixels; nothing is copied.
  Gdiplus::Bitmap bitmap(picture.width, picture.height, picture.width * 4, PixelFormat32bppPARGB,
                         reinterpret_cast<BYTE*>(const_cast<uint32_t*>(picture.pixels.data())));
  Gdiplus::Graphics g(dc_);
  g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  g.DrawImage(&bitmap, Gdiplus::Rect(dest.left, dest.top, dest.Width(), dest.Height()));
}

bool CGdiRender::GetImageSize(const std::string& file, UiSize& size) {
  Gdiplus::Bitmap* image = CImageCache::Instance().Get(resources_, file);
  if (!image) return false;
  size = UiSize{static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight())};
  return true;
}

void CGdiRender::DrawString(const UiRect& rect, const std::string& text, const FontSpec& font, UiColor color,
                          unsigned flags) {
  // Empty text or an empty rectangle draws nothing. The selected font is always put back
  // afterwards.
  if (text.empty() || rect.IsEmpty()) return;
  std::wstring wide = Utf8ToWide(text);
  HGDIOBJ old = SelectObject(dc_, fonts_.Get(font));
  SetTextColor(dc_, ToColorRef(color));
  // DT_NOPREFIX draws '&' as it is instead of turning it into an underline.
  UINT format = DT_NOPREFIX;
  if (flags & kAlignCenter) format |= DT_CENTER;
  if (flags & kAlignRight) format |= DT_RIGHT;
  if (flags & kEndEllipsis) format |= DT_END_ELLIPSIS;
  // DrawTextW applies DT_VCENTER and DT_BOTTOM only to single-line text, so they are set only when
  // word breaking is off.
  if (flags & kWordBreak) {
    format |= DT_WORDBREAK;
  } else {
    format |= DT_SINGLELINE;
    if (flags & kAlignVCenter) format |= DT_VCENTER;
    if (flags & kAlignBottom) format |= DT_BOTTOM;
  }
  RECT r = ToRect(rect);
  ::DrawTextW(dc_, wide.c_str(), static_cast<int>(wide.size()), &r, format);
  SelectObject(dc_, old);
}

UiSize CGdiRender::MeasureText(const std::string& text, const FontSpec& font) {
  std::wstring wide = Utf8ToWide(text);
  HGDIOBJ old = SelectObject(dc_, fonts_.Get(font));
  SIZE size{0, 0};
  // Empty text still reports the font's line height with zero width.
  if (wide.empty()) {
    TEXTMETRICW tm;
    GetTextMetricsW(dc_, &tm);
    size.cy = tm.tmHeight;
  } else {
    // Measured as DrawTextW lays it out, plus the overhang a synthesised
    // bold or italic face draws past its advance (else the last letter of
    // a right-aligned bold text is cut).
    RECT r{0, 0, 0, 0};
    ::DrawTextW(dc_, wide.c_str(), static_cast<int>(wide.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    TEXTMETRICW tm;
    GetTextMetricsW(dc_, &tm);
    size.cx = r.right - r.left + tm.tmOverhang;
    size.cy = r.bottom - r.top;
  }
  SelectObject(dc_, old);
  return UiSize{size.cx, size.cy};
}

void CGdiRender::PushClip(const UiRect& rect) {
  SaveDC(dc_);
  ++saved_;
  // The new clip is intersected with the current one, so nested pushes can only narrow it.
  IntersectClipRect(dc_, rect.left, rect.top, rect.right, rect.bottom);
}

void CGdiRender::PopClip() {
  // A PopClip without a matching push is ignored.
  if (saved_ == 0) return;
  RestoreDC(dc_, -1);
  --saved_;
}

// ------------------------------------------------------------------ GDI+

CGdiplusSession::CGdiplusSession() {
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&token_, &input, nullptr);
}

CGdiplusSession::~CGdiplusSession() {
  // Cached images are GDI+ bitmaps, so they must be destroyed while GDI+ is still running.
  CImageCache::Instance().Clear();
  if (token_) Gdiplus::GdiplusShutdown(token_);
}

bool SaveBitmapAsPng(HBITMAP bitmap, const std::wstring& path) {
  UINT count = 0, size = 0;
  // The first call gives the encoder count and buffer size. The encoder records are then placed in
  // one byte buffer, since their strings point into that same block.
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
  std::vector<BYTE> buffer(size);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, size, encoders) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    // The PNG encoder is found by its MIME type.
    if (std::wstring(encoders[i].MimeType) != L"image/png") continue;
    Gdiplus::Bitmap image(bitmap, nullptr);
    return image.Save(path.c_str(), &encoders[i].Clsid, nullptr) == Gdiplus::Ok;
  }
  return false;
}

namespace {

// Copies a rectangle of the screen into a new bitmap (null when empty). The
// rectangle is first cut to the screen: a grab reaching past its edge would
// come back black.
HBITMAP GrabScreenRect(RECT& rect) {
  // The virtual screen spans every monitor, and its origin can be negative.
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  RECT desktop{left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN), top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  // `rect` is cut in place, so callers read the grabbed size from it afterwards.
  if (!IntersectRect(&rect, &rect, &desktop)) return nullptr;
  int cx = rect.right - rect.left, cy = rect.bottom - rect.top;
  if (cx <= 0 || cy <= 0) return nullptr;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, cx, cy);
  HGDIOBJ old = SelectObject(mem, bitmap);
  // Copies what the screen shows now, including any windows lying over the area.
  BitBlt(mem, 0, 0, cx, cy, screen, rect.left, rect.top, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

}  // namespace

bool SaveScreenRectAsPng(const RECT& rect, const std::wstring& path) {
  RECT onScreen = rect;
  HBITMAP bitmap = GrabScreenRect(onScreen);
  if (!bitmap) return false;
  bool ok = SaveBitmapAsPng(bitmap, path);
  DeleteObject(bitmap);
  return ok;
}

int CountScreenColours(const RECT& rect, int enough) {
  RECT onScreen = rect;
  HBITMAP bitmap = GrabScreenRect(onScreen);
  if (!bitmap) return 0;
  int cx = onScreen.right - onScreen.left, cy = onScreen.bottom - onScreen.top;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = cx;
  // A negative height asks for rows from top to bottom.
  bi.bmiHeader.biHeight = -cy;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  std::vector<uint32_t> pixels(static_cast<size_t>(cx) * static_cast<size_t>(cy));
  HDC screen = GetDC(nullptr);
  // GetDIBits returns the number of rows copied; anything short of the full height counts as a
  // failure.
  bool read = GetDIBits(screen, bitmap, 0, static_cast<UINT>(cy), pixels.data(), &bi, DIB_RGB_COLORS) == cy;
  ReleaseDC(nullptr, screen);
  DeleteObject(bitmap);
  if (!read) return 0;
  std::vector<uint32_t> seen;
  for (uint32_t p : pixels) {
    // Only the RGB bytes are compared.
    p &= 0xFFFFFF;
    if (std::find(seen.begin(), seen.end(), p) != seen.end()) continue;
    seen.push_back(p);
    // Counting stops at `enough`, which bounds the linear search. With enough = 2, the function
    // returns 2 as soon as a second colour appears, and 1 for an area of a single colour.
    if (static_cast<int>(seen.size()) >= enough) break;
  }
  return static_cast<int>(seen.size());
}

}  // namespace DuiLib
