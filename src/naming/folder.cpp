// The output folder, opened once, and the files of a save inside it. A run
// holds a lock on its claim for as long as it may leave anything behind:
// the kernel drops it with the process, however the process ends, so a
// claim that no process holds belongs to a run that no longer exists.
// (statx, not lstat and fstat: those took new symbol versions in glibc 2.33,
// which older systems would refuse.)
#include "folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace pdfm::naming::folder {

namespace {

// An open call, made again where a signal cut it short.
template <typename Open>
int opened(Open open_once) noexcept {
    int fd;
    do {
        fd = open_once();
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool stat_of(int dir, const char* name, struct statx* st) noexcept {
    return statx(dir, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_SIZE | STATX_CTIME, st) == 0;
}

bool same(const struct statx& a, const struct statx& b) noexcept {
    return a.stx_ino == b.stx_ino && a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor;
}

constexpr const char part_suffix[] = ".part";
constexpr std::size_t suffix_length = sizeof part_suffix - 1;

// What a part's name records: the claim's name, the time the part was
// named (ns) and the claim's inode; false for any other name:
// ".<claimed>.<hex>-<hex>-<hex>-<hex>.part".
struct PartName {
    std::uint64_t named_at = 0, inode = 0;
};
bool read_part_name(const char* name, char* claimed, std::size_t size, PartName* read) noexcept {
    std::size_t length = std::strlen(name);
    if (name[0] != '.' || length <= 1 + suffix_length ||
        std::strcmp(name + length - suffix_length, part_suffix) != 0)
        return false;
    const char* end = name + length - suffix_length;
    const char* dot = end;
    while (dot > name + 1 && dot[-1] != '.') --dot;
    if (dot <= name + 2) return false;  // no claimed name before the id
    std::uint64_t groups[4] = {};
    int group = 0;
    bool digits = false;
    for (const char* p = dot; p < end; ++p) {
        if (*p == '-') {
            if (!digits || ++group == 4) return false;
            digits = false;
        } else if ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f')) {
            groups[group] = groups[group] * 16 + static_cast<std::uint64_t>(*p <= '9' ? *p - '0' : *p - 'a' + 10);
            digits = true;
        } else {
            return false;
        }
    }
    std::size_t claimed_length = static_cast<std::size_t>(dot - 1 - (name + 1));
    if (group != 3 || !digits || claimed_length >= size) return false;
    std::memcpy(claimed, name + 1, claimed_length);
    claimed[claimed_length] = '\0';
    *read = {groups[2], groups[3]};
    return true;
}

std::uint64_t ns_of(const struct statx_timestamp& t) noexcept {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + t.tv_nsec;
}

// One part found in the folder: taken away, with its claim, when the claim
// is still the file the part names and nothing holds its lock. The inode
// alone does not tell that file: a claim deleted since gives its inode to
// the next file made (ext4 does so at once), another program's under the
// same name among them. The claim was made before its part was named, and
// nothing changes a claim after, so a file changed since is another.
void take_away_if_left(int dir, const char* part) noexcept {
    char claimed[256];
    PartName recorded;
    if (!read_part_name(part, claimed, sizeof claimed, &recorded)) return;
    struct statx named, seen;
    if (!stat_of(dir, claimed, &named) || !S_ISREG(named.stx_mode) || named.stx_ino != recorded.inode ||
        !(named.stx_mask & STATX_CTIME) || ns_of(named.stx_ctime) > recorded.named_at)
        return;
    int held = opened([&] { return openat(dir, claimed, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (held < 0) return;
    // The lock taken is kept until the end, so that no run can take the
    // claim for its own meanwhile (none would: runs create their claims anew).
    if (statx(held, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_SIZE, &seen) == 0 && same(seen, named) &&
        flock(held, LOCK_EX | LOCK_NB) == 0) {
        remove_file(dir, part);
        if (holds(dir, claimed, held)) unlinkat(dir, claimed, 0);
    }
    close(held);
}

}  // namespace

int open(const char* path) noexcept {
    int fd = opened([&] { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0 && errno == EACCES) fd = opened([&] { return ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC); });
    return fd;
}

int create_new(int dir, const char* name) noexcept {
    return opened([&] { return openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666); });
}

bool holds(int dir, const char* name, int fd) noexcept {
    struct statx named, open_one;
    return stat_of(dir, name, &named) && statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_SIZE, &open_one) == 0 &&
           same(named, open_one) && open_one.stx_size == 0;
}

Holding holding(int dir, const char* name) noexcept {
    struct statx st;
    if (!stat_of(dir, name, &st)) return errno == ENOENT ? Holding::nothing : Holding::something;
    return S_ISREG(st.stx_mode) && st.stx_size == 0 ? Holding::empty : Holding::something;
}

bool replaces(int dir) noexcept {
    int flags = 0;
    return ioctl(dir, FS_IOC_GETFLAGS, &flags) != 0 || !(flags & FS_APPEND_FL);
}

bool lock(int fd) noexcept { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

std::uint64_t inode_of(int fd) noexcept {
    struct statx st;
    return statx(fd, "", AT_EMPTY_PATH, STATX_INO, &st) == 0 ? st.stx_ino : 0;
}

bool part_name(const char* claimed, std::uint64_t inode, char* out, std::size_t size) noexcept {
    static unsigned long saves = 0;
    struct timespec now = {0, 0};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t ns = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
    int n = std::snprintf(out, size, ".%s.%lx-%lx-%" PRIx64 "-%" PRIx64 "%s", claimed,
                          static_cast<unsigned long>(getpid()), ++saves, ns, inode, part_suffix);
    return n > 0 && static_cast<std::size_t>(n) < size && n <= NAME_MAX;
}

bool through_opened(int dir, const char* name, char* out, std::size_t size) noexcept {
    int n = std::snprintf(out, size, "/proc/self/fd/%d", dir);
    if (n <= 0 || static_cast<std::size_t>(n) >= size) return false;
    struct statx there, opened_one;
    if (statx(AT_FDCWD, out, 0, STATX_INO, &there) != 0 || statx(dir, "", AT_EMPTY_PATH, STATX_INO, &opened_one) != 0 ||
        !same(there, opened_one))
        return false;
    int m = std::snprintf(out + n, size - static_cast<std::size_t>(n), "/%s", name);
    return m > 0 && static_cast<std::size_t>(m) < size - static_cast<std::size_t>(n);
}

bool reaches(const char* path, int dir, const char* name) noexcept {
    struct statx there, named;
    return stat_of(AT_FDCWD, path, &there) && stat_of(dir, name, &named) && same(there, named);
}

void remove_file(int dir, const char* name) noexcept {
    struct statx st;
    if (stat_of(dir, name, &st) && S_ISREG(st.stx_mode)) unlinkat(dir, name, 0);
}

void take_away_leftovers(int dir) noexcept {
    int listing = opened([&] { return openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (listing < 0) return;
    DIR* entries = fdopendir(listing);
    if (!entries) {
        close(listing);
        return;
    }
    while (const dirent* entry = readdir(entries)) {
        if (entry->d_name[0] == '.' && (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN))
            take_away_if_left(dir, entry->d_name);
    }
    closedir(entries);
}

}  // namespace pdfm::naming::folder
