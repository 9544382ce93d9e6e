/*
 * Turns a string with optional style tags into positioned textures and draws them, and measures
 * text for carets and size queries. Text passes through ParseRich (styled spans), Tokenize (words,
 * spaces and breaks, cut into single-font runs with pixel widths) and BreakLines (lines with
 * metrics). Relayout then renders the runs to textures, which Draw reuses until its key changes.
 * PreferredSize and CaretAt take the same path without rendering. The layout steps count device
 * pixels, while callers give and receive logical units, converted by PixelScale. Fonts live in one
 * shared cache that may close them all when it fills, so a font is looked up anew for each use
 * rather than kept.
 */
#include "engine/ui/label.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "engine/application.h"
#include "engine/display.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/ui/ui_internal.h"

namespace engine::ui {
namespace {

enum class Family { Primary, Fallback };

struct FontFiles {
  const char* primary;
  const char* fallback;
};

// Regular, bold, italic, bold italic.
constexpr FontFiles kFaces[4] = {
    {"ComicNeue-Regular.otf", "DejaVuSans.ttf"},
    {"ComicNeue-Bold.otf", "DejaVuSans-Bold.ttf"},
    {"ComicNeue-Italic.otf", "DejaVuSans-Oblique.ttf"},
    {"ComicNeue-BoldItalic.otf", "DejaVuSans-BoldOblique.ttf"},
};

// Process-wide font state, reached through Fonts(). Nothing here locks it, so text has to be laid
// out and measured on one thread.
struct FontState {
  bool ttfStarted = false;
  // Keyed by family, style index and pixel size. A null value records a failed open, so the disk
  // is not searched again for that key while the entry lasts.
  std::map<std::tuple<int, int, int>, TTF_Font*> fonts;
  // Keyed by file name, so a missing font is logged once and not once for each size asked for.
  std::map<std::string, bool> missingLogged;
};

FontState& Fonts() {
  static FontState state;
  return state;
}

// Tries the shipped fonts folder first, then the system folders of the family, and returns the
// first path that exists, or an empty string when there is none.
std::string FindFontFile(const char* aFile, Family aFamily) {
  std::vector<std::string> folders;
  if (!Application::ShippedDataPath().empty()) folders.push_back(Application::ShippedDataPath() + "/fonts");
  if (aFamily == Family::Primary) {
    folders.push_back("/usr/share/fonts/opentype/comic-neue");
    folders.push_back("/usr/share/fonts/truetype/comic-neue");
  } else {
    folders.push_back("/usr/share/fonts/truetype/dejavu");
  }
  for (auto& folder : folders) {
    std::string path = folder + "/" + aFile;
    if (Files::Exists(path)) return path;
  }
  return {};
}

// The result indexes kFaces, so it must follow the order of that table: bold and italic together
// give 1 + 2 = 3, the last row.
int StyleIndex(bool aBold, bool aItalic) { return (aBold ? 1 : 0) + (aItalic ? 2 : 0); }

// Returns the cached font or opens it, and null when it cannot be had. aStyle must be 0 to 3, as
// it indexes kFaces unchecked. The pointer belongs to the cache and holds only until the next
// call, which may empty the cache; callers must not close it or store it.
TTF_Font* GetFont(Family aFamily, int aStyle, int aPixelSize) {
  auto& s = Fonts();
  if (!s.ttfStarted) {
    if (TTF_Init() != 0) {
      Log::Error(std::string("Label: the font library could not start: ") + TTF_GetError());
      // ttfStarted stays false on this path, so the next call tries to start the library again.
      return nullptr;
    }
    s.ttfStarted = true;
  }
  // Clamped before the key is built, so sizes beyond the range share one entry: 600 and 700 both
  // become 512.
  aPixelSize = std::clamp(aPixelSize, 1, 512);
  auto key = std::make_tuple(static_cast<int>(aFamily), aStyle, aPixelSize);
  auto it = s.fonts.find(key);
  if (it != s.fonts.end()) return it->second;
  const char* file = aFamily == Family::Primary ? kFaces[aStyle].primary : kFaces[aStyle].fallback;
  std::string path = FindFontFile(file, aFamily);
  TTF_Font* font = nullptr;
  if (!path.empty()) font = TTF_OpenFont(path.c_str(), aPixelSize);
  if (!font && !s.missingLogged[file]) {
    s.missingLogged[file] = true;
    Log::Error(std::string("Label: cannot open the font ") + file + (path.empty() ? " (not installed)" : ": " + std::string(TTF_GetError())));
  }
  // Bounded, because best fit asks for many sizes; a full cache simply starts again.
  if (s.fonts.size() > 96) {
    // The font just opened is not in the map yet, so it survives this sweep and becomes the first
    // entry of the new cache.
    for (auto& [k, f] : s.fonts)
      if (f) TTF_CloseFont(f);
    s.fonts.clear();
  }
  s.fonts[key] = font;
  return font;
}

// Reads one code point at aIndex, which must be inside the text, and moves aIndex past it.
// Malformed input gives U+FFFD and still advances by at least one byte, so loops built on this
// come to an end.
uint32_t DecodeUtf8(const std::string& aText, size_t& aIndex) {
  unsigned char c = static_cast<unsigned char>(aText[aIndex]);
  // The number of continuation bytes that the lead byte announces; -1 marks a byte that cannot
  // start a character.
  int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra <= 0) {
    aIndex++;
    return extra == 0 ? c : 0xFFFD;
  }
  // The shift leaves just the payload bits of the lead byte. For C3 A9, extra is 1 and the mask
  // 0x1F, so cp starts as 3; the loop then makes (3 << 6) | 0x29 = 0xE9, which is é.
  uint32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if (aIndex + k >= aText.size() || (static_cast<unsigned char>(aText[aIndex + k]) & 0xC0) != 0x80) {
      // Stops on the byte that broke the sequence, so that byte is decoded afresh as a possible
      // start of the next character.
      aIndex += k;
      return 0xFFFD;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(aText[aIndex + k]) & 0x3F);
  }
  aIndex += extra + 1;
  return cp;
}

