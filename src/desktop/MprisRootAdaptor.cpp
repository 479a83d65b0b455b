/*
 * Answers the root interface with a fixed name and desktop entry. It passes Raise and Quit to the
 * service's hooks and ignores each one when its hook is unset.
 */
#include "MprisRootAdaptor.h"

#include "MprisService.h"

using namespace Qt::StringLiterals;

MprisRootAdaptor::MprisRootAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
{
}

QString MprisRootAdaptor::identity() const
{
    return u"Kestrune"_s;
}

QString MprisRootAdaptor::desktopEntry() const
{
    return u"kestrune"_s;
}

void MprisRootAdaptor::Raise()
{
    if (m_service->hooks().raise)
        m_service->hooks().raise();
}

void MprisRootAdaptor::Quit()
{
    if (m_service->hooks().quit)
        m_service->hooks().quit();
}
