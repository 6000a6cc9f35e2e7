// Runs the program under test as a child process and collects what it
// wrote and how it ended.
#pragma once

#include <string>

enum class Stdin {
	pipe,		// the input, then the end of the file
	closed,		// no standard input at all
	endless,	// the input, then "1\n" for as long as it is read
	held,		// the input, then a read that fails: the pipe is left
			// open and non-blocking, so the next read gives EAGAIN
	shared,		// the input, then the end of the file, in a pipe that
			// another reader shares: what the program leaves in it
			// is Result::left
	file,		// a regular file that holds the input, whose open file
			// description another reader shares: what it finds from
			// the offset the program leaves is Result::left
	eilseq,		// every read fails with EILSEQ, whose reason is long:
			// the program runs under the wrapper tests/eilseq
};

enum class Stdout {
	pipe,
	closed,
	full,		// /dev/full
	broken,		// a pipe nobody reads any more, as in `money | true`
	broken_quiet,	// the same, with SIGPIPE ignored
	short_file,	// a file that takes the first line of the example's
			// answer (RLIMIT_FSIZE), with SIGXFSZ ignored, so the
			// write past it fails
	sealed,		// a memory file sealed against writing (memfd,
			// F_SEAL_WRITE): a write fails with EPERM, errno 1
	cramped,	// a non-blocking pipe with room for 8 bytes, which
			// nobody reads while the program runs: a write of
			// the example's first line (13 bytes) fails with
			// EAGAIN, one of its second (5) would go through
};

struct Result {
	std::string out, err;
	std::string left;	// Stdin::shared, Stdin::file: what a later
				// reader finds
	int status = -1;	// exit status, or 128 + signal
	int out_writes = 0;	// the writes that made up out (Stdout::pipe)
	int err_writes = 0;	// the writes that made up err
	bool timed_out = false;
	bool unsupported = false;	// the system lacks what the case needs
					// (memfd_create before Linux 3.17, a
					// seccomp filter)
};

// The program is $MONEY, by default the one this build made; the words of
// $MONEY_LAUNCHER (by default the build's setting), e.g. "valgrind -q", are
// put in front of it.  It starts as from a shell: with every signal at its
// default but those the Stdout case ignores, none blocked, and in a
// process group of its own, which is killed when it ends or hangs.
Result run(const std::string &input, Stdin in = Stdin::pipe,
	   Stdout out = Stdout::pipe);

// The program's path, for messages.
const char *program();

// The words put in front of it, or "".
const char *launcher();

// What the program writes for these lines of text: as they are, or with
// CRLF line ends on a platform whose text streams write them so (Windows).
std::string text(std::string lines);
