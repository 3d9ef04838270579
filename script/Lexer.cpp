/*
 * Splits a text into tokens in one forward pass over a single current character. Analyse resets
 * the scanner, cuts the text into lines for the error pictures, loads the first character and then
 * pulls tokens until the end. LexToken picks a branch by the current character and leaves the
 * first character it did not use as the current one, so the next call starts there. Blanks and
 * comments give no token, and NextToken loops over them. Lexical errors go through ThrowError,
 * which fills the error record and unwinds to Analyse by exception; the tokens collected so far
 * are then dropped.
 */
#include "script/Lexer.h"

#include <stdexcept>
#include <unordered_map>

#include "platform/Text.h"

namespace {

// Local to this file, so code elsewhere that calls NextToken or LexToken directly can catch it
// only through a base such as std::runtime_error. Analyse catches just this type; a failed
// allocation passes through it.
struct TLexError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Keys must be lower case, because LexWord looks up the lowered word. "true" and "false" are
// absent, since LexWord turns them into integers before it looks here.
const std::unordered_map<std::string, TTokenKind>& Keywords() {
  static const std::unordered_map<std::string, TTokenKind> table = {
      {"event", TTokenKind::Event},       {"while", TTokenKind::While},     {"if", TTokenKind::If},
      {"else", TTokenKind::Else},         {"var", TTokenKind::Var},         {"function", TTokenKind::Function},
      {"switch", TTokenKind::Switch},     {"case", TTokenKind::Case},       {"default", TTokenKind::Default},
      {"const", TTokenKind::Const},       {"static", TTokenKind::Static},   {"enum", TTokenKind::Enum},
      {"return", TTokenKind::Return},     {"break", TTokenKind::Break},     {"continue", TTokenKind::Continue},
      {"end", TTokenKind::End},           {"null", TTokenKind::Null},       {"for", TTokenKind::For},
      {"do", TTokenKind::Do},             {"eachin", TTokenKind::EachIn},   {"using", TTokenKind::Using},
      {"to", TTokenKind::To},             {"internal", TTokenKind::Internal}, {"sync", TTokenKind::Sync},
  };
  return table;
}

// ASCII letters only: a byte of an accented letter is neither letter nor digit, so outside strings
// and comments it leads to the unexpected-character error.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string MakeLineLiteral(const std::vector<std::string>& lines, int32_t line, int32_t offset) {
  if (line < 1 || static_cast<size_t>(line - 1) >= lines.size()) return "";
  std::string out = lines[static_cast<size_t>(line - 1)];
  out += '\n';
  if (offset > 1) out.append(static_cast<size_t>(offset - 1), ' ');
  out += '^';
  return out;
}

std::string TToken::LineLiteral() const { return _lines ? MakeLineLiteral(*_lines, Line, Offset) : std::string(); }

std::optional<std::vector<TToken>> TLexer::Analyse(std::string_view text) {
  _tokenList.clear();
  _text.assign(text);
  _position = 0;
  _offset = 0;
  _line = 1;
  Error.clear();
  ErrorFile.clear();
  ErrorLine = ErrorOffset = 0;
  ErrorLineLiteral.clear();

  // A fresh list for each run, not a cleared one: tokens from an earlier Analyse share the old
  // list and still draw their lines from it.
  auto lines = std::make_shared<std::vector<std::string>>();
  size_t start = 0;
  // Runs one step past the last character so that what follows the last line feed counts as a line
  // too. "a\nb" gives "a" and "b", "a\n" gives "a" and "", and an empty text gives one empty line.
  for (size_t i = 0; i <= _text.size(); ++i) {
    if (i == _text.size() || _text[i] == '\n') {
      lines->emplace_back(_text, start, i - start);
      start = i + 1;
    }
  }
  _textLines = std::move(lines);

  try {
    // Needed before the first EndOfText test: at position 0 even an empty text would not count as
    // ended, and LexToken would read a stale character.
    NextCharacter();
    while (!EndOfText()) {
      // NextToken comes back empty when only blanks or comments were left; the text has then ended
      // and so does the loop.
      if (auto token = NextToken()) _tokenList.push_back(std::move(*token));
    }
  } catch (const TLexError&) {
    _tokenList.clear();
    return std::nullopt;
  }
  return std::move(_tokenList);
}

std::optional<TToken> TLexer::NextToken() {
  while (!EndOfText()) {
    if (auto token = LexToken()) return token;
  }
  return std::nullopt;
}

char TLexer::NextCharacter() {
  // Past the end the current character is a zero; callers test EndOfText.
  _currentCharacter = _position < _text.size() ? _text[_position] : '0';
  // The position is one past the current character, so the end is reached only by a step beyond
  // the last one. For "ab" it is 1 on a, 2 on b and 3 at the end.
  ++_position;
  ++_offset;
  // The line moves on as soon as the line feed becomes current, not when it is passed. A token
  // that ends right before it is therefore stamped with the next line and offset 0.
  if (_currentCharacter == '\n' && _position <= _text.size()) {
    ++_line;
    _offset = 0;
  }
  return _currentCharacter;
}

