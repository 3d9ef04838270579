#include "core/INIFile.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/AppArgs.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "platform/Path.h"
#include "platform/Stream.h"
#include "platform/Text.h"

RF_REGISTER(TINIFile) {}

namespace {

std::unordered_map<const TTypeId*, TINIObjectLoader>& ObjectLoaders() {
  static std::unordered_map<const TTypeId*, TINIObjectLoader> loaders;
  return loaders;
}

const TINIObjectLoader* FindObjectLoader(const TField& field) {
  auto& loaders = ObjectLoaders();
  for (const TTypeId* t = field.ObjectType(); t; t = t->Base()) {
    auto it = loaders.find(t);
    if (it != loaders.end()) return &it->second;
  }
  return nullptr;
}

bool IsConstField(const TField& f) { return ToLower(f.MetaData("isconst")) == "1"; }

// Splits name metadata "Section:Key"; false when there is no ":".
bool SplitName(const TField& f, std::string_view& section, std::string_view& key) {
  const std::string& name = f.MetaData("name");
  size_t colon = name.find(':');
  if (colon == std::string::npos) return false;
  section = std::string_view(name).substr(0, colon);
  key = std::string_view(name).substr(colon + 1);
  return true;
}

// Stores a value by the field's type; false when the type takes nothing
// (so the caller's walk goes on with the following fields).
bool Store(TObject& obj, const TField& f, std::string_view value, bool fromFile) {
  switch (f.Type()) {
    case FieldType::Byte:
    case FieldType::Short:
    case FieldType::Int:
    case FieldType::Long:
    case FieldType::Float:
    case FieldType::Double:
    case FieldType::String:
    case FieldType::StringList: f.SetText(obj, value); return true;
    case FieldType::Object: {
      if (!fromFile) return false;
      const TINIObjectLoader* loader = FindObjectLoader(f);
      if (!loader) return false;
      f.Set(obj, (*loader)(f, value));
      return true;
    }
    default: return false;
  }
}

// A field's whole value as texts (one per list entry), for telling what a
// switch set apart from what the program changed later.
std::vector<std::string> State(TObject& obj, const TField& f) {
  if (auto* list = f.GetList(obj)) return *list;
  return {f.GetText(obj)};
}

// Which field takes which argument, in the order ApplyCommandLine applies
// them. A word that is itself one of the record's switches is never taken
// as a value, so "-password x -port 9000" leaves "-port" a switch.
std::vector<std::pair<size_t, const TField*>> CommandLinePlan(const TTypeId& type, const std::vector<std::string>& args) {
  std::vector<std::pair<const TField*, std::string>> switches;
  std::unordered_set<std::string> known;
  for (const TField* f : type.Fields()) {
    const std::string& sw = f->MetaData("cmdline");
    if (sw.empty()) continue;
    switches.emplace_back(f, ToLower(sw));
    known.insert(switches.back().second);
  }
  auto isSwitch = [&](const std::string& word) { return known.count(ToLower(word)) != 0; };
  std::vector<std::pair<size_t, const TField*>> plan;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string word = ToLower(args[i]);
    if (!known.count(word)) continue;
    for (auto& [f, sw] : switches) {
      if (sw != word) continue;
      if (i + 1 >= args.size() || isSwitch(args[i + 1])) continue;
      ++i;
      plan.emplace_back(i, f);
    }
  }
  return plan;
}

}  // namespace

void RegisterINIObjectLoader(const TTypeId& cls, TINIObjectLoader loader) { ObjectLoaders()[&cls] = std::move(loader); }

void UnregisterINIObjectLoader(const TTypeId& cls) { ObjectLoaders().erase(&cls); }

bool TINIFile::IsSecretField(const TField& field) {
  return ToLower(field.MetaData("name")).find("password") != std::string::npos;
}

int TINIFile::Load(std::string_view url) {
  std::string text = LoadText(url);
  _switched.clear();
  ParseText(std::move(text));
  ApplyCommandLine(AppArgs());
  return 0;
}

