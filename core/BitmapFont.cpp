/*
 * Loads a bitmap font from an INI file, with one glyph sheet per style and a table of advance
 * widths, and draws, measures, wraps and shortens text with it. Text is walked byte by byte: byte
 * c uses frame and width entry c - 1. Drawing and measuring first put key names in place of their
 * placeholders, then read bracket tags through the same helpers, so a change to the markup has to
 * reach each of these walks. WordWrap and LimitText work purely by measuring again after each
 * change. The free functions accept a null font.
 */
#include "core/BitmapFont.h"

#include <algorithm>
#include <exception>

#include "core/Console.h"
#include "core/GraphicsSetup.h"
#include "core/Utils.h"
#include "platform/Stream.h"
#include "platform/Text.h"

RF_REGISTER(TBitmapFontConfig) {
// Each style has the same six settings. The field name joins its parts with "_", while the "name"
// entry has the section and key with a colon: Normal_URL goes with "Normal:URL".
#define RF_FONT_SET(S)                                                                       \
  t.Field(#S "_URL", &TBitmapFontConfig::S##_URL).Meta("name", #S ":URL");                   \
  t.Field(#S "_FrameWidth", &TBitmapFontConfig::S##_FrameWidth).Meta("name", #S ":FrameWidth"); \
  t.Field(#S "_FrameHeight", &TBitmapFontConfig::S##_FrameHeight).Meta("name", #S ":FrameHeight"); \
  t.Field(#S "_FrameHSpace", &TBitmapFontConfig::S##_FrameHSpace).Meta("name", #S ":FrameHSpace"); \
  t.Field(#S "_FrameVSpace", &TBitmapFontConfig::S##_FrameVSpace).Meta("name", #S ":FrameVSpace"); \
  t.Field(#S "_Flags", &TBitmapFontConfig::S##_Flags).Meta("name", #S ":Flags");
  RF_FONT_SET(Normal)
  RF_FONT_SET(Bold)
  RF_FONT_SET(Italic)
  RF_FONT_SET(BoldItalic)
#undef RF_FONT_SET
  t.Field("Height_Extra", &TBitmapFontConfig::Height_Extra).Meta("name", "Global:Height_Extra");
  t.Field("Glyphs_Glyph", &TBitmapFontConfig::Glyphs_Glyph).Meta("name", "Glyphs:Glyph");
}

RF_REGISTER(TBitmapFont) {
  t.Field("Image", &TBitmapFont::Image);
  t.Field("ItalicImage", &TBitmapFont::ItalicImage);
  t.Field("BoldImage", &TBitmapFont::BoldImage);
  t.Field("BoldItalicImage", &TBitmapFont::BoldItalicImage);
  t.Field("HeightExtra", &TBitmapFont::HeightExtra);
}

namespace {

// EscapeBBCode puts these bytes in place of "[" and "]". They are turned back into brackets after
// the test for a tag, so escaped text shows its brackets without opening one. A text that already
// holds these byte values shows brackets for them as well.
constexpr unsigned char ESCAPED_OPEN = 0xF3;
constexpr unsigned char ESCAPED_CLOSE = 0xF2;

// Empty until SetKeyBindingSource is called; FilterText then leaves placeholders as they are.
TKeyBindingSource& KeyBindings() {
  static TKeyBindingSource source;
  return source;
}

struct TTag {
  std::string Name;  // lower case
  std::vector<std::string> Args;
};

// tag -> "[" name "]" | "[" name "=" arg { "," arg } "]"; body is the text between the brackets.
TTag ParseTag(std::string_view body) {
  TTag tag;
  // Without "=" eq is npos, and substr takes the whole body as the name. "img=pak::a.png,2,0.5"
  // gives the name "img" and three arguments.
  size_t eq = body.find('=');
  tag.Name = ToLower(Trim(body.substr(0, eq)));
  if (eq != std::string_view::npos) tag.Args = SplitString(body.substr(eq + 1), ",");
  return tag;
}

// Pictures are embedded from the game's own archives only: markup can come
// from other players, and must not reach files on this machine.
ImageRef MarkupImage(const std::string& location) {
  // The prefix is compared without regard to case, but the cache key is the location as written,
  // so two spellings of one path make two entries.
  if (location.size() < 5 || !EqualsNoCase(std::string_view(location).substr(0, 5), "pak::")) return nullptr;
  auto& cache = MarkupImageCache();
  auto it = cache.find(location);
  if (it != cache.end()) return it->second;
  ImageRef img = LoadImage(location, -1);
  // The result is kept even when it is null, so a picture that failed to load is not tried again
  // on every draw and measure.
  cache[location] = img;
  return img;
}

// x and y scales of an img tag (1 when absent).
void ImgScale(const TTag& tag, float& sx, float& sy) {
  sx = sy = 1;
  if (tag.Args.size() == 3) {
    sx = TextToFloat(tag.Args[1]);
    sy = TextToFloat(tag.Args[2]);
  }
}

// One argument is the location alone; three add the x and y scales. With two the tag is no picture
// and shows nothing.
bool IsImgTag(const TTag& tag) { return tag.Name == "img" && (tag.Args.size() == 1 || tag.Args.size() == 3); }

// The tag whose '[' is at text[i]; i moves onto its ']'. False, i as it was,
// when the tag is never closed.
bool ReadTag(const std::string& text, size_t& i, TTag& tag) {
  const size_t close = text.find(']', i + 1);
  if (close == std::string::npos) return false;
  tag = ParseTag(std::string_view(text).substr(i + 1, close - i - 1));
  // Callers' loops then step past the "]" with their own increment.
  i = close;
  return true;
}

// The picture an img tag shows, with its scales; null for another tag or a
// picture that cannot be had.
ImageRef TagImage(const TTag& tag, float& sx, float& sy) {
  ImgScale(tag, sx, sy);
  return IsImgTag(tag) ? MarkupImage(tag.Args[0]) : nullptr;
}

}  // namespace

// Shared by all fonts and handed out by reference, so a caller can clear it. Entries hold their
// pictures until then.
std::map<std::string, ImageRef>& MarkupImageCache() {
  static std::map<std::string, ImageRef> cache;
  return cache;
}

void SetKeyBindingSource(TKeyBindingSource source) { KeyBindings() = std::move(source); }

std::string TBitmapFont::FilterText(std::string_view text) const {
  std::string out(text);
  // Every placeholder ends in "]", so a text without one needs no search, and neither does a
  // program without a key source.
  if (out.find(']') == std::string::npos || !KeyBindings()) return out;
  for (const auto& [action, keyName] : KeyBindings()()) {
    if (action.empty()) continue;
    for (const char* form : {"[key:", "[key="}) {
      // The action is lowered but the text is not, so the placeholder has to be written in lower
      // case, as in "[key:fire]".
      std::string pattern = form + ToLower(action) + "]";
      // The search goes on behind the inserted key name, so a name that itself contains the
      // pattern cannot make the loop endless.
      for (size_t at = out.find(pattern); at != std::string::npos; at = out.find(pattern, at + keyName.size()))
        out.replace(at, pattern.size(), keyName);
    }
  }
  return out;
}

// The escape bytes measure as the brackets they show. Byte 0 has no entry in the table and is 0
// wide.
int TBitmapFont::GlyphWidth(unsigned char c) const {
  if (c == ESCAPED_OPEN) c = '[';
  if (c == ESCAPED_CLOSE) c = ']';
  return c == 0 ? 0 : _glyphWidths[c - 1];
}

int TBitmapFont::LineHeight() const { return (Image ? Image->Height : 0) + HeightExtra; }

int TBitmapFont::DrawText(std::string_view textIn, float x, float y, int markup) {
  auto g = CurrentGraphics();
  if (!g) return 0;
  // Tags are read only with markup 1 and at least one "]" in the text; otherwise "[" is drawn as
  // an ordinary glyph.
  bool tags = markup == 1 && textIn.find(']') != std::string_view::npos;
  std::string text = tags ? FilterText(textIn) : std::string(textIn);
  float scaleX, scaleY;
  g->GetScale(scaleX, scaleY);
  // The colour at entry is what "[/c]" returns to, however many colour tags came before it; they
  // do not nest.
  int r0, g0, b0;
  g->GetColor(r0, g0, b0);
  float penX = x, penY = y;
  TImage* sheet = Image.get();
  bool bold = false, italic = false, underline = false, shadow = false, outline = false;
  int frameHeight = Image ? Image->Height : 0;

  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      penX = x;
      penY += float(frameHeight + HeightExtra) * scaleY;
      continue;
    }
    if (c == '\t') {
      penX += 4.0f * float(GlyphWidth(' ')) * scaleX;
      continue;
    }
    if (c == '[' && tags) {
      TTag tag;
      // For an unclosed tag i has not moved, so just the "[" is lost and the text behind it is
      // drawn as glyphs.
      if (!ReadTag(text, i, tag)) continue;  // dropped
      const auto& n = tag.Name;
      float sx, sy;
      if (n == "c" && tag.Args.size() == 3) {
        g->SetColor(TextToInt(tag.Args[0]), TextToInt(tag.Args[1]), TextToInt(tag.Args[2]));
      } else if (n == "/c" && tag.Args.empty()) {
        g->SetColor(r0, g0, b0);
      } else if (n == "b" || n == "/b" || n == "i" || n == "/i") {
        if (n == "b") bold = true;
        if (n == "/b") bold = false;
        if (n == "i") italic = true;
        if (n == "/i") italic = false;
        // Bold and italic are separate flags and the sheet follows from both, so "[b][i]x[/b]y"
        // draws x bold italic and y italic.
        sheet = bold ? (italic ? BoldItalicImage.get() : BoldImage.get())
                     : (italic ? ItalicImage.get() : Image.get());
      } else if (n == "u" || n == "/u") {
        underline = n == "u";
      } else if (n == "s" || n == "/s") {
        shadow = n == "s";
      } else if (n == "o" || n == "/o") {
        outline = n == "o";
      } else if (ImageRef img = TagImage(tag, sx, sy)) {
        g->SetScale(sx, sy);
        img->Draw(penX, penY, 0);
        g->SetScale(1, 1);
        penX += float(img->Width);
      }
      continue;
    }
    if (c == ESCAPED_OPEN) c = '[';
    if (c == ESCAPED_CLOSE) c = ']';
    if (c == 0) continue;
    int advance = _glyphWidths[c - 1];
    int frame = c - 1;
    // A missing sheet or a frame beyond its end draws nothing, but the pen still advances, so the
    // rest of the line keeps its place.
    if (sheet && frame < sheet->FrameCount) {
      if (shadow || outline) {
        int r, gr, b;
        // The current colour may come from a tag and differ from the one at entry, so it is saved
        // separately while the black copies are drawn.
        g->GetColor(r, gr, b);
        g->SetColor(0, 0, 0);
        if (shadow) sheet->Draw(penX + 1, penY + 1, frame);
        // Draws nine copies, each up to one pixel off in x and y. They come before the glyph,
        // which then covers their middle.
        if (outline)
          for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) sheet->Draw(penX + float(dx), penY + float(dy), frame);
        g->SetColor(r, gr, b);
      }
      sheet->Draw(penX, penY, frame);
      if (underline) g->DrawLine(penX, penY + float(frameHeight), penX + float(advance), penY + float(frameHeight));
    }
    penX += float(advance) * scaleX;
  }
  return 0;
}

// The result is the widest line in the font's own pixels; the graphics scale that DrawText applies
// to its advances is not included.
int TBitmapFont::TextWidth(std::string_view textIn, int markup) {
  bool tags = markup == 1 && textIn.find(']') != std::string_view::npos;
  std::string text = tags ? FilterText(textIn) : std::string(textIn);
  int widest = 0, line = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      widest = std::max(widest, line);
      line = 0;
    } else if (c == '\t') {
      line += 4 * GlyphWidth(' ');
    } else if (c == '[' && tags) {
      TTag tag;
      float sx, sy;
      if (!ReadTag(text, i, tag)) continue;
      // The sum is cut to a whole number at each picture: a line of 10 plus a picture 15 wide at
      // scale 0.5 gives 17.
      if (ImageRef img = TagImage(tag, sx, sy)) line = int(float(line) + float(img->Width) * sx);
    } else {
      line += GlyphWidth(c);
    }
  }
  // The last line has no newline behind it to record its width, so it is compared here.
  return std::max(widest, line);
}

int TBitmapFont::TextHeight(std::string_view textIn, int markup) {
  int frameHeight = Image ? Image->Height : 0;
  bool tags = markup == 1 && textIn.find(']') != std::string_view::npos;
  // Plain text is its line count times the line height: "a\nb" with frames 12 high and an extra of
  // 2 gives 28. Empty text counts as one line.
  if (!tags) return int(1 + std::count(textIn.begin(), textIn.end(), '\n')) * (frameHeight + HeightExtra);
  std::string text = FilterText(textIn);
  int height = frameHeight;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      height += frameHeight + HeightExtra;
    } else if (text[i] == '[') {
      TTag tag;
      float sx, sy;
      if (!ReadTag(text, i, tag)) continue;
      if (ImageRef img = TagImage(tag, sx, sy)) height = std::max(height, int(float(img->Height) * sy));
    }
  }
  return height;
}