struct Style {
  bool bold = false;
  bool italic = false;
  // False means the text takes the label's own colour at draw time, so a change of that colour
  // needs no new layout.
  bool hasColor = false;
  Color color;
  // In logical units, before the best-fit factor and the pixel scale are applied.
  float size = 32;
};

struct Span {
  std::string text;
  Style style;
};

// Accepts #RRGGBB and #RRGGBBAA in either case; without the last pair alpha stays 255. aOut is
// written only on success, so a caller can go on to try another reading.
bool ParseHexColor(const std::string& aHex, Color& aOut) {
  if (aHex.size() != 7 && aHex.size() != 9) return false;
  if (aHex[0] != '#') return false;
  unsigned v[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < (aHex.size() - 1) / 2; ++i) {
    unsigned byte = 0;
    for (int k = 0; k < 2; ++k) {
      char ch = aHex[1 + i * 2 + k];
      int d = (ch >= '0' && ch <= '9') ? ch - '0' : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10 : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10 : -1;
      if (d < 0) return false;
      // Two digits make one byte: "69" gives 6 * 16 + 9 = 105.
      byte = byte * 16 + d;
    }
    v[i] = byte;
  }
  aOut = Color::FromBytes(v[0], v[1], v[2], v[3]);
  return true;
}

// Ignores case; the by-value parameter is the copy that gets lowered. An unknown name returns
// false and leaves aOut alone.
bool NamedColor(std::string aName, Color& aOut) {
  for (auto& ch : aName) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  static const std::map<std::string, const char*> names = {
      {"aqua", "#00FFFF"},   {"black", "#000000"},     {"blue", "#0000FF"},  {"brown", "#A52A2A"},
      {"cyan", "#00FFFF"},   {"darkblue", "#0000A0"},  {"fuchsia", "#FF00FF"}, {"green", "#008000"},
      {"grey", "#808080"},   {"gray", "#808080"},      {"lightblue", "#ADD8E6"}, {"lime", "#00FF00"},
      {"magenta", "#FF00FF"}, {"maroon", "#800000"},   {"navy", "#000080"},  {"olive", "#808000"},
      {"orange", "#FFA500"}, {"purple", "#800080"},    {"red", "#FF0000"},   {"silver", "#C0C0C0"},
      {"teal", "#008080"},   {"white", "#FFFFFF"},     {"yellow", "#FFFF00"}, {"pink", "#FF69B4"}};
  auto it = names.find(aName);
  return it != names.end() && ParseHexColor(it->second, aOut);
}

