// Movie conversion, font measuring and the data build without a version
// stamp, run as real programs in a temporary folder.
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/ModesInstall.h"
#include "core/Pak.h"
#include "editor/DevModes.h"
#include "platform/Pixmap.h"

namespace {

using namespace modes_test;

// Asks the shell whether the program can be found: "command -v" exits with 0 just when it resolves
// the name. The name goes into the shell text unquoted, so pass a plain program name.
bool OnPath(const std::string& program) {
  TRun run = RunProgram({"sh", "-c", "command -v " + program}, fs::temp_directory_path());
  return run.Code == 0;
}

// Writes the low byte first, the order of the length field in a movie's header: 23 becomes the
// bytes 17 00 00 00 in hex.
std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = char(v >> (8 * i));
  return s;
}

// The CWS form of an FWS movie: the same header but for the signature, the
// body zlib-compressed.
std::string CompressMovie(const std::string& fws) {
  // The header is eight bytes: three of signature, one of version and four of length. The version
  // and length are carried over as they are, so the length still counts the unpacked movie with
  // its header, not the packed bytes.
  std::string body = fws.substr(8);
  // compressBound gives the worst-case size for the buffer. compress2 then overwrites size with
  // the bytes really written.
  uLongf size = compressBound(body.size());
  std::string packed(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(body.data()),
                      body.size(), 9),
            Z_OK);
  // Without this cut the movie would end in the unused zero bytes of the buffer.
  packed.resize(size);
  return "CWS" + fws.substr(3, 5) + packed;
}

class VideosTest : public ModesInstallTest {};

TEST_F(VideosTest, MovieBodyIsInflatedAndConvertedToTheora) {
  // Both tools are needed: one makes and converts the movie, the other reads the codec of the
  // result.
  const bool ffmpeg = OnPath("ffmpeg") && OnPath("ffprobe");
  std::string original;
  if (ffmpeg) {
    // A real one-second movie for the converter to read.
    fs::path made = fs::path(root) / "made.swf";
    TRun run = RunProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                           "testsrc=duration=1:size=64x48:rate=10", "-c:v", "flv1", made.string()},
                          root);
    ASSERT_EQ(run.Code, 0) << run.Output;
    original = ReadFile(made);
    // CompressMovie takes the body as raw bytes from offset 8, so the generated movie must not be
    // compressed already.
    ASSERT_EQ(original.substr(0, 3), "FWS");
  } else {
    std::string body;
    // The values run through 0 to 250 and repeat every 251 bytes, so the 5000 bytes are varied but
    // still compress. This body only has to survive unpacking; no converter reads it.
    for (int i = 0; i < 5000; ++i) body += char(i * 7 % 251);
    // The length field counts the header too: 5000 + 8 = 5008.
    original = "FWS" + std::string(1, '\x0a') + Le32(uint32_t(body.size() + 8)) + body;
  }
  Put("Bin/Videos/Intro/intro.swf", CompressMovie(original));
  // An old result is in the way on purpose: the codec check at the end passes only if the
  // conversion replaces it.
  Put("Bin/Videos/Intro/intro.ogv", "stale");
  Put("Bin/Videos/.svn/skipped.swf", "CWS broken");

  TRun run = Run({"-convertvideos"});
  // The unpacking checks come before the split on ffmpeg, so they also run on a machine that has
  // no converter.
  EXPECT_EQ(ReadFile(install / "Bin/Videos/Intro/intro.uncompressed.swf"), original);
  EXPECT_NE(run.Output.find("---- Converting Videos ----"), std::string::npos);
  // The reported length is that of the body without its eight header bytes, 5000 for the made-up
  // movie.
  EXPECT_NE(run.Output.find("LENGTH:" + std::to_string(original.size() - 8)), std::string::npos) << run.Output;
  EXPECT_FALSE(fs::exists(install / "Bin/Videos/.svn/skipped.uncompressed.swf"));
  if (!ffmpeg) {
    // Without the converter the movie is unpacked but the mode fails.
    EXPECT_EQ(run.Code, 1) << run.Output;
    EXPECT_NE(run.Output.find("Unable to start \"ffmpeg\"."), std::string::npos) << run.Output;
    GTEST_SKIP() << "ffmpeg is not installed; conversion not checked";
  }
  ASSERT_EQ(run.Code, 0) << run.Output;
  fs::path ogv = install / "Bin/Videos/Intro/intro.ogv";
  TRun probe = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name",
                           "-of", "csv=p=0", ogv.string()},
                          root);
  EXPECT_EQ(probe.Code, 0) << probe.Output;
  EXPECT_EQ(probe.Output, "theora\n");
}

