#include "run.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/pidfd.h>
#include <sys/wait.h>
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
	Pipe()
	{
		if (pipe2(fd, O_CLOEXEC) != 0)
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

const char *env_or(const char *name, const char *dflt)
{
	const char *v = std::getenv(name);
	return v ? v : dflt;
}

} // namespace

const char *program() { return env_or("MONEY", MONEY_PROGRAM); }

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
	// A child that stops reading must not kill the test with SIGPIPE.
	std::signal(SIGPIPE, SIG_IGN);

	std::vector<std::string> words;
	std::istringstream launcher(env_or("MONEY_LAUNCHER", MONEY_LAUNCHER));
	for (std::string w; launcher >> w;)
		words.push_back(w);
	words.push_back(program());
	std::vector<char *> argv;
	for (auto &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);

	Pipe pin, pout, perr;
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	if (in == Stdin::closed)
		posix_spawn_file_actions_addclose(&fa, 0);
	else
		posix_spawn_file_actions_adddup2(&fa, pin.fd[0], 0);
	if (out == Stdout::closed)
		posix_spawn_file_actions_addclose(&fa, 1);
	else if (out == Stdout::full)
		posix_spawn_file_actions_addopen(&fa, 1, "/dev/full", O_WRONLY, 0);
	else
		posix_spawn_file_actions_adddup2(&fa, pout.fd[1], 1);
	posix_spawn_file_actions_adddup2(&fa, perr.fd[1], 2);

	pid_t pid;
	int e = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&fa);
	if (e != 0) {
		errno = e;
		fail(argv[0]);
	}
	pin.close_end(0);
	pout.close_end(1);
	perr.close_end(1);
	if (in == Stdin::closed)
		pin.close_end(1);
	if (out != Stdout::pipe)
		pout.close_end(0);
	if (pin.fd[1] >= 0)
		fcntl(pin.fd[1], F_SETFL, O_NONBLOCK);

	Result r;
	std::string feed = input;
	size_t fed = 0;
	if (in == Stdin::pipe && feed.empty())
		pin.close_end(1);

	// The answer is what the program wrote by the time it ended: a
	// launcher's helpers (wine's) may hold the pipes open for longer.
	const int ended = pidfd_open(pid, 0);
	if (ended < 0)
		fail("pidfd_open");
	for (int fd : {pout.fd[0], perr.fd[0]})
		if (fd >= 0)
			fcntl(fd, F_SETFL, O_NONBLOCK);

	const auto deadline = std::chrono::steady_clock::now() + limit;
	char buf[4096];
	for (;;) {
		pollfd p[4] = {{pout.fd[0], POLLIN, 0},
			       {perr.fd[0], POLLIN, 0},
			       {pin.fd[1], POLLOUT, 0},
			       {ended, POLLIN, 0}};
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0) {
			r.timed_out = true;
			kill(pid, SIGKILL);
			break;
		}
		if (poll(p, 4, static_cast<int>(left.count())) < 0) {
			if (errno == EINTR)
				continue;
			fail("poll");
		}
		if (p[3].revents & POLLIN)
			break;
		for (int k = 0; k < 2; k++) {
			if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR)))
				continue;
			ssize_t n = read(p[k].fd, buf, sizeof buf);
			if (n > 0)
				(k ? r.err : r.out).append(buf, static_cast<size_t>(n));
			else if (n == 0 || (errno != EAGAIN && errno != EINTR))
				(k ? perr : pout).close_end(0);
		}
		if (p[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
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
				}
				else
					pin.close_end(1);
			}
		}
	}
	pin.close_end(1);
	close(ended);
	// Once it has ended, all it wrote is in the pipes: read them dry.
	for (int k = 0; k < 2; k++) {
		Pipe &from = k ? perr : pout;
		ssize_t n;
		while (from.fd[0] >= 0 && (n = read(from.fd[0], buf, sizeof buf)) > 0)
			(k ? r.err : r.out).append(buf, static_cast<size_t>(n));
		from.close_end(0);
	}

	int st;
	while (waitpid(pid, &st, 0) < 0)
		if (errno != EINTR)
			fail("waitpid");
	r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	return r;
}