// Splits rich text into styled spans. Unknown or malformed tags are kept as literal text.
std::vector<Span> ParseRich(const std::string& aText, const Style& aBase, bool aRich) {
  std::vector<Span> spans;
  // The base style stays at the bottom and is never popped, so stack.back() is valid throughout.
  std::vector<Style> stack{aBase};
  std::string current;
  // Emits the gathered text in the style now on top, so it has to run before a tag pushes or pops
  // a style.
  auto flush = [&] {
    if (!current.empty()) spans.push_back({current, stack.back()});
    current.clear();
  };
  // Plain text passes through whole, as one span, even when it is empty.
  if (!aRich) {
    spans.push_back({aText, aBase});
    return spans;
  }
  size_t i = 0;
  while (i < aText.size()) {
    if (aText[i] == '<') {
      size_t close = aText.find('>', i);
      if (close != std::string::npos) {
        std::string tag = aText.substr(i + 1, close - i - 1);
        Style next = stack.back();
        bool opened = false, closed = false;
        if (tag == "b") { next.bold = true; opened = true; }
        else if (tag == "i") { next.italic = true; opened = true; }
        else if (tag.rfind("color=", 0) == 0) {
          std::string value = tag.substr(6);
          if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
          Color c;
          if (ParseHexColor(value, c) || NamedColor(value, c)) {
            next.hasColor = true;
            next.color = c;
            opened = true;
          }
        } else if (tag.rfind("size=", 0) == 0) {
          char* end = nullptr;
          std::string value = tag.substr(5);
          float v = std::strtof(value.c_str(), &end);
          if (end && end != value.c_str() && v > 0) {
            // A percentage is relative to the enclosing size, so nested tags multiply: "50%"
            // inside 32 gives 16, and another "50%" inside that gives 8.
            next.size = (*end == '%') ? stack.back().size * v / 100 : v;
            opened = true;
          }
        } else if (tag == "/b" || tag == "/i" || tag == "/color" || tag == "/size") {
          // A closing tag pops the innermost style whichever tag opened it; with nothing open it
          // is kept as literal text.
          closed = stack.size() > 1;
        }
        if (opened || closed) {
          flush();
          if (opened) stack.push_back(next);
          else stack.pop_back();
          i = close + 1;
          continue;
        }
      }
    }
    // Reached for ordinary characters and for a '<' that begins no accepted tag, so the rest of
    // such a tag follows as plain characters.
    current += aText[i];
    ++i;
  }
  flush();
  return spans;
}

// A run of text with one style in one font, measured in pixels.
struct Fragment {
  std::string text;
  Style style;
  Family family;
  int pixelSize;
  int width = 0;
};

// Looks the font up on each call instead of storing it in the fragment, because the cache may have
// closed it in the meantime.
TTF_Font* FontFor(const Fragment& f) { return GetFont(f.family, StyleIndex(f.style.bold, f.style.italic), f.pixelSize); }

// Gives 0 when no font could be opened, so such text takes up no width.
int MeasurePixels(const Fragment& f) {
  TTF_Font* font = FontFor(f);
  if (!font || f.text.empty()) return 0;
  int w = 0, h = 0;
  TTF_SizeUTF8(font, f.text.c_str(), &w, &h);
  return w;
}

// Token kinds for wrapping.
enum class TokenKind { Word, Space, Newline };
// The parts are in text order and the width is the sum of theirs. A break inside a word's styling
// or font does not split the word, so it still wraps as a unit.
struct Token {
  TokenKind kind;
  std::vector<Fragment> parts;
  int width = 0;
};

