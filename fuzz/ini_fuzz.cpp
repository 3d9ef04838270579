// INI text from outside: parsing never fails, whatever the bytes, and what
// Save writes reads back to the same record once values have settled (a
// number that does not survive its own text form, like an overflowing float,
// settles after one round).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/GameINIFile.h"

namespace {

class TFuzzRecord : public TINIFile {
  RF_CLASS(TFuzzRecord, TINIFile)
 public:
  int Slot = 0;
  int Constant = 7;
  uint8_t Small = 0;
  int64_t Big = 0;
  double Precise = 0.0;
  std::string Text;
  std::vector<std::string> List;
};

}  // namespace

RF_REGISTER(TFuzzRecord) {
  t.Field("Constant", &TFuzzRecord::Constant).Meta("name", "SLOT").Meta("isconst", "1");
  t.Field("Slot", &TFuzzRecord::Slot).Meta("name", "A:Slot").Meta("cmdline", "-slot");
  t.Field("Small", &TFuzzRecord::Small).Meta("name", "A:Small");
  t.Field("Big", &TFuzzRecord::Big).Meta("name", "B:Big");
  t.Field("Precise", &TFuzzRecord::Precise).Meta("name", "B:Precise");
  t.Field("Text", &TFuzzRecord::Text).Meta("name", "A:Text").Meta("cmdline", "-text");
  t.Field("List", &TFuzzRecord::List).Meta("name", "C:Item").Meta("cmdline", "-item");
}

namespace {

template <class R>
void RoundTrip(const std::string& text) {
  R first;
  first.ParseText(text);
  // The words of the text as a command line, too.
  std::vector<std::string> args{"prog"};
  std::string word;
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= ' ') {
      if (!word.empty()) args.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) args.push_back(word);
  first.ApplyCommandLine(args);
  TINIFile::SecretArguments(R::StaticType(), args);

  R second;
  second.ParseText(first.SaveText());
  std::string settled = second.SaveText();
  R third;
  third.ParseText(settled);
  if (third.SaveText() != settled) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  RoundTrip<TGameINIFile>(text);
  RoundTrip<TFuzzRecord>(text);
  return 0;
}
