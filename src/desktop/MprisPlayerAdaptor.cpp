#include "MprisPlayerAdaptor.h"

#include "MprisService.h"

using namespace Qt::StringLiterals;

namespace {
void run(const std::function<void()> &hook)
{
    if (hook)
        hook();
}
} // namespace

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
{
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return m_service->playing() ? u"Playing"_s : u"Stopped"_s;
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return m_service->metadata();
}

double MprisPlayerAdaptor::volume() const
{
    return m_service->volume();
}

void MprisPlayerAdaptor::setVolume(double volume)
{
    // The hook turns the knob; the knob's change comes back through setVolume.
    if (m_service->hooks().setVolume)
        m_service->hooks().setVolume(qBound(0.0, volume, 1.0));
}

void MprisPlayerAdaptor::Next()
{
    run(m_service->hooks().next);
}

void MprisPlayerAdaptor::Previous()
{
    run(m_service->hooks().previous);
}

void MprisPlayerAdaptor::Pause()
{
    // A live stream cannot wait for us: pausing stops.
    if (m_service->playing())
        run(m_service->hooks().stop);
}

void MprisPlayerAdaptor::PlayPause()
{
    run(m_service->playing() ? m_service->hooks().stop : m_service->hooks().play);
}

void MprisPlayerAdaptor::Stop()
{
    if (m_service->playing())
        run(m_service->hooks().stop);
}

void MprisPlayerAdaptor::Play()
{
    if (!m_service->playing())
        run(m_service->hooks().play);
}

void MprisPlayerAdaptor::Seek(qlonglong)
{
    // CanSeek is false: nothing to do.
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &, qlonglong)
{
    // CanSeek is false: nothing to do.
}

void MprisPlayerAdaptor::OpenUri(const QString &)
{
    // No URI schemes are offered: nothing to open.
}
