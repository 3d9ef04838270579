// Bitmap fonts and the text markup every on-screen text uses.
//
// A TBitmapFont has four glyph sheets (normal, bold, italic, bold italic),
// one frame per character code (frame = code - 1), and an advance width per
// code. It is described by an INI file with the sections Normal, Bold,
// Italic and BoldItalic (URL, FrameWidth, FrameHeight, FrameHSpace,
// FrameVSpace, Flags), Global (Height_Extra) and Glyphs (Glyph=index,width).
//
// Markup (only when the caller asks for it and the text holds a "]"):
//   [c=r,g,b] [/c]  colour        [b] [/b]  bold       [i] [/i]  italic
//   [u] [/u]  underline           [s] [/s]  shadow     [o] [/o]  outline
//   [img=location] or [img=location,xscale,yscale]  a picture ("pak::" only)
//   [key:action] or [key=action]  the name of the key bound to the action
//
// Text from other players, servers or files goes through EscapeBBCode
// before it is drawn, so its brackets print as brackets:
//
//   DrawText("[c=255,0,0]" + name + "[/c]: " + EscapeBBCode(said), x, y, font, 1);
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/INIFile.h"
#include "core/Image.h"
#include "platform/Object.h"

class TBitmapFontConfig : public TINIFile {
  RF_CLASS(TBitmapFontConfig, TINIFile)
 public:
  std::string Normal_URL;
  int32_t Normal_FrameWidth = 0, Normal_FrameHeight = 0, Normal_FrameHSpace = 0, Normal_FrameVSpace = 0;
  int32_t Normal_Flags = -1;
  std::string Bold_URL;
  int32_t Bold_FrameWidth = 0, Bold_FrameHeight = 0, Bold_FrameHSpace = 0, Bold_FrameVSpace = 0;
  int32_t Bold_Flags = -1;
  std::string Italic_URL;
  int32_t Italic_FrameWidth = 0, Italic_FrameHeight = 0, Italic_FrameHSpace = 0, Italic_FrameVSpace = 0;
  int32_t Italic_Flags = -1;
  std::string BoldItalic_URL;
  int32_t BoldItalic_FrameWidth = 0, BoldItalic_FrameHeight = 0, BoldItalic_FrameHSpace = 0,
          BoldItalic_FrameVSpace = 0;
  int32_t BoldItalic_Flags = -1;
  int32_t Height_Extra = 0;
  std::vector<std::string> Glyphs_Glyph;
};

class TBitmapFont;
using FontRef = std::shared_ptr<TBitmapFont>;

class TBitmapFont : public TObject {
  RF_CLASS(TBitmapFont, TObject)
 public:
  ImageRef Image;  // normal sheet; frame = code - 1
  ImageRef ItalicImage;
  ImageRef BoldImage;
  ImageRef BoldItalicImage;
  std::array<int, 255> _glyphWidths{};  // advance of code c at c - 1
  int32_t HeightExtra = 0;

  // Replaces "[key:action]" and "[key=action]" by the bound key's name.
  std::string FilterText(std::string_view text) const;
  int DrawText(std::string_view text, float x, float y, int markup);
  // Unscaled pixels.
  int TextWidth(std::string_view text, int markup);
  int TextHeight(std::string_view text, int markup);
  // Caret position of the character at index (x and y start at the values passed in).
  int CharPosition(std::string_view text, int index, float& x, float& y) const;
  // The advance of one character (escaped brackets as brackets).
  int GlyphWidth(unsigned char c) const;
  int LineHeight() const;

  // A font from its description; null (logged) when it cannot be read.
  static FontRef LoadFromINI(std::string_view location);
};

// Pictures of img tags, by location (null entries for failures stay).
std::map<std::string, ImageRef>& MarkupImageCache();

// The key bindings the "[key:" markup reads: for key codes 0..254 in
// order, the bound action (lower case) and the key's name. The input
// module of this layer installs it at start (a source, not an upward join);
// without it key references stay as they are.
using TKeyBindingSource = std::function<std::vector<std::pair<std::string, std::string>>()>;
void SetKeyBindingSource(TKeyBindingSource source);

int DrawText(std::string_view text, float x, float y, TBitmapFont* font, int markup);
int TextWidth(std::string_view text, TBitmapFont* font, int markup);
int TextHeight(std::string_view text, TBitmapFont* font, int markup);
int TextCharPosition(std::string_view text, int index, float& x, float& y, TBitmapFont* font);
FontRef LoadFont(std::string_view location);
// Line breaks so that the text fits width (measured with markup).
std::string WordWrap(std::string_view text, int width, TBitmapFont* font);
// The text's lines, split at each "\n" (a trailing one leaves an empty line).
std::vector<std::string> SplitLines(std::string_view text);
// The text cut and suffixed until narrower than width ("" when nothing fits).
std::string LimitText(std::string_view text, int width, TBitmapFont* font, std::string_view suffix);
// Brackets become the characters 0xF3 and 0xF2, which draw as brackets and never start a tag.
std::string EscapeBBCode(std::string_view text);
