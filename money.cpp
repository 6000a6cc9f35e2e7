// money: convert an amount at a rate and pay it out in 100, 50, 20, 10, 5
// and 2, largest first.
//
// Every quantity is a float, and each result is rounded to float where it
// is stored.  Some FPUs (x87) compute wider and round only when a value
// happens to be spilled to memory, so every such store goes through the
// volatile `rounded`, which forces the rounding on every target.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static float scan(const char *);
static void endline();
[[noreturn]] static void die(const char *, const char *, int = 0);

int main()
{
	const float nom[] = {100, 50, 20, 10, 5, 2};
	float sum, kurs, br;
	volatile float rounded;
	int i;
	// The answer is short: buffers of its own, in pages the program
	// touches anyway, spare the C library a fresh page for each stream.
	static char ibuf[256], obuf[256];

	std::setvbuf(stdin, ibuf, _IOFBF, sizeof ibuf);
	std::setvbuf(stdout, obuf, _IOFBF, sizeof obuf);

	sum = scan("amount");
	kurs = scan("rate");

	// The product of two floats is exact in double or wider, so this
	// store is its only rounding.
	rounded = sum * kurs;
	sum = rounded;
	if (std::isinf(sum))
		die("converted amount", "is out of range");

	errno = 0;
	for (i = 0; i < 6; i++) {
		// A quotient computed to 53 or 64 bits first still rounds to
		// the float nearest the exact one: both exceed 2 * 24 + 2 bits.
		rounded = sum / nom[i];
		br = std::floor(rounded);
		// Six significant digits: a plain integer below a million.
		std::printf("%g ", static_cast<double>(br));
		// nom[i] * br is exact in long double, and the difference is
		// rounded to it (64 bits on x86) before it is stored as a float.
		rounded = static_cast<float>(static_cast<long double>(sum) -
					     static_cast<long double>(nom[i]) *
					     static_cast<long double>(br));
		sum = rounded;
	}
	endline();
	std::printf("%.2f", static_cast<double>(sum));
	endline();
	return 0;
}

// Ends a line of the answer and sends it: each line goes out whole, the
// first before the second is formed.  Output sits in the buffer until
// then, so only after the flush does the stream's error indicator tell
// whether any of it failed.
static void endline()
{
	std::putchar('\n');
	std::fflush(stdout);
	if (std::ferror(stdout))
		die("write error", "", errno);
}

// Writes "money: name what", and the reason for err if there is one, as
// one line in one write, so that it cannot interleave with other writers;
// exits 1.
static void die(const char *name, const char *what, int err)
{
	// The longest message and the longest reason fit with room to spare;
	// a longer one would be cut short, not overrun.
	char line[256];
	int n = std::snprintf(line, sizeof line - 1, "money: %s%s%s%s%s", name,
			      *what ? " " : "", what, err ? ": " : "",
			      err ? std::strerror(err) : "");

	n = n < 0 ? 0 : n > int{sizeof line} - 2 ? int{sizeof line} - 2 : n;
	line[n++] = '\n';
	std::fwrite(line, 1, static_cast<size_t>(n), stderr);
	std::exit(1);
}

// The next character of standard input, read for the number called name.
// A read error ends the run: the number it cut short is never used.
static int next(const char *name)
{
	const int c = std::getc(stdin);

	if (c == EOF && std::ferror(stdin)) {
		const int err = errno;
		die(name, "cannot be read", err);
	}
	return c;
}

// Significant digits kept of a number.  A point halfway between two
// floats, where the rounding turns, has at most 113 significant digits, so
// the first 200 digits, and whether any digit after them is non-zero,
// round as all of them would.
enum { keep = 200 };

// Reads the next number from standard input, called name in messages:
// white space, then an optional sign, digits with at most one full stop,
// and an exponent (e or E after a digit, an optional sign, digits).  The
// number ends at the first character that cannot continue it, which is
// left unread.  Input that is not such a number ends the run.
//
// The C++ libraries' own extraction of a float disagrees on this (one takes
// hexadecimal, inf and nan, and refuses subnormals), so the characters are
// taken here, by the one rule, and strtof converts them: it rounds
// correctly, and the program never leaves the C locale, whose decimal point
// is a full stop.  A number may be of any length: what strtof gets is its
// significant digits, at most keep of them and a last 1 for any non-zero
// digit after those, and the power of ten they are worth.
static float scan(const char *name)
{
	char s[keep + 32];	// sign, digits, sticky digit, "e", exponent
	int n = 0, c;
	bool point = false, exp = false, digits = false, expdigits = false;
	bool sticky = false, negexp = false;
	// Powers of ten: shift for the digits, at most one a byte read, and
	// e for the exponent as written, held short of overflow.
	long long shift = 0, e = 0;

	while ((c = next(name)) == ' ' || (c >= '\t' && c <= '\r'))
		;
	if (c == EOF)
		die(name, "is missing");
	const bool minus = c == '-';
	if (c == '+' || c == '-')
		c = next(name);
	for (;;) {
		if (c >= '0' && c <= '9' && exp) {
			expdigits = true;
			// Past 10^17 any exponent overflows or underflows alike.
			if (e < 100000000000000000)
				e = e * 10 + (c - '0');
		} else if (c >= '0' && c <= '9') {
			// The number is worth the digits kept times 10^shift.
			digits = true;
			if (n == 0 && c == '0') {
				if (point)
					shift--;
			} else if (n < keep) {
				s[1 + n++] = static_cast<char>(c);
				if (point)
					shift--;
			} else {
				sticky |= c != '0';
				if (!point)
					shift++;
			}
		} else if (c == '.' && !point && !exp) {
			point = true;
		} else if ((c == 'e' || c == 'E') && digits && !exp) {
			// A sign right after it is the exponent's.
			exp = true;
			if ((c = next(name)) != '+' && c != '-')
				continue;
			negexp = c == '-';
		} else {
			break;
		}
		c = next(name);
	}
	if (c != EOF)
		std::ungetc(c, stdin);
	if (!digits || (exp && !expdigits))
		die(name, c == ',' ? "is not a number (the decimal point is a full stop)" :
				     "is not a number");

	s[0] = minus ? '-' : '+';
	if (n == 0)
		s[1 + n++] = '0';
	if (sticky) {
		s[1 + n++] = '1';
		shift--;
	}
	// Past 10^±99999 every float overflows or underflows.
	e = (negexp ? -e : e) + shift;
	e = e > 99999 ? 99999 : e < -99999 ? -99999 : e;
	std::snprintf(s + 1 + n, sizeof s - 1 - static_cast<size_t>(n), "e%d",
		      static_cast<int>(e));

	// Past the float range strtof gives an infinity; below it, a
	// subnormal or zero, which is the float nearest the number.
	float x = std::strtof(s, nullptr);
	// MinGW-w64's strtof gives the least normal float for a point halfway
	// between two subnormals that rounds up to a power of two.  The float
	// nearest the double nearest the number is the right float or one
	// next to it, and the right one where the number is a double, as such
	// a point is: where they are further apart, it is taken.
	volatile float near = static_cast<float>(std::strtod(s, nullptr));
	if (x != near && std::nextafter(x, near) != near)
		x = near;
	if (std::isinf(x))
		die(name, "is out of range");
	if (c == ',')
		die(name, "is followed by a comma (the decimal point is a full stop)");
	return x;
}
