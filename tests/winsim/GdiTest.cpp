// GDI as the on-screen display uses it: a memory DC with a 32-bit DIB section, a key-colour fill,
// FreeType text in the "Noto Sans SC" face, and the accounting of every object involved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tests/support/TestWorld.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"
#include "winsim/windows.h"

using testing_support::TestWorld;

namespace {

// A DIB pixel is 0x00RRGGBB, the reverse byte order of a COLORREF (0x00BBGGRR), so RGB(6, 222, 7)
// is 0x07DE06 as a COLORREF but 0x06DE07 in the bits; the key colour is the same either way.
constexpr uint32_t kKey = 0xFF00FF;   // RGB(255, 0, 255) as a DIB pixel
constexpr uint32_t kText = 0x06DE07;  // RGB(6, 222, 7) as a DIB pixel
constexpr COLORREF kKeyColor = RGB(255, 0, 255);
constexpr COLORREF kTextColor = RGB(6, 222, 7);

// DCs are counted too: the object test below reaches six live objects from two DCs, a bitmap, two
// fonts and a brush.
int64_t LiveGdi() { return winsim::World::Get().live().Count(winsim::LiveKind::GdiObject); }

// biSize 40 is the size of BITMAPINFOHEADER, and a negative height asks for top-down rows; 32-bit
// BI_RGB is the only layout the refusal test below lets through.
BITMAPINFO Header(LONG width, LONG height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The box starts inverted (left and top huge, right and bottom -1) so the first differing pixel
// sets it; with no such pixel, count stays 0 and the box stays inverted.
struct Ink {
  int count = 0;
  RECT box{1 << 20, 1 << 20, -1, -1};
};

// A memory DC with a top-down DIB section of the given size filled with the key colour, and a
// font selected, as the on-screen display prepares its box; everything is put back and deleted
// on destruction.
class Canvas {
 public:
  // The height is passed negated so the DIB is top-down and row 0 comes first in bits_, which At's
  // y * width + x indexing assumes. The previous bitmap and font are kept so the destructor can
  // put them back.
  Canvas(int width, int height, int fontHeight, int weight = FW_BOLD, DWORD quality = ANTIALIASED_QUALITY)
      : width_(width), height_(height) {
    screen_ = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen_);
    const BITMAPINFO info = Header(width, -height);
    // bits_ points into the DIB section's memory and is usable only while bitmap_ exists.
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    font_ = CreateFontA(fontHeight, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, quality, DEFAULT_PITCH, "Noto Sans SC");
    oldBitmap_ = SelectObject(dc_, bitmap_);
    oldFont_ = SelectObject(dc_, font_);
    Fill(RECT{0, 0, width, height}, kKeyColor);
    SetTextColor(dc_, kTextColor);
  }
  // Putting the old objects back comes first because DeleteObject refuses an object still selected
  // into a DC, as the object test below shows; deleting first would leave the font and bitmap
  // counted.
  ~Canvas() {
    SelectObject(dc_, oldFont_);
    SelectObject(dc_, oldBitmap_);
    DeleteObject(font_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    ReleaseDC(nullptr, screen_);
  }

  void Fill(const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    EXPECT_NE(FillRect(dc_, &rect, brush), 0);
    DeleteObject(brush);
  }
  // DT_CALCRECT only grows r from its own top-left corner and draws nothing; starting at 0,0 makes
  // right and bottom the text's width and line height.
  RECT Measure(const char* text) {
    RECT r{0, 0, 0, 0};
    EXPECT_GT(DrawTextA(dc_, text, -1, &r, DT_CALCRECT | DT_SINGLELINE), 0);
    return r;
  }
  // No bounds check: x must be below width_ and y below height_.
  uint32_t At(int x, int y) const { return bits_[y * width_ + x]; }
  // Where pixels differ from `background`.
  Ink InkOver(uint32_t background) const {
    Ink ink;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        if (At(x, y) == background) continue;
        ++ink.count;
        ink.box = RECT{std::min<LONG>(ink.box.left, x), std::min<LONG>(ink.box.top, y),
                       std::max<LONG>(ink.box.right, x + 1), std::max<LONG>(ink.box.bottom, y + 1)};
      }
    }
    return ink;
  }

