/*
 * Sends every address to an installed handler when one is set, else to QDesktopServices.
 * setHandler swaps the handler and returns the previous one, so a test can put it back.
 */
#include "DesktopServices.h"

#include <QDesktopServices>

namespace DesktopServices {
namespace {
Handler &current()
{
    static Handler handler;
    return handler;
}
} // namespace

Handler setHandler(Handler handler)
{
    Handler old = std::move(current());
    current() = std::move(handler);
    return old;
}

bool openUrl(const QUrl &url)
{
    // An empty std::function tests false, so setting an empty handler brings back the system call.
    if (current())
        return current()(url);
    return QDesktopServices::openUrl(url);
}

} // namespace DesktopServices