// Splits spans into words, spaces and line breaks, and words into font runs (primary or fallback).
std::vector<Token> Tokenize(const std::vector<Span>& aSpans, float aSizeFactor, float aPixelScale) {
  std::vector<Token> tokens;
  auto append = [&](TokenKind aKind, const Style& aStyle, Family aFamily, const std::string& aChar) {
    // A newline always starts its own token, so two in a row give an empty line; neighbouring
    // characters of the other kinds join up.
    if (tokens.empty() || tokens.back().kind != aKind || aKind == TokenKind::Newline) tokens.push_back({aKind, {}, 0});
    auto& parts = tokens.back().parts;
    // Rounded to whole pixels and at least 1: size 32 at factor 0.5 and scale 1.5 gives 24.
    int px = std::max(1, static_cast<int>(std::lround(aStyle.size * aSizeFactor * aPixelScale)));
    if (parts.empty() || parts.back().family != aFamily || parts.back().pixelSize != px || parts.back().style.bold != aStyle.bold ||
        parts.back().style.italic != aStyle.italic || parts.back().style.hasColor != aStyle.hasColor ||
        !(parts.back().style.color == aStyle.color)) {
      parts.push_back({"", aStyle, aFamily, px});
    }
    parts.back().text += aChar;
  };
  for (auto& span : aSpans) {
    size_t i = 0;
    while (i < span.text.size()) {
      size_t start = i;
      uint32_t cp = DecodeUtf8(span.text, i);
      std::string ch = span.text.substr(start, i - start);
      if (cp == '\n') {
        append(TokenKind::Newline, span.style, Family::Primary, "");
        continue;
      }
      // Dropping the carriage return makes "\r\n" count as a single line break.
      if (cp == '\r') continue;
      if (cp == '\t') {
        cp = ' ';
        ch.assign(1, ' ');
      }
      TokenKind kind = cp == ' ' ? TokenKind::Space : TokenKind::Word;
      Family family = Family::Primary;
      // Must be computed as in append, so that the glyph is looked for in the same font that will
      // draw it.
      int px = std::max(1, static_cast<int>(std::lround(span.style.size * aSizeFactor * aPixelScale)));
      TTF_Font* primary = GetFont(Family::Primary, StyleIndex(span.style.bold, span.style.italic), px);
      // The fallback is chosen character by character, so one word can mix both fonts.
      if (!primary || !TTF_GlyphIsProvided32(primary, cp)) family = Family::Fallback;
      append(kind, span.style, family, ch);
    }
  }
  // Measured only once the runs are complete, since kerning can make a run's width differ from the
  // sum of its characters.
  for (auto& t : tokens) {
    t.width = 0;
    for (auto& p : t.parts) {
      p.width = MeasurePixels(p);
      t.width += p.width;
    }
  }
  return tokens;
}

struct PlacedFragment {
  Fragment fragment;
  int x = 0;  // pixels from the line start
};

struct Line {
  std::vector<PlacedFragment> parts;
  int width = 0;
  int ascent = 0;
  int descent = 0;
  int skip = 0;
};

// Breaks an overlong word into pieces no wider than aMax (at least one character each).
std::vector<Token> SplitWord(const Token& aWord, int aMax) {
  std::vector<Token> out;
  Token current{TokenKind::Word, {}, 0};
  for (auto& part : aWord.parts) {
    size_t i = 0;
    while (i < part.text.size()) {
      size_t start = i;
      DecodeUtf8(part.text, i);
      Fragment one = part;
      one.text = part.text.substr(start, i - start);
      one.width = MeasurePixels(one);
      // The test for a non-empty piece lets a character wider than aMax stand alone, where
      // otherwise an empty piece would be emitted. With aMax 50 and characters 20 wide, the third
      // would reach 60 and starts a new piece.
      if (current.width + one.width > aMax && current.width > 0) {
        out.push_back(current);
        current = {TokenKind::Word, {}, 0};
      }
      if (!current.parts.empty() && current.parts.back().family == one.family && current.parts.back().pixelSize == one.pixelSize &&
          current.parts.back().style.bold == one.style.bold && current.parts.back().style.italic == one.style.italic &&
          current.parts.back().style.color == one.style.color && current.parts.back().style.hasColor == one.style.hasColor) {
        current.parts.back().text += one.text;
        // The grown run is measured again as a whole, to take in the kerning between its
        // characters.
        current.parts.back().width = MeasurePixels(current.parts.back());
      } else {
        current.parts.push_back(one);
      }
      current.width = 0;
      for (auto& p : current.parts) current.width += p.width;
    }
  }
  if (!current.parts.empty()) out.push_back(current);
  return out;
}

