#pragma once

#include <QtGlobal>

// Gives memory the process no longer needs back to the system while it idles.
//
// A desktop program touches tens of MiB of library code while it starts and then runs
// a few KiB of it for a clock. Every resident page is a page-table entry the kernel
// (and, under a hypervisor, the host) keeps and walks on each wake-up, so an idle
// window is cheaper with a small working set. What goes:
// - the heap's free memory (malloc_trim);
// - the resident pages of read-only segments (code, constants) of the program and
//   every loaded library that are still the file's own: the kernel reads them again
//   from the page cache when they are next used. Pages the process wrote to
//   (relocated text, a debugger's breakpoints) are private copies and stay, as does
//   everything writable.
// Linux only, elsewhere nothing happens; without /proc/self/pagemap only the heap
// is trimmed.
class WorkingSet {
public:
    struct Released {
        qint64 bytes = 0; // library pages dropped, not counting the heap
        int objects = 0; // program and libraries that lost pages
    };

    // Call from the GUI thread while nothing plays: other threads fault the pages
    // back in as they run, which is correct but costs what was saved.
    static Released releaseUnusedPages();

    // The process's resident size now; 0 where unknown.
    static qint64 residentBytes();
};