  HDC dc() const { return dc_; }
  // True only when every create, select and the bits pointer came back non-null, so tests assert
  // it before reading pixels.
  bool ok() const { return screen_ && dc_ && bitmap_ && font_ && bits_ && oldBitmap_ && oldFont_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  HDC screen_ = nullptr;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  HGDIOBJ oldFont_ = nullptr;
  uint32_t* bits_ = nullptr;
};

class GdiTest : public ::testing::Test {
 protected:
  GdiTest() : world_(testing_support::BasicScene()) {}
  TestWorld world_;
};

TEST_F(GdiTest, TextMeasuresFollowTheHeightAsWindowsReadsIt) {
  struct Case {
    int height;
    int cellMin, cellMax;  // the measured line height
  };
  // A positive height is the cell; a negative one the em, to which the face adds its ascent and
  // descent beyond the em (Noto's cell is about 1.45 em).
  const Case cases[] = {{16, 16, 16}, {32, 32, 32}, {-16, 22, 25}, {-32, 44, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    Canvas canvas(64, 16, c.height);
    ASSERT_TRUE(canvas.ok());
    const RECT two = canvas.Measure("60");
    const int cell = int(two.bottom - two.top);
    EXPECT_GE(cell, c.cellMin);
    EXPECT_LE(cell, c.cellMax);
    // Digits are a little over half an em wide.
    const double em = c.height < 0 ? -c.height : c.height / 1.45;
    EXPECT_GT(two.right - two.left, 0.9 * em);
    EXPECT_LT(two.right - two.left, 1.5 * em);

    const RECT again = canvas.Measure("60");
    EXPECT_EQ(again.right, two.right) << "deterministic";
    const RECT four = canvas.Measure("6060");
    // If advances were fractional and rounded once per string, "6060" could come out one pixel off
    // twice the width of "60".
    EXPECT_EQ(four.right - four.left, 2 * (two.right - two.left)) << "advances are whole pixels";
    RECT moved{10, 20, 10, 20};
    // DrawTextA returns the text's height, here one line, so it equals the cell measured above.
    EXPECT_EQ(DrawTextA(canvas.dc(), "60", 2, &moved, DT_CALCRECT | DT_SINGLELINE), cell);
    EXPECT_EQ(moved.right - moved.left, two.right - two.left);
    EXPECT_EQ(moved.bottom, 20 + cell) << "measured from the rectangle's own corner";
  }
}

TEST_F(GdiTest, BoldTextIsWiderThanRegular) {
  Canvas bold(64, 16, 32, FW_BOLD);
  Canvas regular(64, 16, 32, FW_NORMAL);
  ASSERT_TRUE(bold.ok() && regular.ok());
  EXPECT_GT(bold.Measure("8888").right, regular.Measure("8888").right);
}

TEST_F(GdiTest, MeasuringDrawsNothing) {
  Canvas canvas(200, 60, 32);
  ASSERT_TRUE(canvas.ok());
  const RECT box = canvas.Measure("120|30");
  EXPECT_GT(box.right, 0);
  EXPECT_EQ(canvas.InkOver(kKey).count, 0);
}

// Every pixel the text touches is the text colour where a glyph covers it fully, and otherwise
// lies between the key colour and the text colour by the glyph's coverage, which is what the
// display's conversion of the box into alpha relies on.
TEST_F(GdiTest, TextBlendsFromTheBackgroundToTheTextColour) {
  struct Case {
    DWORD quality;
    bool greyEdges;
  };
  for (const Case& c : {Case{ANTIALIASED_QUALITY, true}, Case{NONANTIALIASED_QUALITY, false}}) {
    SCOPED_TRACE(c.quality);
    Canvas canvas(200, 60, 32, FW_BOLD, c.quality);
    ASSERT_TRUE(canvas.ok());
    // TRANSPARENT keeps the cell's background at the key colour, so only pixels a glyph touches
    // change.
    SetBkMode(canvas.dc(), TRANSPARENT);
    const RECT box = canvas.Measure("60");
    // Drawing at (6, 10) instead of the origin lets the ink box check show the text was moved to
    // the rectangle's corner.
    RECT r{6, 10, canvas.width(), canvas.height()};
    EXPECT_EQ(DrawTextA(canvas.dc(), "60", -1, &r, DT_SINGLELINE), box.bottom - box.top);

    int exact = 0, grey = 0;
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        const uint32_t p = canvas.At(x, y);
        if (p == kKey) continue;
        if (p == kText) {
          ++exact;
          continue;
        }
        ++grey;
        const int red = int(p >> 16), green = int((p >> 8) & 0xFF), blue = int(p & 0xFF);
        // Green runs from 0 in the key to 222 in the text colour, so green / 222 is the coverage
        // t. For example, green 111 gives t = 0.5, so red must be about 255 - 249 × 0.5 = 130.5
        // and blue about 131, within 1.5 for rounding.
        const double t = green / 222.0;
        EXPECT_LE(std::abs(red - (255 + (6 - 255) * t)), 1.5) << x << "," << y;
        EXPECT_LE(std::abs(blue - (255 + (7 - 255) * t)), 1.5) << x << "," << y;
        // The top byte of every pixel stays 0.
        EXPECT_EQ(p >> 24, 0u);
      }
    }
    EXPECT_GT(exact, 100);
    // Antialiased text has partly covered edge pixels; non-antialiased text has only key and text
    // pixels.
    EXPECT_EQ(grey > 0, c.greyEdges);
    // The ink stays in the measured box, moved to where it was drawn.
    const Ink ink = canvas.InkOver(kKey);
    EXPECT_GE(ink.box.left, 6);
    // One pixel of slack on the right allows a glyph to overhang its advance.
    EXPECT_LE(ink.box.right, 6 + box.right + 1);
    EXPECT_GE(ink.box.top, 10);
    EXPECT_LE(ink.box.bottom, 10 + box.bottom);
  }
}

