// Times whole runs of programs, interleaved: A B C A B C ...  Each run is
// a bare posix_spawn of the program with its standard input from a file
// and its output to /dev/null, timed from the spawn to the end of wait4,
// which also gives its minor page faults and resident size.
//
//	interleave RUNS INPUT PROGRAM...
//
// Prints one line per program: the median wall time in microseconds, the
// median minor page faults and the largest resident size in KiB.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Run {
	double us;
	long faults, rss;
};

double now()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

Run once(const char *prog, const char *input)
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
	rusage ru;
	while (wait4(pid, &st, 0, &ru) < 0)
		if (errno != EINTR) {
			std::perror("interleave: wait4");
			std::exit(1);
		}
	const double t1 = now();
	posix_spawn_file_actions_destroy(&fa);
	if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
		std::fprintf(stderr, "interleave: %s did not exit 0\n", prog);
		std::exit(1);
	}
	return {t1 - t0, ru.ru_minflt, ru.ru_maxrss};
}

template <class T> T median(std::vector<T> v)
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
	std::vector<std::vector<Run>> r(static_cast<size_t>(n));

	for (long k = -runs / 10; k < runs; k++)	// the first tenth warms up
		for (int i = 0; i < n; i++) {
			Run x = once(argv[3 + i], input);
			if (k >= 0)
				r[static_cast<size_t>(i)].push_back(x);
		}
	for (auto &v : r) {
		std::vector<double> us;
		std::vector<long> faults;
		long rss = 0;
		for (const Run &x : v) {
			us.push_back(x.us);
			faults.push_back(x.faults);
			rss = std::max(rss, x.rss);
		}
		std::printf("%.1f %ld %ld\n", median(us), median(faults), rss);
	}
	return 0;
}
