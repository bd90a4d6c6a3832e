// SPDX-License-Identifier: MIT
#pragma once

// File names with the text every front end prints for them: control
// characters escaped as \xHH, everything else kept. Shared by the tests of
// the function, the report tool's outputs and the window's saved report.

#include <string>
#include <vector>

namespace pennovar::test {

struct PrintedName {
    const char* what;
    std::string name;
    std::string printed;
};

inline const std::vector<PrintedName> PrintedNames = {
    {"plain", "REG01.EVT", "REG01.EVT"},
    {"blank, colon and backslash kept", "Song: A\\B.syx", "Song: A\\B.syx"},
    {"valid UTF-8, a 9F continuation byte included", "Größe.syx", "Größe.syx"},
    {"C0 and a colour sequence", "ctl\x01\x1b[31m.syx", "ctl\\x01\\x1b[31m.syx"},
    {"tab, line end, carriage return", "a\tb\nc\r.syx", "a\\x09b\\x0ac\\x0d.syx"},
    {"DEL", "del\x7f.syx", "del\\x7f.syx"},
    {"C1 as UTF-8", "c1\xc2\x85\xc2\x9b.syx", "c1\\xc2\\x85\\xc2\\x9b.syx"},
    {"first code point past C1", "nbsp\xc2\xa0.syx", "nbsp\xc2\xa0.syx"},
    {"raw bytes 80 and 9F", "raw\x80\x9f.syx", "raw\\x80\\x9f.syx"},
    {"a Latin-1 letter, not UTF-8", "caf\xe9.syx", "caf\xe9.syx"},
    {"UTF-8 cut short", "cut\xe2\x80.syx", "cut\xe2\\x80.syx"},
    {"overlong form and surrogate", "x\xc0\x9b\xed\xa0\x80.syx", "x\xc0\\x9b\xed\xa0\\x80.syx"},
};

} // namespace pennovar::test