TEST_F(GdiTest, AStrokesMiddleIsExactlyTheTextColour) {
  Canvas canvas(80, 80, -48);
  ASSERT_TRUE(canvas.ok());
  SetBkMode(canvas.dc(), TRANSPARENT);
  RECT r{0, 0, canvas.width(), canvas.height()};
  ASSERT_GT(DrawTextA(canvas.dc(), "I", -1, &r, DT_SINGLELINE), 0);
  const Ink ink = canvas.InkOver(kKey);
  ASSERT_GT(ink.count, 0);
  // The middle of the ink box of a 48-pixel-em "I" falls inside its vertical stroke, where
  // coverage is full, so the pixel must be the text colour exactly.
  EXPECT_EQ(canvas.At(int(ink.box.left + ink.box.right) / 2, int(ink.box.top + ink.box.bottom) / 2), kText);
}

TEST_F(GdiTest, OpaqueModeFillsTheTextCellTransparentModeKeepsTheBackground) {
  for (int mode : {OPAQUE, TRANSPARENT}) {
    SCOPED_TRACE(mode);
    Canvas canvas(120, 60, 24);
    ASSERT_TRUE(canvas.ok());
    // SetBkMode returns the previous mode; each pass builds a fresh canvas, so it is OPAQUE both
    // times.
    EXPECT_EQ(SetBkMode(canvas.dc(), mode), OPAQUE) << "a new DC draws opaquely";
    const RECT cell = canvas.Measure("42");
    RECT r{0, 0, canvas.width(), canvas.height()};
    DrawTextA(canvas.dc(), "42", -1, &r, DT_SINGLELINE);
    int key = 0, white = 0;
    // Only the measured cell at the origin is scanned: in OPAQUE mode its background is filled
    // with white, and in TRANSPARENT mode some key pixels stay between the glyphs.
    for (int y = 0; y < cell.bottom; ++y) {
      for (int x = 0; x < cell.right; ++x) {
        key += canvas.At(x, y) == kKey;
        white += canvas.At(x, y) == 0xFFFFFF;
      }
    }
    EXPECT_EQ(key > 0, mode == TRANSPARENT);
    EXPECT_EQ(white > 0, mode == OPAQUE);
    // Beyond the cell nothing changes either way.
    EXPECT_EQ(canvas.At(int(cell.right) + 2, 5), kKey);
    EXPECT_EQ(canvas.At(5, int(cell.bottom) + 2), kKey);
  }
}

TEST_F(GdiTest, TextIsClippedToItsRectangleUnlessNoClip) {
  for (UINT extra : {0u, UINT(DT_NOCLIP)}) {
    SCOPED_TRACE(extra);
    Canvas canvas(120, 60, 32);
    ASSERT_TRUE(canvas.ok());
    SetBkMode(canvas.dc(), TRANSPARENT);
    RECT r{0, 0, 8, canvas.height()};  // narrower than the first digit
    DrawTextA(canvas.dc(), "88", -1, &r, DT_SINGLELINE | extra);
    // With clipping, no ink may pass x = 8; DT_NOCLIP lets the rest of the text land beyond it.
    EXPECT_EQ(canvas.InkOver(kKey).box.right > 8, extra == DT_NOCLIP);
  }
}

