// Peers for cross-checks: present or missing, and whether this is CI.
#include "peers.h"

#include <cctype>

#include "support.h"

namespace testsupport {

std::string missing_peers(std::initializer_list<std::string> peers) {
    std::string missing;
    for (const std::string &peer : peers) {
        bool present = peer == "python3-stdnum"
                           ? run_program({"/usr/bin/python3", "-c", "import stdnum.luhn"}, 30.0).status == 0
                           : have_program(peer);
        if (!present)
            missing += (missing.empty() ? "" : " ") + peer;
    }
    return missing;
}

std::string zint_printed_text(const std::string &svg_file) {
    std::string s = read_file(svg_file);
    size_t open = s.find("<text"), start = s.find('>', open), end = s.find("</text>", open);
    if (open == std::string::npos || start == std::string::npos || end == std::string::npos)
        return "";
    std::string t;
    for (char c : s.substr(start + 1, end - start - 1))
        if (!std::isspace((unsigned char)c))
            t += c;
    return t;
}

} // namespace testsupport
