// A gamepad for the window tests: a FUSE file system holding one file, js0,
// that answers opens, reads and ioctls as the kernel's joystick device does,
// so that the game library's Linux joystick driver reads it unchanged.
//   test_pad [--plugged] MOUNTPOINT
// Unplugged at start unless --plugged. The tests drive it with lines on stdin,
// each answered "ok" on stdout once done ("error ..." when not understood):
//   plug | unplug | button N 0|1 | axis N -32767..32767
// "ready" once mounted. Stdin's end, SIGTERM, SIGINT or SIGHUP unmount it and
// exit 0.
#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <fuse_lowlevel.h>

#include <linux/joystick.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

namespace {

// As the kernel reports an Xbox-style pad.
constexpr int kButtons = 11;
constexpr int kAxes = 8;
constexpr __u32 kDriverVersion = 0x020100;
constexpr const char *kDevicePath = "/js0";

// One thread serves both the kernel's requests and the control lines (see
// serve()), so the pad's state needs no lock, and an event is queued before
// its "ok" is printed.
struct Pad {
    bool plugged = false;
    // Each unplug starts a new generation; a handle opened in an older one
    // reads ENODEV, as a handle on a pulled-out device does.
    unsigned long generation = 1;
    int open_handles = 0;
    __s16 buttons[kButtons] = {};
    __s16 axes[kAxes] = {};
    std::deque<js_event> queue;  // shared by the open handles: one reader is all the tests need
    timespec start{};
};

Pad pad;

__u32 now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    const long long ns = (t.tv_sec - pad.start.tv_sec) * 1000000000LL + (t.tv_nsec - pad.start.tv_nsec);
    return static_cast<__u32>(ns / 1000000);
}

void push_event(__u8 type, long number, long value)
{
    js_event e{};
    e.time = now_ms();
    e.value = static_cast<__s16>(value);
    e.type = type;
    e.number = static_cast<__u8>(number);
    pad.queue.push_back(e);
}

bool live(const fuse_file_info *fi) { return fi->fh == pad.generation; }

int pad_getattr(const char *path, struct stat *st, fuse_file_info *)
{
    std::memset(st, 0, sizeof *st);
    st->st_uid = getuid();
    st->st_gid = getgid();
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, kDevicePath) == 0 && pad.plugged) {
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        return 0;
    }
    return -ENOENT;
}

int pad_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, fuse_file_info *, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOTDIR;
    const auto none = static_cast<fuse_fill_dir_flags>(0);
    fill(buf, ".", nullptr, 0, none);
    fill(buf, "..", nullptr, 0, none);
    if (pad.plugged)
        fill(buf, kDevicePath + 1, nullptr, 0, none);
    return 0;
}

int pad_open(const char *path, fuse_file_info *fi)
{
    if (std::strcmp(path, kDevicePath) != 0 || !pad.plugged)
        return -ENOENT;
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EACCES;  // a read-only device; root would pass the mode bits
    // Every read and ioctl must reach us: no page cache, no file position.
    fi->direct_io = 1;
    fi->nonseekable = 1;
    fi->fh = pad.generation;
    ++pad.open_handles;
    // As the kernel's joystick device does on open: the whole state first.
    pad.queue.clear();
    for (int i = 0; i < kButtons; ++i)
        push_event(JS_EVENT_BUTTON | JS_EVENT_INIT, i, pad.buttons[i]);
    for (int i = 0; i < kAxes; ++i)
        push_event(JS_EVENT_AXIS | JS_EVENT_INIT, i, pad.axes[i]);
    return 0;
}

int pad_release(const char *, fuse_file_info *fi)
{
    if (live(fi))
        --pad.open_handles;
    return 0;
}

int pad_read(const char *, char *buf, size_t size, off_t, fuse_file_info *fi)
{
    if (!live(fi))
        return -ENODEV;
    if (size < sizeof(js_event))
        return -EINVAL;
    // Never blocks: the driver reads until EAGAIN.
    if (pad.queue.empty())
        return -EAGAIN;
    size_t done = 0;
    while (!pad.queue.empty() && done + sizeof(js_event) <= size) {
        std::memcpy(buf + done, &pad.queue.front(), sizeof(js_event));
        pad.queue.pop_front();
        done += sizeof(js_event);
    }
    return static_cast<int>(done);
}

// FUSE passes ioctls on regular files only in their restricted form, sized
// by the number itself; these three are _IOR, so the kernel hands us a
// buffer of their size in data and copies it back to the caller.
int pad_ioctl(const char *, int cmd, void *, fuse_file_info *fi, unsigned int, void *data)
{
    if (!live(fi))
        return -ENODEV;
    switch (static_cast<unsigned int>(cmd)) {
    case JSIOCGVERSION: {
        const __u32 version = kDriverVersion;
        std::memcpy(data, &version, sizeof version);
        return 0;
    }
    case JSIOCGAXES: *static_cast<__u8 *>(data) = kAxes; return 0;
    case JSIOCGBUTTONS: *static_cast<__u8 *>(data) = kButtons; return 0;
    default: return -ENOTTY;
    }
}

