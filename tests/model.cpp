// Each step is done in MPFR exactly as the program's rules give it: the
// numbers are read as decimal and rounded once to binary32; the product and
// the quotient are rounded to binary32; the subtraction is formed with a
// 64-bit significand and rounded once to binary32.  Binary32 is emulated
// with its exponent range and subnormals, so that underflow and overflow
// come out as IEEE 754 has them.  Nothing here uses the C library's
// floating point, so the model cannot share a fault with the program.

#include "model.hpp"

#include <mpfr.h>

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

struct Number {
	mpfr_t x;
	explicit Number(mpfr_prec_t p) { mpfr_init2(x, p); }
	~Number() { mpfr_clear(x); }
	Number(const Number &) = delete;
	Number &operator=(const Number &) = delete;
};

// Rounds the result of an operation done at 24 bits in MPFR's wide
// exponent range (t its ternary value) into binary32's range.
void binary32(mpfr_t x, int t)
{
	const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
	mpfr_set_emin(-148);	// 2^-149, the least subnormal, is 0.5 * 2^-148
	mpfr_set_emax(128);
	t = mpfr_check_range(x, t, MPFR_RNDN);
	mpfr_subnormalize(x, t, MPFR_RNDN);
	mpfr_set_emin(emin);
	mpfr_set_emax(emax);
}

bool space(char c) { return c && std::strchr(" \t\n\v\f\r", c); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Scans one number as the program does: white space, an optional sign,
// digits with at most one full stop, and an exponent marker only after a
// digit, with an optional sign.  The scan stops at the first character
// that cannot continue the number; the number is usable when it has a
// digit and, if it has an exponent marker, an exponent digit, and when it
// is within binary32's range.  Stores it rounded to binary32 and returns
// "", or returns why it cannot be used.
std::string scan(const std::string &s, size_t &at, mpfr_t v)
{
	while (at < s.size() && space(s[at]))
		at++;
	if (at == s.size())
		return "is missing";
	std::string tok;
	bool mant = false, point = false, exp = false, expdigit = false;
	if (s[at] == '+' || s[at] == '-')
		tok += s[at++];
	for (; at < s.size(); at++) {
		char c = s[at];
		if (digit(c)) {
			(exp ? expdigit : mant) = true;
		} else if (c == '.' && !point && !exp) {
			point = true;
		} else if ((c == 'e' || c == 'E') && !exp && mant) {
			exp = true;
			tok += 'e';
			if (at + 1 < s.size() && (s[at + 1] == '+' || s[at + 1] == '-'))
				tok += s[++at];
			continue;
		} else {
			break;
		}
		tok += c;
	}
	const bool comma = at < s.size() && s[at] == ',';
	if (!mant || (exp && !expdigit))
		return comma ? "is not a number (the decimal point is a full stop)" :
			       "is not a number";
	// An exponent of nine digits or more is 10^±10^8 or further, past
	// binary32's range however many digits (fewer than 9 * 10^7) come
	// before it: MPFR is given 10^±10^8, which it can work with.
	if (const size_t e = tok.find('e'); e != std::string::npos) {
		const bool down = tok[e + 1] == '-';
		const size_t d = tok.find_first_not_of("0", e + 1 + !digit(tok[e + 1]));
		if (e >= 90000000)
			throw std::length_error("model: a number too long to model");
		if (d != std::string::npos && tok.size() - d > 8)
			tok = tok.substr(0, e) + (down ? "e-100000000" : "e100000000");
	}
	char *end;
	int t = mpfr_strtofr(v, tok.c_str(), &end, 10, MPFR_RNDN);
	if (*end != '\0')
		throw std::logic_error("model: MPFR did not take the number " + tok);
	binary32(v, t);
	if (mpfr_inf_p(v))
		return "is out of range";
	if (comma)
		return "is followed by a comma (the decimal point is a full stop)";
	return "";
}

std::string format(const char *f, mpfr_t x)
{
	std::vector<char> buf(static_cast<size_t>(mpfr_snprintf(nullptr, 0, f, x)) + 1);
	mpfr_snprintf(buf.data(), buf.size(), f, x);
	return buf.data();
}

} // namespace

Answer model(const std::string &input)
{
	Number sum(24), kurs(24), q(24), br(24), t(64), s(64);
	size_t at = 0;
	for (auto [name, v] : {std::pair{"amount", sum.x}, std::pair{"rate", kurs.x}}) {
		const std::string why = scan(input, at, v);
		if (!why.empty())
			return {1, "", "money: " + std::string(name) + ' ' + why + '\n'};
	}

	binary32(sum.x, mpfr_mul(sum.x, sum.x, kurs.x, MPFR_RNDN));
	if (mpfr_inf_p(sum.x))
		return {1, "", "money: converted amount is out of range\n"};

	std::string out;
	for (unsigned long d : {100, 50, 20, 10, 5, 2}) {
		binary32(q.x, mpfr_div_ui(q.x, sum.x, d, MPFR_RNDN));
		mpfr_floor(br.x, q.x);		// exact: a float's floor is a float
		out += format("%.6Rg", br.x) + ' ';
		mpfr_mul_ui(t.x, br.x, d, MPFR_RNDN);	// exact in 64 bits
		mpfr_sub(s.x, sum.x, t.x, MPFR_RNDN);
		binary32(sum.x, mpfr_set(sum.x, s.x, MPFR_RNDN));
	}
	return {0, out + '\n' + format("%.2Rf", sum.x) + '\n', ""};
}
