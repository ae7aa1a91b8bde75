/*
 * Cuts the program's output into lines and rewords each as a report for the client. Bytes gather
 * in m_pending until a line feed completes a line; what is left is then tried as a prompt, since a
 * prompt may wait without one. A recognised prompt also sets m_awaiting, which decides where the
 * client's next answer goes.
 */
#include "OpenConnectOutput.h"

namespace {

bool endsWith(const std::string &text, const std::string &tail)
{
    // The size test comes first, as the subtraction would wrap around for a text shorter than the
    // tail.
    return text.size() >= tail.size()
        && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string trimmed(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

std::string progressReport(const std::string &text)
{
    return ">VPNINFO_PROGRESS " + text;
}

std::vector<std::string> OpenConnectOutput::feed(const std::string &bytes)
{
    m_pending += bytes;
    std::vector<std::string> reports;
    size_t end;
    while ((end = m_pending.find('\n')) != std::string::npos) {
        const std::string text = trimmed(m_pending.substr(0, end));
        m_pending.erase(0, end + 1);
        for (const std::string &report : line(text))
            reports.push_back(report);
    }
    // An unfinished piece such as "User" stays until "name:" arrives. A recognised prompt is
    // cleared, or the next feed would report it a second time.
    if (prompt(trimmed(m_pending), reports))
        m_pending.clear();
    return reports;
}

bool OpenConnectOutput::prompt(const std::string &text, std::vector<std::string> &reports)
{
    if (endsWith(text, "Username:")) {
        m_awaiting = Awaiting::Username;
        reports.push_back(">REQUEST_USERNAME");
    } else if (endsWith(text, "Password:")) {
        m_awaiting = Awaiting::Password;
        reports.push_back(">REQUEST_PASSWORD");
    } else if (text.find("to accept") != std::string::npos && endsWith(text, "to view:")) {
        m_awaiting = Awaiting::Certificate;
        reports.push_back(">REQUEST_TO_TRUST_CERTIFICATE");
    } else {
        return false;
    }
    return true;
}

std::vector<std::string> OpenConnectOutput::line(const std::string &text)
{
    std::vector<std::string> reports;
    // Prompts are tried before the other forms, because a line feed may follow one after all.
    if (text.empty() || prompt(text, reports))
        return reports;
    const std::string pin = "--servercert ";
    if (text.compare(0, pin.size(), pin) == 0)
        return { progressReport("--servercert " + trimmed(text.substr(pin.size()))) };
    // Reports the client reads with a meaning of their own come only from
    // this launcher, never from the server's or the program's words.
    if (text[0] == '>')
        return { progressReport("openconnect: " + text) };
    // This program's words for the moment the tunnel has its address.
    const std::string configured = "Configured as ";
    if (text.compare(0, configured.size(), configured) == 0)
        return { progressReport("Connected as " + text.substr(configured.size())) };
    return { progressReport(text) };
}