int TBitmapFont::CharPosition(std::string_view text, int index, float& x, float& y) const {
  float x0 = x;
  int frameHeight = Image ? Image->Height : 0;
  // The index counts bytes, and x and y are moved from the values passed in. An index of 0 or less
  // changes nothing, and one past the end stops behind the last character.
  for (size_t i = 0; i < text.size() && int(i) < index; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      x = x0;
      y += float(frameHeight);
    } else if (c == '\t') {
      x += 4.0f * float(GlyphWidth(' '));
    } else if (c == '[') {
      size_t close = text.find(']', i + 1);
      // A closed tag takes no width here, and its bytes still count towards the index. Without a
      // closing bracket only the "[" is passed over.
      if (close != std::string_view::npos) i = close;
    } else {
      x += float(GlyphWidth(c));
    }
  }
  return 0;
}

FontRef TBitmapFont::LoadFromINI(std::string_view location) {
  TBitmapFontConfig cfg;
  try {
    // A failed load is logged and gives a null font, which the free functions below accept.
    cfg.Load(location);
  } catch (const std::exception& e) {
    MediaLog("Failed to load font " + std::string("\"") + std::string(location) + "\": " + e.what(), 1);
    return nullptr;
  }
  auto font = std::make_shared<TBitmapFont>();
  font->Image = TImage::Load(cfg.Normal_URL, cfg.Normal_FrameWidth, cfg.Normal_FrameHeight, cfg.Normal_FrameHSpace,
                             cfg.Normal_FrameVSpace, cfg.Normal_Flags);
  font->BoldImage = TImage::Load(cfg.Bold_URL, cfg.Bold_FrameWidth, cfg.Bold_FrameHeight, cfg.Bold_FrameHSpace,
                                 cfg.Bold_FrameVSpace, cfg.Bold_Flags);
  font->ItalicImage = TImage::Load(cfg.Italic_URL, cfg.Italic_FrameWidth, cfg.Italic_FrameHeight,
                                   cfg.Italic_FrameHSpace, cfg.Italic_FrameVSpace, cfg.Italic_Flags);
  font->BoldItalicImage =
      TImage::Load(cfg.BoldItalic_URL, cfg.BoldItalic_FrameWidth, cfg.BoldItalic_FrameHeight,
                   cfg.BoldItalic_FrameHSpace, cfg.BoldItalic_FrameVSpace, cfg.BoldItalic_Flags);
  font->HeightExtra = cfg.Height_Extra;
  for (const std::string& entry : cfg.Glyphs_Glyph) {
    auto p = SplitString(entry, ",");
    // An entry is "index,width"; other shapes are passed over, and a repeated index keeps its last
    // width.
    if (p.size() != 2) continue;
    int index = TextToInt(p[0]);
    // The index is the byte value less one, so 0 to 254 covers bytes 1 to 255: "64,9" makes "A"
    // (65) 9 wide.
    if (index < 0 || index > 254) continue;
    font->_glyphWidths[size_t(index)] = TextToInt(p[1]);
  }
  return font;
}