TEST_F(GdiTest, FillRectPaintsTheBrushColourWithoutRightAndBottomEdges) {
  struct Case {
    LONG height;  // negative: top-down
    size_t firstRowAt;  // where row 0 of the picture starts in the bits, in pixels
  };
  // In the bottom-up case, row 0 of the picture is the last row in memory: with 4 rows of 5 pixels
  // it starts at 3 × 5 = 15.
  for (const Case& c : {Case{-4, 0}, Case{4, 3 * 5}}) {
    SCOPED_TRACE(c.height);
    HDC dc = CreateCompatibleDC(nullptr);
    const BITMAPINFO info = Header(5, c.height);
    uint32_t* bits = nullptr;
    // No DC is needed to create a DIB section with DIB_RGB_COLORS.
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    // 5 × 4 = 20 pixels in all.
    EXPECT_EQ(std::count(bits, bits + 20, 0u), 20) << "a new DIB section is zeroed";
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH key = CreateSolidBrush(kKeyColor);
    // Clipped to the bitmap, this rectangle covers columns 0 and 1 of row 0 only: right edge 2 and
    // bottom edge 1 are excluded, giving exactly two key pixels.
    const RECT r{-3, 0, 2, 1};  // partly outside the bitmap
    EXPECT_NE(FillRect(dc, &r, key), 0);
    const uint32_t* row0 = bits + c.firstRowAt;
    EXPECT_EQ((std::vector<uint32_t>(row0, row0 + 5)), (std::vector<uint32_t>{kKey, kKey, 0, 0, 0}));
    EXPECT_EQ(std::count(bits, bits + 20, kKey), 2);
    SelectObject(dc, old);
    DeleteObject(key);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // Every object is deleted in each pass, so nothing stays counted.
  EXPECT_EQ(LiveGdi(), 0);
}

TEST_F(GdiTest, DibSectionsOtherThan32BitRgbAreRefused) {
  struct Case {
    const char* what;
    void (*change)(BITMAPINFOHEADER&);
  };
  const Case cases[] = {
      {"24 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 24; }},
      {"bit fields", [](BITMAPINFOHEADER& h) { h.biCompression = 3; }},
      {"two planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }},
      {"a core header", [](BITMAPINFOHEADER& h) { h.biSize = 12; }},
      {"no width", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }},
      {"no height", [](BITMAPINFOHEADER& h) { h.biHeight = 0; }},
      {"too large", [](BITMAPINFOHEADER& h) { h.biWidth = h.biHeight = 1 << 20; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BITMAPINFO info = Header(8, -8);
    c.change(info.bmiHeader);
    // Starting with a non-null pointer shows the refused call sets it to nullptr.
    void* bits = &info;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
  }
  // A fault that names only the call still fails a request with a valid header.
  winsim::SceneFault fault;
  fault.call = "CreateDIBSection";
  winsim::World::Get().faults().Add(fault);
  const BITMAPINFO info = Header(8, -8);
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
  // None of the refused creations left an object counted.
  EXPECT_EQ(LiveGdi(), 0);
}

TEST_F(GdiTest, EveryObjectIsCountedUntilDeletedAndSelectedObjectsStay) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  const BITMAPINFO info = Header(4, -4);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  HFONT big = CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, "Noto Sans SC");
  HFONT small = CreateFontA(12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, "Noto Sans SC");
  HBRUSH brush = CreateSolidBrush(kKeyColor);
  ASSERT_TRUE(screen && dc && bitmap && big && small && brush);
  EXPECT_EQ(LiveGdi(), 6);

  // SelectObject hands back what the DC held before, kind by kind.
  const HGDIOBJ defaultBitmap = SelectObject(dc, bitmap);
  EXPECT_NE(defaultBitmap, nullptr);
  EXPECT_EQ(SelectObject(dc, big), GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(SelectObject(dc, small), big);
  EXPECT_EQ(SelectObject(dc, brush), GetStockObject(WHITE_BRUSH));
  // Selecting the font that is already selected returns that same font.
  EXPECT_EQ(SelectObject(dc, small), small);
  // The failed select leaves the bitmap where it was, selected into dc.
  EXPECT_EQ(SelectObject(screen, bitmap), nullptr) << "bitmaps go into memory DCs only";
  HDC other = CreateCompatibleDC(nullptr);
  // The bitmap is already selected into dc, so selecting it into a second DC fails.
  EXPECT_EQ(SelectObject(other, bitmap), nullptr) << "and into one at a time";
  EXPECT_EQ(SelectObject(other, small), GetStockObject(SYSTEM_FONT)) << "a font may be in several";
  // Six created, plus other, minus big: the count below is 6 again.
  EXPECT_TRUE(DeleteObject(big)) << "no longer selected";

  // The bitmap and small are still selected, so both deletes fail and nothing is freed.
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(small));
  EXPECT_FALSE(DeleteObject(dc)) << "DCs are not objects DeleteObject takes";
  EXPECT_FALSE(DeleteDC(screen)) << "a DC from GetDC is released, not deleted";
  // ReleaseDC returns 0 for a DC made by CreateCompatibleDC; it stays alive.
  EXPECT_EQ(ReleaseDC(nullptr, dc), 0);
  EXPECT_EQ(LiveGdi(), 6);

  // Deleting a DC lets go of what it held; the objects stay the program's to delete.
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(DeleteDC(other));
  // 6 - 2 DCs = 4: the bitmap, small, the brush and the screen DC stay until they are deleted or
  // released.
  EXPECT_EQ(LiveGdi(), 4);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteObject(small));
  EXPECT_TRUE(DeleteObject(brush));
  // ReleaseDC returns 1 for the DC that came from GetDC.
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(LiveGdi(), 0);
  // Handles already deleted are refused a second time.
  EXPECT_FALSE(DeleteObject(brush));
  EXPECT_FALSE(DeleteDC(dc));
}

TEST_F(GdiTest, DrawTextFailuresAndTheScreenDc) {
  HDC screen = GetDC(nullptr);
  RECT r{0, 0, 100, 100};
  EXPECT_GT(DrawTextA(screen, "60", -1, &r, DT_SINGLELINE), 0) << "drawn where nobody sees it";
  EXPECT_EQ(DrawTextA(nullptr, "60", -1, &r, DT_SINGLELINE), 0);
  // Adding DT_CENTER makes DrawTextA fail and return 0.
  EXPECT_EQ(DrawTextA(screen, "60", -1, &r, DT_SINGLELINE | 0x1 /* DT_CENTER */), 0);
  EXPECT_EQ(DrawTextA(screen, "60", -1, nullptr, DT_SINGLELINE), 0);
  // An x of 2^30 lies beyond the coordinates GDI takes.
  RECT far{1L << 30, 0, 1L << 30, 10};
  EXPECT_EQ(DrawTextA(screen, "60", -1, &far, DT_SINGLELINE), 0) << "beyond GDI's coordinates";
  // An em of 100000 pixels; creating the font works, but measuring with it fails below.
  HFONT huge = CreateFontA(-100000, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, "Noto Sans SC");
  const HGDIOBJ old = SelectObject(screen, huge);
  EXPECT_EQ(DrawTextA(screen, "60", -1, &r, DT_SINGLELINE | DT_CALCRECT), 0) << "too tall to render";
  SelectObject(screen, old);
  DeleteObject(huge);
  ReleaseDC(nullptr, screen);
  // Only the live count is checked after this: the unknown window yields no DC to count.
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x1234)), nullptr) << "no such window";
  EXPECT_EQ(LiveGdi(), 0);
}

