// The program's behaviour, case by case, through its real interface: what
// goes in on standard input, what comes out on standard output and error,
// and the exit status.

#include "model.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Case {
	const char *name;
	const char *input;
	const char *out;	// standard output, byte for byte
	int status;
	const char *err;	// "" for none, else the start of its one line
	Stdin in = Stdin::pipe;
	Stdout to = Stdout::pipe;
};

// Refusals: status 1, nothing on standard output.
Case refused(const char *name, const char *input, const char *err,
	     Stdin in = Stdin::pipe)
{
	return {name, input, "", 1, err, in};
}

const Case cases[] = {
	// The greedy breakdown.  Each denomination takes all it can before
	// the next is tried, and the remainder is what 2 cannot pay.
	{"example", "40 4.37\n", "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"each_once", "388 1", "3 1 1 1 1 1 \n1.00\n", 0, ""},
	{"five_and_two", "7 1", "0 0 0 0 1 1 \n0.00\n", 0, ""},
	{"twice_fifty_cents", "25 7.5", "1 1 1 1 1 1 \n0.50\n", 0, ""},
	{"converted_by_rate", "10 1.5", "0 0 0 1 1 0 \n0.00\n", 0, ""},
	{"rate_doubles", "250.5 2", "5 0 0 0 0 0 \n1.00\n", 0, ""},
	// There is no denomination 1: whole amounts can leave 1.
	{"one_is_left", "1 1", "0 0 0 0 0 0 \n1.00\n", 0, ""},
	{"three_leaves_one", "3 1", "0 0 0 0 0 1 \n1.00\n", 0, ""},
	{"eleven_leaves_one", "11 1", "0 0 0 1 0 0 \n1.00\n", 0, ""},
	// Cents: the float just below 1.45 is written rounded to 1.45, and a
	// remainder just below 2 is written as 2.00 without touching a count.
	{"cents", "123.45 1", "1 0 1 0 0 1 \n1.45\n", 0, ""},
	{"cents_all_denominations", "99.99 1", "0 1 2 0 1 2 \n0.99\n", 0, ""},
	{"remainder_rounds_to_two", "1.999 1", "0 0 0 0 0 0 \n2.00\n", 0, ""},
	{"zero_amount", "0 4.37", "0 0 0 0 0 0 \n0.00\n", 0, ""},
	{"zero_rate", "40 0", "0 0 0 0 0 0 \n0.00\n", 0, ""},

	// Counts are floor()ed, not truncated, so a negative amount borrows
	// from 100 and the smaller denominations pay back the rest.
	{"negative_floor", "-150 1", "-2 1 0 0 0 0 \n0.00\n", 0, ""},
	{"negative_small", "-7 1", "-1 1 2 0 0 1 \n1.00\n", 0, ""},
	{"negative_rate", "40 -4.37", "-2 0 1 0 1 0 \n0.20\n", 0, ""},
	// -5 * 0 is -0, written as such; -0 - 100 * -0 is +0.
	{"negative_zero", "-5 0", "-0 0 0 0 0 0 \n0.00\n", 0, ""},

	// Counts are floats: from a million up they come out in exponent
	// notation, just below it as plain integers.
	{"a_million", "1e8 1", "1e+06 0 0 0 0 0 \n0.00\n", 0, ""},
	{"just_below_a_million", "99999900 1", "999999 0 0 0 0 2 \n0.00\n", 0, ""},
	// 100 * 1234567 is not a float: the subtraction must be done wider
	// and rounded once, or 4 goes missing.
	{"wide_subtraction", "123456789 1", "1.23457e+06 1 2 0 0 1 \n0.00\n", 0, ""},
	// The quotient 8388616.96 must be rounded to the float 8388617
	// before the floor (x87 keeps it wide unless forced).
	{"quotient_rounded", "838861696 1", "8.38862e+06 -1 2 0 1 0 \n1.00\n", 0, ""},
	// The product must be rounded to float before it is divided.
	{"product_rounded", "90500.51 142.155", "128651 0 0 0 0 0 \n0.00\n", 0, ""},

	// Tiny amounts: a subnormal is a valid amount, and the floor of a
	// tiny negative quotient is -1; a product that underflows is 0.
	{"subnormal", "1e-40 1", "0 0 0 0 0 0 \n0.00\n", 0, ""},
	{"subnormal_negative", "-1e-40 1", "-1 2 0 0 0 0 \n0.00\n", 0, ""},
	{"product_underflows", "1e-30 1e-30", "0 0 0 0 0 0 \n0.00\n", 0, ""},

	// Written forms the extraction accepts; each is the example.
	{"form_plus", "+40 +4.37", "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"form_exponent", "4E1 437e-2", "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"form_zeros", "0040.000 04.370", "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"form_lines", "\n40\n\n4.37\n", "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"form_tabs", "\t40\t4.37", "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"form_words_after", "40 4.37 dollars, please\n", "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"form_point_first", ".5 4", "0 0 0 0 0 1 \n0.00\n", 0, ""},
	{"form_point_last", "5. 2", "0 0 0 1 0 0 \n0.00\n", 0, ""},
	// A number longer than any input buffer is still one number.
	{"form_long", "0000000000000000000000000000000000000000000000000000000000000000"
		      "0000000000000000000000000000000000000000000000000000000000000000"
		      "0000000000000000000000000000000000000000000000000000000000000000"
		      "0000000000000000000000000000000000000000000000000000000000000000"
		      "0000000000000000000000000000000000000000000000000000000000000040"
		      " 4.37", "1 1 1 0 0 2 \n0.80\n", 0, ""},
	// The rate ends where the number does, and nothing after it is read:
	// endless input after it must not keep the program waiting.
	{"endless_input", "40 4.37\n", "1 1 1 0 0 2 \n0.80\n", 0, "", Stdin::endless},

	// Input the program cannot use: it must not compute on numbers it
	// never got, and it must say which number is wrong.
	refused("empty", "", "money: amount is missing"),
	refused("only_blanks", " \t\n\n ", "money: amount is missing"),
	refused("stdin_closed", "", "money: amount cannot be read", Stdin::closed),
	refused("one_number", "40", "money: rate is missing"),
	refused("one_number_line", "40\n", "money: rate is missing"),
	refused("word_amount", "forty 4.37", "money: amount is not a number\n"),
	refused("word_rate", "40 four", "money: rate is not a number\n"),
	refused("inf", "inf 1", "money: amount is not a number\n"),
	refused("nan", "1 nan", "money: rate is not a number\n"),
	refused("double_sign", "--40 1", "money: amount is not a number\n"),
	refused("sign_alone", "- 40 1", "money: amount is not a number\n"),
	refused("point_alone", ". 1", "money: amount is not a number\n"),
	refused("exponent_without_digits", "4e 1", "money: amount is not a number\n"),
	refused("exponent_sign_only", "40 4e+", "money: rate is not a number\n"),
	// The amount is 0, then "x10" is no rate.
	refused("hexadecimal", "0x10 1", "money: rate is not a number\n"),
	refused("decimal_comma", "40,5 2", "money: amount is followed by a comma (the decimal point is a full stop)\n"),
	refused("comma_rate", "40 ,5", "money: rate is not a number (the decimal point is a full stop)\n"),
	// Past the float range the extraction stores the largest float.
	refused("amount_too_large", "1e39 1", "money: amount is out of range\n"),
	refused("amount_too_negative", "-1e39 1", "money: amount is out of range\n"),
	refused("rate_too_large", "1 1e39", "money: rate is out of range\n"),
	// The product would be inf, and the counts inf and nan.
	refused("product_too_large", "1e30 1e30", "money: converted amount is out of range\n"),
	refused("product_too_negative", "-3e20 2e20", "money: converted amount is out of range\n"),

	// An answer that cannot be written is a failure, even when the
	// writes only fail at the flush.
	{"disk_full", "40 4.37", "", 1, "money: write error: No space left on device\n",
	 Stdin::pipe, Stdout::full},
	{"stdout_closed", "40 4.37", "", 1, "money: write error: Bad file descriptor\n",
	 Stdin::pipe, Stdout::closed},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Money : public testing::TestWithParam<Case> {};

TEST_P(Money, Runs)
{
	const Case &c = GetParam();
	const Result r = run(c.input, c.in, c.to);
	ASSERT_FALSE(r.timed_out) << "still running; input: " << c.input;
	EXPECT_EQ(r.out, text(c.out));
	EXPECT_EQ(r.status, c.status) << "stderr: " << r.err;
	if (*c.err == '\0') {
		EXPECT_EQ(r.err, "");
	} else {
		ASSERT_FALSE(r.err.empty());
		const std::string err = text(c.err);
		EXPECT_EQ(r.err.compare(0, err.size(), err), 0) << "stderr: " << r.err;
		EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1)
			<< "not one line: " << r.err;
		EXPECT_EQ(r.err.back(), '\n');
	}
}

// The table holds answers worked out by hand: the model the generated
// tests trust must give each of them too.
class Model : public testing::TestWithParam<Case> {};

TEST_P(Model, Agrees)
{
	const Case &c = GetParam();
	const std::optional<std::string> m = model(c.input);
	if (c.status == 0)
		EXPECT_EQ(m.value_or("refused"), c.out);
	else
		EXPECT_FALSE(m) << *m;
}

// The cases about the input and the arithmetic, not about the streams.
std::vector<Case> arithmetic()
{
	std::vector<Case> v;
	for (const Case &c : cases)
		if (c.in == Stdin::pipe && c.to == Stdout::pipe)
			v.push_back(c);
	return v;
}

std::string name(const testing::TestParamInfo<Case> &i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Table, Money, testing::ValuesIn(cases), name);
INSTANTIATE_TEST_SUITE_P(Table, Model, testing::ValuesIn(arithmetic()), name);

} // namespace
