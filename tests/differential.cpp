// Runs the program on many generated inputs and compares each answer, byte
// for byte, with the model's.  Usage:
//
//	differential [--cases N] [--seed S] [--jobs J]
//
// The seed is random unless given, and is printed, as is every input that
// fails, so that a failure can be run again.  J is by default $MONEY_JOBS,
// or else the number of CPUs it may run on.

#include "model.hpp"
#include "run.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <random>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Rng = std::mt19937_64;

const float nom[] = {100, 50, 20, 10, 5, 2};

double uniform(Rng &g, double a, double b)
{
	return std::uniform_real_distribution<double>(a, b)(g);
}

long pick(Rng &g, long a, long b)	// a to b inclusive
{
	return std::uniform_int_distribution<long>(a, b)(g);
}

bool coin(Rng &g, double p = 0.5) { return uniform(g, 0, 1) < p; }

// Writes a float so that it reads back as itself.
std::string exact(float f)
{
	char b[64];
	std::snprintf(b, sizeof b, "%.9g", static_cast<double>(f));
	return b;
}

// Writes a double with a random number of digits, in a random style: the
// program must read what a user may write, not only round-trip strings.
std::string loose(Rng &g, double v)
{
	char b[512];
	const int p = static_cast<int>(pick(g, 1, 12));
	switch (pick(g, 0, 3)) {
	case 0:
		std::snprintf(b, sizeof b, "%.*g", p, v);
		break;
	case 1:
		std::snprintf(b, sizeof b, "%.*e", p, v);
		break;
	case 2:
		std::snprintf(b, sizeof b, "%.*E", p, v);
		break;
	default:
		if (std::fabs(v) < 1e15)
			std::snprintf(b, sizeof b, "%.*f", static_cast<int>(pick(g, 0, 6)), v);
		else
			std::snprintf(b, sizeof b, "%.*g", p, v);
	}
	return b;
}

double log_uniform(Rng &g, double lo, double hi)
{
	return std::exp(uniform(g, std::log(lo), std::log(hi)));
}

float random_float_with_exponent(Rng &g, int e)
{
	if (e < -126)	// subnormal: a multiple of 2^-149
		return std::ldexp(static_cast<float>(pick(g, 1L << (e + 149),
							  (1L << (e + 150)) - 1)),
				  -149);
	return std::ldexp(static_cast<float>(pick(g, 1L << 23, (1L << 24) - 1)), e - 23);
}

std::string rate_plain(Rng &g)
{
	switch (pick(g, 0, 3)) {
	case 0:
		return "1";
	case 1:
		return loose(g, uniform(g, 0.5, 2));
	case 2:
		return loose(g, log_uniform(g, 1e-3, 1e3));
	default:
		return exact(random_float_with_exponent(g, static_cast<int>(pick(g, -20, 20))));
	}
}

// Every binary exponent of the amount, subnormals included, with both
// signs, in turn.
std::string each_exponent(Rng &g, long k)
{
	const int e = static_cast<int>(-149 + (k / 2) % 277);
	const float f = random_float_with_exponent(g, e);
	return exact(k % 2 ? -f : f) + ' ' + (coin(g) ? "1" : rate_plain(g));
}

// One and two units in the last place either side of a multiple of a
// denomination, where a wrong rounding changes a count.
std::string near_multiple(Rng &g)
{
	const float d = nom[pick(g, 0, 5)];
	const double k = std::floor(log_uniform(g, 1, 1e9));
	float f = static_cast<float>(k * d);
	for (long n = pick(g, -2, 2); n != 0; n += n < 0 ? 1 : -1)
		f = std::nextafter(f, n < 0 ? -INFINITY : INFINITY);
	return exact(coin(g, 0.2) ? -f : f) + " 1";
}

// Amounts in cents at everyday rates.
std::string everyday(Rng &g)
{
	char a[64], r[64];
	std::snprintf(a, sizeof a, "%.2f", std::floor(log_uniform(g, 1, 1e7)) / 100);
	std::snprintf(r, sizeof r, "%.*f", static_cast<int>(pick(g, 0, 5)),
		      log_uniform(g, 0.001, 500));
	return std::string(a) + ' ' + r;
}

