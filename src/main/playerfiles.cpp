// The files a player hands the game (the settings file, the score file) are
// opened one way: only when they are regular files, and never in a way that
// could wait, so that a FIFO, a terminal or a device put in their place can
// neither block the game nor feed it.
#include "kubiral.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path as the player will know it: a link is named with what it leads to.
std::string named(const std::string &path)
{
    struct stat st;
    char resolved[PATH_MAX];
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(path.c_str(), resolved))
        return path + ", a link to " + resolved + ",";
    return path;
}

playerfile refuse_irregular(const std::string &path, std::string &why)
{
    why = named(path) + " is not a regular file";
    return playerfile::notregular;
}

playerfile refuse(const std::string &path, int error, std::string &why)
{
    why = path + ": " + std::strerror(error);
    return playerfile::unreadable;
}

}  // namespace

playerfile open_player_file(const std::string &path, int &fd, std::string &why)
{
    fd = -1;
    why.clear();
    struct stat st;
    // Looked at before it is opened: opening a FIFO or a terminal has effects
    // of its own. A link loop or a missing folder is not a regular file either.
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return playerfile::missing;
        return refuse(path, errno, why);
    }
    if (!S_ISREG(st.st_mode))
        return refuse_irregular(path, why);
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? playerfile::missing : refuse(path, errno, why);
    // Something else may have been put there since the look.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        fd = -1;
        return refuse_irregular(path, why);
    }
    return playerfile::opened;
}

playerfile read_player_file(const std::string &path, std::size_t most, std::string &bytes, std::string &why)
{
    bytes.clear();
    int fd;
    playerfile state = open_player_file(path, fd, why);
    if (state != playerfile::opened)
        return state;
    char part[4096];
    ssize_t got;
    while (bytes.size() <= most && (got = read(fd, part, sizeof part)) != 0) {
        if (got < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            close(fd);
            bytes.clear();
            return refuse(path, error, why);
        }
        bytes.append(part, static_cast<std::size_t>(got));
    }
    close(fd);
    if (bytes.size() > most) {
        bytes.clear();
        why = path + " is larger than " + std::to_string(most) + " bytes";
        return playerfile::unreadable;
    }
    return playerfile::opened;
}
