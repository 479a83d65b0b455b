/*
 * Identifies a process by machine, boot, process id and start time, so that the hidden .part files
 * named with a writer's tag can be judged as still in use or left behind. self() is read once;
 * ofProcess and fromTag copy its machine and boot and set only the id and start time. state()
 * compares a stamp against self() and then against /proc, falling back to kill(pid, 0) when /proc
 * cannot be read. partFileTemplate writes this process's tag into a file name, and
 * partFileLeftBehind reads it back.
 */
#include "ProcessStamp.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <cerrno>
#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// The process's start time, field 22 of /proc/<pid>/stat; nothing when the process
// does not exist (or /proc cannot be read).
std::optional<quint64> startTicks(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name (field 2) is in parentheses and may hold blanks and parentheses.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // simplified() turns any run of blanks into one, so each list entry is exactly one field.
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const quint64 ticks = fields.at(19).toULongLong(&ok); // fields from 3 on
    return ok ? std::optional(ticks) : std::nullopt;
}

bool running(qint64 pid, quint64 started)
{
    if (pid <= 0)
        return false;
    if (const std::optional<quint64> ticks = startTicks(pid))
        return *ticks == started; // another start time: the id was given again
    // No /proc to read: the id alone must do.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

ProcessStamp makeSelf()
{
    ProcessStamp s;
    s.machine = QSysInfo::machineUniqueId();
    s.boot = QSysInfo::bootUniqueId();
    s.pid = ::getpid();
    // Stays 0 when /proc is not readable, and state() then compares only the ids.
    s.started = startTicks(s.pid).value_or(0);
    return s;
}
} // namespace

const ProcessStamp &ProcessStamp::self()
{
    static const ProcessStamp stamp = makeSelf();
    return stamp;
}

std::optional<ProcessStamp> ProcessStamp::ofProcess(qint64 pid)
{
    const std::optional<quint64> ticks = startTicks(pid);
    if (!ticks)
        return std::nullopt;
    ProcessStamp s = self();
    s.pid = pid;
    s.started = *ticks;
    return s;
}

ProcessStamp::State ProcessStamp::state() const
{
    const ProcessStamp &me = self();
    if (machine != me.machine)
        return State::OtherMachine;
    if (boot != me.boot)
        return State::Gone; // every process of an earlier boot is
    if (pid == me.pid && started == me.started)
        return State::ThisProcess;
    return running(pid, started) ? State::Running : State::Gone;
}

QString ProcessStamp::tag() const
{
    return QString::number(pid) + u'.' + QString::number(started);
}

std::optional<ProcessStamp> ProcessStamp::fromTag(QStringView tag)
{
    const qsizetype dot = tag.indexOf(u'.');
    // Rejects a tag without a dot and one with an empty id, such as "12" or ".5".
    if (dot <= 0)
        return std::nullopt;
    bool pidOk = false;
    bool startedOk = false;
    // Machine and boot come from this process, so state() never returns OtherMachine for a tag.
    ProcessStamp s = self();
    s.pid = tag.left(dot).toLongLong(&pidOk);
    s.started = tag.mid(dot + 1).toULongLong(&startedOk);
    if (!pidOk || !startedOk || s.pid <= 0)
        return std::nullopt;
    return s;
}

QString partFileTemplate(const QString &folder)
{
    // Gives exactly one slash between the folder and the name.
    const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
    return dir + u".Kestrune-"_s + ProcessStamp::self().tag() + u"-XXXXXX.part"_s;
}

bool partFileLeftBehind(QStringView fileName)
{
    static const QRegularExpression older(u"^\\.Kestrune-[A-Za-z0-9]{6}\\.part$"_s);
    static const QRegularExpression owned(u"^\\.Kestrune-(\\d+\\.\\d+)-[A-Za-z0-9]{6}\\.part$"_s);
    if (older.match(fileName).hasMatch())
        return true;
    const QRegularExpressionMatch m = owned.match(fileName);
    if (!m.hasMatch())
        return false;
    const std::optional<ProcessStamp> owner = ProcessStamp::fromTag(m.capturedView(1));
    // Running, ThisProcess and OtherMachine all keep the file, and an unreadable tag keeps it too.
    return owner && owner->state() == ProcessStamp::State::Gone;
}