// ---- Global functions ----

int DrawText(std::string_view text, float x, float y, TBitmapFont* font, int markup) {
  // Begin and finish stand on either side of the font check, so they stay paired when the font is
  // null.
  TConsole::BeginFrameTiming("Draw Text");
  if (font) font->DrawText(text, x, y, markup);
  TConsole::FinishFrameTiming();
  return 0;
}

int TextWidth(std::string_view text, TBitmapFont* font, int markup) {
  TConsole::BeginFrameTiming("Measure Text");
  int width = font ? font->TextWidth(text, markup) : 0;
  TConsole::FinishFrameTiming();
  return width;
}

int TextHeight(std::string_view text, TBitmapFont* font, int markup) {
  TConsole::BeginFrameTiming("Measure Text");
  int height = font ? font->TextHeight(text, markup) : 0;
  TConsole::FinishFrameTiming();
  return height;
}

int TextCharPosition(std::string_view text, int index, float& x, float& y, TBitmapFont* font) {
  return font ? font->CharPosition(text, index, x, y) : 0;
}

FontRef LoadFont(std::string_view location) { return TBitmapFont::LoadFromINI(location); }

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    // A newline at the end yields a last empty line: "a\n" gives "a" and "". Empty text gives one
    // empty line.
    const size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string WordWrap(std::string_view text, int width, TBitmapFont* font) {
  // The width is an exclusive limit: a text exactly as wide as it is wrapped too.
  if (!font || font->TextWidth(text, 1) < width) return std::string(text);
  std::string result;
  // The last "]" tells whether a "[" can still be closed. One behind it is plain text and must not
  // hold back breaks up to the end.
  size_t lastClose = text.rfind(']');
  bool inTag = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    result += ch;
    // Half a tag measures as glyphs and a break inside it would show the
    // tag: wait for its end.
    if (ch == '[' && lastClose != std::string_view::npos && lastClose > i) inTag = true;
    if (ch == ']') inTag = false;
    if (inTag || font->TextWidth(result, 1) < width) continue;
    // Positions are taken in the result: after earlier breaks were inserted
    // the input's positions would point at the wrong characters.
    int last = int(result.size()) - 1;
    bool broke = false;
    // Looks back at most 15 characters for a space to turn into the break, which leaves the length
    // unchanged. It stops at an earlier break, since a space before that belongs to a finished
    // line.
    for (int p = last - 1; p >= std::max(0, last - 15); --p) {
      if (result[size_t(p)] == '\n') break;
      if (result[size_t(p)] == ' ') {
        result[size_t(p)] = '\n';
        broke = true;
        break;
      }
    }
    // With no space in reach the break goes in before the last two characters: "abcdef" becomes
    // "abcd\nef". A result of one character gets it in front.
    if (!broke) result.insert(size_t(std::max(last - 1, 0)), 1, '\n');
  }
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  return result;
}

