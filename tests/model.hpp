// An independent model of the program's arithmetic, in MPFR: what the
// answer to an input must be, byte for byte.
#pragma once

#include <optional>
#include <string>

// The two output lines for `input`, or nothing where the program must
// refuse it (exit 1, nothing on standard output).
std::optional<std::string> model(const std::string &input);