std::string TLexer::GetLineLiteral() const { return _textLines ? MakeLineLiteral(*_textLines, _line, _offset) : ""; }

// The record is filled before the throw, since Analyse takes nothing from the exception. LexToken
// relies on this method not returning, as it ends on a call to it without a return value.
void TLexer::ThrowError(const std::string& message) {
  Error = message;
  ErrorFile = _file;
  ErrorLine = _line;
  ErrorOffset = _offset;
  ErrorLineLiteral = GetLineLiteral();
  throw TLexError(message);
}

// Consumes the character on a match and changes nothing otherwise, so several tests can be tried
// in a row.
bool TLexer::Accept(char c) {
  if (EndOfText() || _currentCharacter != c) return false;
  NextCharacter();
  return true;
}

// Call it once the last character of the token is consumed, because it stamps the scanner's
// present line and offset. The token shares the line list, so LineLiteral still works after the
// lexer is gone.
TToken TLexer::MakeToken(TTokenKind kind, std::string text) const {
  TToken token;
  token.ID = kind;
  token.Identifier = std::move(text);
  token.Line = _line;
  token.Offset = _offset;
  token.File = _file;
  token._lines = _textLines;
  return token;
}

std::optional<TToken> TLexer::LexToken() {
  const char c = _currentCharacter;
  using K = TTokenKind;
  // The longest operator wins: a branch consumes its first character, tries the possible
  // continuations and falls back to the short form. "===" gives "==" and then "=".
  switch (c) {
    case '=':
      NextCharacter();
      return Accept('=') ? MakeToken(K::Equal, "==") : MakeToken(K::Assign, "=");
    case '^':
      NextCharacter();
      return Accept('=') ? MakeToken(K::XorAssign, "^=") : MakeToken(K::BitXor, "^");
    case '~':
      NextCharacter();
      return Accept('=') ? MakeToken(K::NotAssign, "~=") : MakeToken(K::BitNot, "~");
    case '|':
      NextCharacter();
      if (Accept('=')) return MakeToken(K::OrAssign, "|=");
      if (Accept('|')) return MakeToken(K::LogOr, "||");
      return MakeToken(K::BitOr, "|");
    case '&':
      NextCharacter();
      if (Accept('=')) return MakeToken(K::AndAssign, "&=");
      if (Accept('&')) return MakeToken(K::LogAnd, "&&");
      return MakeToken(K::BitAnd, "&");
    case '%':
      NextCharacter();
      return Accept('=') ? MakeToken(K::ModAssign, "%=") : MakeToken(K::Mod, "%");
    case '-':
      NextCharacter();
      if (Accept('=')) return MakeToken(K::SubAssign, "-=");
      if (Accept('-')) return MakeToken(K::Decrement, "--");
      return MakeToken(K::Sub, "-");
    case '+':
      NextCharacter();
      if (Accept('=')) return MakeToken(K::AddAssign, "+=");
      if (Accept('+')) return MakeToken(K::Increment, "++");
      return MakeToken(K::Add, "+");
    case '*':
      NextCharacter();
      return Accept('=') ? MakeToken(K::MulAssign, "*=") : MakeToken(K::Mul, "*");
    case '<':
      NextCharacter();
      if (Accept('=')) return MakeToken(K::LessEqual, "<=");
      if (Accept('>')) return MakeToken(K::NotEqual, "<>");
      // After "<<" one more Accept decides between shift and shift-assign, so "a<<=2" yields a,
      // "<<=" and 2.
      if (Accept('<')) return Accept('=') ? MakeToken(K::ShlAssign, "<<=") : MakeToken(K::Shl, "<<");
      return MakeToken(K::Less, "<");
    case '>':
      NextCharacter();
      if (Accept('=')) return MakeToken(K::GreaterEqual, ">=");
      if (Accept('<')) return MakeToken(K::NotEqual, "><");
      if (Accept('>')) return Accept('=') ? MakeToken(K::ShrAssign, ">>=") : MakeToken(K::Shr, ">>");
      return MakeToken(K::Greater, ">");
    case '!':
      NextCharacter();
      return Accept('=') ? MakeToken(K::NotEqual, "!=") : MakeToken(K::LogNot, "!");
    case '/':
      NextCharacter();
      // The "/" is already consumed here. SkipComment leaves the next character alone when it is
      // neither "/" nor "*", so "/=" can still be recognised below.
      if (SkipComment()) return std::nullopt;
      return Accept('=') ? MakeToken(K::DivAssign, "/=") : MakeToken(K::Div, "/");
    case '{': NextCharacter(); return MakeToken(K::LeftBrace, "{");
    case '}': NextCharacter(); return MakeToken(K::RightBrace, "}");
    case '[': NextCharacter(); return MakeToken(K::LeftBracket, "[");
    case ']': NextCharacter(); return MakeToken(K::RightBracket, "]");
    case '(': NextCharacter(); return MakeToken(K::LeftParen, "(");
    case ')': NextCharacter(); return MakeToken(K::RightParen, ")");
    case ',': NextCharacter(); return MakeToken(K::Comma, ",");
    case ':': NextCharacter(); return MakeToken(K::Colon, ":");
    case ';': NextCharacter(); return MakeToken(K::Semicolon, ";");
    case '.': NextCharacter(); return MakeToken(K::Period, ".");
    case ' ':
    case '\n':
    case '\t':
    case '\r': NextCharacter(); return std::nullopt;
    case '"':
    case '\'': return LexString();
    default: break;
  }
  if (IsLetter(c) || c == '_') return LexWord();
  if (IsDigit(c)) return LexNumber();
  ThrowError(std::string("Encountered unexpected character \"") + c + "\".");
}

