#include "app/services.hpp"

#include <utility>

namespace app {

AppServices::AppServices(fs::FsNavigator browser) : navigator(std::move(browser)) {}

void AppServices::release() { fx_command_tx.reset(); }

}  // namespace app
