// What the game says on standard error while a stderr_capture is alive.
#ifndef STDERR_CAPTURE_H
#define STDERR_CAPTURE_H

#include <algorithm>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

// A pipe rather than a file, so that a test's full disk does not stop it.
class stderr_capture {
public:
    stderr_capture()
    {
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        if (pipe(ends) == 0) {
            fcntl(ends[0], F_SETFL, O_NONBLOCK);
            dup2(ends[1], STDERR_FILENO);
        }
    }
    ~stderr_capture()
    {
        restore();
        close(ends[0]);
    }
    std::string said()
    {
        restore();
        std::string text;
        char part[4096];
        ssize_t got;
        while ((got = read(ends[0], part, sizeof part)) > 0)
            text.append(part, static_cast<std::size_t>(got));
        return text;
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        close(ends[1]);
        saved = -1;
    }
    int saved = -1;
    int ends[2] = {-1, -1};
};

inline long lines(const std::string &text) { return std::count(text.begin(), text.end(), '\n'); }

#endif