TEST_F(VideosTest, DamagedMoviesLeaveAnEmptyFileAndAMessage) {
  std::string body = "some movie body";
  struct TCase {
    const char* Name;
    std::string Movie;
    const char* Message;
  };
  // A well-formed packed movie whose body, from offset 8 on, is reused below under wrong lengths.
  // Its 15 body bytes and the header give the true length 23.
  const std::string good = CompressMovie("FWS\x08" + Le32(uint32_t(body.size() + 8)) + body);
  // Each case breaks one thing. The first has a correct length but is not compressed, the second
  // ends inside the signature. The third claims about 4 GB, the fourth claims 10 bytes, so 2 of
  // body, where the stream holds 15, and the last has no zlib stream at all.
  const TCase cases[] = {
      {"plain.swf", "FWS\x08" + Le32(23) + body, "plain.swf has an invalid header!."},
      {"short.swf", "CW", "short.swf has an invalid header!."},
      {"huge.swf", "CWS\x08" + Le32(0xFFFFFFFFu) + good.substr(8), "huge.swf has an invalid length!"},
      {"small.swf", "CWS\x08" + Le32(10) + good.substr(8), "small.swf has a damaged body!"},
      {"garbage.swf", "CWS\x08" + Le32(100) + "not zlib at all", "garbage.swf has a damaged body!"},
  };
  for (const TCase& c : cases) {
    Put(c.Name, c.Movie);
    // The old content shows that a failure empties the output file, so that nobody takes an
    // earlier result for the new one.
    Put(std::string(c.Name) + ".out", "old");
    // UncompressSWF is called in this process here, not through the program, so its message has to
    // be caught from the test's own standard output.
    testing::internal::CaptureStdout();
    int ok = UncompressSWF((install / c.Name).string(), (install / (std::string(c.Name) + ".out")).string());
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, 0) << c.Name;
    EXPECT_NE(output.find(c.Message), std::string::npos) << output;
    EXPECT_EQ(ReadFile(install / (std::string(c.Name) + ".out")), "") << c.Name;
  }
}

// A font picture of 8 x 8 cells with one pixel between them; each cell's
// inked columns are given.
std::string FontPicture(const std::vector<std::vector<int>>& inked) {
  // Cells start 9 pixels apart and the last one has no spacing column after it: 5 cells make a
  // picture 5 * 9 - 1 = 44 pixels wide.
  const int cells = int(inked.size());
  TPixmap pixmap(cells * 9 - 1, 8);
  // The background is white but fully transparent, while the ink below is black with the lowest
  // alpha above zero. A measurement by colour or by an alpha threshold would therefore go wrong.
  pixmap.ClearPixels(0x00FFFFFF);
  for (int c = 0; c < cells; ++c)
    for (int col : inked[c]) pixmap.WritePixel(c * 9 + col, 3 + c % 4, 0x01000000);
  // Ink in the spacing columns belongs to no glyph.
  for (int c = 1; c < cells; ++c) pixmap.WritePixel(c * 9 - 1, 0, 0xFFFFFFFF);
  std::vector<uint8_t> png;
  std::string error;
  EXPECT_EQ(SavePNG(pixmap, png, error), 1) << error;
  return std::string(png.begin(), png.end());
}