void TINIFile::ParseText(std::string text) {
  DefinedFields.clear();
  const auto& fields = GetType().Fields();

  // Named constants: replaced before parsing, exactly and everywhere.
  for (const TField* f : fields) {
    if (!IsConstField(*f)) continue;
    const std::string& name = f->MetaData("name");
    if (name.empty()) continue;
    std::string value = f->GetText(*this), out;
    size_t from = 0;
    // One pass into a new text: replacing in place would move the rest of a
    // large file once per occurrence.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, from)) {
      out.append(text, from, at - from);
      out += value;
      from = at + name.size();
    }
    if (from == 0) continue;
    out.append(text, from);
    text = std::move(out);
  }

  std::string section;
  for (const std::string& piece : SplitString(text, "\n", 1)) {
    std::string_view line = TrimView(piece);
    line = line.substr(0, line.find(';'));
    if (line.empty()) continue;
    if (line[0] == '[') {
      section = std::string(line.substr(1, line.find(']') - 1));
      continue;
    }
    size_t eq = line.find('=');
    std::string_view key = eq == std::string_view::npos ? std::string_view() : TrimView(line.substr(0, eq));
    std::string_view value = eq == std::string_view::npos ? std::string_view() : TrimView(line.substr(eq + 1));
    if (key.empty() || value.empty()) continue;

    for (const TField* f : fields) {
      std::string_view fs, fk;
      if (!SplitName(*f, fs, fk) || !EqualsNoCase(fs, section) || !EqualsNoCase(fk, key)) continue;
      DefinedFields.push_back(f);
      if (!f->MetaData("ignoreinfile").empty()) {
        Log("Ignoring value for '" + section + ":" + std::string(key) + "' in INI file, due to metadata flag.", 3);
        continue;
      }
      if (Store(*this, *f, value, true)) break;
    }
  }
}

void TINIFile::ApplyCommandLine(const std::vector<std::string>& args) {
  for (auto& [index, f] : CommandLinePlan(GetType(), args)) {
    auto it = _switched.find(f);
    std::vector<std::string> before = it == _switched.end() ? State(*this, *f) : it->second.before;
    if (!Store(*this, *f, args[index], false)) continue;
    _switched[f] = SwitchedValue{std::move(before), State(*this, *f)};
  }
}

int TINIFile::SetForSession(const TField& field, std::string_view value) {
  auto it = _switched.find(&field);
  std::vector<std::string> before = it == _switched.end() ? State(*this, field) : it->second.before;
  if (!Store(*this, field, value, false)) return 0;
  _switched[&field] = SwitchedValue{std::move(before), State(*this, field)};
  return 1;
}

std::vector<bool> TINIFile::SecretArguments(const TTypeId& type, const std::vector<std::string>& args) {
  std::vector<bool> secret(args.size(), false);
  for (auto& [index, f] : CommandLinePlan(type, args))
    if (IsSecretField(*f)) secret[index] = true;
  return secret;
}

std::string TINIFile::SaveText() {
  // One block per section, in the order of each section's first key: a
  // section whose keys are declared apart is still written once.
  std::vector<std::pair<std::string, std::string>> blocks;
  auto line = [](std::string& out, std::string_view key, std::string_view value) {
    out += key;
    out += '=';
    // A line break in a value would start a line of its own when read back.
    for (char c : value) out += (c == '\r' || c == '\n') ? ' ' : c;
    out += "\r\n";
  };
  for (const TField* f : GetType().Fields()) {
    std::string_view fs, fk;
    if (!SplitName(*f, fs, fk)) continue;
    std::string section = ToLower(TrimView(fs)), key = ToLower(TrimView(fk));
    auto block = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.first == section; });
    if (block == blocks.end()) block = blocks.insert(blocks.end(), {section, "[" + section + "]\r\n"});
    for (auto& v : PersistentValue(*f)) line(block->second, key, ValueForSave(*f, std::move(v)));
  }
  std::string out;
  for (size_t i = 0; i < blocks.size(); ++i) out += (i ? "\r\n" : "") + blocks[i].second;
  return out;
}

std::vector<std::string> TINIFile::PersistentValue(const TField& field) {
  auto sw = _switched.find(&field);
  if (sw != _switched.end() && State(*this, field) == sw->second.after) return sw->second.before;
  if (field.Type() == FieldType::Object) {
    ObjectRef obj = field.GetObject(*this);
    const TField* urlField = obj ? obj->GetType().FindField("URL") : nullptr;
    return {urlField ? urlField->GetText(*obj) : std::string()};
  }
  return State(*this, field);
}

int TINIFile::Save(std::string_view url) {
  std::string text = SaveText();
  // Plain files are written beside and renamed over the old one, so a
  // failed write never leaves a cut settings file behind.
  bool plainFile = url.find("::") == std::string_view::npos;
  std::string target(url), temp = plainFile ? target + ".tmp" : target;
  try {
    StreamRef out = WriteStream(temp);
    out->WriteString(text);
    out->Flush();
    out->Close();
  } catch (const TStreamWriteException&) {
    if (plainFile) DeleteFile(temp);
    return 0;
  }
  if (plainFile && !RenameFile(temp, target)) DeleteFile(temp);
  return 0;
}
