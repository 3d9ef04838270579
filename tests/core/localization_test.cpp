// Captions by key from caption files in a temporary archive folder.
#include <gtest/gtest.h>

#include "MediaFixtures.h"

namespace {

class LocalizationTest : public MediaTest {
 protected:
  // Only the file name follows the language, in lower case; the folder is the same for all, so
  // "German" goes to english/german.ini.
  void PutCaptions(const std::string& language, const std::string& text) {
    Put("bin/config/localization/english/" + ToLower(language) + ".ini", text);
  }
};

}  // namespace

TEST_F(LocalizationTest, CaptionsByKey) {
  // Each block is one edge case: text before any tag, text after the bracket, a caption of spaces
  // only, a tag with no lines, a comment inside a caption, and a last line without a line end.
  PutCaptions("English",
              "dropped: before the first tag\n"
              "# a comment\n"
              "[TAG:Menu_Start] anything after the bracket\n"
              "Start\n"
              "Game\n"
              "\n"
              "[tag: blank ]\n"
              "   \n"
              "\n"
              "[tag:empty]\n"
              "[tag:quit]\n"
              "#not part of it\n"
              "Quit");
  ASSERT_EQ(TLocalization::Load("English"), 1);
  // The empty line before the next tag is cut from the end, while the break between the two words
  // stays.
  EXPECT_EQ(TLocalization::GetText("menu_start"), "Start\nGame");
  EXPECT_EQ(TLocalization::GetText("MENU_START"), "Start\nGame");
  // A caption of nothing but spaces is counted on loading, yet looking it up gives the same answer
  // as an unknown key.
  EXPECT_EQ(TLocalization::GetText("blank"), "Invalid Key:\nblank");
  EXPECT_EQ(TLocalization::GetText("empty"), "Invalid Key:\nempty");
  EXPECT_EQ(TLocalization::GetText("quit"), "Quit");
  EXPECT_EQ(TLocalization::GetText("Missing"), "Invalid Key:\nMissing");
  EXPECT_TRUE(Logged("Loading localization \"English\" ...", 3));
  EXPECT_TRUE(Logged("Loaded 3 captions ...", 3));  // menu_start, blank (spaces), quit
}

// Lines are split at the line feed alone, so the carriage return stays part of the text, even
// after the last line.
TEST_F(LocalizationTest, CarriageReturnsStay) {
  PutCaptions("English", "[tag:a]\r\nOne\r\nTwo\r\n");
  ASSERT_EQ(TLocalization::Load("English"), 1);
  EXPECT_EQ(TLocalization::GetText("a"), "One\r\nTwo\r");
}

TEST_F(LocalizationTest, ByteOrderMarksAreHonoured) {
  std::string utf16 = "\xFF\xFE";
  // Builds little-endian UTF-16 by putting a zero byte after each character. The list form appends
  // that zero, which a plain C string would end at. The accented letter must come back as the
  // single byte E9.
  for (char c : std::string("[tag:k]\nK\xE9")) utf16 += {c, '\0'};
  PutCaptions("English", utf16);
  ASSERT_EQ(TLocalization::Load("English"), 1);
  EXPECT_EQ(TLocalization::GetText("k"), "K\xE9");
}

TEST_F(LocalizationTest, MissingLanguageFallsBackToEnglish) {
  PutCaptions("English", "[tag:hello]\nHello");
  PutCaptions("German", "[tag:hello]\nHallo");
  ASSERT_EQ(TLocalization::Load("German"), 1);
  EXPECT_EQ(TLocalization::Language(), "German");
  EXPECT_EQ(TLocalization::GetText("hello"), "Hallo");
  // No file was put for this language, so the load still returns 1 but switches Language to
  // English.
  ASSERT_EQ(TLocalization::Load("Klingon"), 1);
  EXPECT_EQ(TLocalization::Language(), "English");
  EXPECT_EQ(TLocalization::GetText("hello"), "Hello") << "a second load replaces captions";
  EXPECT_TRUE(Logged("Failed to load localization \"Klingon\", configuration file dosen't exist. Defaulting to "
                     "default localization.",
                     3));
}

TEST_F(LocalizationTest, MissingEnglishFails) {
  // Neither the French nor the English file exists, so the fallback fails as well and Load returns
  // 0.
  EXPECT_EQ(TLocalization::Load("French"), 0);
  EXPECT_TRUE(Logged("Failed to load default localization \"English\". Critical failure.", 3));
}
