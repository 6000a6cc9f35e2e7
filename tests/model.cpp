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

// Scans one number the way the stream's extraction does: white space, an
// optional sign, digits with at most one full stop, and an exponent marker
// only after a digit, with an optional sign.  The scan stops at the first
// character that cannot continue the number; the number is usable when it
// has a digit and, if it has an exponent marker, an exponent digit.
// Stores it rounded to binary32 and returns false where it is not usable.
bool scan(const std::string &s, size_t &at, mpfr_t v)
{
	while (at < s.size() && space(s[at]))
		at++;
	std::string tok;
	bool mant = false, point = false, exp = false, expdigit = false;
	if (at < s.size() && (s[at] == '+' || s[at] == '-'))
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
	if (!mant || (exp && !expdigit))
		return false;
	char *end;
	int t = mpfr_strtofr(v, tok.c_str(), &end, 10, MPFR_RNDN);
	binary32(v, t);
	return *end == '\0' && !mpfr_inf_p(v);
}

std::string format(const char *f, mpfr_t x)
{
	std::vector<char> buf(static_cast<size_t>(mpfr_snprintf(nullptr, 0, f, x)) + 1);
	mpfr_snprintf(buf.data(), buf.size(), f, x);
	return buf.data();
}

} // namespace

std::optional<std::string> model(const std::string &input)
{
	Number sum(24), kurs(24), q(24), br(24), t(64), s(64);
	size_t at = 0;
	if (!scan(input, at, sum.x) || !scan(input, at, kurs.x))
		return std::nullopt;

	binary32(sum.x, mpfr_mul(sum.x, sum.x, kurs.x, MPFR_RNDN));
	if (mpfr_inf_p(sum.x))
		return std::nullopt;

	std::string out;
	for (unsigned long d : {100, 50, 20, 10, 5, 2}) {
		binary32(q.x, mpfr_div_ui(q.x, sum.x, d, MPFR_RNDN));
		mpfr_floor(br.x, q.x);		// exact: a float's floor is a float
		out += format("%.6Rg", br.x) + ' ';
		mpfr_mul_ui(t.x, br.x, d, MPFR_RNDN);	// exact in 64 bits
		mpfr_sub(s.x, sum.x, t.x, MPFR_RNDN);
		binary32(sum.x, mpfr_set(sum.x, s.x, MPFR_RNDN));
	}
	return out + '\n' + format("%.2Rf", sum.x) + '\n';
}
