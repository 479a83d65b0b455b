/*
 * Sets up two X connections that share one SYNC cancel counter, then turns each schedule() call
 * into a run of frames. Each frame is an Await on the server's SERVERTIME counter or the cancel
 * counter, followed by fills of the two bars. create() checks the platform, SYNC, the SERVERTIME
 * counter and a true colour visual, then builds the two graphics contexts and the counter on the
 * drawing connection. schedule() keeps the server-minus-local clock offset, m_nextFrame and the
 * ring m_sent. cancel() raises the counter over the control connection and pulls the ring's times
 * back to now, so shownHeights() reports the last frame sent.
 */
#include "DirectMeter.h"

#include <QGuiApplication>
#include <QWidget>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <xcb/sync.h>
#include <xcb/xcb.h>

// Owns the X resources and frees them when the meter is destroyed or when create() gives up
// partway, which is why every field is checked against zero first.
struct DirectMeter::Connections {
    xcb_connection_t *draw = nullptr; // frames: held up by their Awaits
    xcb_connection_t *control = nullptr; // raises the cancel counter
    xcb_window_t window = 0;
    xcb_gcontext_t troughGc = 0;
    xcb_gcontext_t barGc = 0;
    xcb_sync_counter_t serverTime = 0;
    xcb_sync_counter_t cancel = 0;

    ~Connections()
    {
        if (draw) {
            if (troughGc)
                xcb_free_gc(draw, troughGc);
            if (barGc)
                xcb_free_gc(draw, barGc);
            xcb_disconnect(draw); // its counter goes with it
        }
        if (control)
            xcb_disconnect(control);
    }
};

namespace {

// The pixel value of a colour in a true colour visual; alpha, where the depth has room
// for it, opaque.
quint32 pixelFor(const xcb_visualtype_t &visual, quint8 depth, QColor colour)
{
    // Scales an 8-bit channel to the width of its mask, rounding to nearest, and shifts it into
    // place. With mask 0xF800 (5 bits, shift 11), 255 gives (255*31+127)/255 = 31, so 0xF800, and
    // 128 gives (3968+127)/255 = 16.
    const auto channel = [](quint32 mask, int value) -> quint32 {
        if (!mask)
            return 0;
        const int shift = std::countr_zero(mask);
        const quint32 max = mask >> shift;
        return ((quint32(value) * max + 127) / 255) << shift;
    };
    const quint32 pixel = channel(visual.red_mask, colour.red())
            | channel(visual.green_mask, colour.green()) | channel(visual.blue_mask, colour.blue());
    const quint32 colourBits = visual.red_mask | visual.green_mask | visual.blue_mask;
    // Depth 32 is taken apart because shifting a 32-bit value by 32 is undefined. At depth 32 with
    // 24 colour bits the top byte ends up 0xFF, which is opaque alpha; at depth 24 no bits are
    // left over.
    const quint32 depthBits = depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1;
    return pixel | (depthBits & ~colourBits);
}

// Searches every screen's allowed depths for the visual with this id and reports its depth through
// depth. Returns null, leaving depth untouched, when nothing matches.
const xcb_visualtype_t *findVisual(xcb_connection_t *c, xcb_visualid_t id, quint8 *depth)
{
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(c)); screens.rem;
            xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
                xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                    xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == id) {
                    *depth = depths.data->depth;
                    return visuals.data;
                }
            }
        }
    }
    return nullptr;
}

// Splits the value into the SYNC protocol's signed high and unsigned low 32-bit halves; fromInt64
// joins them again.
xcb_sync_int64_t int64(qint64 v)
{
    return { qint32(v >> 32), quint32(v & 0xFFFFFFFF) };
}

qint64 fromInt64(xcb_sync_int64_t v)
{
    return (qint64(v.hi) << 32) | v.lo;
}

