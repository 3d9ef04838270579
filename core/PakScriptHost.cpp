/*
 * Forwards each call to the global of the same name; the :: prefix keeps a method from calling
 * itself.
 */
#include "core/PakScriptHost.h"

#include "core/Log.h"
#include "core/Pak.h"
#include "core/Startup.h"

bool TPakScriptHost::FileExists(std::string_view location) { return ::FileExists(location) != 0; }
bool TPakScriptHost::DeveloperMode() { return ::DeveloperMode != 0; }
void TPakScriptHost::Log(const std::string& text, int level) { ::Log(text, level); }
