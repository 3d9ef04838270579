// Country of an IPv4 address from a GeoIP Legacy database held in memory.
//
// The engine loads the database once while loading; the server browser and
// the player list look up each address and draw the country's flag:
//
//   TGeoIP::LoadDatabase("pak::Bin\\config\\GeoIP\\GeoIP.dat");
//   GeoIPResultRef r = TGeoIP::LookupIP("81.2.69.160");   // "GB"
//
// Only the country edition gives countries; the other editions are
// recognised so that a wrong file is not misread. Every read of the file
// is bounded by its size: a damaged database gives empty results, never a
// crash. Without a database every lookup gives an empty result.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Image.h"
#include "platform/Object.h"

class TGeoIPResult : public TObject {
  RF_CLASS(TGeoIPResult, TObject)
 public:
  std::string IP;            // the text looked up
  std::string Country;       // "United Kingdom"
  std::string CountryShort;  // "GB"
  int32_t CountryIndex = 0;  // index into the tables; 0 unknown
  ImageRef CountryFlag;      // null when the country has no flag picture
};
using GeoIPResultRef = std::shared_ptr<TGeoIPResult>;

class TGeoIP : public TObject {
  RF_CLASS(TGeoIP, TObject)
 public:
  static constexpr int COUNTRY_EDITION = 1;
  static constexpr int REGION_EDITION_REV0 = 7;
  static constexpr int REGION_EDITION_REV1 = 3;
  static constexpr int CITY_EDITION_REV0 = 6;
  static constexpr int CITY_EDITION_REV1 = 2;
  static constexpr int ORG_EDITION = 5;
  static constexpr int ISP_EDITION = 4;
  static constexpr int PROXY_EDITION = 8;
  static constexpr int ASNUM_EDITION = 9;
  static constexpr int NETSPEED_EDITION = 10;
  static constexpr int COUNTRY_BEGIN = 16776960;
  static constexpr int STATE_BEGIN = 16700000;
  static constexpr int STATE_BEGIN_REV0 = 16700000;
  static constexpr int STATE_BEGIN_REV1 = 16000000;
  static constexpr int STRUCTURE_INFO_MAX_SIZE = 20;
  static constexpr int DATABASE_INFO_MAX_SIZE = 100;
  static constexpr int FULL_RECORD_LENGTH = 100;
  static constexpr int SEGMENT_RECORD_LENGTH = 3;
  static constexpr int STANDARD_RECORD_LENGTH = 3;
  static constexpr int ORG_RECORD_LENGTH = 4;
  static constexpr int MAX_RECORD_LENGTH = 4;
  static constexpr int MAX_ORG_RECORD_LENGTH = 1000;
  static constexpr int FIPS_RANGE = 360;
  static constexpr int US_OFFSET = 1;
  static constexpr int CANADA_OFFSET = 677;
  static constexpr int WORLD_OFFSET = 1353;
  static constexpr int COUNTRY_COUNT = 253;

  // The one host name answered without the database: the game's own
  // services host, shown as "GB".
  static constexpr const char* SERVICE_HOST = "services.rotfall.net";

  // Where the database is taken from when the location does not exist.
  static constexpr const char* SYSTEM_DATABASE = "/usr/share/GeoIP/GeoIP.dat";

  // Reads the whole database (from SYSTEM_DATABASE when url is missing) and
  // the flag pictures. A database that cannot be read is logged as a
  // warning and leaves none. Returns 0.
  static int LoadDatabase(std::string_view url);
  // Loads a database from bytes (the flags are not touched).
  static void LoadDatabaseBytes(std::vector<uint8_t> bytes);
  static void CloseDatabase();
  static bool Loaded();

  // The result for a dotted IPv4 text (a name is not looked up: it has no
  // country); null for a city edition. An address in no known country gives
  // an empty result.
  static GeoIPResultRef LookupIP(std::string_view address);
  // The trie walk: the record reached for the address number (first octet
  // most significant); 0 when the walk leaves the file or goes 32 deep.
  static int64_t SeekCountry(uint32_t number);

  static int64_t SwapBytes(int64_t value);
  static int64_t BytesToLong(const uint8_t* bytes);
  static int UnsignedByteToInt(int byte) { return byte & 255; }

  static int DatabaseType();
  static int RecordLength();
  static const std::vector<int64_t>& Segments();
  static const std::array<const char*, COUNTRY_COUNT>& CountryCodes();
  static const std::array<const char*, COUNTRY_COUNT>& CountryNames();
};
