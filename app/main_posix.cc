// The entry point of the window program outside Windows.
#include "app/start.h"

namespace draftsrt::app {

std::string_view carriedRuntimeFiles() { return {}; }

void decorateMainWindow(tk::Interp&) noexcept {}

void showFatalError(const std::string&) noexcept {}

}  // namespace draftsrt::app

int main(int, char** argv) { return draftsrt::app::draftsrtMain(argv[0]); }
