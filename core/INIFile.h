// INI records: objects whose fields are bound to the keys of an INI file by
// field metadata, walked through the type registry. TINIFile knows nothing of
// its subclasses; every settings record and definition file derives from it.
//
//   class TFooINI : public TINIFile {
//     RF_CLASS(TFooINI, TINIFile)
//    public:
//     int Port = 12345;
//   };
//   RF_REGISTER(TFooINI) {
//     t.Field("Port", &TFooINI::Port).Meta("name", "Game:Port").Meta("cmdline", "-port");
//   }
//
// Metadata read here: "name" (section ":" key, or a constant's name),
// "cmdline" (a switch), "ignoreinfile" (the file's value is ignored),
// "isconst" (the name is replaced by the field's value before parsing) and
// "flags" (load flags of a sound field).
//
// Text grammar, one rule per line after ";" comments are cut:
//   line    -> "[" section "]" | key "=" value
// Blanks around keys and values are trimmed, keys match without regard to
// case, lines with an empty key or value are skipped.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"

class TINIFile : public TObject {
  RF_CLASS(TINIFile, TObject)
 public:
  TINIFile() = default;

  // The fields the last Load found a key for, once per matching line, in
  // line order (ignored ones included); the command line adds nothing.
  std::vector<const TField*> DefinedFields;

  // Reads the INI text at url (a path or any stream location), then applies
  // the program's command-line switches (AppArgs). Returns 0; a location
  // that cannot be read raises TStreamReadException to the caller.
  virtual int Load(std::string_view url);
  // Writes every bound field to url as lower-case keys, CR LF lines. Fields
  // that only a command-line switch changed are written with the value they
  // had before the switch (one-off switches are never made permanent).
  // Returns 0; an unwritable location writes nothing.
  virtual int Save(std::string_view url);

  // The two halves of Load, for callers that hold the text or the argument
  // list themselves (tests, the fuzzer). ParseText empties DefinedFields.
  void ParseText(std::string text);
  // args[0] is the program and is never a switch.
  void ApplyCommandLine(const std::vector<std::string>& args);
  // Sets a field for this run only: Save goes on writing the value it had
  // before, as after a command-line switch. 0 when the value does not parse.
  int SetForSession(const TField& field, std::string_view value);
  // Makes a field's present value the program's own: Save writes it from
  // now on, also when a switch had set that same value.
  void Keep(const TField& field) { _switched.erase(&field); }
  // The text Save writes.
  std::string SaveText();
  // What Save writes for a field, one text per line: its value, or the
  // value it had before a switch when only that switch changed it; an
  // object field gives its object's URL.
  std::vector<std::string> PersistentValue(const TField& field);

  // Which of args are values consumed by switches of type's fields, and of
  // those which belong to password fields: used to keep secrets out of the
  // log. Same matching as ApplyCommandLine.
  static std::vector<bool> SecretArguments(const TTypeId& type, const std::vector<std::string>& args);
  // True for fields whose key names a password; their values never reach
  // the log or a crash report.
  static bool IsSecretField(const TField& field);

 protected:
  // Lets a record change a value on its way to the file (a secret sealed).
  virtual std::string ValueForSave(const TField& field, std::string value) { return value; }

 private:
  // Value of each field that a switch set: as the file left it and as the
  // switch left it, so that Save can tell one-off switches from changes.
  struct SwitchedValue {
    std::vector<std::string> before, after;
  };
  std::map<const TField*, SwitchedValue> _switched;
};

// Loaders for object fields (images, sounds), registered by the media code
// for its classes: given the field (for its metadata) and the value text,
// return the object or null. A field takes the loader of its declared class
// or of the nearest base class that has one; fields without a loader take
// nothing from the file. Image fields load through their description when
// the value ends in ".ini"; that choice is the image loader's.
using TINIObjectLoader = std::function<ObjectRef(const TField& field, std::string_view value)>;
void RegisterINIObjectLoader(const TTypeId& cls, TINIObjectLoader loader);
void UnregisterINIObjectLoader(const TTypeId& cls);
