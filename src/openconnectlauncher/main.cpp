// The "openconnect" next to the client: started by the client with effective
// user id 0, it checks the client's command line, becomes fully root and runs
// the system's openconnect as its child on the tun device "kelvoran-oc". It
// connects back to the client's two listeners and speaks the client's side of
// them: progress reports from the program's output, credential and
// certificate questions answered on the program's standard input only, the
// script runs relayed from the sibling "vpnc-script", and the tunnel's
// traffic counts on request.

#include "LauncherRefusal.h"
#include "OpenConnectLauncherNames.h"
#include "OpenConnectOutput.h"
#include "base/InstalledFiles.h"
#include "becomeFullRoot.h"
#include "checkOpenConnectArguments.h"
#include "checkTrustedPath.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

// Absolute, because execve searches no PATH; main checks this same path before running it.
const char openConnectProgram[] = "/usr/sbin/openconnect";
// How long openconnect may take for its own disconnect run after SIGTERM.
constexpr int terminateSeconds = 10;

// Prints the reason and returns the exit code without ending the process, so main can return the
// result directly.
int refuse(const LauncherRefusal &refusal)
{
    std::fprintf(stderr, "openconnect launcher: %s\n", refusal.message.c_str());
    return static_cast<int>(refusal.exit);
}

// Asks the kernel for the path, since argv[0] is whatever the starter passed. readlink adds no
// closing NUL, so the returned length bounds the string; a failure gives an empty one.
std::string ownExecutable()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

// Connects over loopback and returns the descriptor, or -1 with nothing left open. Close-on-exec
// keeps the connection out of openconnect.
int connectToClient(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    // Each report is a line of its own: held back until the client's delayed
    // acknowledgement, every step of the start would wait tens of ms.
    const int noDelay = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return fd;
}

// Serves sockets and pipes alike. send may take a part only: if 4 of 10 bytes went out, the next
// round offers the other 6. MSG_NOSIGNAL makes a closed peer an error instead of a SIGPIPE.
bool writeAll(int fd, const std::string &text)
{
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = send(fd, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        // The program's standard input is a pipe, so send fails here in the first round, before
        // anything went out, and write can start at the beginning of the text.
        if (put < 0 && errno == ENOTSOCK)
            return write(fd, text.data(), text.size()) == ssize_t(text.size());
        if (put <= 0)
            return false;
        written += size_t(put);
    }
    return true;
}

// Turns a prefix length into a dotted mask: 24 shifts the ones left by 8, giving 0xffffff00 and so
// 255.255.255.0. Anything but a number from 0 to 32 gives an empty string.
std::string netmaskOfLength(const std::string &text)
{
    char *end = nullptr;
    const long length = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || length < 0 || length > 32)
        return std::string();
    // Length 0 is a case of its own because shifting a 32-bit value by 32 is undefined.
    const uint32_t mask = length == 0 ? 0 : ~uint32_t(0) << (32 - length);
    in_addr address { htonl(mask) };
    char buffer[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &address, buffer, sizeof buffer) ? buffer : std::string();
}