// Announces SYNC version 3.1 on this connection. Returns false when the server lacks the extension
// or the Initialize reply fails.
bool initSync(xcb_connection_t *c)
{
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_sync_id);
    if (!ext || !ext->present)
        return false;
    xcb_sync_initialize_reply_t *init =
            xcb_sync_initialize_reply(c, xcb_sync_initialize(c, 3, 1), nullptr);
    const bool ok = init != nullptr;
    free(init);
    return ok;
}

// Returns the id of the system counter named SERVERTIME, or zero when the list cannot be read or
// has no such entry; create() treats zero as failure.
xcb_sync_counter_t findServerTime(xcb_connection_t *c)
{
    xcb_sync_list_system_counters_reply_t *list =
            xcb_sync_list_system_counters_reply(c, xcb_sync_list_system_counters(c), nullptr);
    if (!list)
        return 0;
    // Read by hand: libxcb's iterator takes the entries as 16 bytes before the name where
    // the protocol has 14, and reads every name after the first two bytes off.
    xcb_sync_counter_t found = 0;
    const auto *p = reinterpret_cast<const quint8 *>(
            xcb_sync_list_system_counters_counters_iterator(list).data);
    // The reply's end: length counts 4-byte units that follow the fixed reply struct.
    const auto *end = reinterpret_cast<const quint8 *>(list + 1) + 4 * std::size_t(list->length);
    // Each entry holds the counter id at offset 0, an 8-byte resolution, the 2-byte name length at
    // 12 and the name at 14, padded to a multiple of 4. The loop stops at the reply's end as well
    // as at counters_len, so a short reply is not read past.
    for (quint32 i = 0; i < list->counters_len && p + 14 <= end; ++i) {
        quint32 counter;
        quint16 nameLength;
        std::memcpy(&counter, p, 4);
        std::memcpy(&nameLength, p + 12, 2);
        if (p + 14 + nameLength > end)
            break;
        if (nameLength == 10 && std::memcmp(p + 14, "SERVERTIME", 10) == 0)
            found = counter;
        // For example, a 10-byte name gives 14+10 = 24, already aligned, while an 11-byte name
        // gives 25, rounded up to 28.
        p += (14 + std::size_t(nameLength) + 3) & ~std::size_t(3);
    }
    free(list);
    return found;
}

// Milliseconds of the steady clock since its epoch; only differences, and the offset to the
// server's clock, are used.
qint64 localMs(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

} // namespace

// Each failing step returns null, and the Connections destructor frees whatever was made so far.
std::unique_ptr<DirectMeter> DirectMeter::create(QWidget &window, QColor trough, QColor bar)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto x = std::make_unique<Connections>();
    // The display Qt uses.
    const QByteArray display = qgetenv("DISPLAY");
    // An empty DISPLAY passes null, which leaves the choice of display to libxcb's default.
    x->draw = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    x->control = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    if (xcb_connection_has_error(x->draw) || xcb_connection_has_error(x->control))
        return nullptr;
    if (!initSync(x->draw) || !initSync(x->control))
        return nullptr;
    x->serverTime = findServerTime(x->draw);
    if (!x->serverTime)
        return nullptr;
    // The top-level window's X id; schedule() refuses to draw once the widget's window id no
    // longer matches it.
    x->window = xcb_window_t(window.window()->winId());
    xcb_get_window_attributes_reply_t *attrs = xcb_get_window_attributes_reply(
            x->draw, xcb_get_window_attributes(x->draw, x->window), nullptr);
    if (!attrs)
        return nullptr;
    quint8 depth = 0;
    const xcb_visualtype_t *visual = findVisual(x->draw, attrs->visual, &depth);
    free(attrs);
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR)
        return nullptr;
    // Each GC fills with one colour. Graphics exposures are set to 0, and the values follow the
    // mask bits in ascending order: foreground, then exposures.
    const auto makeGc = [&](QColor colour) {
        const xcb_gcontext_t gc = xcb_generate_id(x->draw);
        const quint32 values[] = { pixelFor(*visual, depth, colour), 0 };
        xcb_create_gc(
                x->draw, gc, x->window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
        return gc;
    };
    x->troughGc = makeGc(trough);
    x->barGc = makeGc(bar);
    // The cancel counter starts at 0 and every Await waits for it to reach m_cancels + 1. Until
    // cancel() raises it, only the time condition can release a frame.
    x->cancel = xcb_generate_id(x->draw);
    xcb_sync_create_counter(x->draw, x->cancel, int64(0));
    // Made before the first frame: every request so far has been carried out.
    free(xcb_get_input_focus_reply(x->draw, xcb_get_input_focus(x->draw), nullptr));
    if (xcb_connection_has_error(x->draw))
        return nullptr;
    return std::unique_ptr<DirectMeter>(new DirectMeter(std::move(x), window));
}