// Places tokens greedily and gives each line its metrics. There is always at least one line, so
// callers may use lines.back() even for empty text. A negative or zero limit never splits words.
std::vector<Line> BreakLines(const std::vector<Token>& aTokens, int aMaxWidth, bool aWrap, float aLineSpacing, int aEmptyLineSize) {
  std::vector<Line> lines(1);
  auto addToLine = [&](const Token& t) {
    Line& line = lines.back();
    for (auto& p : t.parts) {
      line.parts.push_back({p, line.width});
      line.width += p.width;
    }
  };
  // Spaces wait here until the next word shows whether the line goes on, so a wrap can drop them
  // and leave no indent on the new line.
  std::vector<Token> pendingSpaces;
  for (size_t k = 0; k < aTokens.size(); ++k) {
    const Token& t = aTokens[k];
    if (t.kind == TokenKind::Newline) {
      lines.emplace_back();
      pendingSpaces.clear();
      continue;
    }
    if (t.kind == TokenKind::Space) {
      pendingSpaces.push_back(t);
      continue;
    }
    int spaceWidth = 0;
    for (auto& s : pendingSpaces) spaceWidth += s.width;
    bool lineEmpty = lines.back().parts.empty();
    // With a limit of 100, a line of 80, a space of 5 and a word of 20 come to 105, so the word
    // moves down and the space disappears.
    if (aWrap && !lineEmpty && lines.back().width + spaceWidth + t.width > aMaxWidth) {
      lines.emplace_back();
      pendingSpaces.clear();
      spaceWidth = 0;
      lineEmpty = true;
    }
    if (!lineEmpty || lines.size() == 1 || spaceWidth > 0)
      for (auto& s : pendingSpaces) addToLine(s);
    pendingSpaces.clear();
    if (aWrap && t.width > aMaxWidth && aMaxWidth > 0) {
      // The line can hold only leading spaces here, because a word this wide has already wrapped
      // away from any other content. The pieces are cut to the room left beside those spaces.
      auto pieces = SplitWord(t, aMaxWidth - (lines.back().parts.empty() ? 0 : lines.back().width));
      for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) lines.emplace_back();
        addToLine(pieces[i]);
      }
    } else {
      addToLine(t);
    }
  }
  // Spaces after the last word stay on the last line, so a typed space moves an input field's caret.
  for (auto& s : pendingSpaces) addToLine(s);
  for (auto& line : lines) {
    for (auto& p : line.parts) {
      TTF_Font* font = FontFor(p.fragment);
      if (!font) continue;
      line.ascent = std::max(line.ascent, TTF_FontAscent(font));
      // SDL_ttf reports the descent as a negative number; it is stored as a positive depth below
      // the baseline.
      line.descent = std::max(line.descent, -TTF_FontDescent(font));
      line.skip = std::max(line.skip, static_cast<int>(std::lround(TTF_FontLineSkip(font) * aLineSpacing)));
    }
    // An empty line has no font of its own, so it borrows the regular primary one. This keeps the
    // gap in "a\n\nb" and gives the caret a height in an empty field.
    if (line.parts.empty()) {
      TTF_Font* font = GetFont(Family::Primary, 0, aEmptyLineSize);
      if (font) {
        line.ascent = TTF_FontAscent(font);
        line.descent = -TTF_FontDescent(font);
        line.skip = static_cast<int>(std::lround(TTF_FontLineSkip(font) * aLineSpacing));
      }
    }
  }
  return lines;
}

// Each line but the last counts its full skip; the last counts only its glyph height. Two lines
// with skip 40, ascent 28 and descent 8 make 40 + 36 = 76.
int BlockHeight(const std::vector<Line>& aLines) {
  int h = 0;
  for (size_t i = 0; i < aLines.size(); ++i) h += (i + 1 < aLines.size()) ? aLines[i].skip : aLines[i].ascent + aLines[i].descent;
  return h;
}

int BlockWidth(const std::vector<Line>& aLines) {
  int w = 0;
  for (auto& l : aLines) w = std::max(w, l.width);
  return w;
}

struct TextureDeleter {
  int generation;
  void operator()(SDL_Texture* t) const {
    // SDL frees a renderer's textures together with the renderer, so a texture made under another
    // generation number is left alone and not destroyed twice.
    if (t && generation == internal::RendererGeneration()) SDL_DestroyTexture(t);
  }
};

}  // namespace

struct Label::Layout {
  struct Drawn {
    std::unique_ptr<SDL_Texture, TextureDeleter> texture;
    int x, y, w, h;  // pixels from the rectangle's top-left at scale 1
    bool hasColor;
    Color color;
  };
  std::vector<Drawn> drawn;
};

