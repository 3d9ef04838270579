// The script lexer: turns script text into tokens for the compiler. A
// character-at-a-time scanner with one character of look-ahead; keywords are
// matched without regard to case, identifiers keep their letters. The first
// lexical error stops the scan and stays in the lexer's error record.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Token kinds; the numbers are the lexer's own.
enum class TTokenKind : int32_t {
  Event = 0, While = 1, If = 2, Else = 3, Var = 4, Function = 5, Switch = 6, Case = 7, Default = 8,
  Const = 9, Static = 10, Enum = 11, Return = 12, Break = 14, Continue = 15, End = 16, Null = 17,
  Mod = 18,            // %
  LogAnd = 19,         // &&
  LogOr = 20,          // ||
  LogNot = 21,         // !
  Shl = 22,            // <<
  Shr = 23,            // >>
  BitAnd = 24,         // &
  BitOr = 25,          // |
  BitXor = 26,         // ^
  BitNot = 27,         // ~
  Mul = 28, Div = 29, Sub = 30, Add = 31,
  Less = 32, Greater = 33, LessEqual = 34, GreaterEqual = 35,
  NotEqual = 36,       // != <> ><
  Equal = 37,          // ==
  Assign = 38, AddAssign = 39, SubAssign = 40, MulAssign = 41, DivAssign = 42, ModAssign = 43,
  AndAssign = 44, OrAssign = 45, XorAssign = 46, NotAssign = 47, ShlAssign = 48, ShrAssign = 49,
  Increment = 50, Decrement = 51,
  LeftBrace = 52, RightBrace = 53, LeftBracket = 54, RightBracket = 55, LeftParen = 56, RightParen = 57,
  Comma = 58, Colon = 59, Semicolon = 60, Period = 61,
  Identifier = 62, StringLiteral = 63,
  For = 66, Do = 67, FloatLiteral = 68, IntLiteral = 69, EachIn = 70, Using = 71, To = 72,
  Internal = 80, Sync = 81,
};

using TTextLines = std::shared_ptr<const std::vector<std::string>>;

class TToken {
 public:
  TTokenKind ID = TTokenKind::Identifier;
  std::string Identifier;  // the text; decoded content of a string; "1"/"0" for true/false
  int32_t Line = 0;        // scanner position just after the token
  int32_t Offset = 0;
  std::string File;        // stamped by the compiler

  // The source line, a line feed and a caret under the column; built on
  // demand so that long lines are not copied per token.
  std::string LineLiteral() const;

  TTextLines _lines;  // the text the token came from
};

// The line picture of a position: the line, a line feed, offset - 1 blanks
// and "^"; empty when the line is not in the text.
std::string MakeLineLiteral(const std::vector<std::string>& lines, int32_t line, int32_t offset);

class TLexer {
 public:
  // The tokens of the text, or nothing after a lexical error (the error
  // record is then set).
  std::optional<std::vector<TToken>> Analyse(std::string_view text);

  // Scanner steps, in the order Analyse uses them.
  std::optional<TToken> NextToken();
  std::optional<TToken> LexToken();
  char NextCharacter();
  bool EndOfText() const { return _position > _text.size(); }
  std::string GetLineLiteral() const;

  // Error record of the last Analyse.
  std::string Error;
  std::string ErrorFile;
  int32_t ErrorLine = 0;
  int32_t ErrorOffset = 0;
  std::string ErrorLineLiteral;

 private:
  [[noreturn]] void ThrowError(const std::string& message);
  bool Accept(char c);
  TToken MakeToken(TTokenKind kind, std::string text) const;
  TToken LexString();
  TToken LexWord();
  TToken LexNumber();
  bool SkipComment();  // after "/" when a comment follows; false when none

  std::vector<TToken> _tokenList;
  std::string _text;
  TTextLines _textLines;
  size_t _position = 0;
  int32_t _offset = 0;
  int32_t _line = 1;
  std::string _file;
  char _currentCharacter = 0;
};