DirectMeter::DirectMeter(std::unique_ptr<Connections> x, QWidget &window)
    : m_x(std::move(x))
    , m_window(window)
{
}

DirectMeter::~DirectMeter()
{
    cancel();
}

// With an offset of 5000 ms, a local 1200 ms maps to 6200 ms on the server's clock.
qint64 DirectMeter::serverTimeAt(Clock::time_point t) const
{
    return localMs(t) + m_serverMinusLocalMs;
}

bool DirectMeter::schedule(
        const std::array<QRect, 2> &bars, int frameMs, int horizonMs, const Source &source)
{
    // A changed X window id or a broken connection makes every call return false.
    if (xcb_window_t(m_window.window()->winId()) != m_x->window
            || xcb_connection_has_error(m_x->draw))
        return false;
    // Errors (a frame for a window that has gone) are not waited for; read them away.
    while (xcb_generic_event_t *e = xcb_poll_for_event(m_x->draw))
        free(e);
    const auto frame = std::chrono::milliseconds(frameMs);
    const Clock::time_point now = Clock::now();
    // m_nextFrame lags now by more than a frame only after a pause or a cancel, so the offset is
    // remeasured and frames restart at now. The offset uses the round trip's midpoint: before 100,
    // after 104 and a server value 10102 give 10102 - 102 = 10000.
    if (m_nextFrame + frame < now) {
        // Nothing sent lately: the server's clock against ours, once per run of frames.
        const Clock::time_point before = Clock::now();
        xcb_sync_query_counter_reply_t *reply = xcb_sync_query_counter_reply(
                m_x->draw, xcb_sync_query_counter(m_x->draw, m_x->serverTime), nullptr);
        const Clock::time_point after = Clock::now();
        if (!reply)
            return false;
        m_serverMinusLocalMs =
                fromInt64(reply->counter_value) - (localMs(before) + localMs(after)) / 2;
        free(reply);
        m_nextFrame = now;
    }
    // Qt rectangles are in device-independent pixels and X draws in device pixels. At ratio 1.5, a
    // bar at x 4 and 10 wide becomes x 6 and 15 wide.
    const qreal ratio = m_window.devicePixelRatioF();
    std::array<QRect, 2> device;
    for (std::size_t i = 0; i < bars.size(); ++i)
        device[i] = QRectF(QPointF(bars[i].topLeft()) * ratio, QSizeF(bars[i].size()) * ratio)
                            .toAlignedRect();
    const auto horizon = now + std::chrono::milliseconds(horizonMs);
    // Sends every frame due at or before the horizon, continuing from the last one sent. With
    // frameMs 40 and horizonMs 200 starting at now, frames go at 0, 40, …, 200, six of them.
    while (m_nextFrame <= horizon) {
        const int inMs = int(
                std::chrono::duration_cast<std::chrono::milliseconds>(m_nextFrame - now).count());
        // The source gets the span and the delay until the frame shows, never negative. Its
        // heights are clamped to the bars' logical heights before scaling.
        std::pair<int, int> heights = source(frameMs, qMax(0, inMs));
        heights.first = qBound(0, heights.first, bars[0].height());
        heights.second = qBound(0, heights.second, bars[1].height());
        // Its moment on the server's clock, or a cancel, whichever comes first.
        xcb_sync_waitcondition_t wait[2] {};
        wait[0].trigger = { m_x->serverTime, XCB_SYNC_VALUETYPE_ABSOLUTE,
            int64(serverTimeAt(m_nextFrame)), XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON };
        // Waiting for m_cancels + 1 ties each frame to the cancel count at the time it was sent,
        // so one raise by cancel() releases all of them.
        wait[1].trigger = { m_x->cancel, XCB_SYNC_VALUETYPE_ABSOLUTE, int64(m_cancels + 1),
            XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON };
        // No CounterNotify events: a threshold no difference reaches.
        wait[0].event_threshold = wait[1].event_threshold =
                int64(std::numeric_limits<qint64>::max());
        // The Await holds up every later request on this connection, including the fills below,
        // until either trigger fires.
        xcb_sync_await(m_x->draw, 2, wait);
        for (std::size_t i = 0; i < device.size(); ++i) {
            const int h = i == 0 ? heights.first : heights.second;
            const QRect &r = device[i];
            // The lit part is measured in device pixels and drawn from the bottom up; the rest of
            // the rectangle gets the trough colour.
            const int filled = qMin(r.height(), qRound(h * ratio));
            // The whole bar each frame: whatever Qt put there since (an expose) is drawn
            // over.
            if (filled < r.height()) {
                const xcb_rectangle_t rect { qint16(r.x()), qint16(r.y()), quint16(r.width()),
                    quint16(r.height() - filled) };
                xcb_poly_fill_rectangle(m_x->draw, m_x->window, m_x->troughGc, 1, &rect);
            }
            if (filled > 0) {
                const xcb_rectangle_t rect { qint16(r.x()), qint16(r.y() + r.height() - filled),
                    quint16(r.width()), quint16(filled) };
                xcb_poly_fill_rectangle(m_x->draw, m_x->window, m_x->barGc, 1, &rect);
            }
        }
        // The ring keeps the 64 most recent frames with their times, overwriting older ones.
        m_sent[m_sentCount++ % m_sent.size()] = { m_nextFrame, heights };
        m_nextFrame += frame;
    }
    // Nothing leaves the process before this flush; after it, the frames wait in the server, not
    // here.
    xcb_flush(m_x->draw);
    return true;
}

