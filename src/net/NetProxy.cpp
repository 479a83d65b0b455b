/*
 * One mutex guards the setting: set replaces it whole, and current returns a copy taken under the
 * lock.
 */
#include "NetProxy.h"

#include <mutex>

namespace NetProxy {
namespace {
std::mutex g_mutex;
Setting g_setting; // guarded by g_mutex
} // namespace

void set(const Setting &setting)
{
    const std::lock_guard lock(g_mutex);
    g_setting = setting;
}

Setting current()
{
    const std::lock_guard lock(g_mutex);
    return g_setting;
}

} // namespace NetProxy
