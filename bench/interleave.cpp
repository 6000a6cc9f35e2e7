// Times whole runs of programs, interleaved: A B C A B C ...  Each run is
// a bare posix_spawn of the program with its standard input from a file
// and its output to /dev/null, timed from the spawn to the end of waitpid.
//
//	interleave RUNS INPUT PROGRAM...
//
// Prints one line per program: its median wall time in microseconds.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

double now()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double once(const char *prog, const char *input)
{
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_addopen(&fa, 0, input, O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
	char *argv[] = {const_cast<char *>(prog), nullptr};
	pid_t pid;
	const double t0 = now();
	int e = posix_spawn(&pid, prog, &fa, nullptr, argv, environ);
	if (e != 0) {
		std::fprintf(stderr, "interleave: %s: %s\n", prog, std::strerror(e));
		std::exit(1);
	}
	int st;
	while (waitpid(pid, &st, 0) < 0)
		if (errno != EINTR) {
			std::perror("interleave: waitpid");
			std::exit(1);
		}
	const double t1 = now();
	posix_spawn_file_actions_destroy(&fa);
	if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
		std::fprintf(stderr, "interleave: %s did not exit 0\n", prog);
		std::exit(1);
	}
	return t1 - t0;
}

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	const size_t n = v.size();
	return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 4) {
		std::fprintf(stderr, "usage: interleave RUNS INPUT PROGRAM...\n");
		return 1;
	}
	const long runs = std::strtol(argv[1], nullptr, 10);
	const char *input = argv[2];
	const int n = argc - 3;
	std::vector<std::vector<double>> us(static_cast<size_t>(n));

	for (long k = -runs / 10; k < runs; k++)	// the first tenth warms up
		for (int i = 0; i < n; i++) {
			const double t = once(argv[3 + i], input);
			if (k >= 0)
				us[static_cast<size_t>(i)].push_back(t);
		}
	for (const auto &v : us)
		std::printf("%.1f\n", median(v));
	return 0;
}
