#pragma once

#include <QUrl>
#include <functional>

// Hands an address to the user's browser or a folder to the file manager. Tests
// install a handler that records the address instead.
namespace DesktopServices {

using Handler = std::function<bool(const QUrl &)>;
Handler setHandler(Handler handler);

// True when the system took the address.
bool openUrl(const QUrl &url);

} // namespace DesktopServices
