// An independent model of the program's arithmetic, in MPFR: what the
// answer to an input must be, byte for byte.
#pragma once

#include <string>

struct Answer {
	int status;		// 0 for an answer, 1 for a refusal
	std::string out;	// the two lines of an answer
	std::string err;	// the one line of a refusal
};

// What the program must do with `input`, read to its end.
Answer model(const std::string &input);
