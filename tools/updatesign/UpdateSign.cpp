// updatesign: the developers' tool for signed updates (Ed25519, libsodium).
//
//   updatesign keygen update.key update.pub   a key pair; update.key is secret (mode 0600)
//   updatesign sign update.key updater.pak    appends the signature to the archive and
//                                             prints its "#sha256=" fragment
//   updatesign verify update.pub updater.pak  checks a signed archive
//
// The public key (the 64 hex digits in update.pub) is built into the game:
// cmake -DROTFALL_UPDATE_PUBLIC_KEY=<hex>. A signed archive is the archive,
// its 64-byte detached signature and the 8 bytes "RFUPSIG1".
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The trailer that marks a signed archive. The array also holds a terminating zero, so code that
// compares or appends it uses MAGIC_SIZE, which leaves that byte out.
const char MAGIC[] = "RFUPSIG1";
constexpr size_t MAGIC_SIZE = 8;

// Returns 1 so that a caller can report and leave in one statement; wrong usage returns 2 from
// main instead.
int Fail(const std::string& text) {
  std::fprintf(stderr, "updatesign: %s\n", text.c_str());
  return 1;
}

bool ReadFile(const std::string& path, std::vector<unsigned char>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end of the file is normal, so only bad() counts as a read error. An empty file
  // succeeds with an empty vector.
  return !in.bad();
}

