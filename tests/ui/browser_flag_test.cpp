// The server browser draws each game's country flag (the archive's own
// pictures, tools/content/makeflags.py) at the head of its row, in a real
// window under Xvfb.
#include "MenuFixture.h"

#include <cstdlib>

#include "frontend/JoinScreens.h"
#include "support/ReferencePicture.h"
#include "net/GameInfo.h"
#include "net/GeoIP.h"
#include "ui/MenuDraw.h"
#include "ui/MenuElements.h"

namespace {

class BrowserFlagTest : public MenuTest {
 protected:
  bool UseWindow() const override { return true; }
  void TearDown() override {
    TGeoIP::CloseDatabase();
    MenuTest::TearDown();
  }
};

// A country database of two nodes: below 128.0.0.0 the United States.
std::vector<uint8_t> UsDatabase() {
  const int64_t begin = TGeoIP::COUNTRY_BEGIN;
  std::vector<uint8_t> out;
  for (int64_t r : {begin + 225, int64_t(1), begin + 77, begin})
    for (int i = 0; i < 3; ++i) out.push_back(uint8_t(r >> (8 * i)));
  for (uint8_t b : {255, 255, 255, 1}) out.push_back(b);
  return out;
}

}  // namespace

TEST_F(BrowserFlagTest, RowsShowTheirCountrysFlag) {
  // The flags come from the archive with the database.
  TGeoIP::LoadDatabase("pak::Bin\\Config\\GeoIP\\none.dat");
  TGeoIP::LoadDatabaseBytes(UsDatabase());
  auto server = std::make_shared<TGameInfo>();
  server->Name = "Crypt";
  server->IP = "8.8.8.8";
  server->IPLookupResult = TGeoIP::LookupIP(server->IP);
  auto geo = ObjectCast<TGeoIPResult>(server->IPLookupResult);
  ASSERT_TRUE(geo && geo->CountryFlag) << "no flag for the United States in the archive";
  EXPECT_EQ(geo->CountryFlag->Width, 12);
  EXPECT_EQ(geo->CountryFlag->Height, 8);

  auto screen = std::make_shared<TMenuScreen>();
  auto list = TListMenuElement::Create(10, 10, 300, 100, screen.get());
  for (const char* c : {"", "Name", "Map", "Players", "Ping"}) list->AddColumn(c, 0.2f);
  auto row = NewObject<TServerListRow>();
  row->Server = server;
  row->Cells = TJoinMenuScreen::RowCells(*server);

  graphics->SetVirtualResolution(0, 0);
  graphics->SetClsColor(20, 16, 28);
  graphics->Cls();
  SetBlend(ALPHABLEND);
  const float x = 40, y = 60;
  TJoinMenuScreen::RenderServerListItem(*list, row, 0, x, y, 280, 10);
  PixmapRef frame = graphics->GrabPixmap(0, 0, graphics->Width(), graphics->Height());
  ASSERT_TRUE(frame);
  if (const char* out = std::getenv("ROTFALL_FLAG_SHOT")) SavePictureFile(*frame, out);
  // The flag one pixel in: the blue canton at its top left, red and white
  // stripes beside it.
  auto rgb = [&](int px, int py) { return frame->ReadPixel(px, py) & 0xffffff; };
  const int fx = static_cast<int>(x) + 1, fy = static_cast<int>(y);
  EXPECT_EQ(rgb(fx, fy), 0x002464u);
  EXPECT_EQ(rgb(fx + 4, fy + 3), 0x002464u);
  EXPECT_EQ(rgb(fx + 1, fy + 1), 0xf4f4f0u) << "a star";
  EXPECT_EQ(rgb(fx + 8, fy), 0xce2029u);
  EXPECT_EQ(rgb(fx + 8, fy + 1), 0xf4f4f0u);
  EXPECT_EQ(rgb(fx - 2, fy + 1), 0x14101cu) << "nothing left of the flag";
}
