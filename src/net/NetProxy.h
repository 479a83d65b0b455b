#pragma once

#include <QString>

// The proxy the user chose for this run, shared by every connection of the program
// (streams and downloads). Never stored on disk and never logged: it may hold a
// password. GUI thread writes; any thread reads.
namespace NetProxy {

struct Setting {
    bool direct = false; // no proxy at all, whatever the system says
    QString text; // "[user:pass@]server:port"; empty: the system's proxy settings
};

void set(const Setting &setting);
Setting current();

} // namespace NetProxy