std::string LimitText(std::string_view text, int width, TBitmapFont* font, std::string_view suffix) {
  if (!font || font->TextWidth(text, 1) < width) return std::string(text);
  // The first try already drops three bytes to make room for the suffix; for shorter texts keep is
  // negative and counts as 0.
  int keep = int(text.size()) - 3;
  std::string s = std::string(text.substr(0, size_t(std::max(keep, 0)))) + std::string(suffix);
  // Each round drops characters of the text itself, so a long suffix still ends the loop.
  int step = std::max(1, 4 - int(suffix.size()));
  // With the suffix "..." a text of 10 bytes is tried with 7, then 6, then 5 of its own bytes. A
  // shorter suffix drops more per round, up to 4 when it is empty.
  while (font->TextWidth(s, 1) >= width) {
    // Gives an empty string when four bytes or fewer, or the suffix alone, still do not fit.
    if (s.size() <= 4 || keep <= 0) return "";
    keep -= step;
    s = std::string(text.substr(0, size_t(std::max(keep, 0)))) + std::string(suffix);
  }
  return s;
}

// Each bracket is replaced by a single byte, so the length and all positions stay the same. "[b]"
// comes out as three bytes that DrawText shows as "[b]" instead of switching to bold.
std::string EscapeBBCode(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '[') c = char(ESCAPED_OPEN);
    else if (c == ']') c = char(ESCAPED_CLOSE);
  }
  return out;
}