Label::Label() { raycastTarget = false; }
Label::~Label() = default;

// Releases the textures; a later Draw would find no layout and build a new one.
void Label::OnDestroy() { layout.reset(); }

std::string Label::PlainText() const {
  std::string out;
  for (auto& s : ParseRich(text, Style{}, richText)) out += s.text;
  return out;
}

// A negative aMaxWidth means no limit and no wrapping. Measures at the asked font size and does
// not apply best fit.
Vector2 Label::PreferredSize(float aMaxWidth) const {
  float ps = internal::PixelScale();
  Style base{bold, italic, false, Color::White(), fontSize};
  auto tokens = Tokenize(ParseRich(text, base, richText), 1.0f, ps);
  auto lines = BreakLines(tokens, aMaxWidth < 0 ? 1 << 30 : static_cast<int>(aMaxWidth * ps), aMaxWidth >= 0 && wrap, lineSpacing,
                          std::max(1, static_cast<int>(std::lround(fontSize * ps))));
  return {BlockWidth(lines) / ps, BlockHeight(lines) / ps};
}

// Rebuilds the textures for a rectangle in logical units and records the size used and whether the
// text fitted. The old layout is dropped first.
void Label::Relayout(const Rect& aRect, float aPixelScale) {
  layout = std::make_unique<Layout>();
  int maxW = std::max(1, static_cast<int>(std::lround(aRect.width * aPixelScale)));
  int maxH = std::max(1, static_cast<int>(std::lround(aRect.height * aPixelScale)));
  Style base{bold, italic, false, Color::White(), fontSize};
  auto spans = ParseRich(text, base, richText);

  // Lays the spans out at a fraction of their sizes and tells whether the result fits. Tags with
  // their own size shrink by the same factor.
  auto layoutAt = [&](float aFactor, std::vector<Line>& aLines) {
    auto tokens = Tokenize(spans, aFactor, aPixelScale);
    bool overlong = false;
    // A word that would have to be split counts as not fitting, so best fit shrinks the text
    // before it breaks a word.
    if (wrap) for (auto& t : tokens) overlong |= t.kind == TokenKind::Word && t.width > maxW;
    aLines = BreakLines(tokens, maxW, wrap, lineSpacing, std::max(1, static_cast<int>(std::lround(fontSize * aFactor * aPixelScale))));
    return !overlong && BlockHeight(aLines) <= maxH && BlockWidth(aLines) <= maxW;
  };

  std::vector<Line> lines;
  float factor = 1.0f;
  laidOutFits = layoutAt(1.0f, lines);
  if (bestFit && !laidOutFits && fontSize > minFontSize) {
    // Binary search on whole logical sizes between the minimum and the asked size.
    int lo = static_cast<int>(std::ceil(std::max(1.0f, minFontSize))), hi = static_cast<int>(fontSize) - 1, best = lo;
    // From 32 with a minimum of 10 the range is 10 to 31. If 20 fits, 21 to 31 remain; if 26 then
    // fails, 21 to 25 remain. When nothing fits, best stays at the minimum.
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      std::vector<Line> trial;
      if (layoutAt(mid / fontSize, trial)) {
        best = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    factor = best / fontSize;
    // Laid out once more because lines still holds the full-size attempt, and the last trial need
    // not have been the best one.
    laidOutFits = layoutAt(factor, lines);
  }
  laidOutSize = fontSize * factor;

  int blockH = BlockHeight(lines);
  // Relies on the enum running row by row from the top left: value 5 gives column 2 and row 1,
  // right and middle.
  int column = static_cast<int>(alignment) % 3;  // 0 left, 1 centre, 2 right
  int row = static_cast<int>(alignment) / 3;     // 0 top, 1 middle, 2 bottom
  // Text taller than the rectangle gives a negative y when centred or bottom-aligned: a block of
  // 140 in 100 starts at -20 or -40.
  int y = row == 0 ? 0 : row == 1 ? (maxH - blockH) / 2 : maxH - blockH;
  for (auto& line : lines) {
    int x = column == 0 ? 0 : column == 1 ? (maxW - line.width) / 2 : maxW - line.width;
    // Words of one style on a line become one texture: a long log of plain text is a texture per line,
    // not per word.
    std::vector<PlacedFragment> runs;
    for (auto& placed : line.parts) {
      if (!runs.empty()) {
        Fragment& last = runs.back().fragment;
        const Fragment& next = placed.fragment;
        if (last.family == next.family && last.pixelSize == next.pixelSize && last.style.bold == next.style.bold &&
            last.style.italic == next.style.italic && last.style.hasColor == next.style.hasColor && last.style.color == next.style.color) {
          // The run keeps the x of its first fragment, which is enough because fragments on a line
          // follow each other without gaps.
          last.text += next.text;
          continue;
        }
      }
      runs.push_back(placed);
    }
    for (auto& placed : runs) {
      const Fragment& f = placed.fragment;
      if (f.text.empty()) continue;
      bool blank = f.text.find_first_not_of(' ') == std::string::npos;
      if (blank) continue;
      TTF_Font* font = FontFor(f);
      if (!font) continue;
      // Rendered in white so the colour can be applied when drawing; a tint or fade then reuses
      // the same texture.
      SDL_Surface* surface = TTF_RenderUTF8_Blended(font, f.text.c_str(), SDL_Color{255, 255, 255, 255});
      if (!surface) continue;
      SDL_Texture* texture = SDL_CreateTextureFromSurface(Display::renderer(), surface);
      int w = surface->w, h = surface->h;
      SDL_FreeSurface(surface);
      if (!texture) continue;
      SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
      internal::NoteNewTexture(texture);
      // Lowers smaller text so that baselines meet: in a line with ascent 30, a font with ascent
      // 20 starts 10 pixels further down.
      Layout::Drawn d{std::unique_ptr<SDL_Texture, TextureDeleter>(texture, TextureDeleter{internal::RendererGeneration()}),
                      x + placed.x, y + line.ascent - TTF_FontAscent(font), w, h, f.style.hasColor, f.style.color};
      layout->drawn.push_back(std::move(d));
    }
    y += line.skip;
  }
}

void Label::Draw(const internal::DrawContext& aContext) {
  if (text.empty()) return;
  float ps = internal::PixelScale();
  // Laid out at the unscaled size; a transient scale (pressed button, pulse) scales the textures.
  float s = aContext.scale > 0 ? aContext.scale : 1;
  // Dividing by the scale recovers the resting size: a width of 90 at scale 0.9 is 100 again, so
  // the text does not wrap anew during the animation.
  Rect unscaled{aContext.screenRect.x, aContext.screenRect.y, aContext.screenRect.width / s, aContext.screenRect.height / s};
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "|%g|%d%d|%d|%d%d%d|%g|%g|%d|%d|%g|%d", fontSize, bold, italic, static_cast<int>(alignment), wrap,
                richText, bestFit, minFontSize, lineSpacing, static_cast<int>(std::lround(unscaled.width * ps)),
                static_cast<int>(std::lround(unscaled.height * ps)), ps, internal::RendererGeneration());
  // Holds the inputs that shape the layout, and a new field that affects it must be added too.
  // Position, colour and shadow are absent on purpose of reuse: they are applied below on every
  // draw.
  std::string key = text + buffer;
  if (!layout || key != layoutKey) {
    layoutKey = key;
    Relayout(unscaled, ps);
  }
  Color base = DrawColor();
  int originX = static_cast<int>(std::lround(aContext.screenRect.x * ps));
  int originY = static_cast<int>(std::lround(aContext.screenRect.y * ps));
  auto drawAll = [&](bool aShadow) {
    for (auto& d : layout->drawn) {
      // A tagged colour keeps its own hue but takes the state tint and the label's alpha, so it
      // dims and fades with the rest.
      Color c = d.hasColor ? Color{d.color.r * stateTint.r, d.color.g * stateTint.g, d.color.b * stateTint.b, d.color.a * base.a} : base;
      float ox = 0, oy = 0;
      if (aShadow) {
        // The shadow fades with its text: alpha 0.5 under text at 0.5 gives 0.25.
        c = shadowColor.WithAlpha(shadowColor.a * c.a);
        ox = shadowOffset.x * ps * s;
        oy = shadowOffset.y * ps * s;
      }
      internal::DrawTexturePixels(d.texture.get(), originX + d.x * s + ox, originY + d.y * s + oy, d.w * s, d.h * s, c, aContext);
    }
  };
  // All shadows go down before any text, so no shadow falls across a neighbouring run.
  if (shadowColor.a > 0) drawAll(true);
  drawAll(false);
}

