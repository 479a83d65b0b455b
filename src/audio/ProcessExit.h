#pragma once
// How a program that used the engine ends: without static destructors.
//
// Qt 6.4 keeps its connections to the sound server in static objects. Their
// destructors disconnect from the server without taking the lock of libpulse's event
// thread, which still runs: the disconnect wakes that thread, and both then free and
// count the same connection's events at once. Now and then the process aborts in
// libpulse at exit ("io_events_please_scan == 0" in mainloop.c; other assertions in
// pdispatch.c and pstream.c). Nothing of the program needs those destructors once it
// has cleaned up, so it leaves before them.
//
// Header only: test programs that never link the engine end the same way.

#include <cstdio>
#include <unistd.h>

// LeakSanitizer's end-of-process check runs from an exit handler, which _exit skips;
// present only when a sanitizer with leak checking is linked in.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace audio {

// Ends the process with `code`. Call it from main after everything has been cleaned
// up: Free called, settings and files written, main's objects destroyed. Flushes
// stdio, runs the leak check when built with one, and skips static destructors and
// exit handlers.
[[noreturn]] inline void ExitProcess(int code)
{
    std::fflush(nullptr);
    if (__lsan_do_leak_check)
        __lsan_do_leak_check(); // ends the process itself when it finds leaks
    ::_exit(code);
}

} // namespace audio
