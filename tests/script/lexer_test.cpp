/*
 * Feeds short script texts to TLexer and pins the kinds, spellings and positions of the tokens, or
 * the error left behind. Analyse returns a token list that tests false when the scan fails; the
 * reason and position then sit in the lexer itself, so they have to be read before its next
 * Analyse. Token checks go through a helper that flattens the list into one string, while position
 * and error checks read the fields directly.
 */
#include <gtest/gtest.h>

#include "script/Lexer.h"

namespace {

using K = TTokenKind;

// "kind:text" of every token, space separated.
std::string Tokens(std::string_view text) {
  // A failed scan comes back as its message behind "ERROR ", which matches no expected string in
  // the table, so the mismatch shows the lexer's reason.
  TLexer lexer;
  auto tokens = lexer.Analyse(text);
  if (!tokens) return "ERROR " + lexer.Error;
  std::string out;
  for (auto& t : *tokens) {
    if (!out.empty()) out += ' ';
    out += std::to_string(static_cast<int>(t.ID)) + ":" + t.Identifier;
  }
  return out;
}

// The numbers are the values of TTokenKind, so reordering that enum breaks the table. Keywords
// match in any case but keep the spelling they had, whereas true and false become integer literals
// 1 and 0. The "\0" escape yields a real zero byte, which the expected string must append because
// a C literal would end there.
TEST(Lexer, TokenTable) {
  const std::pair<const char*, std::string> cases[] = {
      {"event while if else var function switch case default const static enum return",
       "0:event 1:while 2:if 3:else 4:var 5:function 6:switch 7:case 8:default 9:const 10:static 11:enum 12:return"},
      {"break continue end null for do eachin using to internal sync",
       "14:break 15:continue 16:end 17:null 66:for 67:do 70:eachin 71:using 72:to 80:internal 81:sync"},
      {"VAR Var var True FALSE", "4:VAR 4:Var 4:var 69:1 69:0"},
      {"% && || ! << >> & | ^ ~ * / - + < > <= >=", "18:% 19:&& 20:|| 21:! 22:<< 23:>> 24:& 25:| 26:^ 27:~ 28:* 29:/ 30:- 31:+ 32:< 33:> 34:<= 35:>="},
      {"!= <> >< == = += -= *= /= %= &= |= ^= ~= <<= >>= ++ --",
       "36:!= 36:<> 36:>< 37:== 38:= 39:+= 40:-= 41:*= 42:/= 43:%= 44:&= 45:|= 46:^= 47:~= 48:<<= 49:>>= 50:++ 51:--"},
      {"{}[](),:;.", "52:{ 53:} 54:[ 55:] 56:( 57:) 58:, 59:: 60:; 61:."},
      {"a<>b", "62:a 36:<> 62:b"},
      {"a><b", "62:a 36:>< 62:b"},
      {"a!=b", "62:a 36:!= 62:b"},
      {"_x1 Foo_Bar9", "62:_x1 62:Foo_Bar9"},
      {"12 5. 3.25 0x1F 0xab", "69:12 68:5. 68:3.25 69:0x1F 69:0xab"},
      {".5", "61:. 69:5"},
      {"5 - 3", "69:5 30:- 69:3"},
      {"a/*x/*y*/z*/b", "62:a 62:b"},
      {"a // note\nb", "62:a 62:b"},
      {"a /= b / c", "62:a 42:/= 62:b 29:/ 62:c"},
      {"\"a\\tb\\n\\\"\" 'it\\'s' '\\\\\\0'", std::string("63:a\tb\n\" 63:it's 63:\\").append(1, '\0')},
      {"'line\nbreak'", "63:line\nbreak"},
      {"x\t\r\n  y", "62:x 62:y"},
      {"", ""},
  };
  for (auto& [text, expected] : cases) EXPECT_EQ(Tokens(text), expected) << text;
}

TEST(Lexer, ErrorsStopTheScanWithPosition) {
  struct TCase {
    const char* Text;
    const char* Message;
    int Line, Offset;
  };
  // Offset counts the offending character as already read: in "a @ b" the @ has index 2 and the
  // error reports 3. Text that runs out reports its length plus one, so the 8 characters of the
  // unclosed "abc case give 9.
  const TCase cases[] = {
      {"a /* open /* inner */", "Encountered unexpected end of file. Expecting block comment end.", 1, 22},
      {"x = \"abc", "Encountered unfinished string literal.", 1, 9},
      {"'ends with \\", "Encountered unfinished string literal.", 1, 13},
      {"\"\\q\"", "Encountered unknown escape sequence.", 1, 3},
      {"\"it\\'s\"", "Encountered unknown escape sequence.", 1, 5},
      {"1e3", "Encountered malformed numeric literal.", 1, 2},
      {"12ab", "Encountered malformed numeric literal.", 1, 3},
      {"0X1", "Encountered malformed numeric literal.", 1, 2},
      {"5x", "Encountered malformed hexidecimal literal.", 1, 2},
      {"0x1x", "Encountered malformed hexidecimal literal.", 1, 4},
      {"1.2.3", "Encountered malformed numeric literal, multiple radix points found.", 1, 4},
      {"a\n5-3", "Encountered malformed numeric literal, found sign at index other than 0.", 2, 2},
      {"a @ b", "Encountered unexpected character \"@\".", 1, 3},
      {"a\n\n  #", "Encountered unexpected character \"#\".", 3, 3},
  };
  for (auto& c : cases) {
    TLexer lexer;
    EXPECT_FALSE(lexer.Analyse(c.Text)) << c.Text;
    EXPECT_EQ(lexer.Error, c.Message) << c.Text;
    EXPECT_EQ(lexer.ErrorLine, c.Line) << c.Text;
    EXPECT_EQ(lexer.ErrorOffset, c.Offset) << c.Text;
    EXPECT_EQ(lexer.ErrorFile, "");
  }
}

TEST(Lexer, TokenPositionIsJustAfterTheToken) {
  TLexer lexer;
  auto tokens = lexer.Analyse("var x = 5;\n  foo(\"ab\");");
  ASSERT_TRUE(tokens);
  struct TPos {
    const char* Text;
    int Line, Offset;
  };
  // A token followed by a line feed already counts the next line, column 0.
  const TPos expected[] = {{"var", 1, 4}, {"x", 1, 6}, {"=", 1, 8}, {"5", 1, 10}, {";", 2, 0},
                           {"foo", 2, 6}, {"(", 2, 7}, {"ab", 2, 11}, {")", 2, 12}, {";", 2, 13}};
  // The sizes must agree before the loop, which indexes expected by the token count.
  ASSERT_EQ(tokens->size(), std::size(expected));
  for (size_t i = 0; i < tokens->size(); ++i) {
    EXPECT_EQ((*tokens)[i].Identifier, expected[i].Text);
    EXPECT_EQ((*tokens)[i].Line, expected[i].Line) << i;
    EXPECT_EQ((*tokens)[i].Offset, expected[i].Offset) << i;
  }
  // The caret is indented by Offset - 1: x has offset 6, so five spaces put it under the blank
  // after x.
  EXPECT_EQ((*tokens)[1].LineLiteral(), "var x = 5;\n     ^");
  EXPECT_EQ((*tokens)[4].LineLiteral(), "  foo(\"ab\");\n^");
}

TEST(Lexer, ErrorLineLiteralPointsAtTheScanner) {
  TLexer lexer;
  EXPECT_FALSE(lexer.Analyse("ok;\nx = $;"));
  // Here the caret stands under the $ itself, since the scan stops on it without reading the
  // character that follows.
  EXPECT_EQ(lexer.ErrorLineLiteral, "x = $;\n    ^");
  // Analyse starts afresh: the error record of the last run is cleared.
  EXPECT_TRUE(lexer.Analyse("fine"));
  EXPECT_EQ(lexer.Error, "");
}

TEST(Lexer, BytesOutsideTheLanguageAreRejectedNotMisread) {
  TLexer lexer;
  // The explicit length keeps the zero byte in the text; without it the string would end after "a"
  // and scan without error.
  EXPECT_FALSE(lexer.Analyse(std::string("a\0b", 3)));
  EXPECT_EQ(lexer.Error, std::string("Encountered unexpected character \"").append(1, '\0') + "\".");
  EXPECT_FALSE(lexer.Analyse("caf\xc3\xa9"));
  // A zero digit at the very end is a real digit, not the end-of-text mark.
  auto t = lexer.Analyse("10");
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)[0].Identifier, "10");
  t = lexer.Analyse("1");
  // Guards the dereference below, as a failed scan has no tokens to index.
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)[0].Identifier, "1");
}

}  // namespace