void DirectMeter::cancel()
{
    const Clock::time_point now = Clock::now();
    // If the newest frame sent is already due, the server holds nothing back, and only the next
    // schedule()'s restart has to be arranged.
    if (m_sentCount == 0 || m_sent[(m_sentCount - 1) % m_sent.size()].at <= now) {
        m_nextFrame = {};
        return; // nothing waits
    }
    ++m_cancels;
    // Goes over the control connection because the draw connection may be stalled behind its
    // Awaits.
    xcb_sync_set_counter(m_x->control, m_x->cancel, int64(m_cancels));
    xcb_flush(m_x->control);
    // Back once the server has drawn them: what is drawn after (Qt's own painting) comes
    // after them.
    free(xcb_get_input_focus_reply(m_x->draw, xcb_get_input_focus(m_x->draw), nullptr));
    // Every frame sent now counts as shown by now at the latest, so shownHeights() returns the
    // newest one sent.
    for (std::size_t i = 0; i < std::min(m_sentCount, m_sent.size()); ++i)
        m_sent[i].at = std::min(m_sent[i].at, now);
    m_nextFrame = {};
}

// Walks the ring from newest to oldest and returns the first frame whose time has come. Returns
// zeros when none has come or none was sent.
std::pair<int, int> DirectMeter::shownHeights() const
{
    const Clock::time_point now = Clock::now();
    const std::size_t kept = std::min(m_sentCount, m_sent.size());
    for (std::size_t i = 1; i <= kept; ++i) {
        const Frame &f = m_sent[(m_sentCount - i) % m_sent.size()];
        if (f.at <= now)
            return f.heights;
    }
    return {};
}
