/*
 * Speaks HTTP/1.1 over network streams in two ways: blocking functions that return the body as
 * text, and transfer objects that are started once and then moved on by repeated Update calls.
 * Both open the location, send a request and read the head with ReadResponseHead. The blocking
 * functions then gather the body with CollectBody, while the objects keep their stream open
 * between calls. The blocking functions and the start and update methods turn exceptions into an
 * ordinary return value. The two functions at the end only transform text and need no connection.
 */
#include "net/Http.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "core/Utils.h"
#include "platform/Clock.h"
#include "platform/Path.h"
#include "platform/Text.h"

RF_REGISTER(TDownloader) {
  t.Field("Completed", &TDownloader::Completed);
  t.Field("Failed", &TDownloader::Failed);
  t.Field("DataLength", &TDownloader::DataLength);
  t.Field("DataOffset", &TDownloader::DataOffset);
  t.Field("Progress", &TDownloader::Progress);
  t.Field("Speed", &TDownloader::Speed);
  t.Field("_speedTimer", &TDownloader::_speedTimer);
  t.Field("_speedStart", &TDownloader::_speedStart);
  t.Method("DataToString", &TDownloader::DataToString);
  t.Method("StartDownload", &TDownloader::StartDownload);
  t.Method("Update", &TDownloader::Update);
}

RF_REGISTER(TUploader) {
  t.Field("Completed", &TUploader::Completed);
  t.Field("Data", &TUploader::Data);
  t.Field("DataLength", &TUploader::DataLength);
  t.Field("Progress", &TUploader::Progress);
  t.Field("Speed", &TUploader::Speed);
  t.Field("_speedTimer", &TUploader::_speedTimer);
  t.Field("_speedStart", &TUploader::_speedStart);
  t.Field("_requestBottom", &TUploader::_requestBottom);
  t.Field("_fileSize", &TUploader::_fileSize);
  t.Field("UploadData", &TUploader::UploadData);
  t.Method("StartUpload", &TUploader::StartUpload);
  t.Method("Write", &TUploader::Write);
  t.Method("Update", &TUploader::Update);
}

// The request header, the opening of the part and its closing line must all use this same text, or
// the server cannot find where the file ends.
const char* const UPLOAD_BOUNDARY = "AaB03x";