bool TLexer::SkipComment() {
  if (Accept('/')) {
    while (!EndOfText() && _currentCharacter != '\n') NextCharacter();
    // The line feed stays current; LexToken then skips it as a blank.
    return true;
  }
  if (!Accept('*')) return false;
  // Block comments nest; the comment ends at the "*/" that closes the first "/*".
  int depth = 0;
  for (;;) {
    if (EndOfText()) ThrowError("Encountered unexpected end of file. Expecting block comment end.");
    if (Accept('/')) {
      if (Accept('*')) ++depth;
    } else if (Accept('*')) {
      if (Accept('/')) {
        if (depth == 0) return true;
        --depth;
      }
    } else {
      NextCharacter();
    }
  }
}

// Returns the decoded content without its quotes. The quote that opened the string must close it,
// so the other kind can stand inside unescaped; a raw line feed is taken as content.
TToken TLexer::LexString() {
  const char quote = _currentCharacter;
  NextCharacter();
  std::string text;
  for (;;) {
    if (EndOfText()) ThrowError("Encountered unfinished string literal.");
    char c = _currentCharacter;
    if (c == quote) {
      NextCharacter();
      break;
    }
    if (c == '\\') {
      NextCharacter();
      if (EndOfText()) ThrowError("Encountered unfinished string literal.");
      switch (_currentCharacter) {
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case '0': c = '\0'; break;
        case '\\': c = '\\'; break;
        default:
          // Only the opening kind of quote may be escaped: \' inside a double-quoted string is an
          // error.
          if (_currentCharacter != quote) ThrowError("Encountered unknown escape sequence.");
          c = quote;
      }
    }
    text += c;
    NextCharacter();
  }
  return MakeToken(TTokenKind::StringLiteral, std::move(text));
}

TToken TLexer::LexWord() {
  std::string word(1, _currentCharacter);
  NextCharacter();
  while (!EndOfText() && (IsLetter(_currentCharacter) || IsDigit(_currentCharacter) || _currentCharacter == '_')) {
    word += _currentCharacter;
    NextCharacter();
  }
  std::string lower = ToLower(word);
  // "TRUE" or "true" becomes an integer token with the text "1", so there is no boolean kind for
  // the compiler to handle.
  if (lower == "true") return MakeToken(TTokenKind::IntLiteral, "1");
  if (lower == "false") return MakeToken(TTokenKind::IntLiteral, "0");
  auto& keywords = Keywords();
  // The token keeps the script's spelling: "WHILE" gets the kind While and the text "WHILE".
  if (auto it = keywords.find(lower); it != keywords.end()) return MakeToken(it->second, std::move(word));
  return MakeToken(TTokenKind::Identifier, std::move(word));
}

// Keeps the digits as written and converts nothing. A leading sign is not part of the number: "-5"
// gives a Sub token and then 5.
TToken TLexer::LexNumber() {
  std::string text(1, _currentCharacter);
  NextCharacter();
  bool hex = false, point = false;
  while (!EndOfText()) {
    const char c = _currentCharacter;
    const size_t index = text.size();
    if (c == 'x') {
      // The x may stand only right after a leading 0: "0x1F" passes and "10x" fails. "0X1F" fails
      // in the next branch, because hex is still false there.
      if (index != 1 || text[0] != '0' || hex) ThrowError("Encountered malformed hexidecimal literal.");
      hex = true;
    } else if (IsLetter(c)) {
      if (!hex) ThrowError("Encountered malformed numeric literal.");
    } else if (c == '.') {
      if (point) ThrowError("Encountered malformed numeric literal, multiple radix points found.");
      point = true;
    } else if (c == '-') {
      // A minus straight after the digits is an error, so "5-3" fails while "5 - 3" gives three
      // tokens.
      ThrowError("Encountered malformed numeric literal, found sign at index other than 0.");
    } else if (!IsDigit(c)) {
      break;
    }
    text += c;
    NextCharacter();
  }
  // The point alone decides the kind: "3." is a FloatLiteral and "3" an IntLiteral.
  return MakeToken(point ? TTokenKind::FloatLiteral : TTokenKind::IntLiteral, std::move(text));
}