// Reads no tags and does no wrapping. Line breaks have no width, so several lines are measured as
// if joined into one.
float MeasureTextWidth(const std::string& aText, float aFontSize, bool aBold, bool aItalic) {
  float ps = internal::PixelScale();
  Style base{aBold, aItalic, false, Color::White(), aFontSize};
  auto tokens = Tokenize({{aText, base}}, 1.0f, ps);
  int w = 0;
  for (auto& t : tokens) w += t.width;
  return w / ps;
}

// Returns the caret's x, its line's top and its height, in logical units from the top left of the
// text. aIndex is in bytes and is cut to the text's length; a negative aWrapWidth means no
// wrapping.
TextCaret CaretAt(const std::string& aText, size_t aIndex, float aFontSize, float aWrapWidth, bool aBold, bool aItalic, float aLineSpacing) {
  float ps = internal::PixelScale();
  aIndex = std::min(aIndex, aText.size());
  // Laid out up to the end of the caret's word, so the word wraps as it does in the whole text; the
  // caret then sits that word's remainder back from the end of the last line.
  size_t wordEnd = aText.find_first_of(" \n", aIndex);
  if (wordEnd == std::string::npos) wordEnd = aText.size();
  Style base{aBold, aItalic, false, Color::White(), aFontSize};
  int px = std::max(1, static_cast<int>(std::lround(aFontSize * ps)));
  auto tokens = Tokenize({{aText.substr(0, wordEnd), base}}, 1.0f, ps);
  auto lines = BreakLines(tokens, aWrapWidth < 0 ? 1 << 30 : static_cast<int>(aWrapWidth * ps), aWrapWidth >= 0, aLineSpacing, px);
  int y = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) y += lines[i].skip;
  const Line& last = lines.back();
  // For "hello world" with the caret at 8, the layout runs to 11 and the width of "rld" is taken
  // back off the line's end.
  float rest = wordEnd > aIndex ? MeasureTextWidth(aText.substr(aIndex, wordEnd - aIndex), aFontSize, aBold, aItalic) : 0.0f;
  return {std::max(0.0f, last.width / ps - rest), y / ps, (last.ascent + last.descent) / ps};
}

