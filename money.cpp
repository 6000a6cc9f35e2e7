// money: convert an amount at a rate and pay it out in 100, 50, 20, 10, 5
// and 2, largest first.
//
// Every quantity is a float, and each result is rounded to float where it
// is stored.  Some FPUs (x87) compute wider and round only when a value
// happens to be spilled to memory, so every such store goes through the
// volatile `rounded`, which forces the rounding on every target.

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>

int main()
{
	const float nom[] = {100, 50, 20, 10, 5, 2};
	const char *const name[] = {"amount", "rate"};
	float sum = 0, kurs = 0, br;
	float *const in[] = {&sum, &kurs};
	volatile float rounded;
	int i;

	// The streams are in the classic locale: the decimal point is a full
	// stop and no grouping is accepted.  Nothing after the rate is read.
	for (i = 0; i < 2; i++) {
		const char *why = nullptr;

		if ((std::cin >> std::ws).eof())
			why = "is missing";
		else if (!(std::cin >> *in[i])) {
			// A number past the float range is stored as the
			// largest float; anything else that fails as 0.
			std::cin.clear();
			if (std::fabs(*in[i]) == FLT_MAX)
				why = "is out of range";
			else if (std::cin.peek() == ',')
				why = "is not a number (the decimal point is a full stop)";
			else
				why = "is not a number";
		}
		else if (i == 0 && std::cin.peek() == ',')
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