TEST_F(ModesInstallTest, MeasureFontPrintsEachGlyphWidth) {
  Put("Bin/Fonts/small.png", FontPicture({{1, 2, 3}, {}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 2}, {7}}));
  TRun run = Run({"-measurefont", "Bin/Fonts/small.png"});
  ASSERT_EQ(run.Code, 0) << run.Output;
  // A width is the first blank column after ink has begun, or 8 if none follows. Ink in 1 to 3
  // gives 4, ink in 0 and 2 stops at the gap and gives 1, and a glyph without ink or with ink just
  // in column 7 gets the full 8.
  EXPECT_NE(run.Output.find("---- Measuring font ----\nglyph = 0,4\nglyph = 1,8\nglyph = 2,8\nglyph = 3,1\n"
                            "glyph = 4,8\n"),
            std::string::npos)
      << run.Output;

  Put("Bin/Fonts/broken.png", "not a picture");
  // A missing file and one that does not decode must end the same way, with exit code 1 and no
  // glyph lines.
  for (const char* bad : {"Bin/Fonts/missing.png", "Bin/Fonts/broken.png"}) {
    TRun failed = Run({"-measurefont", bad});
    EXPECT_EQ(failed.Code, 1) << failed.Output;
    EXPECT_NE(failed.Output.find("Unable to read font image"), std::string::npos) << failed.Output;
    EXPECT_EQ(failed.Output.find("glyph ="), std::string::npos);
  }
}

TEST_F(ModesInstallTest, PackDataBuildsTheArchiveWithoutStampingAVersion) {
  fs::path content = fs::path(root) / "content";
  WriteFile(content / "Bin/Config/Scripts/header.mc", "var H = 2;\n");
  WriteFile(content / "Bin/Scripts/mode.mc", "function Start() { return H; }\n");
  WriteFile(content / "Bin/Config/Ranks.ini", "1,Name,Rookie\n");
  WriteFile(content / "Bin/Config/Ranks.ini.bak", "old");
  WriteFile(content / "core/Version.inc", "inline constexpr int VERSION = 5;\n");
  fs::path out = fs::path(root) / "stage/game/data/game.dat";

  TRun run = RunProgram({BinDir() + "packdata", "content/Bin", "stage/game/data/game.dat"}, root);
  ASSERT_EQ(run.Code, 0) << run.Output;
  PakRef pak = LoadPakFile(out.string());
  std::set<std::string> entries;
  for (const std::string& e : pak->ObjectEnumerator()) entries.insert(TPakFile::FixURL(e));
  pak->Dispose();
  // The backup file stays out, and the script is stored as source and in compiled form. The header
  // script, whose H the other one uses, gets no compiled entry of its own.
  EXPECT_EQ(entries, (std::set<std::string>{"bin\\config\\scripts\\header.mc", "bin\\scripts\\mode.mc",
                                            "bin\\scripts\\mode.mc.c", "bin\\config\\ranks.ini"}));
  // The compiled script is in the archive but must not stay behind in the content folder.
  EXPECT_EQ(FilesBelow(content), (std::set<std::string>{"Bin/Config/Scripts/header.mc", "Bin/Scripts/mode.mc",
                                                        "Bin/Config/Ranks.ini", "Bin/Config/Ranks.ini.bak",
                                                        "core/Version.inc"}));
  EXPECT_EQ(ReadFile(content / "core/Version.inc"), "inline constexpr int VERSION = 5;\n");

  // A script that does not parse fails the whole build, and even then no compiled file may be left
  // among the sources.
  WriteFile(content / "Bin/Scripts/bad.mc", "function (");
  TRun failed = RunProgram({BinDir() + "packdata", "content/Bin", "stage/game/data/game.dat"}, root);
  EXPECT_EQ(failed.Code, 1);
  EXPECT_NE(failed.Output.find("Script failed to compile:"), std::string::npos) << failed.Output;
  EXPECT_FALSE(fs::exists(content / "Bin/Scripts/mode.mc.c"));
}

}  // namespace
