/*
 * Keeps one caption table for the process and answers lookups from it. Load reads a language's
 * text and passes it to Parse, which cuts it into captions stored under lower-case keys. GetText
 * lowers its key the same way, so both sides must keep the same folding.
 */
#include "core/Localization.h"

#include <exception>

#include "core/GraphicsSetup.h"
#include "platform/Stream.h"
#include "platform/Text.h"

std::unordered_map<std::string, std::string>& TLocalization::Table() {
  static std::unordered_map<std::string, std::string> table;
  return table;
}

std::string& TLocalization::CurrentLanguage() {
  static std::string language = "English";
  return language;
}

const std::string& TLocalization::Language() { return CurrentLanguage(); }

void TLocalization::Reset() {
  Table().clear();
  CurrentLanguage() = "English";
}

// A caption is stored when the next tag or the end of the text is reached. "[tag:Menu_Start]",
// "Play", "Now" gives "menu_start" the text "Play" LF "Now" and returns 1. Text after "]" on the
// tag line is dropped, as are lines before the first tag. A repeated key replaces the earlier
// caption but counts again.
int TLocalization::Parse(std::string_view text) {
  int count = 0;
  std::string key, caption;
  bool inCaption = false;
  auto store = [&] {
    while (!caption.empty() && caption.back() == '\n') caption.pop_back();
    // An empty caption is not stored, so an earlier one under that key survives.
    if (inCaption && !caption.empty() && !key.empty()) {
      Table()[ToLower(key)] = caption;
      ++count;
    }
  };
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    bool last = end == text.size();
    pos = end + 1;
    if (!line.empty() && line[0] == '#') {
      // comment
    } else if (line.size() >= 5 && EqualsNoCase(line.substr(0, 5), "[tag:")) {
      store();
      size_t close = line.find(']', 5);
      key = Trim(line.substr(5, close == std::string_view::npos ? std::string_view::npos : close - 5));
      caption.clear();
      inCaption = true;
    } else if (inCaption && !(last && line.empty())) {
      caption += line;
      caption += '\n';
    }
    if (last) break;
  }
  store();
  return count;
}

int TLocalization::Load(std::string_view language) {
  std::string quoted = "\"" + std::string(language) + "\"";
  MediaLog("Loading localization " + quoted + " ...", 3);
  std::string location = "pak::Bin\\Config\\Localization\\English\\" + std::string(language) + ".ini";
  std::string text;
  // Tells an empty file, which loads with 0 captions, from one that could not be read.
  bool opened = false;
  try {
    text = LoadText(location);
    opened = true;
  } catch (const std::exception&) {
  }
  if (!opened) {
    if (ToLower(language) != "english") {
      MediaLog("Failed to load localization " + quoted +
                   ", configuration file dosen't exist. Defaulting to default localization.",
               3);
      // The recursion ends after one step, because "English" fails the test above; the inner call
      // also sets the current language.
      return Load("English");
    }
    MediaLog("Failed to load default localization " + quoted + ". Critical failure.", 3);
    return 0;
  }
  int count = Parse(text);
  CurrentLanguage() = std::string(language);
  MediaLog("Loaded " + std::to_string(count) + " captions ...", 3);
  return 1;
}

std::string TLocalization::GetText(std::string_view key) {
  auto it = Table().find(ToLower(key));
  // A caption of nothing but white space counts as missing; others are returned untrimmed.
  if (it != Table().end() && !TrimView(it->second).empty()) return it->second;
  return "Invalid Key:\n" + std::string(key);
}
