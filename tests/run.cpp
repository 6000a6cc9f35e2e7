#include "run.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

[[noreturn]] void fail(const char *what)
{
	throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// A child that has not ended by then has hung: it waits for input it
// should not need, or loops.
constexpr auto limit = std::chrono::seconds(60);

struct Pipe {
	int fd[2] = {-1, -1};
	explicit Pipe(int flags = 0)
	{
		if (pipe2(fd, O_CLOEXEC | flags) != 0)
			fail("pipe");
	}
	~Pipe() { close_both(); }
	void close_end(int i)
	{
		if (fd[i] >= 0)
			close(fd[i]);
		fd[i] = -1;
	}
	void close_both() { close_end(0), close_end(1); }
};

// The spawned child and a thread that waits for it to end: `ended` is
// closed (POLLHUP) then.  The thread leaves it unreaped (WNOWAIT), so that
// its process id, and so its group's, cannot be taken by another process
// before the group (the child and whatever a launcher started) is killed;
// it is reaped after that, once.  A wait that fails is an error of the
// test, never a status.
struct Child {
	pid_t pid;
	int status = 0, wait_error = 0;
	Pipe ended;
	std::thread waiter;
	explicit Child(pid_t p) : pid(p), waiter([this] {
		siginfo_t info;
		while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0)
			if (errno != EINTR) {
				wait_error = errno;
				break;
			}
		ended.close_end(1);
	}) {}
	void kill_group()
	{
		if (pid > 0)
			kill(-pid, SIGKILL);
	}
	// Kills what is left of its group and reaps it, once.
	void reap()
	{
		if (pid <= 0)
			return;
		kill_group();
		if (waiter.joinable())
			waiter.join();
		pid_t r;
		while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR)
			;
		if (r < 0 && !wait_error)
			wait_error = errno;
		pid = -1;
	}
	// Its wait status.
	int finish()
	{
		reap();
		if (wait_error) {
			errno = wait_error;
			fail("wait");
		}
		return status;
	}
	~Child() { reap(); }
};

const char *env_or(const char *name, const char *dflt)
{
	const char *v = std::getenv(name);
	return v ? v : dflt;
}

void nonblocking(int fd)
{
	if (fd >= 0)
		fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what is in fd now into s; false at its end.
bool drain(int fd, std::string &s, int *reads = nullptr)
{
	char buf[4096];	// a packet pipe's packets are at most this long
	for (;;) {
		const ssize_t n = read(fd, buf, sizeof buf);
		if (n > 0) {
			s.append(buf, static_cast<size_t>(n));
			if (reads)
				++*reads;
		} else if (n < 0 && errno == EINTR) {
			continue;
		} else {
			return n < 0 && errno == EAGAIN;
		}
	}
}

// A memory file that can be sealed.  memfd_create came with Linux 3.17 and
// its wrapper with glibc 2.27: it is called by number, and fails with
// ENOSYS where the kernel or the C library does not know it.
#ifndef F_ADD_SEALS
#define F_ADD_SEALS 1033
#define F_SEAL_WRITE 0x0008
#endif
int memfd()
{
#ifdef SYS_memfd_create
	const unsigned cloexec = 1, allow_sealing = 2;	// MFD_*
	return static_cast<int>(syscall(SYS_memfd_create, "money-out", cloexec | allow_sealing));
#else
	errno = ENOSYS;
	return -1;
#endif
}

// A regular file of its own, already unlinked.
int temp_file()
{
	char name[] = "/tmp/money-test.XXXXXX";
	const int fd = mkostemp(name, O_CLOEXEC);
	if (fd < 0)
		fail("mkostemp");
	unlink(name);
	return fd;
}

} // namespace

const char *program() { return env_or("MONEY", MONEY_PROGRAM); }

const char *launcher() { return env_or("MONEY_LAUNCHER", MONEY_LAUNCHER); }

std::string text(std::string lines)
{
#ifdef MONEY_CRLF
	for (size_t at = 0; (at = lines.find('\n', at)) != std::string::npos; at += 2)
		lines.insert(at, 1, '\r');
#endif
	return lines;
}