float LineHeight(float aFontSize) {
  float ps = internal::PixelScale();
  TTF_Font* font = GetFont(Family::Primary, 0, std::max(1, static_cast<int>(std::lround(aFontSize * ps))));
  // Without a font, an estimate of 1.2 times the size keeps the result usable.
  return font ? TTF_FontLineSkip(font) / ps : aFontSize * 1.2f;
}

// Steps back over continuation bytes to the lead byte, so the caller can move or erase a whole
// character. After a two-byte é with aEnd 2 it returns 2; at the start or beyond the end it
// returns 0.
int PreviousCharacterLength(const std::string& aText, size_t aEnd) {
  if (aEnd == 0 || aEnd > aText.size()) return 0;
  size_t i = aEnd - 1;
  while (i > 0 && (static_cast<unsigned char>(aText[i]) & 0xC0) == 0x80) --i;
  return static_cast<int>(aEnd - i);
}

// Uses the decoder's own step, so malformed bytes are passed in the same units as in layout. At
// the end of the text it returns 0.
int NextCharacterLength(const std::string& aText, size_t aStart) {
  if (aStart >= aText.size()) return 0;
  size_t i = aStart;
  DecodeUtf8(aText, i);
  return static_cast<int>(i - aStart);
}

Label* CreateLabelObject(GameObject* aParent, const std::string& aName, const std::string& aText, float aFontSize, Color aColor) {
  auto* object = GameObject::Create(aName, aParent);
  RectOf(object)->Stretch();
  auto* label = object->AddComponent<Label>();
  label->text = aText;
  label->fontSize = aFontSize;
  label->color = aColor;
  return label;
}

namespace internal {
// Failed opens are cached as null and skipped here. The started flag stays set and the library
// keeps running, so a later GetFont simply opens its fonts again.
void ShutdownText() {
  auto& s = Fonts();
  for (auto& [k, f] : s.fonts)
    if (f) TTF_CloseFont(f);
  s.fonts.clear();
}
}  // namespace internal

}  // namespace engine::ui