// Refuses control characters: a line feed inside a value would split one report into two. The cast
// keeps bytes from 0x80 up, as in UTF-8, from counting as negative and so as below 0x20.
bool plainValue(const std::string &value)
{
    for (const char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

// Received and sent bytes of the tunnel, from this network namespace's own
// table (sysfs may show another namespace's devices).
std::pair<unsigned long long, unsigned long long> tunnelCounts()
{
    std::ifstream table("/proc/net/dev");
    std::string line;
    // The colon belongs to the search, so a device whose name merely begins the same way does not
    // match.
    const std::string name = std::string(openConnectInterfaceName) + ":";
    while (std::getline(table, line)) {
        const size_t at = line.find(name);
        if (at == std::string::npos || line.find_first_not_of(' ') != at)
            continue;
        std::istringstream fields(line.substr(at + name.size()));
        // The table lists eight receive columns before the transmit ones, so index 0 is the bytes
        // received and index 8 the bytes sent.
        unsigned long long value[9] = {};
        for (unsigned long long &field : value)
            fields >> field;
        return { value[0], value[8] };
    }
    return { 0, 0 };
}

// Serves one openconnect run in a single thread, with run as its loop and the other methods as
// handlers. A descriptor that reaches its end is closed and set to -1, which poll skips. Trouble
// leads to stop, which only asks the child to end; the loop itself is left when the child has been
// reaped.
class Launcher {
public:
    Launcher(int command, int status, int relayChannel, pid_t child, int input, int output,
        int errors, int signals)
        : m_command(command),
          m_status(status),
          m_relay(relayChannel),
          m_child(child),
          m_input(input),
          m_output(output),
          m_errors(errors),
          m_signals(signals)
    {
    }

    int run();

private:
    // Adds the line feed that ends a report. A failed write stops the program; once the command
    // connection is closed, reports are dropped.
    void report(const std::string &line)
    {
        if (m_command >= 0 && !writeAll(m_command, line + "\n"))
            stop();
    }
    void stop();
    void programOutput(int &fd);
    void commandLine(const std::string &line);
    void statusLine(const std::string &line);
    void scriptRun();
    bool readLines(int &fd, std::string &buffer, void (Launcher::*handle)(const std::string &));

    int m_command;
    int m_status;
    int m_relay;
    pid_t m_child;
    int m_input;
    int m_output;
    int m_errors;
    int m_signals;
    OpenConnectOutput m_translator;
    // One buffer per connection, so that unfinished lines of the two never mix.
    std::string m_commandBuffer;
    std::string m_statusBuffer;
    // Set while a script run waits for the client's verdict.
    bool m_scriptPending = false;
    // Set once an answer was taken: the next empty line then closes that answer and is not an
    // empty user name or password.
    bool m_dropEmptyLine = false;
    // 0 until stop is called, then the time from which run sends SIGKILL.
    time_t m_killAt = 0;
};

// May be called repeatedly: the first call alone sends SIGTERM and sets the deadline, so later
// ones cannot postpone it.
void Launcher::stop()
{
    if (m_killAt == 0) {
        kill(m_child, SIGTERM);
        m_killAt = time(nullptr) + terminateSeconds;
    }
}

// Reads once, so the caller must know that data is there or have made the descriptor non-blocking.
// It takes the member by reference to mark it -1 at the end of the stream.
void Launcher::programOutput(int &fd)
{
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // Arises in run's final draining, where the pipe is non-blocking and a process may still hold
    // it open.
    if (got < 0 && errno == EAGAIN)
        return;
    if (got <= 0) {
        close(fd);
        fd = -1;
        return;
    }
    for (const std::string &line : m_translator.feed(std::string(buffer, size_t(got))))
        report(line);
}

// Reads once and passes every completed line to handle; an unfinished one waits in the buffer for
// the next read. False means the connection has ended and fd is now -1.
bool Launcher::readLines(
    int &fd, std::string &buffer, void (Launcher::*handle)(const std::string &))
{
    char chunk[4096];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) {
        close(fd);
        fd = -1;
        return false;
    }
    buffer.append(chunk, size_t(got));
    size_t end;
    while ((end = buffer.find('\n')) != std::string::npos) {
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        (this->*handle)(line);
    }
    return true;
}

// Sorts a client's line by state: first the empty line that closes an answer, then a script
// verdict, then the answer to a question of the program. With nothing pending the line is dropped.
void Launcher::commandLine(const std::string &line)
{
    // Every answer of the client is followed by one empty line.
    if (line.empty() && m_dropEmptyLine) {
        m_dropEmptyLine = false;
        return;
    }
    if (m_scriptPending && (line == ">VPNC_SCRIPT_OK" || line == ">VPNC_SCRIPT_FAILED")) {
        const char answer = line == ">VPNC_SCRIPT_OK" ? '1' : '0';
        // The relay gets a single character, '1' for success and '0' for failure.
        if (send(m_relay, &answer, 1, MSG_NOSIGNAL) != 1)
            report(progressReport(">KELVORANERR the script run could not be answered"));
        m_scriptPending = false;
        m_dropEmptyLine = true;
        if (answer == '0')
            stop(); // the network is not what the tunnel needs
        return;
    }
    switch (m_translator.awaiting()) {
    case OpenConnectOutput::Awaiting::Username:
    case OpenConnectOutput::Awaiting::Password:
        writeAll(m_input, line + "\n");
        break;
    case OpenConnectOutput::Awaiting::Certificate:
        // Anything other than exactly "yes" declines the certificate.
        writeAll(m_input, line == "yes" ? "yes\n" : "no\n");
        break;
    case OpenConnectOutput::Awaiting::Nothing:
        return;
    }
    // Forgets the question, so a further line does not reach the program until a new prompt
    // appears.
    m_translator.answered();
    m_dropEmptyLine = true;
}

// Answers over the command connection, although the question came on the status one. With 1500
// bytes received and 700 sent, the report ends in "1500,700".
void Launcher::statusLine(const std::string &line)
{
    if (line == "s") {
        const auto counts = tunnelCounts();
        report(progressReport(">KELVORANSTATS " + std::to_string(counts.first) + ","
            + std::to_string(counts.second)));
    }
}

// Turns one message of the relay, NAME=VALUE entries separated by NUL, into reports and closes
// them with the start line. It does not wait for the verdict, which comes in through commandLine,
// so output and signals are still served meanwhile.
void Launcher::scriptRun()
{
    char message[65536];
    // The channel is SOCK_SEQPACKET: one recv takes one message, and two script runs never run
    // together.
    const ssize_t got = recv(m_relay, message, sizeof message, 0);
    if (got <= 0)
        return;
    std::map<std::string, std::string> variables;
    for (size_t start = 0; start < size_t(got);) {
        // If the last entry has no closing NUL, find stops at the end of the message and the entry
        // still counts.
        const size_t end = std::find(message + start, message + got, '\0') - message;
        const std::string entry(message + start, end - start);
        // Splits at the first "=", so a value may contain more of them.
        const size_t equals = entry.find('=');
        if (equals != std::string::npos && plainValue(entry))
            variables[entry.substr(0, equals)] = entry.substr(equals + 1);
        start = end + 1;
    }
    std::string reason = variables["reason"];
    if (reason == "attempt-reconnect") {
        report(progressReport(">RECONNECTING"));
        reason = "reconnecting";
    }
    const auto env = [this](const std::string &name, const std::string &value) {
        report(progressReport(">VPNC_SCRIPT_ENV " + name + "=" + value));
    };
    env("reason", reason);
    for (const char *name : { "TUNDEV", "VPNGATEWAY", "INTERNAL_IP4_ADDRESS" }) {
        if (variables.count(name))
            env(name, variables[name]);
    }
    // A mask given directly wins; the prefix length is converted only when there is none.
    if (variables.count("INTERNAL_IP4_NETMASK"))
        env("INTERNAL_IP4_NETMASK", variables["INTERNAL_IP4_NETMASK"]);
    else if (variables.count("INTERNAL_IP4_NETMASKLEN"))
        env("INTERNAL_IP4_NETMASK", netmaskOfLength(variables["INTERNAL_IP4_NETMASKLEN"]));
    if (reason == "connect") {
        if (variables.count("VPNGATEWAY"))
            report(progressReport(">REMOTEIP " + variables["VPNGATEWAY"]));
        std::vector<std::string> servers;
        const std::string &dns = variables["INTERNAL_IP4_DNS"];
        for (size_t start = 0; start < dns.size();) {
            // Without a further blank, find gives npos, which min cuts down to the size. Two
            // blanks in a row give end equal to start, and the empty piece is skipped.
            const size_t end = std::min(dns.find(' ', start), dns.size());
            if (end > start)
                servers.push_back(dns.substr(start, end - start));
            start = end + 1;
        }
        report(progressReport(">DNS_UP INIT"));
        // Sends three lines whatever the number of servers: with one server, entries 1 and 2 say
        // "n/a", and a fourth server is left out.
        for (size_t i = 0; i < 3; ++i)
            report(progressReport(">DNS_" + std::to_string(i) + "_UP "
                + (i < servers.size() ? servers[i] : std::string("n/a"))));
        report(progressReport(">DNS_UP END"));
    }
    m_scriptPending = true;
    report(">VPNC_SCRIPT_START");
}

// Returns the exit code for main once the child has ended.
int Launcher::run()
{
    while (true) {
        // Built anew each round because handlers may set a descriptor to -1; poll then leaves its
        // revents at 0.
        pollfd fds[] = { { m_output, POLLIN, 0 }, { m_errors, POLLIN, 0 }, { m_command, POLLIN, 0 },
            { m_status, POLLIN, 0 }, { m_relay, POLLIN, 0 }, { m_signals, POLLIN, 0 } };
        // Waits without limit until stop was called, then at most a second, so that the deadline
        // is noticed even when nothing else happens.
        const int timeout = m_killAt ? 1000 : -1;
        if (poll(fds, 6, timeout) < 0 && errno != EINTR)
            stop();
        if (m_killAt && time(nullptr) >= m_killAt)
            kill(m_child, SIGKILL);
        if (fds[0].revents)
            programOutput(m_output);
        if (fds[1].revents)
            programOutput(m_errors);
        if (fds[2].revents && !readLines(m_command, m_commandBuffer, &Launcher::commandLine))
            stop(); // the client is gone
        if (fds[3].revents)
            readLines(m_status, m_statusBuffer, &Launcher::statusLine);
        if (fds[4].revents & POLLIN)
            scriptRun();
        if (fds[5].revents) {
            signalfd_siginfo signal;
            // SIGTERM, SIGINT and SIGHUP arrive here as data, because main blocked them, and lead
            // to an orderly stop.
            if (read(m_signals, &signal, sizeof signal) == sizeof signal
                && signal.ssi_signo != SIGCHLD)
                stop();
            int status = 0;
            // Asked after any signal and without waiting, as a signal other than SIGCHLD says
            // nothing about the child.
            if (waitpid(m_child, &status, WNOHANG) == m_child) {
                // What is left; a script still running may hold the pipes open.
                for (int *fd : { &m_output, &m_errors }) {
                    if (*fd >= 0)
                        fcntl(*fd, F_SETFL, O_NONBLOCK);
                    // At most 64 reads of 4096 bytes, 262144 in all, for each pipe, so a process
                    // that keeps writing cannot hold up the exit.
                    for (int rounds = 0; *fd >= 0 && rounds < 64; ++rounds)
                        programOutput(*fd);
                }
                // Follows the shell's custom for a child ended by a signal: SIGTERM, number 15,
                // gives 143.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
    }
}

} // namespace

// Effective user id, files and arguments are checked before the switch to full root, and
// connections are opened after it. Once the child runs, the Launcher's loop supplies the exit
// code.
int main(int argc, char *argv[])
{
    if (geteuid() != 0)
        return refuse({ LauncherExit::NotRoot, "must be started with effective user id 0" });
    const std::string self = ownExecutable();
    // The relay is looked for in the launcher's own directory; the + 1 keeps the slash.
    const std::string relay
        = self.substr(0, self.find_last_of('/') + 1) + std::string(InstalledFiles::vpncScriptRelay);
    for (const std::string &path : { self, relay, std::string(openConnectProgram) }) {
        if (const MaybeRefusal refusal = checkTrustedPath(path))
            return refuse(*refusal);
    }
    const auto checked
        = checkOpenConnectArguments(std::vector<std::string>(argv + 1, argv + argc), relay);
    if (const auto *refusal = std::get_if<LauncherRefusal>(&checked))
        return refuse(*refusal);
    const OpenConnectLaunch launch = std::get<OpenConnectLaunch>(checked);
    if (!becomeFullRoot())
        return refuse({ LauncherExit::SetupFailed,
            std::string("cannot become fully root: ") + std::strerror(errno) });
    // Whoever started this ends it by its end as well.
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    const int command = connectToClient(launch.commandPort);
    const int status = connectToClient(launch.statusPort);
    int channel[2];
    int input[2], output[2], errors[2];
    if (command < 0 || status < 0
        || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0
        || pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0
        || pipe2(errors, O_CLOEXEC) != 0)
        return refuse({ LauncherExit::SetupFailed,
            std::string("cannot reach the client: ") + std::strerror(errno) });

    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : { SIGTERM, SIGINT, SIGHUP, SIGCHLD })
        sigaddset(&handled, signal);
    // Must come before the fork: blocked signals wait for signalfd, so a child that ends at once
    // is not missed and SIGTERM does not end the launcher ahead of its child.
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    const int signals = signalfd(-1, &handled, SFD_CLOEXEC);

    // A colon in the host can only mean IPv6, since isHostName refuses it; such a host needs its
    // brackets back.
    const std::string url = launch.host.find(':') == std::string::npos
        ? "https://" + launch.host + ":" + std::to_string(launch.port) + "/"
        : "https://[" + launch.host + "]:" + std::to_string(launch.port) + "/";
    // Not verbose: that would pass the session's cookies on to the client's log.
    std::vector<std::string> arguments { "openconnect", "--interface", openConnectInterfaceName,
        "--no-system-trust", "--script", relay, "--reconnect-timeout",
        std::to_string(launch.reconnectTimeout) };
    if (launch.noDtls)
        arguments.push_back("--no-dtls");
    arguments.push_back(url);
    // Tells the relay the number of its descriptor, which stays the same across execve.
    const std::string channelVariable = "KELVORAN_VPNC_FD=" + std::to_string(channel[1]);

    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        return refuse({ LauncherExit::ExecFailed, std::string("fork: ") + std::strerror(errno) });
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the launcher ended before prctl took effect, no signal would come; a changed parent
        // id reveals that case.
        if (getppid() != parent)
            _exit(1);
        // The copies made by dup2 stay open across execve, while the originals close by
        // themselves.
        dup2(input[0], 0);
        dup2(output[1], 1);
        dup2(errors[1], 2);
        fcntl(channel[1], F_SETFD, 0); // the one descriptor the relay inherits
        // The signal mask survives execve; left blocked, SIGTERM from stop would not reach
        // openconnect.
        sigprocmask(SIG_UNBLOCK, &handled, nullptr);
        std::vector<char *> argumentList;
        for (std::string &argument : arguments)
            argumentList.push_back(argument.data());
        argumentList.push_back(nullptr);
        // A fixed environment, so none of the starter's variables reach openconnect or its script.
        char *environment[] = { const_cast<char *>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"),
            const_cast<char *>("HOME=/root"), const_cast<char *>("USER=root"),
            const_cast<char *>("LOGNAME=root"), const_cast<char *>(channelVariable.c_str()),
            nullptr };
        execve(openConnectProgram, argumentList.data(), environment);
        // Standard error is the pipe by now, so this message reaches the client as a progress
        // report.
        std::fprintf(stderr, "cannot execute %s: %s\n", openConnectProgram, std::strerror(errno));
        _exit(static_cast<int>(LauncherExit::ExecFailed));
    }
    // The launcher must give up the child's ends: while it held a write end itself, the output
    // pipes would never report their end.
    close(input[0]);
    close(output[1]);
    close(errors[1]);
    close(channel[1]);
    Launcher launcher(command, status, channel[0], child, input[1], output[0], errors[0], signals);
    return launcher.run();
}
