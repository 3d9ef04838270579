/*
 * Finds the country of an IPv4 address by walking a binary trie kept in memory as the raw bytes of
 * the file. One database object, shared by the static methods, holds those bytes, what their
 * trailer says about the layout, and the flag pictures. New bytes must pass through
 * ReadStructureInfo before a lookup, because SeekCountry needs its record length and first
 * segment. LookupIP parses the text, walks the trie and turns the record reached into an index
 * into the parallel country tables. Nothing here locks the shared object, so loading and looking
 * up must not overlap on different threads.
 */
#include "net/GeoIP.h"

#include "core/Log.h"
#include "core/Pak.h"
#include "platform/Stream.h"
#include "platform/UdpSocket.h"

RF_REGISTER(TGeoIPResult) {
  t.Field("IP", &TGeoIPResult::IP);
  t.Field("Country", &TGeoIPResult::Country);
  t.Field("CountryShort", &TGeoIPResult::CountryShort);
  t.Field("CountryIndex", &TGeoIPResult::CountryIndex);
  t.Field("CountryFlag", &TGeoIPResult::CountryFlag);
}

RF_REGISTER(TGeoIP) {}

namespace {

// The position in this table is the country number used by the database, so entries cannot be
// sorted, inserted or removed. Position 77, for example, is "GB" here and "United Kingdom" in
// names.
constexpr std::array<const char*, TGeoIP::COUNTRY_COUNT> codes = {
    "--", "AP", "EU", "AD", "AE", "AF", "AG", "AI", "AL", "AM", "AN", "AO", "AQ", "AR", "AS", "AT", "AU", "AW", "AZ",
    "BA", "BB", "BD", "BE", "BF", "BG", "BH", "BI", "BJ", "BM", "BN", "BO", "BR", "BS", "BT", "BV", "BW", "BY", "BZ",
    "CA", "CC", "CD", "CF", "CG", "CH", "CI", "CK", "CL", "CM", "CN", "CO", "CR", "CU", "CV", "CX", "CY", "CZ", "DE",
    "DJ", "DK", "DM", "DO", "DZ", "EC", "EE", "EG", "EH", "ER", "ES", "ET", "FI", "FJ", "FK", "FM", "FO", "FR", "FX",
    "GA", "GB", "GD", "GE", "GF", "GH", "GI", "GL", "GM", "GN", "GP", "GQ", "GR", "GS", "GT", "GU", "GW", "GY", "HK",
    "HM", "HN", "HR", "HT", "HU", "ID", "IE", "IL", "IN", "IO", "IQ", "IR", "IS", "IT", "JM", "JO", "JP", "KE", "KG",
    "KH", "KI", "KM", "KN", "KP", "KR", "KW", "KY", "KZ", "LA", "LB", "LC", "LI", "LK", "LR", "LS", "LT", "LU", "LV",
    "LY", "MA", "MC", "MD", "MG", "MH", "MK", "ML", "MM", "MN", "MO", "MP", "MQ", "MR", "MS", "MT", "MU", "MV", "MW",
    "MX", "MY", "MZ", "NA", "NC", "NE", "NF", "NG", "NI", "NL", "NO", "NP", "NR", "NU", "NZ", "OM", "PA", "PE", "PF",
    "PG", "PH", "PK", "PL", "PM", "PN", "PR", "PS", "PT", "PW", "PY", "QA", "RE", "RO", "RU", "RW", "SA", "SB", "SC",
    "SD", "SE", "SG", "SH", "SI", "SJ", "SK", "SL", "SM", "SN", "SO", "SR", "ST", "SV", "SY", "SZ", "TC", "TD", "TF",
    "TG", "TH", "TJ", "TK", "TM", "TN", "TO", "TL", "TR", "TT", "TV", "TW", "TZ", "UA", "UG", "UM", "US", "UY", "UZ",
    "VA", "VC", "VE", "VG", "VI", "VN", "VU", "WF", "WS", "YE", "YT", "RS", "ZA", "ZM", "ME", "ZW", "A1", "A2", "O1",
    "AX", "GG", "IM", "JE", "BL", "MF"};

// Paired with codes by position. An entry too many does not compile, but one too few would leave a
// null pointer at the end.
constexpr std::array<const char*, TGeoIP::COUNTRY_COUNT> names = {
    "N/A", "Asia/Pacific Region", "Europe", "Andorra", "United Arab Emirates", "Afghanistan", "Antigua and Barbuda",
    "Anguilla", "Albania", "Armenia", "Netherlands Antilles", "Angola", "Antarctica", "Argentina", "American Samoa",
    "Austria", "Australia", "Aruba", "Azerbaijan", "Bosnia and Herzegovina", "Barbados", "Bangladesh", "Belgium",
    "Burkina Faso", "Bulgaria", "Bahrain", "Burundi", "Benin", "Bermuda", "Brunei Darussalam", "Bolivia", "Brazil",
    "Bahamas", "Bhutan", "Bouvet Island", "Botswana", "Belarus", "Belize", "Canada", "Cocos (Keeling) Islands",
    "Congo, The Democratic Republic of the", "Central African Republic", "Congo", "Switzerland", "Cote D'Ivoire",
    "Cook Islands", "Chile", "Cameroon", "China", "Colombia", "Costa Rica", "Cuba", "Cape Verde", "Christmas Island",
    "Cyprus", "Czech Republic", "Germany", "Djibouti", "Denmark", "Dominica", "Dominican Republic", "Algeria",
    "Ecuador", "Estonia", "Egypt", "Western Sahara", "Eritrea", "Spain", "Ethiopia", "Finland", "Fiji",
    "Falkland Islands (Malvinas)", "Micronesia, Federated States of", "Faroe Islands", "France", "France, Metropolitan",
    "Gabon", "United Kingdom", "Grenada", "Georgia", "French Guiana", "Ghana", "Gibraltar", "Greenland", "Gambia",
    "Guinea", "Guadeloupe", "Equatorial Guinea", "Greece", "South Georgia and the South Sandwich Islands", "Guatemala",
    "Guam", "Guinea-Bissau", "Guyana", "Hong Kong", "Heard Island and McDonald Islands", "Honduras", "Croatia", "Haiti",
    "Hungary", "Indonesia", "Ireland", "Israel", "India", "British Indian Ocean Territory", "Iraq",
    "Iran, Islamic Republic of", "Iceland", "Italy", "Jamaica", "Jordan", "Japan", "Kenya", "Kyrgyzstan", "Cambodia",
    "Kiribati", "Comoros", "Saint Kitts and Nevis", "Korea, Democratic People's Republic of", "Korea, Republic of",
    "Kuwait", "Cayman Islands", "Kazakhstan", "Lao People's Democratic Republic", "Lebanon", "Saint Lucia",
    "Liechtenstein", "Sri Lanka", "Liberia", "Lesotho", "Lithuania", "Luxembourg", "Latvia", "Libyan Arab Jamahiriya",
    "Morocco", "Monaco", "Moldova, Republic of", "Madagascar", "Marshall Islands", "Macedonia", "Mali", "Myanmar",
    "Mongolia", "Macau", "Northern Mariana Islands", "Martinique", "Mauritania", "Montserrat", "Malta", "Mauritius",
    "Maldives", "Malawi", "Mexico", "Malaysia", "Mozambique", "Namibia", "New Caledonia", "Niger", "Norfolk Island",
    "Nigeria", "Nicaragua", "Netherlands", "Norway", "Nepal", "Nauru", "Niue", "New Zealand", "Oman", "Panama", "Peru",
    "French Polynesia", "Papua New Guinea", "Philippines", "Pakistan", "Poland", "Saint Pierre and Miquelon",
    "Pitcairn Islands", "Puerto Rico", "Palestinian Territory", "Portugal", "Palau", "Paraguay", "Qatar", "Reunion",
    "Romania", "Russian Federation", "Rwanda", "Saudi Arabia", "Solomon Islands", "Seychelles", "Sudan", "Sweden",
    "Singapore", "Saint Helena", "Slovenia", "Svalbard and Jan Mayen", "Slovakia", "Sierra Leone", "San Marino",
    "Senegal", "Somalia", "Suriname", "Sao Tome and Principe", "El Salvador", "Syrian Arab Republic", "Swaziland",
    "Turks and Caicos Islands", "Chad", "French Southern Territories", "Togo", "Thailand", "Tajikistan", "Tokelau",
    "Turkmenistan", "Tunisia", "Tonga", "Timor-Leste", "Turkey", "Trinidad and Tobago", "Tuvalu", "Taiwan",
    "Tanzania, United Republic of", "Ukraine", "Uganda", "United States Minor Outlying Islands", "United States",
    "Uruguay", "Uzbekistan", "Holy See (Vatican City State)", "Saint Vincent and the Grenadines", "Venezuela",
    "Virgin Islands, British", "Virgin Islands, U.S.", "Vietnam", "Vanuatu", "Wallis and Futuna", "Samoa", "Yemen",
    "Mayotte", "Serbia", "South Africa", "Zambia", "Montenegro", "Zimbabwe", "Anonymous Proxy", "Satellite Provider",
    "Other", "Aland Islands", "Guernsey", "Isle of Man", "Jersey", "Saint Barthelemy", "Saint Martin"};

// The defaults describe an empty country database. The flags belong to the country tables rather
// than to the file, so they outlive a closed database.
struct TDatabase {
  std::vector<uint8_t> bytes;
  bool loaded = false;
  int type = TGeoIP::COUNTRY_EDITION;
  int recordLength = TGeoIP::STANDARD_RECORD_LENGTH;
  std::vector<int64_t> segments;
  std::array<ImageRef, TGeoIP::COUNTRY_COUNT> flags;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
TDatabase& Db() {
  static TDatabase db;
  return db;
}

// Little-endian record of n bytes at pos; false when it lies outside.
bool ReadRecord(const std::vector<uint8_t>& bytes, size_t pos, int n, int64_t& out) {
  // Compares by subtraction because pos + n could wrap for a huge pos; the first test keeps the
  // subtraction from going below zero.
  if (pos > bytes.size() || bytes.size() - pos < size_t(n)) return false;
  out = 0;
  // The first byte is the lowest: 01 02 03 gives 0x030201, which is 197121.
  for (int i = 0; i < n; ++i) out |= int64_t(bytes[pos + size_t(i)]) << (8 * i);
  return true;
}

// Works out the edition from the trailer. Everything is reset first so that nothing of an earlier
// database remains, and a file without a marker is then treated as a country edition.
void ReadStructureInfo(TDatabase& db) {
  const std::vector<uint8_t>& b = db.bytes;
  db.type = TGeoIP::COUNTRY_EDITION;
  db.recordLength = TGeoIP::STANDARD_RECORD_LENGTH;
  db.segments.clear();
  if (b.size() >= 3) {
    // The marker 255,255,255 sits among the last positions of the file,
    // followed by the edition byte and, for some editions, the first segment.
    size_t pos = b.size() - 3;
    // Tries at most 20 positions, stepping back from the last one where three bytes fit: in a file
    // of 1000 bytes these are 997 down to 978.
    for (int i = 0; i < TGeoIP::STRUCTURE_INFO_MAX_SIZE; ++i) {
      if (b[pos] == 255 && b[pos + 1] == 255 && b[pos + 2] == 255) {
        size_t at = pos + 3;
        // A marker in the very last three bytes has no edition byte after it, so the defaults
        // stay.
        if (at < b.size()) {
          int type = b[at++];
          // Edition bytes from 106 up carry an offset of 105: 106 becomes 1, the country edition,
          // and 111 becomes 6, a city edition.
          if (type >= 106) type -= 105;
          db.type = type;
          int64_t segment = 0;
          switch (type) {
            // The region editions have a fixed first segment, so nothing more is read from the
            // file for them.
            case TGeoIP::REGION_EDITION_REV0:
              db.segments = {TGeoIP::STATE_BEGIN_REV0};
              db.recordLength = TGeoIP::STANDARD_RECORD_LENGTH;
              break;
            case TGeoIP::REGION_EDITION_REV1:
              db.segments = {TGeoIP::STATE_BEGIN_REV1};
              db.recordLength = TGeoIP::STANDARD_RECORD_LENGTH;
              break;
            case TGeoIP::CITY_EDITION_REV0:
            case TGeoIP::CITY_EDITION_REV1:
            case TGeoIP::ORG_EDITION:
            case TGeoIP::ISP_EDITION:
            case TGeoIP::ASNUM_EDITION:
              // These editions store the first segment in the three bytes after the edition byte.
              // If the file ends before that, segments stays empty and SeekCountry gives 0.
              if (ReadRecord(b, at, TGeoIP::SEGMENT_RECORD_LENGTH, segment)) db.segments = {segment};
              db.recordLength = (type == TGeoIP::CITY_EDITION_REV0 || type == TGeoIP::CITY_EDITION_REV1)
                                    ? TGeoIP::STANDARD_RECORD_LENGTH
                                    : TGeoIP::ORG_RECORD_LENGTH;
              break;
            default:
              break;
          }
        }
        break;
      }
      // pos is unsigned, so a very short file has to stop here before the decrement wraps.
      if (pos == 0) break;
      --pos;
    }
  }
  // This also covers a file without a marker. With three-byte records the largest value is
  // 16777215, so counting from COUNTRY_BEGIN leaves room for the indexes 0 to 255.
  if (db.type == TGeoIP::COUNTRY_EDITION || db.type == TGeoIP::PROXY_EDITION || db.type == TGeoIP::NETSPEED_EDITION) {
    db.segments = {TGeoIP::COUNTRY_BEGIN};
    db.recordLength = TGeoIP::STANDARD_RECORD_LENGTH;
  }
}

// Does not check index: the caller must keep it within 0 to COUNTRY_COUNT - 1. The flag may be
// null.
GeoIPResultRef Fill(std::string_view text, int index) {
  auto r = NewObject<TGeoIPResult>();
  r->IP = std::string(text);
  r->Country = names[size_t(index)];
  r->CountryShort = codes[size_t(index)];
  r->CountryIndex = index;
  r->CountryFlag = Db().flags[size_t(index)];
  return r;
}

}  // namespace

int TGeoIP::LoadDatabase(std::string_view url) {
  // Closing first means that a failed load leaves no database instead of the previous one.
  CloseDatabase();
  // The base archive does not carry the database: on Linux the system's
  // GeoIP package provides it.
  std::string location(url);
  if (!FileExists(location) && FileExists(SYSTEM_DATABASE)) location = SYSTEM_DATABASE;
  BankRef bank;
  try {
    bank = LoadBank(location);
  } catch (const std::exception& e) {
    Log("Unable to read GeoIP database '" + std::string(url) + "': " + e.what(), 2);
  }
  // The bytes are moved out of the bank, which avoids holding a second copy of the whole file.
  if (bank) LoadDatabaseBytes(std::move(bank->Data()));
  TDatabase& db = Db();
  // Runs even when the database could not be read, since the service host is answered without one
  // and still shows its flag. A missing picture sets the entry to null, replacing one from an
  // earlier load.
  for (size_t i = 0; i < codes.size(); ++i) {
    std::string flag = std::string("pak::Bin\\Graphics\\GeoIP\\Flags\\") + codes[i] + ".png";
    db.flags[i] = FileExists(flag) ? LoadImage(flag, -1) : nullptr;
  }
  return 0;
}

void TGeoIP::LoadDatabaseBytes(std::vector<uint8_t> bytes) {
  TDatabase& db = Db();
  db.bytes = std::move(bytes);
  // Set for whatever bytes were handed over, even none; it does not say that they form a usable
  // database.
  db.loaded = true;
  ReadStructureInfo(db);
}

void TGeoIP::CloseDatabase() {
  TDatabase& db = Db();
  db.bytes.clear();
  // clear alone keeps the capacity, so this asks for the memory of the file to be given back.
  db.bytes.shrink_to_fit();
  db.loaded = false;
  db.type = COUNTRY_EDITION;
  db.recordLength = STANDARD_RECORD_LENGTH;
  db.segments.clear();
}

bool TGeoIP::Loaded() { return Db().loaded; }
int TGeoIP::DatabaseType() { return Db().type; }
int TGeoIP::RecordLength() { return Db().recordLength; }
// Refers to the live list, whose contents change with the next load or close.
const std::vector<int64_t>& TGeoIP::Segments() { return Db().segments; }
const std::array<const char*, TGeoIP::COUNTRY_COUNT>& TGeoIP::CountryCodes() { return codes; }
const std::array<const char*, TGeoIP::COUNTRY_COUNT>& TGeoIP::CountryNames() { return names; }

// Reverses the low four bytes and drops the upper half: 0x01020304 becomes 0x04030201. The
// unsigned step keeps the result from being negative.
int64_t TGeoIP::SwapBytes(int64_t value) {
  uint32_t v = uint32_t(value);
  return int64_t((v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24));
}

// Needs four readable bytes, most significant first: 1, 2, 3, 4 gives 16909060. Each is widened
// before the shift, so a first byte of 128 or more stays positive.
int64_t TGeoIP::BytesToLong(const uint8_t* bytes) {
  return int64_t(bytes[0]) << 24 | int64_t(bytes[1]) << 16 | int64_t(bytes[2]) << 8 | int64_t(bytes[3]);
}

// A node is two records side by side, the first for a 0 bit and the second for a 1 bit. With
// three-byte records node 5 starts at byte 30, and a set bit reads from byte 33. A record below
// the first segment is the number of the next node; any other ends the walk.
int64_t TGeoIP::SeekCountry(uint32_t number) {
  const TDatabase& db = Db();
  // Without a first segment, the end of a walk could not be told from another node.
  if (db.segments.empty()) return 0;
  const int64_t first = db.segments[0];
  const int n = db.recordLength;
  int64_t offset = 0;
  // One step for each address bit. The fixed count also ends the walk when a damaged file links
  // nodes in a circle.
  for (int depth = 31; depth >= 0; --depth) {
    size_t pos = size_t(offset) * 2 * size_t(n);
    if (number & (uint32_t(1) << depth)) pos += size_t(n);
    int64_t record = 0;
    // 0 lies below COUNTRY_BEGIN, so LookupIP takes it as no country.
    if (!ReadRecord(db.bytes, pos, n, record)) return 0;
    if (record >= first) return record;
    offset = record;
  }
  return 0;
}

GeoIPResultRef TGeoIP::LookupIP(std::string_view address) {
  // Answered before the text is parsed or the database is consulted; 77 is the position of "GB".
  if (address == SERVICE_HOST) return Fill(address, 77);
  // Addresses come from peers and the master server: numbers only, never a
  // name to look up (a query would stall the loop and tell a stranger's DNS).
  std::optional<uint32_t> number = ParseIPv4(address);
  const TDatabase& db = Db();
  // Tested before the parse result, so with a city edition even text that is no address gives
  // null, not an empty result.
  if (db.type == CITY_EDITION_REV0 || db.type == CITY_EDITION_REV1) return nullptr;
  if (!number) return NewObject<TGeoIPResult>();
  // A record of 16777037 gives index 77. The signed 64-bit difference lets a failed walk come out
  // negative and be caught by the range test.
  int64_t index = SeekCountry(*number) - COUNTRY_BEGIN;
  // Index 0, and whatever a damaged file or another edition yields outside
  // the tables, is no country.
  if (index <= 0 || index >= COUNTRY_COUNT) return NewObject<TGeoIPResult>();
  return Fill(address, int(index));
}

#include "net/GameData.h"

// The loader's result is always 0, so nothing is lost by dropping it.
void TNetGameDataService::LoadGeoIP(const std::string& location) { TGeoIP::LoadDatabase(location); }