TEST_F(GdiTest, LinesAndPrefixes) {
  Canvas canvas(64, 16, 20);
  ASSERT_TRUE(canvas.ok());
  // With prefix processing, "&&" draws a single '&', so this string's width serves as the
  // reference for the other cases.
  const RECT one = canvas.Measure("A&&B");
  RECT r{0, 0, 0, 0};
  // Without DT_SINGLELINE the CR LF starts a second line: the height doubles and the width stays
  // that of one line.
  const int twoLines = DrawTextA(canvas.dc(), "A&&B\r\nA&&B", -1, &r, DT_CALCRECT);
  EXPECT_EQ(twoLines, 2 * (one.bottom - one.top));
  EXPECT_EQ(r.right, one.right);
  r = RECT{0, 0, 0, 0};
  DrawTextA(canvas.dc(), "A&B&", -1, &r, DT_CALCRECT | DT_SINGLELINE);
  const RECT ab = canvas.Measure("A&B");
  EXPECT_EQ(r.right, ab.right) << "a single & and a trailing one are dropped";
  r = RECT{0, 0, 0, 0};
  // With DT_NOPREFIX, "A&B" draws all three characters, as wide as "A&&B" is with prefixes.
  DrawTextA(canvas.dc(), "A&B", -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(r.right, one.right) << "without prefixes, & is a character";
}

}  // namespace
