/*
 * SenderTesten takes a new test number and starts a worker; the worker frees the previous stream,
 * opens the address and posts the stream to opened. opened keeps the stream only while that number
 * is still current. From there the 50 ms timer polls the buffer, reads name and bit rate from the
 * tags and starts playback, and the 100 ms watch reports the end. m_test and m_running are shared
 * with the worker.
 */
#include "StreamTester.h"

#include "MetaText.h"

using namespace Qt::StringLiterals;

namespace {
// STREAM_STATUS | STREAM_BLOCK | STREAM_AUTOFREE
constexpr audio::DWORD kStreamFlags = 0x940000;
} // namespace

StreamTester::StreamTester(QObject *parent)
    : QObject(parent)
{
    // The buffer is polled every 50 ms while a test connects, and the playing stream is checked
    // every 100 ms.
    m_tmrZarAridu.setInterval(50);
    connect(&m_tmrZarAridu, &QTimer::timeout, this, &StreamTester::tmrZarAridu_Timer);
    m_playWatch.setInterval(100);
    connect(&m_playWatch, &QTimer::timeout, this, &StreamTester::watchPlaying);
}

void StreamTester::watchPlaying()
{
    if (audio::ChannelIsActive(m_stream) == audio::ACTIVE_PLAYING)
        return;
    m_playWatch.stop();
    emit ended();
}

StreamTester::~StreamTester()
{
    shutdown();
}

void StreamTester::shutdown()
{
    m_test.fetch_add(1); // whatever is opened now is freed at once
    if (m_thread.joinable())
        m_thread.join();
}

bool StreamTester::SenderTesten(const QString &url)
{
    if (m_running.load())
        return false;
    if (m_thread.joinable())
        m_thread.join(); // finished: its work is done
    m_tmrZarAridu.stop();
    m_playWatch.stop();
    m_running.store(true); // counts as running before the worker can end
    // fetch_add returns the old number, so adding 1 gives the new current one: 3 becomes 4.
    const quint64 test = m_test.fetch_add(1) + 1;
    // The old stream is handed to the worker to be freed off the GUI thread, and m_stream stays 0
    // until opened accepts a new one.
    const audio::HSTREAM previous = m_stream;
    m_stream = 0;
    m_thread = std::thread(&StreamTester::worker, this, url, test, previous);
    return true;
}

void StreamTester::worker(QString url, quint64 test, audio::HSTREAM previous)
{
    audio::StreamFree(previous);
    QMetaObject::invokeMethod(
            this,
            [this, test] {
                if (test == m_test.load())
                    emit connecting();
            },
            Qt::QueuedConnection);
    const QByteArray address = url.toUtf8();
    audio::HSTREAM stream =
            audio::StreamCreateURL(address.constData(), 0, kStreamFlags, nullptr, nullptr);
    if (stream && test != m_test.load()) {
        audio::StreamFree(stream); // the dialog went away meanwhile
        stream = 0;
    } else if (stream) {
        audio::ChannelSetAttribute(stream, audio::ATTRIB_VOL, 1.0f);
    }
    QMetaObject::invokeMethod(
            this, [this, test, stream] { opened(test, stream); }, Qt::QueuedConnection);
    // Cleared only after the result is posted, so a new SenderTesten cannot start before this test
    // has reported.
    m_running.store(false);
}

void StreamTester::opened(quint64 test, audio::HSTREAM stream)
{
    // A stale result, left behind by abandon, shutdown or a newer test, has its stream freed here.
    if (test != m_test.load()) {
        audio::StreamFree(stream);
        return;
    }
    m_stream = stream;
    if (!stream) {
        emit failed();
        return;
    }
    m_tmrZarAridu.start();
}

void StreamTester::tmrZarAridu_Timer()
{
    const audio::QWORD end = audio::StreamGetFilePosition(m_stream, audio::FILEPOS_END);
    const audio::QWORD buffered = audio::StreamGetFilePosition(m_stream, audio::FILEPOS_BUFFER);
    const audio::QWORD connected = audio::StreamGetFilePosition(m_stream, audio::FILEPOS_CONNECTED);
    const bool valid = end != audio::QWORD(-1) && end > 0 && buffered != audio::QWORD(-1);
    // The buffered share of the whole file, rounded: 600 of 1000 bytes gives 60. An unknown or
    // zero end gives 0.
    const int progress = valid ? int(qRound(double(buffered) * 100.0 / double(end))) : 0;
    // Keeps waiting while the connection lasts and no more than the start percent is buffered.
    // With 75, 60 % waits and 76 % plays; a download that has ended (connected 0) plays at once.
    if (connected != 0 && connected != audio::QWORD(-1) && progress <= m_startPercent) {
        emit buffering(progress);
        return;
    }
    m_tmrZarAridu.stop();
    QString name, bitrate;
    const char *tags = audio::ChannelGetTags(m_stream, audio::TAG_ICY);
    if (!tags)
        tags = audio::ChannelGetTags(m_stream, audio::TAG_HTTP);
    // The tags are NUL-terminated lines, ended by an empty one. Each step skips a line and its
    // terminator.
    for (const char *p = tags; p && *p; p += qstrlen(p) + 1) {
        const QString line = AnsiPtrToString(p);
        // "icy-name:Name" and "icy-name: Name" name the same station.
        if (line.startsWith(u"icy-name:"))
            name = line.mid(9).trimmed();
        else if (line.startsWith(u"icy-br:"))
            bitrate = line.mid(7).trimmed();
    }
    audio::ChannelPlay(m_stream, false);
    m_playWatch.start();
    emit found(name, bitrate);
}

void StreamTester::stopTest()
{
    audio::ChannelStop(m_stream);
    if (m_playWatch.isActive())
        watchPlaying(); // told now, not a tick later
}

void StreamTester::abandon()
{
    m_test.fetch_add(1); // a worker still opening frees its stream itself
    m_tmrZarAridu.stop();
    m_playWatch.stop();
    audio::StreamFree(m_stream);
    m_stream = 0;
}
