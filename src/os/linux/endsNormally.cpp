/*
 * Spawns a program, waits on a process descriptor up to a time limit, kills it if that wait fails,
 * then reaps it and judges its exit status.
 */
#include "os/linux/endsNormally.h"

#include "os/ProgramStarts.h"

#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

bool endsNormally(const QString &program, int timeoutMs)
{
    const QByteArray path = QFile::encodeName(program);
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    for (const int stream : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen(&streams, stream, "/dev/null", O_RDWR, 0);
    char *const arguments[] = { const_cast<char *>(path.constData()), nullptr };
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, path.constData(), &streams, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&streams);
    if (failed != 0)
        return false;
    ProgramStarts::note();
    // Its end makes the descriptor readable; a start that failed inside the
    // child shows as exit code 127, a normal end like any other.
    const int ended = int(syscall(SYS_pidfd_open, pid, 0));
    pollfd end { ended, POLLIN, 0 };
    const bool inTime = ended >= 0 && poll(&end, 1, timeoutMs) == 1;
    if (ended >= 0)
        close(ended);
    // Must come before waitpid: until the child is reaped, its pid cannot pass to another process.
    if (!inTime)
        kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child on both paths, leaving no zombie; a signal interrupting the wait only
    // repeats it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // A crash by SIGSEGV after 10 ms is in time, yet WIFEXITED is false, so the answer is false.
    return inTime && WIFEXITED(status);
}
