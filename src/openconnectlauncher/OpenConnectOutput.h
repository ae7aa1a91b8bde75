#pragma once

#include <string>
#include <vector>

// Turns what openconnect writes on its output into the client's reports,
// and tells where the client's next answer goes. Prompts end without a line
// feed, so a pending partial line is looked at as well.
class OpenConnectOutput {
public:
    enum class Awaiting { Nothing, Username, Password, Certificate };

    // Appends what was read and returns the reports it makes, in order.
    std::vector<std::string> feed(const std::string &bytes);
    // What the program waits for; the client's next line answers it.
    Awaiting awaiting() const { return m_awaiting; }
    void answered() { m_awaiting = Awaiting::Nothing; }

private:
    std::vector<std::string> line(const std::string &text);
    bool prompt(const std::string &text, std::vector<std::string> &reports);

    std::string m_pending;
    Awaiting m_awaiting = Awaiting::Nothing;
};

// The report of one variable of a script run: ">VPNINFO_PROGRESS
// >VPNC_SCRIPT_ENV NAME=VALUE" (">VPNINFO_PROGRESS" and one blank).
std::string progressReport(const std::string &text);