Result run(const std::string &input, Stdin in, Stdout out)
{
	// Neither may end the tests themselves; and a child is waited for,
	// even where the tests were started with SIGCHLD ignored, which
	// would have it reaped unseen.
	std::signal(SIGPIPE, SIG_IGN);
	std::signal(SIGXFSZ, SIG_IGN);
	std::signal(SIGCHLD, SIG_DFL);

	// The wrapper's filter stays on across the exec of the launcher and
	// of the program.
	std::vector<std::string> words;
	if (in == Stdin::eilseq)
		words.push_back(MONEY_EILSEQ);
	std::istringstream before(launcher());
	for (std::string w; before >> w;)
		words.push_back(w);
	words.push_back(program());
	std::vector<char *> argv;
	for (auto &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);

	// Standard output and error are packet pipes: each read takes one
	// write.  A packet takes a page of its own, so the cramped pipe is a
	// plain one, in which a short write can fill the last page.
	Pipe pin, pout(out == Stdout::cramped ? 0 : O_DIRECT), perr(O_DIRECT);
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	// The child's descriptor 0 shares this one's offset.
	int infile = -1;
	if (in == Stdin::file) {
		infile = temp_file();
		for (size_t at = 0; at < input.size();) {
			const ssize_t n = write(infile, input.data() + at, input.size() - at);
			if (n < 0 && errno != EINTR)
				fail("write");
			at += n > 0 ? static_cast<size_t>(n) : 0;
		}
		if (lseek(infile, 0, SEEK_SET) != 0)
			fail("lseek");
	}
	if (in == Stdin::closed)
		posix_spawn_file_actions_addclose(&fa, 0);
	else
		posix_spawn_file_actions_adddup2(&fa, in == Stdin::file ? infile : pin.fd[0], 0);
	int file = -1;
	if (out == Stdout::closed) {
		posix_spawn_file_actions_addclose(&fa, 1);
	} else if (out == Stdout::full) {
		posix_spawn_file_actions_addopen(&fa, 1, "/dev/full", O_WRONLY, 0);
	} else if (out == Stdout::short_file) {
		file = temp_file();
		posix_spawn_file_actions_adddup2(&fa, file, 1);
	} else if (out == Stdout::sealed) {
		file = memfd();
		if (file < 0 && errno == ENOSYS) {
			posix_spawn_file_actions_destroy(&fa);
			Result r;
			r.unsupported = true;
			return r;
		}
		if (file < 0)
			fail("memfd_create");
		if (fcntl(file, F_ADD_SEALS, F_SEAL_WRITE) != 0)
			fail("F_ADD_SEALS");
		posix_spawn_file_actions_adddup2(&fa, file, 1);
	} else {
		posix_spawn_file_actions_adddup2(&fa, pout.fd[1], 1);
	}
	size_t cramped = 0;	// the bytes written ahead of the program's
	if (out == Stdout::cramped) {
		const int size = fcntl(pout.fd[1], F_GETPIPE_SZ);
		if (size < 8)
			fail("F_GETPIPE_SZ");
		cramped = static_cast<size_t>(size) - 8;
		if (write(pout.fd[1], std::string(cramped, '#').data(), cramped) !=
		    static_cast<ssize_t>(cramped))
			fail("write");
		nonblocking(pout.fd[1]);
	}
	posix_spawn_file_actions_adddup2(&fa, perr.fd[1], 2);
	if (out == Stdout::broken || out == Stdout::broken_quiet)
		pout.close_end(0);
	if (in == Stdin::held || in == Stdin::shared) {
		// Small enough to sit in the pipe whole.
		if (write(pin.fd[1], input.data(), input.size()) !=
		    static_cast<ssize_t>(input.size()))
			fail("write");
		if (in == Stdin::held)
			nonblocking(pin.fd[0]);
		else
			pin.close_end(1);
	}

	posix_spawnattr_t attr;
	sigset_t none, dflt;
	sigemptyset(&none);
	sigfillset(&dflt);
	if (out == Stdout::broken_quiet)
		sigdelset(&dflt, SIGPIPE);
	if (out == Stdout::short_file)
		sigdelset(&dflt, SIGXFSZ);
	posix_spawnattr_init(&attr);
	posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
					 POSIX_SPAWN_SETSIGDEF);
	posix_spawnattr_setpgroup(&attr, 0);
	posix_spawnattr_setsigmask(&attr, &none);
	posix_spawnattr_setsigdefault(&attr, &dflt);

	// The child takes the limit on file size with it.  Only the table of
	// cases asks for it, one run at a time, and the tests write no file
	// meanwhile.
	rlimit fsize;
	getrlimit(RLIMIT_FSIZE, &fsize);
	if (out == Stdout::short_file) {
		rlimit small = fsize;
		// The first line of the example's answer, in this platform's
		// line ends.
		small.rlim_cur = text("1 1 1 0 0 2 \n").size();
		setrlimit(RLIMIT_FSIZE, &small);
	}
	pid_t pid;
	int e = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
	setrlimit(RLIMIT_FSIZE, &fsize);
	posix_spawnattr_destroy(&attr);
	posix_spawn_file_actions_destroy(&fa);
	if (e != 0) {
		if (infile >= 0)
			close(infile);
		errno = e;
		fail(argv[0]);
	}
	Child child(pid);
	if (in != Stdin::shared)
		pin.close_end(0);
	pout.close_end(1);
	perr.close_end(1);
	if (in == Stdin::closed || in == Stdin::file ||
	    ((in == Stdin::pipe || in == Stdin::eilseq) && input.empty()))
		pin.close_end(1);
	nonblocking(pin.fd[1]);
	nonblocking(pout.fd[0]);
	nonblocking(perr.fd[0]);

	Result r;
	std::string feed = in == Stdin::held || in == Stdin::shared || in == Stdin::file ? "" : input;
	size_t fed = 0;
	const auto deadline = std::chrono::steady_clock::now() + limit;
	for (;;) {
		// The answer is what the program wrote by the time it ended: a
		// launcher's helpers (wine's) may hold the pipes open for longer.
		// The cramped pipe is read only once the program has ended:
		// room made meanwhile would let its writes through.
		pollfd p[4] = {{out == Stdout::cramped ? -1 : pout.fd[0], POLLIN, 0},
			       {perr.fd[0], POLLIN, 0},
			       {in == Stdin::held ? -1 : pin.fd[1], POLLOUT, 0},
			       {child.ended.fd[0], POLLIN, 0}};
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0 && !r.timed_out) {
			r.timed_out = true;
			child.kill_group();
		}
		if (poll(p, 4, r.timed_out ? -1 : static_cast<int>(left.count())) < 0) {
			if (errno == EINTR)
				continue;
			fail("poll");
		}
		if (p[3].revents)
			break;
		if (p[0].revents && !drain(pout.fd[0], r.out, &r.out_writes))
			pout.close_end(0);
		if (p[1].revents && !drain(perr.fd[0], r.err, &r.err_writes))
			perr.close_end(0);
		if (p[2].revents) {
			ssize_t n = write(pin.fd[1], feed.data() + fed, feed.size() - fed);
			if (n < 0 && errno != EAGAIN) {
				pin.close_end(1);	// the child has closed its end
				continue;
			}
			if (n > 0)
				fed += static_cast<size_t>(n);
			if (fed == feed.size()) {
				if (in == Stdin::endless) {
					feed.clear();
					for (int k = 0; k < 2048; k++)
						feed += "1\n";
					fed = 0;
				} else {
					pin.close_end(1);
				}
			}
		}
	}
	// Once it has ended, all it wrote is in the pipes or the file.
	if (pout.fd[0] >= 0)
		drain(pout.fd[0], r.out, &r.out_writes);
	r.out.erase(0, cramped);
	if (perr.fd[0] >= 0)
		drain(perr.fd[0], r.err, &r.err_writes);
	if (in == Stdin::shared)
		drain(pin.fd[0], r.left);
	if (infile >= 0) {
		char buf[4096];
		ssize_t n;
		while ((n = read(infile, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
			if (n > 0)
				r.left.append(buf, static_cast<size_t>(n));
		close(infile);
	}
	if (file >= 0) {
		char buf[4096];
		ssize_t n;
		for (off_t at = 0; (n = pread(file, buf, sizeof buf, at)) > 0; at += n)
			r.out.append(buf, static_cast<size_t>(n));
		close(file);
	}
	const int st = child.finish();
	r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	// The wrapper could not install its filter, and has said why.
	if (in == Stdin::eilseq && r.status == 125) {
		std::fprintf(stderr, "%s", r.err.c_str());
		r.unsupported = true;
	}
	return r;
}
