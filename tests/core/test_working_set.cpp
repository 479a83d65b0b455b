/*
 * Tests that releasing unused pages drops read-only, file-backed memory without changing any byte,
 * and that IdleTrim emits its released signal only at the expected moments. The first test loads
 * every read-only segment of the program and its libraries by checksumming them, then releases. It
 * checks that resident memory fell by at least half the code size, that a privately written page
 * kept its value, and that the library work and all checksums come out the same. The IdleTrim
 * tests drive setBusy and watch the released signal through QSignalSpy waits, which run the event
 * loop.
 */
#include "IdleTrim.h"
#include "WorkingSet.h"

#include <QFile>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdint>
#include <link.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// One loaded segment: the name the dynamic loader reports for its object, its address in memory,
// its size in bytes, and whether it holds executable code.
struct Segment {
    std::string object;
    const unsigned char *begin;
    std::size_t size;
    bool executable;
};

// The program's and every library's read-only segments, relocation-protected data
// included.
std::vector<Segment> readOnlySegments()
{
    std::vector<Segment> out;
    // dl_iterate_phdr calls the lambda once per loaded object, handing over the output vector
    // through the void pointer. Returning 0 keeps the walk going over every object.
    dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *data) {
                auto &list = *static_cast<std::vector<Segment> *>(data);
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
                    // Takes loadable segments without write permission, plus the RELRO range that
                    // is read-only after relocation. Only the former can count as executable.
                    // dlpi_addr is the load bias added to each segment's virtual address.
                    const bool readOnlyLoad = ph.p_type == PT_LOAD && !(ph.p_flags & PF_W);
                    if ((readOnlyLoad || ph.p_type == PT_GNU_RELRO) && ph.p_memsz > 0) {
                        list.push_back({ info->dlpi_name,
                                reinterpret_cast<const unsigned char *>(
                                        info->dlpi_addr + ph.p_vaddr),
                                std::size_t(ph.p_memsz), readOnlyLoad && (ph.p_flags & PF_X) });
                    }
                }
                return 0;
            },
            &out);
    return out;
}

// Mixes every byte in with an xor followed by a multiply, so a single changed byte almost surely
// changes the sum.
std::uint64_t checksum(const Segment &s)
{
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < s.size; ++i)
        h = (h ^ s.begin[i]) * 1099511628211ull;
    return h;
}

// Work done by code in several libraries; the same before and after a release.
QString workInLibraries()
{
    // Antialiased painting, smooth scaling, regex matching and German number formatting run code
    // from several libraries. A hash of the scaled pixels folds the image result into the returned
    // string.
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::darkGreen);
    painter.drawEllipse(QRectF(4.5, 3.5, 50, 40));
    painter.end();
    const QImage scaled = image.scaled(17, 13, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const auto match = QRegularExpression(QStringLiteral("(\\w+)-(\\d+)"))
                               .match(QStringLiteral("Radio Köln-1049 kbit"));
    // 1234567.891 with two decimals in the German locale gives "1.234.567,89". The regex's second
    // capture on "Köln-1049" appends "1049".
    return QLocale(QLocale::German).toString(1234567.891, 'f', 2) + match.captured(2)
            + QString::number(qHashBits(scaled.constBits(), scaled.sizeInBytes()));
}

bool pagemapReadable()
{
    // Where this open fails, the first test is skipped.
    QFile pagemap(QStringLiteral("/proc/self/pagemap"));
    return pagemap.open(QIODevice::ReadOnly);
}

// Lies in a read-only segment of the test program, on whole pages of its own.
alignas(4096) const unsigned char kConstants[3 * 4096] = { 7, 7, 7, 7, 7, 7, 7, 7 };

