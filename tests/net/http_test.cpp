/*
 * Checks URL parsing, two text encoders, polled downloads and uploads, and blocking GET and POST
 * calls. Most tests start a scripted server on the local machine, point the client at its port,
 * then compare the outcome and often the exact request bytes the server recorded. A polled
 * transfer has two stages: StartDownload or StartUpload opens it, then repeated Update calls move
 * the body in pieces while the test watches the return value and public fields. The server has to
 * exist first, because its port goes into the URL.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "net/Http.h"
#include "net/ScriptedServer.h"
#include "platform/Clock.h"
#include "platform/Process.h"

namespace fs = std::filesystem;

namespace {

// Polls a download the way its owner does, with a real-time safety limit.
// Returns what the last Update returned.
int PollToEnd(TDownloader& d) {
  // Completed is tested before each Update, so a finished download gives 0 without another call. 1
  // passes on a lost connection, and -1 means ten seconds ran out, so a stalled transfer fails the
  // caller's expectation instead of hanging the run.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (d.Completed) return 0;
    if (d.Update() == 1) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

// Because 131 is odd, each run of 256 bytes holds every byte value once (7, 138, 13, ...),
// including NUL, CR and LF. Text-style handling of the data, or a shift by a few bytes, therefore
// shows up in a comparison.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + 7) & 0xFF);
  return s;
}

}  // namespace

// The less obvious rows: "http::" counts as a scheme, a missing path becomes "/", and a "#"
// fragment is dropped. Port digits are read up to the first other character, so "8080x" gives
// 8080, while a colon with no digits gives 0 and not the default 80.
TEST(HttpLocation, ParsesHostPortAndPath) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"http://example.org/file.pak", "example.org", 80, "/file.pak"},
      {"http::example.org/file.pak", "example.org", 80, "/file.pak"},
      {"example.org", "example.org", 80, "/"},
      {"example.org:8080/a/b.txt", "example.org", 8080, "/a/b.txt"},
      {"127.0.0.1:8080x/p", "127.0.0.1", 8080, "/p"},
      // A ":" in the path belongs to the path.
      {"example.org/a:b", "example.org", 80, "/a:b"},
      {"example.org/update.pak#sha256=00", "example.org", 80, "/update.pak"},
      {"host:/p", "host", 0, "/p"},
  };
  for (const Case& c : cases) {
    THttpLocation where = ParseHttpLocation(c.url);
    EXPECT_EQ(where.Host, c.host) << c.url;
    EXPECT_EQ(where.Port, c.port) << c.url;
    EXPECT_EQ(where.Path, c.path) << c.url;
  }
}

// Bytes become decimal numbers joined by "%2C", and "\xff" must give 255, so they are read as
// unsigned. Applying the XOR twice with the same key restores the text.
TEST(HttpTexts, EncodeCDCStringAndXOrString) {
  EXPECT_EQ(EncodeCDCString(""), "");
  EXPECT_EQ(EncodeCDCString("A"), "65");
  EXPECT_EQ(EncodeCDCString("AB"), "65%2C66");
  EXPECT_EQ(EncodeCDCString("\xff"), "255");
  std::string x = XOrString("secret text", "key");
  EXPECT_NE(x, "secret text");
  EXPECT_EQ(XOrString(x, "key"), "secret text");
  EXPECT_EQ(XOrString("abc", ""), "abc");
}

TEST(Downloader, ReceivesAContentLengthBodyAndSendsTheRequestLines) {
  std::string body = Pattern(3 * 1024 * 1024 + 17);
  // The lambda holds body by reference, so body has to be declared before the server and outlive
  // it.
  TScriptedServer server([&](const std::string&) { return TScriptedServer::Ok(body); });
  TDownloader d;
  ASSERT_EQ(d.StartDownload("http://127.0.0.1:" + std::to_string(server.Port()) + "/files/game.pak"), 1);
  // The length is known before the first Update: a start that returns 1 has already read the
  // reply's head.
  EXPECT_EQ(d.DataLength, int(body.size()));
  EXPECT_EQ(PollToEnd(d), 0);
  EXPECT_EQ(d.Completed, 1);
  EXPECT_EQ(d.Failed, 0);
  EXPECT_EQ(d.DataOffset, d.DataLength);
  EXPECT_EQ(d.Progress, 1.0f);
  EXPECT_EQ(d.DataToString(), body);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], "GET /files/game.pak HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // Once complete it stays complete.
  EXPECT_EQ(d.Update(), 0);
}

// A refused status sets Completed as well as Failed, so a loop waiting for Completed ends, but
// Completed alone does not mean success. The announced length of 5 is not taken over either.
TEST(Downloader, StatusOtherThan200FailsAndCompletes) {
  for (const char* status : {"HTTP/1.1 404 Not Found", "HTTP/1.1 301 Moved Permanently", "HTTP/1.1 500 Oops", "garbage"}) {
    TScriptedServer server([&](const std::string&) {
      return TScriptedReply{std::string(status) + "\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 5\r\n\r\nerror"};
    });
    TDownloader d;
    EXPECT_EQ(d.StartDownload(server.Url("/x")), 0) << status;
    EXPECT_EQ(d.Failed, 1) << status;
    EXPECT_EQ(d.Completed, 1) << status;
    EXPECT_EQ(d.DataLength, 0) << status;
    // A redirect is not followed.
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

// Here the return value of 0 is the sole sign of trouble. Both flags stay 0, so a caller that
// ignored the result and waited for Completed would wait forever.
TEST(Downloader, WithoutAUsableLengthNothingStartsAndNoFlagIsSet) {
  const char* heads[] = {
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello",
      "HTTP/1.1 200 OK\r\nContent-Length: lots\r\n\r\nhello",
      // More than a download may hold in memory.
      "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nhello",
  };
  for (const char* head : heads) {
    TScriptedServer server([&](const std::string&) { return TScriptedReply{head}; });
    TDownloader d;
    EXPECT_EQ(d.StartDownload(server.Url("/")), 0) << head;
    EXPECT_EQ(d.Failed, 0) << head;
    EXPECT_EQ(d.Completed, 0) << head;
  }
}

TEST(Downloader, RefusedConnectionAndUnknownHostReturn0) {
  int port;
  {
    // The inner block destroys the server once its port is noted, which leaves a port number that
    // was just valid but has no listener.
    TScriptedServer gone([](const std::string&) { return TScriptedReply{}; });
    port = gone.Port();
  }
  TDownloader d;
  EXPECT_EQ(d.StartDownload("127.0.0.1:" + std::to_string(port) + "/x"), 0);
  // The .invalid top-level domain is reserved and does not resolve, so this lookup fails on a
  // normally configured network.
  EXPECT_EQ(d.StartDownload("no-such-host.invalid/x"), 0);
  EXPECT_EQ(d.StartDownload(""), 0);
  EXPECT_EQ(d.Failed, 0);
}

// The head promises 1000 bytes and 400 arrive. Update reports the loss with 1, Completed stays 0,
// and DataOffset still counts what was received.
TEST(Downloader, ConnectionCutMidBodyIsReportedByUpdate) {
  TScriptedServer server([](const std::string&) {
    return TScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(400, 'x')};
  });
  TDownloader d;
  ASSERT_EQ(d.StartDownload(server.Url("/cut")), 1);
  EXPECT_EQ(PollToEnd(d), 1);
  EXPECT_EQ(d.Completed, 0);
  EXPECT_EQ(d.DataOffset, 400);
}

// A server that sends the whole body and closes at once: the bytes already
// received complete the download instead of counting as a lost connection.
TEST(Downloader, BodyFollowedByCloseCompletes) {
  TScriptedServer server([](const std::string&) { return TScriptedServer::Ok("complete body"); });
  TDownloader d;
  ASSERT_EQ(d.StartDownload(server.Url("/")), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the close is there before the first poll
  EXPECT_EQ(PollToEnd(d), 0);
  EXPECT_EQ(d.Completed, 1);
  EXPECT_EQ(d.DataToString(), "complete body");
}

// A reply that announces the most a download may hold and sends a little:
// memory follows what arrives, not the claim.
TEST(Downloader, AnnouncedLengthIsNotAllocatedBeforeTheBytesCome) {
  TScriptedServer server([](const std::string&) {
    return TScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(MAX_DOWNLOAD_SIZE) + "\r\n\r\n" +
                          Pattern(300 * 1024)};
  });
  TDownloader d;
  ASSERT_EQ(d.StartDownload(server.Url("/big")), 1);
  EXPECT_EQ(d.DataLength, MAX_DOWNLOAD_SIZE);
  // DataLength already holds the full claim, yet the buffer may be no larger than its initial
  // size.
  EXPECT_LE(d.Data->Size(), DOWNLOAD_INITIAL_BUFFER);
  EXPECT_EQ(PollToEnd(d), 1) << "cut short";
  EXPECT_EQ(d.DataOffset, 300 * 1024);
  // The bound leaves room for a buffer that doubles as it grows, plus one chunk: 2 * 307200 bytes
  // and DOWNLOAD_CHUNK_SIZE.
  EXPECT_LT(d.Data->Size(), 2 * 300 * 1024 + DOWNLOAD_CHUNK_SIZE);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.Data->Buf()), 300 * 1024), Pattern(300 * 1024));
}

TEST(Downloader, ExtraBytesDoNotEnlargeData) {
  TScriptedServer server([](const std::string&) {
    return TScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcdEXTRA", 200};
  });
  TDownloader d;
  ASSERT_EQ(d.StartDownload(server.Url("/")), 1);
  EXPECT_EQ(PollToEnd(d), 0);
  EXPECT_EQ(d.Data->Size(), 4);
  EXPECT_EQ(d.DataToString(), "abcd");
}

// An oversized junk line is skipped and a line without a colon is ignored. Header names match in
// either case, with blanks allowed around the colon and the value, so the second length, 3,
// replaces 99.
TEST(Downloader, HeadersAreBoundedAndTheLastLengthCounts) {
  std::string longHeader = "X-Junk: " + std::string(100000, 'j') + "\r\n";
  TScriptedServer server([&](const std::string&) {
    return TScriptedReply{"HTTP/1.1 200 OK\r\n" + longHeader + "Content-Length: 99\r\ncontent-length :  3 \r\nnocolon\r\n\r\nxyz"};
  });
  TDownloader d;
  ASSERT_EQ(d.StartDownload(server.Url("/")), 1);
  EXPECT_EQ(d.DataLength, 3);
  EXPECT_EQ(PollToEnd(d), 0);
  EXPECT_EQ(d.DataToString(), "xyz");
}

// Speed is sampled once per second of the game clock; progress follows
// every poll and reaches 1 only with the last byte.
TEST(Downloader, SpeedChangesOncePerSecondAndProgressFollows) {
  // Three chunks are needed because one Update takes at most one chunk: after two polls the
  // download cannot be complete, which the Progress check below relies on.
  std::string body = Pattern(3 * DOWNLOAD_CHUNK_SIZE);
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  TScriptedServer server([&](const std::string&) { return TScriptedReply{reply + body}; });
  // The fake clock has to be in place before the downloader, whose timer is set from it at
  // creation.
  TFakeClock clock(5000);
  TDownloader d;
  ASSERT_EQ(d.StartDownload(server.Url("/")), 1);
  // Waits in real time, not on the fake clock, until n bytes are ready in the downloader's stream.
  // Without this an Update could find nothing to read and the offset checks would depend on
  // network timing.
  auto waitFor = [&](int64_t n) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (d._stream->ReadAvail() < n && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  waitFor(1000);
  clock.Advance(1);  // past the timer set at creation
  EXPECT_EQ(d.Update(), 0);
  int first = d.DataOffset;
  ASSERT_GT(first, 0);
  EXPECT_LE(first, DOWNLOAD_CHUNK_SIZE);
  EXPECT_EQ(d.Speed, first);
  EXPECT_FLOAT_EQ(d.Progress, float(double(first) / double(body.size())));
  waitFor(1000);
  clock.Advance(500);
  EXPECT_EQ(d.Update(), 0);
  EXPECT_GT(d.DataOffset, first);
  EXPECT_EQ(d.Speed, first);  // not sampled again within the second
  EXPECT_LT(d.Progress, 1.0f);
  int second = d.DataOffset;
  waitFor(1000);
  clock.Advance(600);
  EXPECT_EQ(d.Update(), 0);
  // The clock has moved 1100 ms since the first sample, so Speed is taken again. It is the plain
  // byte count since that sample, covering both later polls, and is not scaled to exactly one
  // second.
  EXPECT_EQ(d.Speed, d.DataOffset - first);
  EXPECT_GT(d.DataOffset, second);
  while (!d.Completed) {
    EXPECT_LT(d.Progress, 1.0f);
    waitFor(1);
    ASSERT_EQ(d.Update(), 0);
  }
  EXPECT_EQ(d.Progress, 1.0f);
  EXPECT_EQ(d.DataToString(), body);
}

// The body ends at the announced length, at the zero chunk, or at the close when neither is given.
// Chunk extensions are ignored: "7;ext=1" reads the 7 bytes of ", world". "zz" is not a
// hexadecimal size, so reading stops there and keeps "abc".
TEST(BlockingRequests, GetReadsLengthChunkedAndClosedBodies) {
  struct Case {
    std::string reply;
    std::string body;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloMORE", "hello"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\n\r\n", "hello, world"},
      {"HTTP/1.0 200 OK\r\n\r\nuntil the end", "until the end"},
      // The status line is not examined by a GET.
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", "nope"},
      // Damaged chunk sizes end the body where they stop making sense.
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\nrest\r\n", "abc"},
  };
  for (const Case& c : cases) {
    TScriptedServer server([&](const std::string&) { return TScriptedReply{c.reply}; });
    EXPECT_EQ(DownloadFile(server.Url("/d.xml")), c.body) << c.reply;
  }
}

// This reply has neither length nor chunks, so silence has to end the read. What came before is
// returned, not discarded.
TEST(BlockingRequests, GetStopsAfterASecondOfSilence) {
  TScriptedServer server([](const std::string&) { return TScriptedReply{"HTTP/1.1 200 OK\r\n\r\npartial", 3000}; });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DownloadFile(server.Url("/")), "partial");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

TEST(BlockingRequests, NoWaitOnlySendsTheRequest) {
  TScriptedServer server([](const std::string&) { return TScriptedServer::Ok("body"); });
  // The call returns without a reply, possibly before the server has recorded the request, hence
  // the wait below.
  EXPECT_EQ(DownloadFile(server.Url("/ping"), 1), "");
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (server.Requests().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].substr(0, 15), "GET /ping HTTP/");
}

TEST(BlockingRequests, PostSendsHeadersAndChecksTheStatus) {
  TScriptedServer server([](const std::string& req) {
    if (req.find("fail") != std::string::npos) return TScriptedReply{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 3\r\n\r\nbad"};
    return TScriptedServer::Ok("<ok/>");
  });
  // The expected status matches regardless of case. CR and LF are removed from the extra header,
  // so "Injected: b" joins the EVIL line instead of becoming a header of its own.
  std::string got = DownloadFilePOST(server.Url("/ctl"), {"SOAPACTION: \"x#y\"", "EVIL: a\r\nInjected: b"}, "payload", "200 ok");
  EXPECT_EQ(got, "<ok/>");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0],
            "POST /ctl HTTP/1.1\r\nHOST: 127.0.0.1\r\nSOAPACTION: \"x#y\"\r\nEVIL: aInjected: b\r\nCONTENT-LENGTH: 7\r\n\r\npayload");
  // A status other than the expected one discards the body; with no expected status the 500
  // reply's body comes back.
  EXPECT_EQ(DownloadFilePOST(server.Url("/fail"), {}, "fail", "200 OK"), "");
  EXPECT_EQ(DownloadFilePOST(server.Url("/fail"), {}, "fail", ""), "bad");
}

// Space, CR and LF in the path are percent-encoded, while the colon stays as it is, so the server
// sees a single request line.
TEST(BlockingRequests, PathCannotSplitTheRequestLine) {
  TScriptedServer server([](const std::string&) { return TScriptedServer::Ok("x"); });
  DownloadFile(server.Url("/a b\r\nX-Evil: 1"));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], "GET /a%20b%0D%0AX-Evil:%201 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

TEST(Uploader, SendsAFileAsMultipartAndReadsTheReply) {
  // The process id keeps runs at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("rf_upload_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string content = Pattern(200000);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the upload opens it.
  std::ofstream((dir / "mod.rfmod").string(), std::ios::binary) << content;
  TScriptedServer server([](const std::string&) { return TScriptedServer::Ok("stored"); });
  TUploader u;
  ASSERT_EQ(u.StartUpload(server.Url("/upload"), (dir / "mod.rfmod").string()), 1);
  int polls = 0;
  // Update returns 0 while more remains, and here a nonzero result ends a successful upload,
  // unlike the downloader's 1. Three polls cover 196608 bytes, leaving 3392 for the call that ends
  // the loop.
  while (u.Update() == 0 && polls < 100) {
    ++polls;
    EXPECT_GT(u.Progress, 0.0f);
  }
  EXPECT_EQ(polls, 3);  // 200000 bytes at 65536 per poll
  EXPECT_EQ(u.Completed, 1);
  EXPECT_EQ(u.Data, "stored");
  EXPECT_EQ(u.DataLength, 6);
  ASSERT_EQ(server.Requests().size(), 1u);
  std::string req = server.Requests()[0];
  std::string top = "--AaB03x\r\nContent-Disposition: form-data; name=\"files\"; filename=\"mod.rfmod\"\r\n"
                    "Content-Type: application/octet-stream\r\n\r\n";
  std::string bottom = "\r\n--AaB03x--\r\n\r\n";
  // Content-Length counts the part header and closing boundary as well as the file. The filename
  // sent is the last path component alone.
  std::string head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=AaB03x\r\n"
                     "Content-Length: " + std::to_string(top.size() + content.size() + bottom.size()) + "\r\n\r\n";
  EXPECT_EQ(req, head + top + content + bottom);
  fs::remove_all(dir);
}

// The server is running, so the 0 comes from the missing file and not from a refused connection.
TEST(Uploader, MissingFileFailsToStart) {
  TScriptedServer server([](const std::string&) { return TScriptedServer::Ok(""); });
  TUploader u;
  EXPECT_EQ(u.StartUpload(server.Url("/upload"), "/nonexistent/file.bin"), 0);
}

// Against a real HTTP server: Python's, serving a temporary folder.
TEST(Downloader, FetchesFromARealHttpServer) {
  fs::path dir = fs::temp_directory_path() / ("rf_httpd_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string body = Pattern(1500000);
  std::ofstream((dir / "update.pak").string(), std::ios::binary) << body;
  const char* python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  // Port 0: the server picks a free one and says which.
  ProcessRef httpd =
      TProcess::Create({python, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir.string()});
  if (!httpd) GTEST_SKIP() << "python3 is not installed";
  int port = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!port && std::chrono::steady_clock::now() < until) {
    std::string line = httpd->ReadLine();
    size_t at = line.find(" port ");
    // " port " is six characters long, so +6 lands on the first digit; atoi stops at the blank
    // after the number.
    if (at != std::string::npos) port = std::atoi(line.c_str() + at + 6);
    if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(port, 0) << "http.server did not say its port";
  TDownloader d;
  int started = 0;
  // The server may not answer at once, so the start is retried on the same object, with pauses
  // adding up to five seconds at most.
  for (int i = 0; i < 200 && !started; ++i) {
    started = d.StartDownload("http://127.0.0.1:" + std::to_string(port) + "/update.pak");
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_EQ(started, 1);
  EXPECT_EQ(PollToEnd(d), 0);
  EXPECT_EQ(d.DataToString(), body);
  TDownloader missing;
  EXPECT_EQ(missing.StartDownload("http://127.0.0.1:" + std::to_string(port) + "/none.pak"), 0);
  EXPECT_EQ(missing.Failed, 1);
  httpd->Terminate();
  fs::remove_all(dir);
}