// Counts of a million or more, written in exponent notation.
std::string huge(Rng &g)
{
	const double a = log_uniform(g, 1e8, 3e38);
	return loose(g, coin(g, 0.3) ? -a : a) + ' ' + (coin(g) ? "1" : loose(g, uniform(g, 0.1, 3)));
}

std::string negative(Rng &g)
{
	std::string s = coin(g) ? everyday(g) : near_multiple(g);
	return s[0] == '-' ? s : '-' + s;
}

std::string tiny(Rng &g)
{
	static const char *const zeros[] = {"0", "-0", "0.0", "-0.000", "0e12", ".0", "0."};
	std::string a;
	if (coin(g, 0.3))
		a = zeros[pick(g, 0, 6)];
	else
		a = exact(random_float_with_exponent(g, static_cast<int>(pick(g, -149, -120))) *
			  (coin(g) ? -1.0f : 1.0f));
	return a + ' ' + (coin(g) ? rate_plain(g) : loose(g, log_uniform(g, 1, 1e30)));
}

// Rates from below the least subnormal to past the float range, and
// products that overflow.
std::string rates(Rng &g)
{
	const double r = log_uniform(g, 1e-46, 1e40);
	const double a = log_uniform(g, 1e-10, 1e12);
	return loose(g, coin(g, 0.2) ? -a : a) + ' ' + loose(g, coin(g, 0.1) ? -r : r);
}

const char blanks[] = " \t\n\v\f\r";

// The same numbers in other written forms, with other white space.
std::string forms(Rng &g)
{
	std::string in = coin(g) ? everyday(g) : rates(g);
	std::string out;
	for (size_t i = 0; i < in.size(); i++) {
		const char c = in[i];
		const bool start = i == 0 || in[i - 1] == ' ';
		if (c == ' ') {
			for (long n = pick(g, 1, 3); n > 0; n--)
				out += blanks[pick(g, 0, 5)];
			continue;
		}
		if (start && c != '-' && coin(g, 0.2))
			out += '+';
		if (start && coin(g, 0.2))
			out.append(static_cast<size_t>(pick(g, 1, 3)), '0');
		out += c == 'e' && coin(g) ? 'E' : c;
	}
	if (coin(g, 0.3))
		out.insert(0, std::string(1, blanks[pick(g, 0, 5)]));
	if (coin(g, 0.5)) {
		static const char *const tails[] = {"\n", " dollars\n", "x", ",5", " 1 2 3\n", "e", "..", "-1"};
		out += tails[pick(g, 0, 7)];
	}
	return out;
}

