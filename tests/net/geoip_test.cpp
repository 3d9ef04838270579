/*
 * Checks IPv4 country lookup by building small binary tries in memory, loading them into TGeoIP
 * and comparing what LookupIP returns. A lookup follows the address bits from the top one down
 * until a record reaches COUNTRY_BEGIN or more; the excess over it is the index into the code and
 * name tables. The bytes after the nodes choose the edition, which sets the record length and the
 * segment. The loaded database is static state shared by the tests, so the fixture closes it after
 * each one. The last two tests use the installed system database and are skipped without it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "net/GeoIP.h"
#include "platform/UdpSocket.h"

namespace {

constexpr int64_t BEGIN = TGeoIP::COUNTRY_BEGIN;

// A country database of a few nodes; each node is two 3-byte records.
std::vector<uint8_t> Trie(std::vector<std::pair<int64_t, int64_t>> nodes, std::vector<uint8_t> tail = {}) {
  // Records are written low byte first, so 0x032010 becomes 0x10, 0x20, 0x03. A node takes six
  // bytes, and a record with the value 1 leads to the node at byte 6.
  std::vector<uint8_t> out;
  for (auto [left, right] : nodes)
    for (int64_t r : {left, right})
      for (int i = 0; i < 3; ++i) out.push_back(uint8_t(r >> (8 * i)));
  // The tail follows the last node directly, because the edition is read from the end of the data.
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// TGeoIP keeps its database in static state. Without the close, a database from one test would
// still answer in the next, and ServiceHostAndUnresolvableNames starts by relying on nothing being
// loaded.
class GeoIPTest : public ::testing::Test {
 protected:
  void TearDown() override { TGeoIP::CloseDatabase(); }
};

// A trie record holds a position in these tables, so one row missing or added would shift the rows
// after it to wrong countries. The first row, the last one (252) and some between them are pinned
// to catch such a shift.
TEST_F(GeoIPTest, TablesMatchTheLegacyLibrary) {
  const auto& code = TGeoIP::CountryCodes();
  const auto& name = TGeoIP::CountryNames();
  EXPECT_EQ(code.size(), 253u);
  EXPECT_EQ(name.size(), 253u);
  EXPECT_STREQ(code[0], "--");
  EXPECT_STREQ(name[0], "N/A");
  EXPECT_STREQ(code[77], "GB");
  EXPECT_STREQ(name[77], "United Kingdom");
  EXPECT_STREQ(code[225], "US");
  EXPECT_STREQ(name[225], "United States");
  EXPECT_STREQ(code[252], "MF");
  EXPECT_STREQ(name[252], "Saint Martin");
  EXPECT_STREQ(code[239], "RS");
  EXPECT_STREQ(name[239], "Serbia");
}

// Top bit clear: US; top bit set: a second node whose left is GB and whose
// right is no country.
std::vector<uint8_t> SmallCountryDb(std::vector<uint8_t> tail) {
  // Index 0 stands for no country, so a record equal to BEGIN ends the walk without a match. The
  // plain 1 in the first node is below BEGIN and is therefore followed as a node number.
  return Trie({{BEGIN + 225, 1}, {BEGIN + 77, BEGIN}}, std::move(tail));
}

TEST_F(GeoIPTest, WalksTheTrie) {
  // 8 starts with bit 0 and takes the left record, BEGIN + 225. 150 is 10010110 in binary: bit 1
  // leads to the second node, bit 0 to BEGIN + 77. 200 is 11001000: two set bits end at BEGIN,
  // index 0.
  TGeoIP::LoadDatabaseBytes(SmallCountryDb({255, 255, 255, 1}));
  EXPECT_EQ(TGeoIP::DatabaseType(), TGeoIP::COUNTRY_EDITION);
  EXPECT_EQ(TGeoIP::Segments(), std::vector<int64_t>{BEGIN});
  GeoIPResultRef us = TGeoIP::LookupIP("8.8.8.8");
  ASSERT_TRUE(us);
  EXPECT_EQ(us->IP, "8.8.8.8");
  EXPECT_EQ(us->CountryShort, "US");
  EXPECT_EQ(us->Country, "United States");
  EXPECT_EQ(us->CountryIndex, 225);
  EXPECT_FALSE(us->CountryFlag) << "flags come with LoadDatabase, from the archive";
  EXPECT_EQ(TGeoIP::LookupIP("150.1.2.3")->CountryShort, "GB");
  // An address without a country still gives a result object, but with index 0 and empty texts;
  // not even the IP is filled in.
  GeoIPResultRef none = TGeoIP::LookupIP("200.1.2.3");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->CountryIndex, 0);
  EXPECT_EQ(none->IP, "") << "an empty result";
  EXPECT_EQ(none->CountryShort, "");
}

TEST_F(GeoIPTest, NamesAreNeverLookedUp) {
  // 0.0.0.0 to 127.255.255.255 is the US here: "localhost" would be there
  // if it were resolved. A peer's text names no country.
  TGeoIP::LoadDatabaseBytes(SmallCountryDb({255, 255, 255, 1}));
  ASSERT_EQ(TGeoIP::LookupIP("127.0.0.1")->CountryShort, "US");
  for (const char* name : {"localhost", "example.invalid", "8.8.8.8.", "0x08080808", " 8.8.8.8"}) {
    GeoIPResultRef r = TGeoIP::LookupIP(name);
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r->CountryIndex, 0) << name;
  }
  EXPECT_EQ(ParseIPv4("localhost"), std::nullopt);
  // The first number lands in the highest byte, which is the order the trie walk needs: the top
  // bit of the value is the first one tested.
  EXPECT_EQ(ParseIPv4("10.1.2.3"), std::optional<uint32_t>(0x0a010203));
}

// The marker is three bytes of 255, followed by the type byte. Types from 106 up are stored with
// 105 added, so 106 loads as 1 and 108 as 3. Some editions carry their segment in the next three
// bytes, low byte first: 0x10, 0x20, 0x03 gives 0x032010. The city row has two more bytes behind
// those, so the marker must be found by searching and not at a fixed distance from the end.
TEST_F(GeoIPTest, EditionByteFromTheStructureMarker) {
  struct Case {
    std::vector<uint8_t> tail;
    int type;
    int recordLength;
    int64_t segment;  // -1: none
  } cases[] = {
      {{}, TGeoIP::COUNTRY_EDITION, 3, BEGIN},                          // no marker at all
      {{255, 255, 255, 1}, TGeoIP::COUNTRY_EDITION, 3, BEGIN},
      {{255, 255, 255, 106}, TGeoIP::COUNTRY_EDITION, 3, BEGIN},        // 106 - 105
      {{255, 255, 255, 8}, TGeoIP::PROXY_EDITION, 3, BEGIN},
      {{255, 255, 255, 7}, TGeoIP::REGION_EDITION_REV0, 3, 16700000},
      {{255, 255, 255, 108}, TGeoIP::REGION_EDITION_REV1, 3, 16000000},  // 108 - 105
      {{255, 255, 255, 5, 0x10, 0x20, 0x03}, TGeoIP::ORG_EDITION, 4, 0x032010},
      {{255, 255, 255, 2, 1, 0, 0, 0, 0}, TGeoIP::CITY_EDITION_REV1, 3, 1},
      {{255, 255, 255, 42}, 42, 3, -1},                                 // unknown edition
  };
  for (const Case& c : cases) {
    TGeoIP::LoadDatabaseBytes(SmallCountryDb(c.tail));
    EXPECT_EQ(TGeoIP::DatabaseType(), c.type);
    EXPECT_EQ(TGeoIP::RecordLength(), c.recordLength);
    // The country and region editions get a fixed segment without any segment bytes in the tail;
    // an unknown edition gets none, so the list stays empty.
    if (c.segment < 0) EXPECT_TRUE(TGeoIP::Segments().empty());
    else EXPECT_EQ(TGeoIP::Segments(), std::vector<int64_t>{c.segment});
  }
}

TEST_F(GeoIPTest, OtherEditionsGiveNoCountry) {
  // Type 6 is followed by the segment bytes 1, 0, 0. Here the lookup returns a null reference,
  // unlike the empty result object that an unknown edition gives.
  TGeoIP::LoadDatabaseBytes(SmallCountryDb({255, 255, 255, 6, 1, 0, 0}));
  EXPECT_FALSE(TGeoIP::LookupIP("8.8.8.8")) << "city edition";
  // An edition the loader does not know has no segment: every lookup is empty.
  TGeoIP::LoadDatabaseBytes(SmallCountryDb({255, 255, 255, 42}));
  EXPECT_EQ(TGeoIP::LookupIP("8.8.8.8")->CountryIndex, 0);
  // Records past the table of countries (another edition's data).
  TGeoIP::LoadDatabaseBytes(Trie({{BEGIN + 253, BEGIN + 9000}}, {255, 255, 255, 1}));
  EXPECT_EQ(TGeoIP::LookupIP("8.8.8.8")->CountryIndex, 0);
  EXPECT_EQ(TGeoIP::LookupIP("200.0.0.1")->CountryIndex, 0);
}

TEST_F(GeoIPTest, DamagedDatabasesNeverReadOutside) {
  // A record pointing far past the end, a node pointing at itself for all
  // 32 levels, a file cut inside a record, an empty file.
  std::vector<std::vector<uint8_t>> bad = {
      Trie({{1000000, 5}}), Trie({{0, 0}}), {1, 2, 3, 4}, {}, {255, 255, 255}, {255, 255, 255, 5, 1}};
  for (const auto& db : bad) {
    TGeoIP::LoadDatabaseBytes(db);
    for (const char* ip : {"0.0.0.0", "8.8.8.8", "255.255.255.255"}) {
      GeoIPResultRef r = TGeoIP::LookupIP(ip);
      // Null is accepted as well, since the bytes may declare an edition that has no countries.
      if (r) {
        EXPECT_EQ(r->CountryIndex, 0) << ip;
      }
    }
  }
  // The fixed seed gives the same 200 databases in each run, so a failure can be repeated. Their
  // sizes run from 0 to 399 bytes, and each gets 20 random addresses.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> db(size_t(rng() % 400));
    for (auto& b : db) b = uint8_t(rng());
    TGeoIP::LoadDatabaseBytes(db);
    for (int i = 0; i < 20; ++i) {
      GeoIPResultRef r = TGeoIP::LookupIP(IPv4ToText(uint32_t(rng())));
      if (r) {
        // Random data may well name a real country, so the check is on the range of the index and
        // not on its being 0.
        EXPECT_TRUE(r->CountryIndex >= 0 && r->CountryIndex < 253);
      }
    }
  }
}

TEST_F(GeoIPTest, ServiceHostAndUnresolvableNames) {
  // No database is loaded yet: this host gets its country without a trie walk.
  GeoIPResultRef host = TGeoIP::LookupIP(TGeoIP::SERVICE_HOST);
  ASSERT_TRUE(host);
  EXPECT_EQ(host->CountryIndex, 77);
  EXPECT_EQ(host->CountryShort, "GB");
  EXPECT_EQ(host->IP, TGeoIP::SERVICE_HOST);
  // Nothing loaded: an empty result, no crash.
  EXPECT_EQ(TGeoIP::LookupIP("8.8.8.8")->CountryIndex, 0);
  // A name, or nothing, is no address: no country (never 0.0.0.0's).
  TGeoIP::LoadDatabaseBytes(SmallCountryDb({255, 255, 255, 1}));
  EXPECT_EQ(TGeoIP::LookupIP("no-such-host.invalid")->CountryShort, "");
  EXPECT_EQ(TGeoIP::LookupIP("")->CountryShort, "");
  EXPECT_EQ(TGeoIP::LookupIP("0.0.0.0")->CountryShort, "US");
}

class GeoIPRealDatabaseTest : public GeoIPTest {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running; TearDown still runs and closes a
    // database that was not opened.
    if (!std::filesystem::exists(TGeoIP::SYSTEM_DATABASE)) GTEST_SKIP() << "package geoip-database is not installed";
    TGeoIP::LoadDatabase(TGeoIP::SYSTEM_DATABASE);
    ASSERT_TRUE(TGeoIP::Loaded());
  }
};

TEST_F(GeoIPRealDatabaseTest, KnownAddresses) {
  EXPECT_EQ(TGeoIP::DatabaseType(), TGeoIP::COUNTRY_EDITION);
  struct {
    const char* ip;
    const char* code;
    const char* name;
  } cases[] = {
      {"8.8.8.8", "US", "United States"},   {"81.2.69.160", "GB", "United Kingdom"},
      {"193.0.6.139", "NL", "Netherlands"}, {"202.12.27.33", "JP", "Japan"},
      {"129.132.1.1", "CH", "Switzerland"}, {"5.255.255.5", "RU", "Russian Federation"},
  };
  for (const auto& c : cases) {
    GeoIPResultRef r = TGeoIP::LookupIP(c.ip);
    ASSERT_TRUE(r) << c.ip;
    EXPECT_EQ(r->CountryShort, c.code) << c.ip;
    EXPECT_EQ(r->Country, c.name) << c.ip;
    EXPECT_EQ(r->IP, c.ip);
  }
  // Private, loopback and documentation ranges belong to no country.
  for (const char* ip : {"10.0.0.1", "127.0.0.1", "192.168.1.1", "203.0.113.5"}) EXPECT_EQ(TGeoIP::LookupIP(ip)->CountryIndex, 0) << ip;
}

TEST_F(GeoIPRealDatabaseTest, MissingArchiveEntryFallsBackToTheSystemFile) {
  // SetUp has already loaded the system file. Without this close, Loaded() could be true because
  // of that earlier load and would prove nothing about the fallback.
  TGeoIP::CloseDatabase();
  TGeoIP::LoadDatabase("pak::Bin\\config\\GeoIP\\GeoIP.dat");
  ASSERT_TRUE(TGeoIP::Loaded());
  EXPECT_EQ(TGeoIP::LookupIP("8.8.8.8")->CountryShort, "US");
}

}  // namespace
