#include "WorkingSet.h"

#ifdef __linux__
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#endif

#ifdef __linux__
namespace {

// /proc/<pid>/pagemap: one 64-bit entry per virtual page.
constexpr std::uint64_t kPresent = std::uint64_t(1) << 63;
constexpr std::uint64_t kSwapped = std::uint64_t(1) << 62;
constexpr std::uint64_t kFilePage = std::uint64_t(1) << 61; // or shared anonymous
constexpr std::size_t kBatch = 512;

struct Range {
    std::uintptr_t begin;
    std::uintptr_t end;
};

struct Walk {
    int pagemap = -1;
    std::uintptr_t pageSize = 4096;
    std::uintptr_t vdso = 0;
    WorkingSet::Released released;
};

// A page may go when dropping it loses nothing: a present page still shared with
// the file, or a page that is neither present nor swapped (dropping it is a no-op,
// and it lets neighbouring runs join into one call).
bool mayDrop(std::uint64_t entry)
{
    if (entry & kPresent)
        return (entry & kFilePage) != 0;
    return (entry & kSwapped) == 0;
}

// Drops the droppable pages of [r.begin, r.end); returns the bytes that were resident.
qint64 dropRange(const Walk &walk, const Range &r)
{
    qint64 dropped = 0;
    std::uint64_t entries[kBatch];
    std::uintptr_t runStart = 0;
    bool inRun = false;
    auto endRun = [&](std::uintptr_t at) {
        if (inRun)
            madvise(reinterpret_cast<void *>(runStart), at - runStart, MADV_DONTNEED);
        inRun = false;
    };
    std::uintptr_t addr = r.begin; // the first page not yet looked at
    while (addr < r.end) {
        const std::size_t pages = std::min<std::uintptr_t>(kBatch, (r.end - addr) / walk.pageSize);
        const off_t offset = off_t(addr / walk.pageSize * sizeof(std::uint64_t));
        const ssize_t got = pread(walk.pagemap, entries, pages * sizeof(std::uint64_t), offset);
        if (got <= 0)
            break;
        const std::size_t read = std::size_t(got) / sizeof(std::uint64_t);
        for (std::size_t i = 0; i < read; ++i, addr += walk.pageSize) {
            if (!mayDrop(entries[i])) {
                endRun(addr);
                continue;
            }
            if (entries[i] & kPresent)
                dropped += qint64(walk.pageSize);
            if (!inRun) {
                runStart = addr;
                inRun = true;
            }
        }
        if (read < pages)
            break;
    }
    endRun(addr);
    return dropped;
}

// Runs under the loader's lock, so no library can be unloaded while its pages are
// read and dropped.
int visitObject(dl_phdr_info *info, size_t, void *data)
{
    auto &walk = *static_cast<Walk *>(data);
    // The object's program headers lie in its first read-only page, which may be
    // dropped too: collect the ranges before dropping anything.
    std::vector<Range> ranges;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) || ph.p_memsz == 0)
            continue;
        const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        const std::uintptr_t end = start + ph.p_memsz;
        // The kernel's vDSO is no file's page.
        if (walk.vdso >= start && walk.vdso < end)
            return 0;
        // Whole pages only: a page the segment covers in part may hold its neighbour's data.
        const std::uintptr_t begin = (start + walk.pageSize - 1) & ~(walk.pageSize - 1);
        const std::uintptr_t last = end & ~(walk.pageSize - 1);
        if (begin < last)
            ranges.push_back({ begin, last });
    }
    qint64 dropped = 0;
    for (const Range &r : ranges)
        dropped += dropRange(walk, r);
    if (dropped > 0) {
        walk.released.bytes += dropped;
        ++walk.released.objects;
    }
    return 0;
}

} // namespace
#endif

WorkingSet::Released WorkingSet::releaseUnusedPages()
{
#ifdef __linux__
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    Walk walk;
    walk.pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (walk.pagemap < 0)
        return {};
    walk.pageSize = std::uintptr_t(sysconf(_SC_PAGESIZE));
    walk.vdso = std::uintptr_t(getauxval(AT_SYSINFO_EHDR));
    dl_iterate_phdr(visitObject, &walk);
    close(walk.pagemap);
    return walk.released;
#else
    return {};
#endif
}

qint64 WorkingSet::residentBytes()
{
#ifdef __linux__
    FILE *statm = std::fopen("/proc/self/statm", "re");
    if (!statm)
        return 0;
    long long size = 0;
    long long resident = 0;
    const int fields = std::fscanf(statm, "%lld %lld", &size, &resident);
    std::fclose(statm);
    return fields == 2 ? qint64(resident) * sysconf(_SC_PAGESIZE) : 0;
#else
    return 0;
#endif
}