// Numbers longer than any buffer, around the points where the rounding
// to float turns: a point exactly halfway between two floats, the double
// just below it, or a float itself, written out to its last digit, and
// then padded: zeros before it, a run of zeros after it that may end in a
// non-zero digit thousands of places on, the point moved far to either
// side and made up for in the exponent, zeros before the exponent's
// digits, or an exponent too long for any counter.
std::string lengthy(Rng &g)
{
	float f = random_float_with_exponent(g, static_cast<int>(pick(g, -149, 127)));
	// Or a float that the rate 2^k makes a multiple of 2, which the
	// rounding of a tie below it decides: the count of 2 shows it.
	std::string rate;
	if (coin(g, 0.3)) {
		const int k = static_cast<int>(pick(g, 1, 127));
		f = std::ldexp(static_cast<float>(2 * pick(g, 1, 1000)), -k);
		f = std::nextafter(f, 0.0f);
		rate = exact(std::ldexp(1.0f, k));
	}
	// Exact in double: the sum of two floats one apart, halved.
	const double h = (static_cast<double>(f) +
			  static_cast<double>(std::nextafter(f, INFINITY))) / 2;
	double v = f;
	if (std::isfinite(h) && coin(g, 0.7))
		v = coin(g) ? h : std::nextafter(h, 0.0);
	// A double's exact decimal expansion has at most 767 significant
	// digits.
	char b[1024];
	std::snprintf(b, sizeof b, "%.780e", v);
	std::string d = b;
	long e10 = std::strtol(d.c_str() + d.find('e') + 1, nullptr, 10);
	d = d.substr(0, d.find('e'));
	d.erase(1, 1);				// the point: d is d[0].d[1...]
	d.erase(d.find_last_not_of('0') + 1);	// v = 0.d * 10^(e10 + 1)
	if (d.empty())
		d = "0";
	const auto run = [&](long most) { return std::string(static_cast<size_t>(pick(g, 0, most)), '0'); };
	if (coin(g))
		d += run(3000) + (coin(g) ? "1" : "");
	long lead = 0;	// digits before the point
	std::string num;
	switch (pick(g, 0, 3)) {
	case 0:		// all of it before the point, after zeros
		num = run(3000) + d;
		lead = static_cast<long>(d.size());
		break;
	case 1: {	// all of it behind the point, after zeros
		const std::string z = run(3000);
		num = "0." + z + d;
		lead = -static_cast<long>(z.size());
		break;
	}
	case 2:		// one digit before the point
		num = d.substr(0, 1) + "." + d.substr(1);
		lead = 1;
		break;
	default: {	// the point somewhere in a run of zeros after it
		const std::string z = run(3000) + "0";
		const size_t at = static_cast<size_t>(pick(g, 1, static_cast<long>(z.size())));
		num = d + z.substr(0, at) + "." + z.substr(at);
		lead = static_cast<long>(d.size() + at);
	}
	}
	const long x = e10 + 1 - lead;
	std::string exp = x < 0 ? "-" : coin(g) ? "+" : "";
	exp += (coin(g, 0.3) ? run(3000) : "") + std::to_string(std::labs(x));
	if (coin(g, 0.05))	// past any counter: out of range, or zero
		exp = (coin(g) ? "-" : "") + std::string("1") + run(40) + "7";
	num += (coin(g) ? "e" : "E") + exp;
	if (coin(g, 0.2))
		num.insert(0, "-");
	if (!rate.empty())
		return num + ' ' + rate;
	return coin(g, 0.8) ? num + ' ' + (coin(g) ? "1" : rate_plain(g)) : "1 " + num;
}

// Valid input with characters inserted, deleted or replaced: the program
// must end in the model's answer or in a clean refusal, never in between.
std::string garbled(Rng &g)
{
	// The characters of the grammar, and those next to each: '/' and ':'
	// around the digits, '*' and ',' around '+', ',' and '.' around '-',
	// '-' and '/' around '.', 'd' and 'f' around 'e', 'D' and 'F' around
	// 'E', '\b' and '\x0e' around the blanks '\t' to '\r'.
	static const char alphabet[] = "0123456789..eE++--  \t\n,xXaifn\0\x80"
				       "/:*,dfDF\b\x0e\v\f\r";
	std::string s = coin(g) ? forms(g) : everyday(g);
	for (long n = pick(g, 1, 3); n > 0; n--) {
		const char c = alphabet[pick(g, 0, sizeof alphabet - 2)];
		const size_t at = static_cast<size_t>(pick(g, 0, static_cast<long>(s.size())));
		switch (pick(g, 0, 2)) {
		case 0:
			s.insert(at, 1, c);
			break;
		case 1:
			if (at < s.size())
				s.erase(at, 1);
			break;
		default:
			if (at < s.size())
				s[at] = c;
		}
	}
	return s;
}

std::string generate(Rng &g, long k)
{
	switch (k % 10) {
	case 0:
	case 1:
		return each_exponent(g, k / 10 * 2 + k % 10);
	case 2:
		return near_multiple(g);
	case 3:
		return everyday(g);
	case 4:
		return huge(g);
	case 5:
		return negative(g);
	case 6:
		return tiny(g);
	case 7:
		return rates(g);
	case 8:
		return k / 10 % 2 ? forms(g) : lengthy(g);
	default:
		return garbled(g);
	}
}

std::string quoted(const std::string &s)
{
	std::string q = "\"";
	for (unsigned char c : s) {
		char b[8];
		if (c == '\n')
			q += "\\n";
		else if (c == '\t')
			q += "\\t";
		else if (c == '"' || c == '\\')
			q += '\\', q += static_cast<char>(c);
		else if (c < 0x20 || c >= 0x7f)
			std::snprintf(b, sizeof b, "\\%03o", c), q += b;
		else
			q += static_cast<char>(c);
	}
	return q + '"';
}