// Writes through a temporary file and a rename; mode for a new file.
bool WriteFile(const std::string& path, const void* data, size_t size, mode_t mode) {
  std::string temp = path + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    // write may take fewer bytes than asked, so the loop continues from done until everything is
    // out.
    ssize_t n = ::write(fd, p + done, size - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so that the final name does not come to point at
  // contents not yet on disk.
  bool ok = ::fsync(fd) == 0;
  // close stands first in the condition so that it runs even when fsync has failed.
  ok = ::close(fd) == 0 && ok;
  // The rename replaces the target in one step; until it succeeds the old file is untouched, and
  // on failure only the temporary file is removed.
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// Reads a key of exactly size bytes, stored as hex, into key, which must have room for them.
// Trailing spaces and line ends are dropped; then 32 bytes need exactly 64 digits. Use key only
// when this returns true.
bool ReadKey(const std::string& path, unsigned char* key, size_t size) {
  std::vector<unsigned char> text;
  if (!ReadFile(path, text)) return false;
  std::string hex(text.begin(), text.end());
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r' || hex.back() == ' ')) hex.pop_back();
  size_t len = 0;
  bool ok = hex.size() == size * 2 &&
            sodium_hex2bin(key, size, hex.data(), hex.size(), nullptr, &len, nullptr) == 0 && len == size;
  // Both text copies are wiped whether or not the parse succeeded, since this function also reads
  // the secret key. sodium_memzero is used because a plain memset before release may be optimised
  // away.
  sodium_memzero(hex.data(), hex.size());
  sodium_memzero(text.data(), text.size());
  return ok;
}

std::string Hex(const unsigned char* data, size_t size) {
  // sodium_bin2hex also writes a terminating zero, hence the extra byte that pop_back then
  // removes: 32 bytes need a buffer of 65 and give 64 digits.
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, size);
  out.pop_back();
  return out;
}

int KeyGen(const std::string& secretPath, const std::string& publicPath) {
  struct stat st;
  // Either file existing stops the command, so an earlier key pair is not replaced.
  if (::stat(secretPath.c_str(), &st) == 0 || ::stat(publicPath.c_str(), &st) == 0)
    return Fail("a key file is already there; nothing was overwritten");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  std::string secret = Hex(sk, sizeof sk) + "\n";
  std::string pub = Hex(pk, sizeof pk) + "\n";
  // The public file is written only after the secret one has succeeded.
  bool ok = WriteFile(secretPath, secret.data(), secret.size(), 0600) &&
            WriteFile(publicPath, pub.data(), pub.size(), 0644);
  // The wipe comes before the result check so that it covers the failure path too.
  sodium_memzero(sk, sizeof sk);
  sodium_memzero(secret.data(), secret.size());
  if (!ok) return Fail("cannot write the key files");
  // pub ends with a newline; substr keeps just the 64 digits.
  std::printf("public key %s\nbuild the game with -DROTFALL_UPDATE_PUBLIC_KEY=%s\n", pub.substr(0, 64).c_str(),
              pub.substr(0, 64).c_str());
  return 0;
}

// Looks only at the length and the trailer and proves nothing about the signature. The size test
// comes first because the subtraction needs at least 64 + 8 = 72 bytes.
bool Signed(const std::vector<unsigned char>& data) {
  return data.size() >= crypto_sign_BYTES + MAGIC_SIZE &&
         std::memcmp(data.data() + data.size() - MAGIC_SIZE, MAGIC, MAGIC_SIZE) == 0;
}

int Sign(const std::string& secretPath, const std::string& archive) {
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  if (!ReadKey(secretPath, sk, sizeof sk)) return Fail("cannot read the secret key " + secretPath);
  std::vector<unsigned char> data;
  if (!ReadFile(archive, data)) {
    sodium_memzero(sk, sizeof sk);
    return Fail("cannot read " + archive);
  }
  // Signing again would cover the old signature and trailer as if they were archive data, so a
  // marked archive is refused.
  if (Signed(data)) {
    sodium_memzero(sk, sizeof sk);
    return Fail(archive + " is signed already");
  }
  unsigned char sig[crypto_sign_BYTES];
  // The signature is made before anything is appended, so it covers the bare archive; Verify has
  // to cut the file at the same place.
  crypto_sign_detached(sig, nullptr, data.data(), data.size(), sk);
  sodium_memzero(sk, sizeof sk);
  data.insert(data.end(), sig, sig + sizeof sig);
  data.insert(data.end(), MAGIC, MAGIC + MAGIC_SIZE);
  if (!WriteFile(archive, data.data(), data.size(), 0644)) return Fail("cannot write " + archive);
  unsigned char digest[crypto_hash_sha256_BYTES];
  // Unlike the signature, this digest covers the whole file as written, with signature and
  // trailer.
  crypto_hash_sha256(digest, data.data(), data.size());
  std::printf("#sha256=%s\n", Hex(digest, sizeof digest).c_str());
  return 0;
}

int Verify(const std::string& publicPath, const std::string& archive) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  if (!ReadKey(publicPath, pk, sizeof pk)) return Fail("cannot read the public key " + publicPath);
  std::vector<unsigned char> data;
  if (!ReadFile(archive, data)) return Fail("cannot read " + archive);
  if (!Signed(data)) return Fail(archive + " is not signed");
  // Signed has ensured that this cannot wrap below zero. A file of 1072 bytes gives 1072 - 64 - 8
  // = 1000, which is both the length of the signed data and the offset of the signature.
  size_t body = data.size() - crypto_sign_BYTES - MAGIC_SIZE;
  if (crypto_sign_verify_detached(data.data() + body, data.data(), body, pk) != 0)
    return Fail(archive + ": the signature does not match");
  std::printf("%s: signed with this key\n", archive.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to run before the other libsodium calls. A negative result means failure; 1 only means it
  // was initialised already.
  if (sodium_init() < 0) return Fail("libsodium cannot start");
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "keygen") return KeyGen(a[1], a[2]);
  if (a.size() == 3 && a[0] == "sign") return Sign(a[1], a[2]);
  if (a.size() == 3 && a[0] == "verify") return Verify(a[1], a[2]);
  std::fprintf(stderr,
               "usage: updatesign keygen SECRET_KEY_FILE PUBLIC_KEY_FILE\n"
               "       updatesign sign SECRET_KEY_FILE ARCHIVE\n"
               "       updatesign verify PUBLIC_KEY_FILE ARCHIVE\n");
  return 2;
}
