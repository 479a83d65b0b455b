/*
 * Tracks whether the X server reports the window fully obscured. watch() adds visibility-change
 * events to the window's existing X event mask and installs a native event filter. The filter then
 * takes VisibilityNotify events for that window and emits changed() only when the covered state
 * flips. Off the xcb platform, or once watching, watch() does nothing.
 */
#include "CoverWatch.h"

#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>
#include <xcb/xcb.h>

CoverWatch::CoverWatch(QWidget &window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
}

CoverWatch::~CoverWatch()
{
    // The filter was installed only if watch() got as far as recording m_xid.
    if (m_xid)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void CoverWatch::watch()
{
    if (m_xid || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    const auto xid = xcb_window_t(m_window.winId());
    // Qt chose the window's events; visibility changes are added to them.
    xcb_get_window_attributes_reply_t *attrs =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xid), nullptr);
    if (!attrs)
        return;
    const uint32_t mask = attrs->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    std::free(attrs);
    xcb_change_window_attributes(c, xid, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    m_xid = xid;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

bool CoverWatch::nativeEventFilter(const QByteArray &type, void *message, qintptr *)
{
    if (type != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit of response_type marks events sent by another client; masking it lets those
    // count too.
    if ((event->response_type & 0x7F) != XCB_VISIBILITY_NOTIFY)
        return false;
    const auto *v = static_cast<const xcb_visibility_notify_event_t *>(message);
    if (v->window != m_xid)
        return false;
    const bool covered = v->state == XCB_VISIBILITY_FULLY_OBSCURED;
    if (covered != m_covered) {
        m_covered = covered;
        emit changed();
    }
    return false; // Qt may want it too
}
