// HTTP/1.1 over plain TCP: the polled download of update archives and mod
// files, blocking GET and POST requests for the UPnP client, and a polled
// multipart upload.
//
//   auto d = std::make_shared<TDownloader>();
//   if (d->StartDownload("http://host:8080/file.pak"))      // waits for headers
//     while (!d->Completed && !d->Update()) DrawBar(d->Progress);
//
// Locations are "host[:port][/path]", with any "http://" or "http::" taken
// out. There is no TLS and no redirect handling. TDownloader needs a
// "Content-Length" body; the blocking requests also read chunked bodies.
// Everything a server sends is bounded: header lines, header count, body
// sizes and the time a blocking request waits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/NetSocket.h"
#include "platform/Object.h"
#include "platform/Stream.h"

// The largest body a download accepts (the announced length above it is refused).
constexpr int32_t MAX_DOWNLOAD_SIZE = 512 * 1024 * 1024;
// What a download holds before its first bytes; it doubles as they arrive.
constexpr int32_t DOWNLOAD_INITIAL_BUFFER = 64 * 1024;
// Bytes a download moves per Update.
constexpr int32_t DOWNLOAD_CHUNK_SIZE = 1048576;
// The largest body a blocking request collects.
constexpr int32_t MAX_REQUEST_BODY = 16 * 1024 * 1024;

// Where a location points.
struct THttpLocation {
  std::string Host;
  int Port = 80;
  std::string Path = "/";
};
// Parses a location as the requests do (no connection made).
THttpLocation ParseHttpLocation(std::string_view url);

// The response head: status line and the announced body length (-1 none).
struct THttpResponseHead {
  std::string StatusLine;
  int64_t ContentLength = -1;
  bool Chunked = false;
  bool Complete = false;  // the empty line after the headers arrived
};
// Reads the status line and headers from a connection (bounded in line
// length, line count and time). Every "Content-Length" line replaces the
// last; an invalid one counts as none.
THttpResponseHead ReadResponseHead(TNetStream& stream);

class TDownloader : public TObject {
  RF_CLASS(TDownloader, TObject)
 public:
  TDownloader();

  // Text of the first DataLength bytes of Data, one character per byte.
  virtual std::string DataToString();
  // Connects, sends the GET and waits for the response headers. 1 when the
  // body is on its way; 0 on a connection failure, a status other than
  // "200 OK" (then Failed and Completed are 1), a missing or unacceptable
  // "Content-Length", or any error.
  virtual int StartDownload(const std::string& url);
  // Moves waiting bytes into Data (at most DOWNLOAD_CHUNK_SIZE), updates
  // Progress and, once a second, Speed. 1 when the connection ended before
  // the body was complete, else 0. Never waits for data.
  virtual int Update();

  NetStreamRef _stream;
  int32_t Completed = 0;
  int32_t Failed = 0;
  BankRef Data;
  int32_t DataLength = 0;
  int32_t DataOffset = 0;
  float Progress = 0;
  int32_t Speed = 0;         // bytes received during the last whole second
  int32_t _speedTimer = 0;   // MilliSecs of the next speed sample
  int32_t _speedStart = 0;   // DataOffset at the last sample
};
using DownloaderRef = std::shared_ptr<TDownloader>;

// Blocking GET: the body as text, "" on failure. With noWait 1 only the
// request is sent and "" is returned.
std::string DownloadFile(const std::string& url, int noWait = 0);
// Blocking POST with extra header lines; the body as text, "" on failure
// or when the status line does not contain expectedStatus (any case; an
// empty expectedStatus accepts every status).
std::string DownloadFilePOST(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
                             const std::string& expectedStatus);

// Polled multipart/form-data upload of a file (or of UploadData) as the
// form field "files".
class TUploader : public TObject {
  RF_CLASS(TUploader, TObject)
 public:
  TUploader();
  // Connects and sends the request head; 1 when the file (or UploadData)
  // is ready to go, else 0.
  virtual int StartUpload(const std::string& url, const std::string& file);
  // Sends text on the connection.
  virtual int Write(const std::string& text);
  // Sends the next part of the file; once everything is out, reads the
  // response into Data and returns 1 (also on every later call).
  virtual int Update();

  NetStreamRef _stream;
  int32_t Completed = 0;
  std::string Data;          // response body
  int32_t DataLength = 0;    // response "Content-Length"
  float Progress = 0;
  int32_t Speed = 0;
  int32_t _speedTimer = 0;
  int32_t _speedStart = 0;
  std::string _requestBottom;  // multipart trailer still to send
  StreamRef _fileStream;
  int32_t _fileSize = 0;
  std::string UploadData;      // sent in place of a file when not empty
};

// The multipart boundary and the upload's bytes per Update.
extern const char* const UPLOAD_BOUNDARY;
constexpr int32_t UPLOAD_CHUNK_SIZE = 65536;

// Each character's decimal code, joined by "%2C" ("AB" -> "65%2C66").
std::string EncodeCDCString(std::string_view text);
// Each character XOR the key's character at the same position modulo the
// key's length; an empty key gives the text unchanged.
std::string XOrString(std::string_view text, std::string_view key);