void *pad_init(fuse_conn_info *, fuse_config *cfg)
{
    // Nothing cached in the kernel, so that js0 comes and goes at once.
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->attr_timeout = 0;
    return nullptr;
}

void reply(const char *line)
{
    std::puts(line);
    std::fflush(stdout);
}

void control(const std::string &line)
{
    std::istringstream in(line);
    std::string what, rest;
    long number = -1, value = 0;
    in >> what;
    if (what == "button" || what == "axis")
        in >> number >> value;
    const bool whole = !in.fail() && !(in >> rest);
    if (whole && what == "plug") {
        pad.plugged = true;
    } else if (whole && what == "unplug") {
        if (pad.plugged) {
            pad.plugged = false;
            ++pad.generation;
            pad.open_handles = 0;
            pad.queue.clear();
        }
    } else if (whole && what == "button" && number >= 0 && number < kButtons && (value == 0 || value == 1)) {
        pad.buttons[number] = static_cast<__s16>(value);
        if (pad.open_handles > 0)
            push_event(JS_EVENT_BUTTON, number, value);
    } else if (whole && what == "axis" && number >= 0 && number < kAxes && value >= -32767 && value <= 32767) {
        pad.axes[number] = static_cast<__s16>(value);
        if (pad.open_handles > 0)
            push_event(JS_EVENT_AXIS, number, value);
    } else {
        reply(("error not understood: " + line).c_str());
        return;
    }
    reply("ok");
}

// The kernel's requests, the control lines and the stop signals, in one
// poll loop: a signal or stdin's end can never slip in between a check and a
// blocking read of the FUSE device.
// Returns the exit status.
int serve(fuse *f, int signals)
{
    fuse_session *se = fuse_get_session(f);
    fuse_buf request{};
    std::string pending;
    int status = 0;
    for (;;) {
        pollfd fds[3] = {{fuse_session_fd(se), POLLIN, 0}, {signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("test_pad: poll");
            status = 1;
            break;
        }
        if (fds[1].revents)
            break;
        if (fds[0].revents) {
            const int got = fuse_session_receive_buf(se, &request);
            if (got == -EINTR || got == -EAGAIN)
                continue;
            if (got <= 0 || fuse_session_exited(se)) {
                std::fputs("test_pad: the mount went away\n", stderr);
                status = 1;
                break;
            }
            fuse_session_process_buf(se, &request);
        }
        if (fds[2].revents) {
            char chunk[256];
            const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;  // the tests are done with the pad
            pending.append(chunk, static_cast<size_t>(got));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                control(pending.substr(0, end));
        }
    }
    std::free(request.mem);
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    const bool plugged = argc == 3 && std::strcmp(argv[1], "--plugged") == 0;
    const char *mountpoint = argc == 2 || plugged ? argv[argc - 1] : nullptr;
    if (!mountpoint || mountpoint[0] == '-') {
        std::fputs("usage: test_pad [--plugged] MOUNTPOINT\n", stderr);
        return 2;
    }
    pad.plugged = plugged;
    clock_gettime(CLOCK_MONOTONIC, &pad.start);

    // The stop signals are read from a descriptor in the loop, never acted on
    // in a handler; blocked before mounting so that none leaves a dead mount.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a closed stdout only loses the replies
    const int signals = signalfd(-1, &stops, SFD_CLOEXEC);
    if (signals < 0) {
        std::perror("test_pad: signalfd");
        return 1;
    }

    fuse_operations ops{};
    ops.getattr = pad_getattr;
    ops.readdir = pad_readdir;
    ops.open = pad_open;
    ops.release = pad_release;
    ops.read = pad_read;
    ops.ioctl = pad_ioctl;
    ops.init = pad_init;
    char name[] = "test_pad", options[] = "-ofsname=test_pad,subtype=test_pad";
    char *args_v[] = {name, options, nullptr};
    fuse_args args = FUSE_ARGS_INIT(2, args_v);
    fuse *f = fuse_new(&args, &ops, sizeof ops, nullptr);
    fuse_opt_free_args(&args);  // the parse may have copied them
    if (!f)
        return 1;
    if (fuse_mount(f, mountpoint) != 0) {
        fuse_destroy(f);
        return 1;
    }
    reply("ready");
    const int status = serve(f, signals);
    fuse_unmount(f);
    fuse_destroy(f);
    close(signals);
    return status;
}
