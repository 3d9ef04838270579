#include "net/GameData.h"

#include <memory>

namespace {
const TServiceInstaller install([](TEngineServices& s) { s.Data = std::make_shared<TNetGameDataService>(); });
}  // namespace