// Returns what is wrong with the program's run, or "".
std::string check(const std::string &input, const Answer &want)
{
	const Result r = run(input);
	std::ostringstream why;
	if (r.timed_out)
		why << "still running";
	else if (r.status != want.status || r.out != text(want.out) || r.err != text(want.err))
		why << "want: status " << want.status << ", stdout " << quoted(text(want.out))
		    << ", stderr " << quoted(text(want.err)) << "\n"
		    << "got:  status " << r.status << ", stdout " << quoted(r.out)
		    << ", stderr " << quoted(r.err);
	else
		return "";
	return why.str();
}

// v as a whole number from lo to hi; anything else is refused, in the
// name of what gave it.
unsigned long long number(const char *name, const char *v, unsigned long long lo,
			  unsigned long long hi)
{
	char *end;
	errno = 0;
	const unsigned long long n = std::strtoull(v, &end, 10);
	if (!std::isdigit(static_cast<unsigned char>(*v)) || *end || errno || n < lo || n > hi) {
		std::cerr << "differential: " << name << " takes a whole number from " << lo
			  << " to " << hi << ", not '" << v << "'\n";
		std::exit(2);
	}
	return n;
}

// The value of option name, or dflt where it is not given.
unsigned long long option(int argc, char **argv, const char *name, unsigned long long lo,
			  unsigned long long hi, unsigned long long dflt)
{
	for (int i = 1; i + 1 < argc; i++)
		if (std::strcmp(argv[i], name) == 0)
			return number(name, argv[i + 1], lo, hi);
	return dflt;
}

// The CPUs this process may run on, as nproc counts them.
unsigned long long cpus()
{
	cpu_set_t set;
	if (sched_getaffinity(0, sizeof set, &set) == 0)
		return static_cast<unsigned long long>(CPU_COUNT(&set));
	return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

int main(int argc, char **argv)
{
	for (int i = 1; i < argc; i += 2)
		if (i + 1 == argc || (std::strcmp(argv[i], "--cases") && std::strcmp(argv[i], "--seed") &&
				      std::strcmp(argv[i], "--jobs"))) {
			std::cerr << "usage: differential [--cases N] [--seed S] [--jobs J]\n";
			return 2;
		}
	const long cases = static_cast<long>(option(argc, argv, "--cases", 1, 100000000, 20000));
	const unsigned long long seed =
		option(argc, argv, "--seed", 0, ULLONG_MAX, std::random_device()());
	// $MONEY_JOBS lets a build that was told how many jobs to run (a
	// package build) keep the differential to it; else one job for each
	// CPU it may use.
	const char *env_jobs = std::getenv("MONEY_JOBS");
	const long jobs = static_cast<long>(option(argc, argv, "--jobs", 1, 1024,
		env_jobs ? number("$MONEY_JOBS", env_jobs, 1, 1024) : cpus()));
	std::cout << "differential: " << cases << " cases, seed " << seed << ", " << jobs
		  << " jobs, program " << program() << std::endl;

	Rng g(seed);
	std::vector<std::string> inputs;
	for (long k = 0; k < cases; k++)
		inputs.push_back(generate(g, k));

	std::atomic<size_t> next{0};
	std::atomic<long> failed{0}, checked{0}, refused{0};
	std::mutex out;
	std::vector<std::thread> pool;
	for (long j = 0; j < jobs; j++)
		pool.emplace_back([&] {
			for (size_t k; (k = next++) < inputs.size();) {
				const Answer want = model(inputs[k]);
				if (want.status)
					refused++;
				const std::string why = check(inputs[k], want);
				checked++;
				if (why.empty() || failed++ >= 20)
					continue;
				std::lock_guard<std::mutex> l(out);
				std::cout << "FAIL case " << k << " (seed " << seed << "): input "
					  << quoted(inputs[k]) << "\n" << why << std::endl;
			}
		});
	for (auto &t : pool)
		t.join();

	std::cout << failed << " failed, " << checked - failed << " passed (" << refused
		  << " of them refusals), seed " << seed << std::endl;
	if (checked != cases) {
		std::cout << "differential: checked " << checked << " of " << cases << " cases\n";
		return 1;
	}
	return failed ? 1 : 0;
}