TEST(WorkingSet, DropsTouchedLibraryCodeAndKeepsEveryByte)
{
    if (!pagemapReadable())
        GTEST_SKIP() << "no /proc/self/pagemap";
    const QString before = workInLibraries();

    // A page written to, as a debugger's breakpoint writes: a private copy that must
    // not fall back to the file's contents.
    const long page = sysconf(_SC_PAGESIZE);
    // kConstants is const, so its first page is made writable just long enough to store 42, which
    // gives that page a private copy. The following pages stay untouched.
    auto *written = const_cast<unsigned char *>(kConstants);
    ASSERT_EQ(mprotect(written, std::size_t(page), PROT_READ | PROT_WRITE), 0);
    *reinterpret_cast<volatile unsigned char *>(written) = 42;
    ASSERT_EQ(mprotect(written, std::size_t(page), PROT_READ), 0);
    // The checksums are taken after the write, so the later comparison also shows that the 42
    // survived the release inside its segment.
    const std::vector<Segment> segments = readOnlySegments();
    std::vector<std::uint64_t> sums;
    std::size_t codeBytes = 0;
    for (const Segment &s : segments) {
        sums.push_back(checksum(s)); // reads, and so loads, every page
        if (s.executable)
            codeBytes += s.size;
    }
    // 8 << 20 is 8 MiB of executable segments. The release expectations below are scaled to this
    // code size.
    ASSERT_GT(codeBytes, std::size_t(8) << 20) << "Qt's code alone is larger";

    // Resident size is sampled right around the release, so the drop is measured against the pages
    // the checksums just loaded.
    const qint64 residentBefore = WorkingSet::residentBytes();
    const WorkingSet::Released released = WorkingSet::releaseUnusedPages();
    const qint64 residentAfter = WorkingSet::residentBytes();

    // With 10 MiB of code, for example, at least 5 MiB must be reported released, from at least
    // five objects, and resident memory must fall by more than 5 MiB.
    EXPECT_GE(released.bytes, qint64(codeBytes) / 2);
    EXPECT_GE(released.objects, 5);
    EXPECT_LT(residentAfter, residentBefore - qint64(codeBytes) / 2);

    // The volatile reads keep the compiler from folding in the const array's initial values. The
    // written page must still read 42, and the first byte of the next page must read its initial
    // 0.
    EXPECT_EQ(*reinterpret_cast<volatile const unsigned char *>(kConstants), 42);
    EXPECT_EQ(*reinterpret_cast<volatile const unsigned char *>(kConstants + page), 0);
    // Running the library work again must give an identical string after their code pages were
    // dropped.
    EXPECT_EQ(workInLibraries(), before);
    // The two walks are compared index by index, so the segments must come back in the same count
    // and order.
    const std::vector<Segment> after = readOnlySegments();
    ASSERT_EQ(after.size(), segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i)
        EXPECT_EQ(checksum(after[i]), sums[i]) << segments[i].object << " segment " << i;
}

TEST(IdleTrim, ReleasesOnlyAfterIdlingForTheDelay)
{
    // Constructed with 50 and never set busy, the object must emit released once, with a positive
    // first argument, and not again while still idle.
    IdleTrim idle(50);
    QSignalSpy released(&idle, &IdleTrim::released);
    ASSERT_TRUE(released.wait(5000)) << "idle from the start";
    ASSERT_EQ(released.count(), 1);
    EXPECT_GT(released.at(0).at(0).toLongLong(), 0);
    EXPECT_FALSE(released.wait(300)) << "once per idle spell";

    idle.setBusy(true);
    EXPECT_FALSE(released.wait(300)) << "nothing while a stream plays";

    // Busy again before the delay ran out: the release waits for the next idle spell.
    IdleTrim quick(200);
    QSignalSpy quickReleased(&quick, &IdleTrim::released);
    // After 100 ms of a 200 ms delay the object turns busy. No release is expected in the
    // following 400 ms, then one within 5 s once it is idle again.
    QTest::qWait(100);
    quick.setBusy(true);
    EXPECT_FALSE(quickReleased.wait(400));
    quick.setBusy(false);
    EXPECT_TRUE(quickReleased.wait(5000));

    // The first object stayed busy through the quick one's checks. Clearing it starts a new idle
    // spell, which must bring another release.
    idle.setBusy(false);
    EXPECT_TRUE(released.wait(5000)) << "idle again after the stream stopped";
}

TEST(IdleTrim, ReleasesOnceMoreWhenAStreamHasSettled)
{
    // The first argument lies far beyond every wait here, so any release seen within these waits
    // is tied to the third argument, 100 ms after setBusy(true).
    IdleTrim trim(60000, nullptr, 100);
    QSignalSpy released(&trim, &IdleTrim::released);
    trim.setBusy(true);
    ASSERT_TRUE(released.wait(5000)) << "after playing for the settling time";
    EXPECT_FALSE(released.wait(400)) << "once per stream";
    trim.setBusy(true); // a title change or the next station of the same spell
    EXPECT_FALSE(released.wait(400)) << "still playing: no second settling";

    // Stopped before it settled: nothing while busy, the idle release afterwards.
    IdleTrim early(60000, nullptr, 300);
    QSignalSpy earlyReleased(&early, &IdleTrim::released);
    // Busy for only 100 of the 300 passed, then idle again: no release is expected within 500 ms,
    // since the 60000 idle delay has not run out.
    early.setBusy(true);
    QTest::qWait(100);
    early.setBusy(false);
    EXPECT_FALSE(earlyReleased.wait(500));
}

} // namespace
