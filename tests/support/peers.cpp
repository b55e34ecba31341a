// Peers for cross-checks: present or missing, and whether this is CI.
#include "peers.h"

#include <cctype>

#include "support.h"

namespace testsupport {

namespace {

// Peers that are Python modules of Debian's python3, by package name.
struct python_peer {
    const char *package, *module;
};
const python_peer python_peers[] = {{"python3-stdnum", "stdnum.luhn"}, {"python3-pil", "PIL.Image"}};

} // namespace

std::string missing_peers(std::initializer_list<std::string> peers) {
    std::string missing;
    for (const std::string &peer : peers) {
        bool present = have_program(peer);
        for (const python_peer &p : python_peers)
            if (peer == p.package)
                present =
                    run_program({"/usr/bin/python3", "-c", std::string("import ") + p.module}, 30.0).status ==
                    0;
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
