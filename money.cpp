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
#include <iomanip>
#include <iostream>
#include <string>

static const char *scan(float &);

int main()
{
	const float nom[] = {100, 50, 20, 10, 5, 2};
	const char *const name[] = {"amount", "rate"};
	float sum = 0, kurs = 0, br;
	float *const in[] = {&sum, &kurs};
	volatile float rounded;
	int i;
	// The answer is short: buffers of its own, in pages the program
	// touches anyway, spare the C library a fresh page for each stream.
	static char ibuf[256], obuf[256];

	std::setvbuf(stdin, ibuf, _IOFBF, sizeof ibuf);
	std::setvbuf(stdout, obuf, _IOFBF, sizeof obuf);

	// Nothing after the rate is read.
	for (i = 0; i < 2; i++) {
		const char *why = scan(*in[i]);

		if (!why && i == 0 && std::cin.peek() == ',')
			why = "is followed by a comma (the decimal point is a full stop)";
		// A read error looks like the end of the input, or a number
		// cut short: say what it was instead.
		if (why) {
			std::cerr << "money: " << name[i] << ' ';
			if (std::ferror(stdin))
				std::cerr << "cannot be read: " << std::strerror(errno);
			else
				std::cerr << why;
			std::cerr << '\n';
			return 1;
		}
	}

	// The product of two floats is exact in double or wider, so this
	// store is its only rounding.
	rounded = sum * kurs;
	sum = rounded;
	if (std::isinf(sum)) {
		std::cerr << "money: converted amount is out of range\n";
		return 1;
	}

	errno = 0;
	for (i = 0; i < 6; i++) {
		// A quotient computed to 53 or 64 bits first still rounds to
		// the float nearest the exact one: both exceed 2 * 24 + 2 bits.
		rounded = sum / nom[i];
		br = std::floor(rounded);
		std::cout << br << ' ';
		// nom[i] * br is exact in long double, and the difference is
		// rounded to it (64 bits on x86) before it is stored as a float.
		rounded = static_cast<float>(static_cast<long double>(sum) -
					     static_cast<long double>(nom[i]) *
					     static_cast<long double>(br));
		sum = rounded;
	}
	std::cout << std::endl;
	std::cout << std::fixed << std::setprecision(2) << sum << std::endl;

	// Output may sit in a buffer until the last flush: only now is it
	// known whether the answer was written.
	if (!std::cout) {
		std::cerr << "money: write error";
		if (errno)
			std::cerr << ": " << std::strerror(errno);
		std::cerr << '\n';
		return 1;
	}
	return 0;
}

// Reads the next number from standard input into x: white space, then an
// optional sign, digits with at most one full stop, and an exponent (e or E
// after a digit, an optional sign, digits).  The number ends at the first
// character that cannot continue it, which is left unread.  Returns why it
// cannot be used, or null.
//
// The C++ libraries' own extraction of a float disagrees on this (one takes
// hexadecimal, inf and nan, and refuses subnormals), so the characters are
// taken here, by the one rule, and strtof converts them: it rounds
// correctly, and the program never leaves the C locale, whose decimal point
// is a full stop.
static const char *scan(float &x)
{
	std::string s;
	bool point = false, exp = false, digits = false, expdigits = false;
	int c;

	if ((std::cin >> std::ws).eof())
		return "is missing";
	if ((c = std::cin.peek()) == '+' || c == '-')
		s += static_cast<char>(std::cin.get());
	for (;;) {
		c = std::cin.peek();
		if (c >= '0' && c <= '9')
			(exp ? expdigits : digits) = true;
		else if (c == '.' && !point && !exp)
			point = true;
		else if ((c == 'e' || c == 'E') && digits && !exp) {
			// A sign right after it is the exponent's.
			exp = true;
			s += static_cast<char>(std::cin.get());
			if ((c = std::cin.peek()) != '+' && c != '-')
				continue;
		}
		else
			break;
		s += static_cast<char>(std::cin.get());
	}
	if (!digits || (exp && !expdigits))
		return std::cin.peek() == ',' ?
			"is not a number (the decimal point is a full stop)" :
			"is not a number";
	// Past the float range strtof gives an infinity; below it, a
	// subnormal or zero, which is the float nearest the number.
	x = std::strtof(s.c_str(), nullptr);
	if (std::isinf(x))
		return "is out of range";
	return nullptr;
}