namespace {

constexpr int CONNECT_TIMEOUT_MS = 5000;

// Network waits are real time, whatever clock the game runs on.
int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
constexpr int HEAD_TIMEOUT_MS = 10000;  // whole response head
constexpr int DEFAULT_READ_TIMEOUT_MS = 10000;
// Together with the line count this bounds the memory and work one response head can cost.
constexpr int MAX_HEADER_LINE = 8192;
constexpr int MAX_HEADER_LINES = 128;
constexpr int REQUEST_DEADLINE_MS = 30000;  // whole body of a blocking request

void RemoveAll(std::string& s, std::string_view what) {
  for (size_t p; (p = s.find(what)) != std::string::npos;) s.erase(p, what.size());
}

// A request line must stay one line: bytes that would end it or split it
// are sent percent-encoded.
std::string SafePath(std::string_view path) {
  static const char* HEX = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // A space becomes %20. The percent sign itself passes unchanged, so a path that is already
    // encoded is not encoded twice.
    if (c <= 32 || c >= 127) {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

// Header values we write ourselves; line ends inside them are dropped.
std::string OneLine(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  return out;
}

// A decimal count, or -1 when the text is not one (or is too large).
int64_t ParseLength(std::string_view text) {
  // Twelve digits at most keep the sum far from overflowing 64 bits. Signs and inner spaces are
  // refused as well.
  if (text.empty() || text.size() > 12) return -1;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

NetStreamRef OpenLocation(const std::string& url, THttpLocation& where) {
  where = ParseHttpLocation(url);
  if (where.Host.empty()) return nullptr;
  return TNetStream::Connect(where.Host, where.Port, CONNECT_TIMEOUT_MS);
}

bool SendText(TNetStream& s, const std::string& text) {
  // A partial write counts as failure, because the server would be left waiting for the rest.
  return s.Write(text.data(), int64_t(text.size())) == int64_t(text.size());
}

std::string GetRequest(const THttpLocation& where) {
  // HTTP/1.1 keeps a connection open unless told otherwise, and this request does not ask for a
  // close. CollectBody therefore cannot rely on the end of the stream to find the end of the body.
  return "GET " + SafePath(where.Path) + " HTTP/1.1\r\nHost: " + OneLine(where.Host) + "\r\n\r\n";
}

// Decodes a chunked body; what cannot be decoded ends it.
std::string DecodeChunked(std::string_view raw) {
  // Each chunk is a hexadecimal size line, that many bytes and a line end: a line "5", then
  // "hello", then a line "0" decodes to "hello".
  std::string out;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t eol = raw.find('\n', pos);
    if (eol == std::string_view::npos) break;
    std::string_view sizeLine = raw.substr(pos, eol - pos);
    // Whatever follows a semicolon is a chunk extension and is ignored: "1A;x=1" means 26 bytes.
    size_t semi = sizeLine.find(';');
    if (semi != std::string_view::npos) sizeLine = sizeLine.substr(0, semi);
    sizeLine = TrimView(sizeLine);
    // Eight hexadecimal digits fit in 32 bits, so the size cannot overflow.
    if (sizeLine.empty() || sizeLine.size() > 8) break;
    size_t size = 0;
    bool ok = true;
    for (char c : sizeLine) {
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) { ok = false; break; }
      size = size * 16 + size_t(d);
    }
    // Size 0 marks the last chunk; trailer lines after it are not read.
    if (!ok || size == 0) break;
    pos = eol + 1;
    // A chunk cut short still contributes the bytes that arrived, and decoding ends after it.
    size_t take = std::min(size, raw.size() - pos);
    out.append(raw.substr(pos, take));
    pos += take;
    if (take < size) break;
    if (pos < raw.size() && raw[pos] == '\r') ++pos;
    if (pos < raw.size() && raw[pos] == '\n') ++pos;
  }
  return out;
}

bool ChunkedEnded(const std::string& raw) {
  // The first form is an empty body. The second asks for a line end before the 0, so that a size
  // line such as "10" is not taken for the end.
  return raw.starts_with("0\r\n\r\n") || raw.ends_with("\r\n0\r\n\r\n");
}

// The body of a blocking request: until the announced length, the end of
// a chunked body, the end of the connection or idleMs without a byte.
std::string CollectBody(TNetStream& s, const THttpResponseHead& head, int idleMs) {
  std::string raw;
  int64_t idleSince = SteadyMs();
  int64_t deadline = idleSince + REQUEST_DEADLINE_MS;
  char buf[16384];
  while (!s.Eof()) {
    int64_t avail = s.ReadAvail();
    if (avail > 0) {
      int64_t n = s.Read(buf, std::min<int64_t>(avail, sizeof buf));
      if (n <= 0) break;
      raw.append(buf, size_t(n));
      idleSince = SteadyMs();
      // Tested after the append, so raw can pass the limit by less than one buffer.
      if (raw.size() >= size_t(MAX_REQUEST_BODY)) break;
      // A negative length means unknown. Chunked coding overrides a length, as HTTP requires, so
      // the length is used only without it.
      if (!head.Chunked && head.ContentLength >= 0 && int64_t(raw.size()) >= head.ContentLength) break;
      if (head.Chunked && ChunkedEnded(raw)) break;
      continue;
    }
    // An announced empty body returns at once instead of waiting out the idle time.
    if (!head.Chunked && head.ContentLength == 0) break;
    int64_t now = SteadyMs();
    // The idle time restarts with each read but the deadline does not, so a server that trickles
    // bytes cannot hold the caller for ever.
    if (now - idleSince > idleMs || now > deadline) break;
    // Waits at most 50 ms before looking again. With idleMs 250 and 230 ms gone it waits 21 ms;
    // the extra one carries it past the strict comparison above.
    s.WaitReadable(int(std::min<int64_t>(idleMs - (now - idleSince) + 1, 50)));
  }
  if (head.Chunked) return DecodeChunked(raw);
  // Bytes beyond the announced length are not part of this body.
  if (head.ContentLength >= 0 && int64_t(raw.size()) > head.ContentLength) raw.resize(size_t(head.ContentLength));
  return raw;
}

}  // namespace

// Splits "host:8080/a:b#top" into host "host", port 8080 and path "/a:b". Without a colon in the
// host part the location's default port stays.
THttpLocation ParseHttpLocation(std::string_view url) {
  std::string s(url);
  RemoveAll(s, "http://");
  RemoveAll(s, "http::");
  // A fragment names a place inside the document; it never goes to the server.
  if (size_t hash = s.find('#'); hash != std::string::npos) s.resize(hash);
  THttpLocation where;
  size_t slash = s.find('/');
  std::string hostPart = slash == std::string::npos ? s : s.substr(0, slash);
  where.Path = slash == std::string::npos ? "/" : s.substr(slash);
  // Only a ":" of the host part gives the port; one in the path is the path's.
  size_t colon = hostPart.find(':');
  if (colon != std::string::npos) {
    // Stopping at six digits keeps the conversion from overflowing; a colon without digits gives
    // port 0.
    std::string digits;
    for (size_t i = colon + 1; i < hostPart.size() && hostPart[i] >= '0' && hostPart[i] <= '9' && digits.size() < 6; ++i)
      digits += hostPart[i];
    where.Port = digits.empty() ? 0 : TextToInt(digits);
    hostPart.resize(colon);
  }
  where.Host = Trim(hostPart);
  return where;
}

THttpResponseHead ReadResponseHead(TNetStream& stream) {
  THttpResponseHead head;
  double end = double(SteadyMs()) + HEAD_TIMEOUT_MS;
  std::string line;
  int lines = 0;
  bool tooLong = false;
  for (;;) {
    // The time left is set again before each byte, so slow bytes share one limit instead of
    // renewing it.
    int left = int(end - double(SteadyMs()));
    if (left <= 0) break;
    stream.SetReadTimeout(left);
    char c;
    // Reading single bytes leaves the body untouched in the stream, where the callers pick it up.
    if (stream.Read(&c, 1) != 1) break;
    if (c != '\n') {
      // The excess of a long line is dropped and the line is not parsed, since a cut value could
      // be a wrong number.
      if (line.size() < size_t(MAX_HEADER_LINE)) line += c;
      else tooLong = true;
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first line is the status line whatever it holds, so a blank one here does not end the
    // head.
    if (lines == 0) {
      head.StatusLine = line;
    } else if (line.empty()) {
      // Set only by the blank line; the blocking requests read no body without it.
      head.Complete = true;
      break;
    } else if (!tooLong) {
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = ToLower(Trim(line.substr(0, colon)));
        std::string value = Trim(line.substr(colon + 1));
        if (name == "content-length") head.ContentLength = ParseLength(value);
        else if (name == "transfer-encoding") head.Chunked = ToLower(value).find("chunked") != std::string::npos;
      }
    }
    line.clear();
    tooLong = false;
    if (++lines > MAX_HEADER_LINES) break;
  }
  // A head cut off by the end of the stream still counts with what it had.
  if (lines == 0 && !line.empty()) head.StatusLine = line;
  // The last timeout may be nearly used up, so body reads get a fresh one.
  stream.SetReadTimeout(DEFAULT_READ_TIMEOUT_MS);
  return head;
}

// ---- TDownloader ----

TDownloader::TDownloader() : Data(std::make_shared<TBank>()), _speedTimer(MilliSecs()) {}

std::string TDownloader::DataToString() {
  if (!Data) return "";
  // Cut to DataLength, not to the bytes received, so the text is whole only once Completed is set.
  size_t n = std::min<size_t>(size_t(std::max(DataLength, 0)), size_t(Data->Size()));
  return std::string(reinterpret_cast<const char*>(Data->Buf()), n);
}

// Returns 1 only when a stream is ready for Update. A failed connection or an unusable length
// gives 0 without setting Failed, so callers must check the result as well as the fields.
int TDownloader::StartDownload(const std::string& url) {
  try {
    THttpLocation where;
    _stream = OpenLocation(url, where);
    if (!_stream) return 0;
    if (!SendText(*_stream, GetRequest(where))) {
      _stream.reset();
      return 0;
    }
    THttpResponseHead head = ReadResponseHead(*_stream);
    if (head.StatusLine.find("200 OK") == std::string::npos) {
      Failed = 1;
      Completed = 1;
      DataLength = 0;
      _stream->Close();
      _stream.reset();
      return 0;
    }
    // No length, or one we will not hold in memory: nothing to download.
    if (head.ContentLength <= 0 || head.ContentLength > MAX_DOWNLOAD_SIZE) {
      DataLength = 0;
      _stream->Close();
      _stream.reset();
      return 0;
    }
    DataLength = int32_t(head.ContentLength);
    // The announced length is only a claim: memory follows the bytes that come.
    Data = std::make_shared<TBank>(size_t(std::min<int32_t>(DataLength, DOWNLOAD_INITIAL_BUFFER)));
    DataOffset = 0;
    return 1;
  } catch (const std::exception&) {
    if (_stream) _stream->Close();
    _stream.reset();
    return 0;
  }
}

// Returns 1 when nothing more can come: no stream, or a closed one with nothing left to read. It
// returns 0 while running, after an exception and once finished, so only Completed tells success.
int TDownloader::Update() {
  if (Completed == 1) return 0;
  try {
    if (!_stream) return 1;
    int64_t avail = _stream->ReadAvail();
    // Bytes that arrived before the server closed still count.
    if (avail == 0 && !_stream->Connected()) return 1;
    if (avail > 0) {
      // The last limit keeps reads inside the announced length, so the buffer never has to grow
      // beyond it.
      int64_t want = std::min<int64_t>({avail, DOWNLOAD_CHUNK_SIZE, int64_t(DataLength) - DataOffset});
      // Doubling keeps the number of copies low: a 64-byte buffer for 150 bytes grows to 128 when
      // 80 are needed, then to 150.
      if (DataOffset + want > Data->Size())
        Data->Resize(size_t(std::min<int64_t>(DataLength, std::max<int64_t>(DataOffset + want, Data->Size() * 2))));
      int64_t got = _stream->Read(Data->Buf() + DataOffset, want);
      DataOffset += int32_t(got);
      if (DataOffset >= DataLength) {
        Completed = 1;
        _stream->Close();
        _stream.reset();
      }
    }
    int now = MilliSecs();
    // Speed is the number of bytes gained since the last sample, taken when at least a second has
    // passed. After a longer gap between calls it covers the whole gap.
    if (now > _speedTimer) {
      Speed = DataOffset - _speedStart;
      _speedStart = DataOffset;
      _speedTimer = now + 1000;
    }
    // Computed in double and kept below 1 until the last byte: a float
    // quotient of a large length rounds up early.
    double p = DataLength > 0 ? double(DataOffset) / double(DataLength) : 0.0;
    // 0.99999994 is the largest float below 1.
    Progress = Completed ? 1.0f : std::min(float(p), 0.99999994f);
    return 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// ---- Blocking requests ----

std::string DownloadFile(const std::string& url, int noWait) {
  try {
    THttpLocation where;
    NetStreamRef s = OpenLocation(url, where);
    if (!s) return "";
    // With noWait 1 the request is sent and the answer is never read.
    if (!SendText(*s, GetRequest(where)) || noWait == 1) {
      s->Close();
      return "";
    }
    THttpResponseHead head = ReadResponseHead(*s);
    // The status is not examined, so the text of an error page is returned like any other body.
    std::string body = head.Complete ? CollectBody(*s, head, 1000) : "";
    s->Close();
    return body;
  } catch (const std::exception&) {
    return "";
  }
}

std::string DownloadFilePOST(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
                             const std::string& expectedStatus) {
  try {
    THttpLocation where;
    NetStreamRef s = OpenLocation(url, where);
    if (!s) return "";
    std::string req = "POST " + SafePath(where.Path) + " HTTP/1.1\r\nHOST: " + OneLine(where.Host) + "\r\n";
    for (const std::string& h : headers) req += OneLine(h) + "\r\n";
    // The length is added here from the body's size in bytes, so callers must not pass such a
    // header themselves.
    req += "CONTENT-LENGTH: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (!SendText(*s, req)) return "";
    THttpResponseHead head = ReadResponseHead(*s);
    // Matched anywhere in the status line without regard to case: "200 ok" accepts "HTTP/1.1 200
    // OK". An empty text accepts every status.
    if (!expectedStatus.empty() && ToLower(head.StatusLine).find(ToLower(expectedStatus)) == std::string::npos) return "";
    std::string text = head.Complete ? CollectBody(*s, head, 250) : "";
    s->Close();
    return text;
  } catch (const std::exception&) {
    return "";
  }
}

// ---- TUploader ----

TUploader::TUploader() : _speedTimer(MilliSecs()) {}

// Sends UploadData at once when it is filled; otherwise it opens the file and leaves its bytes to
// Update. In both cases Update must still run to send the closing boundary and read the answer.
int TUploader::StartUpload(const std::string& url, const std::string& file) {
  try {
    THttpLocation where;
    _stream = OpenLocation(url, where);
    if (!_stream) return 0;
    std::string name = StripDir(file);
    std::string top = std::string("--") + UPLOAD_BOUNDARY + "\r\n" + "Content-Disposition: form-data; name=\"files\"; filename=\"" +
                      OneLine(name) + "\"\r\n" + "Content-Type: application/octet-stream\r\n\r\n";
    _requestBottom = std::string("\r\n--") + UPLOAD_BOUNDARY + "--\r\n\r\n";
    int64_t payload = 0;
    if (UploadData.empty()) {
      _fileStream = OpenStream(file, true, false);
      if (!_fileStream) return 0;
      payload = _fileStream->Size();
      // The size has to be known now, because the length goes out ahead of the first file byte.
      if (payload < 0 || payload > MAX_DOWNLOAD_SIZE) return 0;
      _fileSize = int32_t(payload);
    } else {
      payload = int64_t(UploadData.size());
    }
    // Counts the multipart text around the file as well: a top of 140, a payload of 1000 and the
    // 16-byte bottom announce 1156.
    int64_t total = int64_t(top.size() + _requestBottom.size()) + payload;
    std::string req = "POST " + SafePath(where.Path) + " HTTP/1.1\r\nHost: " + OneLine(where.Host) + "\r\n" +
                      "Content-Type: multipart/form-data; boundary=" + UPLOAD_BOUNDARY + "\r\n" +
                      "Content-Length: " + std::to_string(total) + "\r\n\r\n" + top;
    if (!SendText(*_stream, req)) return 0;
    if (!UploadData.empty()) return SendText(*_stream, UploadData) ? 1 : 0;
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

// Gives 1 only when the whole text was sent, and 0 when there is no stream.
int TUploader::Write(const std::string& text) { return _stream && SendText(*_stream, text) ? 1 : 0; }

// Returns 1 once finished and 0 while running or after a failure, unlike TDownloader::Update,
// which gives 0 on completion.
int TUploader::Update() {
  if (Completed == 1) return 1;
  try {
    if (!_stream) return 0;
    if (_fileStream && !_fileStream->Eof()) {
      std::vector<uint8_t> buf(4096);
      // Limits the file bytes sent in one call, so a large upload is spread over many calls.
      int64_t left = UPLOAD_CHUNK_SIZE;
      while (left > 0 && !_fileStream->Eof()) {
        int64_t n = _fileStream->Read(buf.data(), std::min<int64_t>(left, int64_t(buf.size())));
        if (n <= 0) break;
        if (_stream->Write(buf.data(), n) != n) return 0;
        left -= n;
      }
      if (!_fileStream->Eof()) {
        Progress = _fileSize > 0 ? float(double(_fileStream->Pos()) / double(_fileSize)) : 0.0f;
        return 0;
      }
    }
    // Reached once the file is at its end, or directly when UploadData was sent. This last call
    // blocks until the answer is in: the head alone may take up to HEAD_TIMEOUT_MS.
    SendText(*_stream, _requestBottom);
    THttpResponseHead head = ReadResponseHead(*_stream);
    // An answer with no length, or one too large to hold, leaves Data empty, and the upload still
    // completes. The status is not examined, so Completed does not mean that the server accepted
    // the file.
    DataLength = head.ContentLength > 0 && head.ContentLength <= MAX_REQUEST_BODY ? int32_t(head.ContentLength) : 0;
    Data.clear();
    std::vector<char> buf(16384);
    while (int32_t(Data.size()) < DataLength) {
      int64_t n = _stream->Read(buf.data(), std::min<int64_t>(int64_t(buf.size()), DataLength - int64_t(Data.size())));
      if (n <= 0) break;
      Data.append(buf.data(), size_t(n));
    }
    _stream->Close();
    _stream.reset();
    if (_fileStream) _fileStream->Close();
    _fileStream.reset();
    Completed = 1;
    // Goes back to 0 at the end, so callers must test Completed and not wait for Progress to reach
    // 1.
    Progress = 0;
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

// ---- Texts ----

std::string EncodeCDCString(std::string_view text) {
  // Writes each byte as a decimal number with an encoded comma between: "AB" becomes "65%2C66".
  // The unsigned cast keeps bytes above 127 from turning negative.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i) out += "%2C";
    out += std::to_string(int(static_cast<unsigned char>(text[i])));
  }
  return out;
}

std::string XOrString(std::string_view text, std::string_view key) {
  std::string out(text);
  // An empty key would make the remainder below divide by zero.
  if (key.empty()) return out;
  // The key repeats along the text, so with a two-byte key the third byte uses key[0] again.
  // Applying the same key twice restores the text. The result may contain zero bytes, so its
  // length must travel with it.
  for (size_t i = 0; i < out.size(); ++i) out[i] = char(out[i] ^ key[i % key.size()]);
  return out;
}
