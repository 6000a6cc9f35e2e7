// Runs the program under test as a child process and collects what it
// wrote and how it ended.
#pragma once

#include <string>

enum class Stdin { pipe, closed, endless };
enum class Stdout { pipe, closed, full };

struct Result {
	std::string out, err;
	int status = -1;	// exit status, or 128 + signal
	bool timed_out = false;
};

// The program is $MONEY, by default the one this build made; the words of
// $MONEY_LAUNCHER (by default the build's setting), e.g. "valgrind -q", are
// put in front of it.  With Stdin::endless, "1\n" is written after the
// input for as long as the child reads.
Result run(const std::string &input, Stdin in = Stdin::pipe,
	   Stdout out = Stdout::pipe);

// The program's path, for messages.
const char *program();

// What the program writes for these lines of text: as they are, or with
// CRLF line ends on a platform whose text streams write them so (Windows).
std::string text(std::string lines);
