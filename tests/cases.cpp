// The program's behaviour, case by case, through its real interface: what
// goes in on standard input, what comes out on standard output and error,
// and the exit status.

#include "cases.hpp"
#include "model.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Case {
	const char *name;
	const char *input;
	const char *out;	// standard output, byte for byte
	int status;
	const char *err;	// standard error, byte for byte
	Stdin in = Stdin::pipe;
	Stdout to = Stdout::pipe;
	const char *left = "";	// Stdin::shared: what a later reader finds
};

// Refusals: status 1, nothing on standard output.
Case refused(const char *name, const char *input, const char *err,
	     Stdin in = Stdin::pipe)
{
	return {name, input, "", 1, err, in};
}

// The system's words for an error, where Windows (its C library, under
// wine) says something else than Linux.
#ifdef MONEY_WINDOWS
#define WIN_OR_LINUX(windows, other) windows
#else
#define WIN_OR_LINUX(windows, other) other
#endif
// Node, which runs the WebAssembly module, ignores SIGPIPE, and opens a
// standard stream that is closed on /dev/null before the module starts.
#ifdef MONEY_WASI
#define WASI_OR(wasi, other) wasi
#else
#define WASI_OR(wasi, other) other
#endif

// Numbers far longer than any buffer: the program holds their first
// digits and whether any later one is non-zero, and counts the rest.
const std::string z(3000, '0');
// 174.8 as an integer of 3,004 digits, and 10^-3,001 of it.
const std::string long_integer = "1748" + z + "e-3001 1";
// 174.8 after 3,000 zeros behind the point, and 10^3,003 of it.
const std::string long_fraction = "0." + z + "1748e3003 1";
// Just past halfway between the floats 16777216 and 16777218, by a digit
// 3,000 places behind the point: it rounds up, to 16777218.
const std::string long_sticky = "16777217." + z + "1 1";
// Halfway exactly, however many zeros follow: it rounds to even.
const std::string long_tie = "16777217." + z + " 1";
// An exponent of 3,000 digits after 3,000 leading zeros is still 1.
const std::string long_exponent = "4e" + z + "1 4.37";
// 10^-100,000 of a number that the exponent then makes 10^4: an exponent
// held to fewer than six digits would make it 0.
const std::string long_both = "0." + std::string(99999, '0') + "1e100004 1";
// The same past a million digits: an exponent held to fewer than seven
// digits would make it 0.
const std::string longer_both = "0." + std::string(999999, '0') + "1e1000004 1";
// The same past ten million digits (10 MB), with an exponent of eight
// digits: held to fewer, it would make it 0.  Held to nine (10^8), it could
// only be told apart by an exponent of ten digits after a billion zeros, an
// input of 1 GB, which is not tried.
const std::string longest_both = "0." + std::string(9999999, '0') + "1e10000004 1";
// 251 digits: 200 kept, a sticky 1 for the rest, and an exponent of four
// digits and a sign, the longest string but one that strtof gets (the
// longest, with six, is out of range or zero however it is cut).  Cut
// short by a buffer too small, 10^-1250 would be 10^-125, out of range.
const std::string sticky_exponent = std::string(251, '1') + "e-1300 1";
// The program reads standard input 256 bytes at a time (WASI's C library
// keeps 8 of them for ungetc): a later reader of the same pipe finds what
// follows the block that held the rate.
const std::string shared_input = "40 4.37\n" + [] {
	std::string s;
	for (int k = 100; k < 250; k++)
		s += std::to_string(k) + '\n';
	return s;
}();
const std::string shared_left = shared_input.substr(WASI_OR(248, 256));

// What a later reader of a regular file finds.  At exit the C library winds
// the file back over what it read ahead, so the next reader starts at the
// first character the program did not take: after an answer, just after
// the rate; after a refusal, at the comma or just after the number refused,
// and an amount out of range leaves the rate unread.  WASI's C library does
// the same through Node.  Wine's does not wind back: there the next reader
// starts after the 256 bytes the program read, and each input is longer.
const std::string lines = [] {
	std::string s;
	for (int k = 1; k <= 200; k++)
		s += std::to_string(k) + '\n';
	return s;
}();
std::deque<std::string> file_texts;	// what the file cases point into
// A case whose input is head and then the lines, in a regular file, of
// which the program takes the first `taken` characters.
Case in_file(const char *name, const std::string &head, size_t taken, const char *out,
	     int status, const char *err)
{
	const std::string &input = file_texts.emplace_back(head + lines);
	const std::string &left = file_texts.emplace_back(input.substr(WIN_OR_LINUX(256, taken)));
	return {name, input.c_str(), out, status, err, Stdin::file, Stdout::pipe, left.c_str()};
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
	// A remainder halfway between two cents is exact in binary: it is
	// rounded to even, down from 0.125 and up from 1.375, as the C
	// library's conversion does (Windows' own rounds both away).
	{"remainder_tie_down", "0.125 1", "0 0 0 0 0 0 \n0.12\n", 0, ""},
	{"remainder_tie_up", "1.375 1", "0 0 0 0 0 0 \n1.38\n", 0, ""},
	{"zero_amount", "0 4.37", "0 0 0 0 0 0 \n0.00\n", 0, ""},
	{"zero_rate", "40 0", "0 0 0 0 0 0 \n0.00\n", 0, ""},

	// Counts are floor()ed, not truncated, so a negative amount borrows
	// from 100 and the smaller denominations pay back the rest.
	{"negative_floor", "-150 1", "-2 1 0 0 0 0 \n0.00\n", 0, ""},
	{"negative_small", "-7 1", "-1 1 2 0 0 1 \n1.00\n", 0, ""},
	{"negative_rate", "40 -4.37", "-2 0 1 0 1 0 \n0.20\n", 0, ""},
	// -5 * 0 is -0, written as such; -0 - 100 * -0 is +0.
	{"negative_zero", "-5 0", "-0 0 0 0 0 0 \n0.00\n", 0, ""},
	// An amount of -0 keeps its sign, though it has no digit but 0.
	{"negative_zero_amount", "-0 5", "-0 0 0 0 0 0 \n0.00\n", 0, ""},

	// Counts are floats: from a million up they come out in exponent
	// notation, just below it as plain integers.
	{"a_million", "1e8 1", "1e+06 0 0 0 0 0 \n0.00\n", 0, ""},
	{"just_below_a_million", "99999900 1", "999999 0 0 0 0 2 \n0.00\n", 0, ""},
	// 100 * 1234567 is not a float: the subtraction must be done wider
	// and rounded once, or 4 goes missing.
	{"wide_subtraction", "123456789 1", "1.23457e+06 1 2 0 0 1 \n0.00\n", 0, ""},
	// A first line of 67 bytes, five counts in exponent notation and
	// negative: a buffer shorter than the line would send it in pieces.
	{"long_first_line", "-3.26118146e+38 1",
	 "-3.26118e+36 -1.52118e+29 -8.50026e+21 -4.5036e+14 1.34218e+07 -1 \n1.00\n", 0, ""},
	// The quotient 8388616.96 must be rounded to the float 8388617
	// before the floor (x87 keeps it wide unless forced).
	{"quotient_rounded", "838861696 1", "8.38862e+06 -1 2 0 1 0 \n1.00\n", 0, ""},
	// The product must be rounded to float before it is divided.
	{"product_rounded", "90500.51 142.155", "128651 0 0 0 0 0 \n0.00\n", 0, ""},
	// The exact product lies past the largest float but rounds down to
	// it: kept wide (x87), it would be refused as out of range.
	{"product_rounds_to_largest", "1.30438176e+19 2.60876352e+19",
	 "3.40282e+36 -2.5353e+29 9.44473e+21 0 0 0 \n0.00\n", 0, ""},
	// Just above halfway between the floats 16777216 and 16777218, by
	// more digits than a double holds: read through a double first, it
	// rounds twice, to 16777216, and 2 is paid once less.
	{"rounded_once", "16777217.0000000001 1", "167772 0 0 1 1 1 \n1.00\n", 0, ""},

	// 3 * 2^-150, halfway between two subnormals, rounds to even, 2^-148,
	// which 2^127 makes 2^-21: MinGW-w64's strtof gives 2^-126, made 2.
	{"subnormal_tie", "0.000000000000000000000000000000000000000000002101947696487225606385"
			  "594374934874196920392912814773657635602425834686624028790902229957282543182373046875"
			  " 170141183460469231731687303715884105728", "0 0 0 0 0 0 \n0.00\n", 0, ""},
	// Halfway between the largest subnormal and 2^-126, in 113 digits: it
	// rounds to even, 2^-126, which 2^127 makes 2; read with fewer of its
	// digits it comes out below halfway, and then 2 - 2^-22.
	{"tie_of_113_digits", "0.0000000000000000000000000000000000000117549428075736429172788299103576651"
			      "33228589927589904276829631184250030649651730385585324256680905818939208984375"
			      " 170141183460469231731687303715884105728", "0 0 0 0 0 1 \n0.00\n", 0, ""},
	// The largest float, 2^128 - 2^104, is in range as an amount and as
	// a rate; a bound short of it would refuse them.
	{"largest_amount", "340282346638528859811704183484516925440 1",
	 "3.40282e+36 -2.5353e+29 9.44473e+21 0 0 0 \n0.00\n", 0, ""},
	{"largest_rate", "1 3.4028234663852886e38",
	 "3.40282e+36 -2.5353e+29 9.44473e+21 0 0 0 \n0.00\n", 0, ""},
	// 2^128 - 2^103 - 2^70, below halfway between the largest float and
	// 2^128 by less than half a double's step there: it is the largest
	// float, though the float nearest the double nearest it is infinite.
	{"below_overflow_tie", "340282356779733660456947774740731265024 1",
	 "3.40282e+36 -2.5353e+29 9.44473e+21 0 0 0 \n0.00\n", 0, ""},
	// Tiny amounts: a subnormal is a valid amount, and the floor of a
	// tiny negative quotient is -1; a product that underflows is 0.
	{"subnormal", "1e-40 1", "0 0 0 0 0 0 \n0.00\n", 0, ""},
	{"subnormal_negative", "-1e-40 1", "-1 2 0 0 0 0 \n0.00\n", 0, ""},
	{"product_underflows", "1e-30 1e-30", "0 0 0 0 0 0 \n0.00\n", 0, ""},

	// Written forms the grammar accepts; each is the example.
	{"form_plus", "+40 +4.37", "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"form_exponent", "4E+1 437e-2", "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"form_zeros", "0040.000 04.370", "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"form_lines", "\n40\n\n4.37\n", "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"form_blanks", "\t40\v\f\r4.37", "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"form_words_after", "40 4.37 dollars, please\n", "1 1 1 0 0 2 \n0.80\n", 0, ""},
	// Only a comma after the rate is judged: other characters end it.
	{"form_letter_after", "40 4.37x", "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"form_byte_ff_after", "40 4.37\377", "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"form_point_first", ".5 4", "0 0 0 0 0 1 \n0.00\n", 0, ""},
	{"form_point_last", "5. 2", "0 0 0 1 0 0 \n0.00\n", 0, ""},
	// A second point starts the next number: 1.2 at .3.
	{"form_two_points", "1.2.3", "0 0 0 0 0 0 \n0.36\n", 0, ""},
	// So does a point after the exponent: 40 at .5.
	{"form_point_after_exponent", "4e1.5", "0 0 1 0 0 0 \n0.00\n", 0, ""},
	// So does a sign: 40 at -4.37.
	{"form_sign_between", "40-4.37", "-2 0 1 0 1 0 \n0.20\n", 0, ""},
	// A number longer than any input buffer is still one number.
	{"form_long", "0000000000000000000000000000000000000000000000000000000000000000"
		      "0000000000000000000000000000000000000000000000000000000000000000"
		      "0000000000000000000000000000000000000000000000000000000000000000"
		      "0000000000000000000000000000000000000000000000000000000000000000"
		      "0000000000000000000000000000000000000000000000000000000000000040"
		      " 4.37", "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"long_integer", long_integer.c_str(), "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"long_fraction", long_fraction.c_str(), "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"long_sticky", long_sticky.c_str(), "167772 0 0 1 1 1 \n1.00\n", 0, ""},
	{"long_tie", long_tie.c_str(), "167772 0 0 1 1 0 \n1.00\n", 0, ""},
	{"long_exponent", long_exponent.c_str(), "1 1 1 0 0 2 \n0.80\n", 0, ""},
	{"long_both", long_both.c_str(), "100 0 0 0 0 0 \n0.00\n", 0, ""},
	{"longer_both", longer_both.c_str(), "100 0 0 0 0 0 \n0.00\n", 0, ""},
	{"longest_both", longest_both.c_str(), "100 0 0 0 0 0 \n0.00\n", 0, ""},
	{"sticky_exponent", sticky_exponent.c_str(), "0 0 0 0 0 0 \n0.00\n", 0, ""},
	// Exponents past any counter: out of range, or zero.
	{"exponent_huge", "1 1e99999999999999999999999999", "", 1,
	 "money: rate is out of range\n"},
	{"exponent_huge_negative", "1e-99999999999999999999999999 1",
	 "0 0 0 0 0 0 \n0.00\n", 0, ""},
	// 19 digits: held past 10^18, the exponent would overflow its
	// counter, and come out negative.
	refused("exponent_past_counter", "1e9999999999999999999 1", "money: amount is out of range\n"),
	// The rate ends where the number does, and nothing after it is read:
	// endless input after it must not keep the program waiting.
	{"endless_input", "40 4.37\n", "1 1 1 0 0 2 \n0.80\n", 0, "", Stdin::endless},
	// What it takes of a shared pipe: one buffer, not one byte at a time
	// nor all there is.
	{"shared_pipe", shared_input.c_str(), "1 1 1 0 0 2 \n0.80\n", 0, "", Stdin::shared,
	 Stdout::pipe, shared_left.c_str()},
	// What it leaves of a regular file: the manual's example leaves 693
	// bytes after an answer.  A refusal that exits at once, without the C
	// library's exit, would leave the file where its last read ended.
	in_file("file_answer", "40 4.37\n", 7, "1 1 1 0 0 2 \n0.80\n", 0, ""),
	in_file("file_converted_out_of_range", "1e30 1e30\n", 9, "", 1,
		"money: converted amount is out of range\n"),
	in_file("file_comma", "40,5 2\n", 2, "", 1,
		"money: amount is followed by a comma (the decimal point is a full stop)\n"),
	in_file("file_not_a_number", "40 four\n", 3, "", 1, "money: rate is not a number\n"),
	in_file("file_amount_out_of_range", "1e39 1\n", 4, "", 1, "money: amount is out of range\n"),
	in_file("file_rate_out_of_range", "1 1e39 abc\n", 6, "", 1, "money: rate is out of range\n"),
	in_file("file_byte_ff", "\377 1\n", 0, "", 1, "money: amount is not a number\n"),

	// Input the program cannot use: it must not compute on numbers it
	// never got, and it must say which number is wrong.
	refused("empty", "", "money: amount is missing\n"),
	refused("only_blanks", " \t\n\n ", "money: amount is missing\n"),
	refused("one_number", "40", "money: rate is missing\n"),
	refused("one_number_line", "40\n", "money: rate is missing\n"),
	refused("word_amount", "forty 4.37", "money: amount is not a number\n"),
	refused("word_rate", "40 four", "money: rate is not a number\n"),
	refused("inf", "inf 1", "money: amount is not a number\n"),
	refused("nan", "1 nan", "money: rate is not a number\n"),
	refused("double_sign", "--40 1", "money: amount is not a number\n"),
	refused("sign_alone", "- 40 1", "money: amount is not a number\n"),
	refused("point_alone", ". 1", "money: amount is not a number\n"),
	refused("exponent_without_digits", "4e 1", "money: amount is not a number\n"),
	refused("exponent_sign_only", "40 4e+", "money: rate is not a number\n"),
	// An exponent marker needs a digit before it, even where a comma
	// after it would change the message.
	refused("exponent_first", "e,5 1", "money: amount is not a number\n"),
	// One exponent to a number: the second "e" starts the rate.
	refused("two_exponents", "4e1e2 1", "money: rate is not a number\n"),
	// The amount is 0, then "x10" is no rate.
	refused("hexadecimal", "0x10 1", "money: rate is not a number\n"),
	// The characters next to those the grammar takes, in and after a
	// number: a test one off ('/' <= c, c <= ':', 'd', 'F', '\b', '\x0e')
	// would take them.
	refused("slash_after_digit", "1/2 1", "money: rate is not a number\n"),
	refused("colon_after_digit", "1:2 1", "money: rate is not a number\n"),
	refused("slash_in_exponent", "4e1/2 1", "money: rate is not a number\n"),
	refused("colon_in_exponent", "4e1:2 1", "money: rate is not a number\n"),
	refused("d_for_exponent", "4d1 1", "money: rate is not a number\n"),
	refused("F_for_exponent", "4F1 1", "money: rate is not a number\n"),
	refused("star_for_sign", "*40 1", "money: amount is not a number\n"),
	refused("slash_for_point", "4/5 1", "money: rate is not a number\n"),
	refused("backspace_for_blank", "\b40 1", "money: amount is not a number\n"),
	refused("shift_out_for_blank", "40\x0e" "1", "money: rate is not a number\n"),
	// A byte above 0x7F is no character of a number, wherever it stands,
	// though a char may be signed: 0xFF is not the end of the input, and
	// in UTF-8 a minus sign (U+2212), full-width digits and a no-break
	// space are not '-', digits nor a blank.
	refused("byte_ff_amount", "\377 1", "money: amount is not a number\n"),
	refused("byte_ff_rate", "40\3774.37", "money: rate is not a number\n"),
	refused("byte_ff_in_number", "4\3770 1", "money: rate is not a number\n"),
	refused("byte_ff_in_exponent", "4e\377 1", "money: amount is not a number\n"),
	refused("byte_80_amount", "\200" "40 1", "money: amount is not a number\n"),
	refused("minus_sign", "\342\210\222" "5 1", "money: amount is not a number\n"),
	refused("fullwidth_digits", "\357\274\224\357\274\220 1", "money: amount is not a number\n"),
	refused("no_break_space", "40\302\240" "4.37", "money: rate is not a number\n"),
	// A decimal comma, wherever it stands, is refused with a hint.
	refused("decimal_comma", "40,5 2", "money: amount is followed by a comma (the decimal point is a full stop)\n"),
	refused("decimal_comma_rate", "40 4,37", "money: rate is followed by a comma (the decimal point is a full stop)\n"),
	refused("comma_rate", "40 ,5", "money: rate is not a number (the decimal point is a full stop)\n"),
	refused("comma_after_sign", "-,5 1", "money: amount is not a number (the decimal point is a full stop)\n"),
	refused("comma_in_exponent", "4e,5 1", "money: amount is not a number (the decimal point is a full stop)\n"),
	// Past the float range strtof gives an infinity.
	refused("amount_too_large", "1e39 1", "money: amount is out of range\n"),
	refused("amount_too_negative", "-1e39 1", "money: amount is out of range\n"),
	refused("rate_too_large", "1 1e39", "money: rate is out of range\n"),
	// The range is judged before what follows the number.
	refused("too_large_then_comma", "1e39,5 1", "money: amount is out of range\n"),
	// The product would be inf, and the counts inf and nan.
	refused("product_too_large", "1e30 1e30", "money: converted amount is out of range\n"),
	refused("product_too_negative", "-3e20 2e20", "money: converted amount is out of range\n"),

	// A read error ends the run, in whichever number it cut short, with
	// the system's reason: never a number taken as whole that more
	// digits might have followed, nor the reason of another error.
	refused("stdin_closed", "", WIN_OR_LINUX("money: amount cannot be read: Invalid argument\n",
						 WASI_OR("money: amount is missing\n",
							 "money: amount cannot be read: Bad file descriptor\n")),
		Stdin::closed),
	refused("read_error_first", "", "money: amount cannot be read: Resource temporarily unavailable\n",
		Stdin::held),
	refused("read_error_in_amount", "1e-50", "money: amount cannot be read: Resource temporarily unavailable\n",
		Stdin::held),
	refused("read_error_before_rate", "40 ", "money: rate cannot be read: Resource temporarily unavailable\n",
		Stdin::held),
	refused("read_error_in_rate", "40 4", "money: rate cannot be read: Resource temporarily unavailable\n",
		Stdin::held),
	// Every character is read through the one check, the one after a
	// sign or an exponent's e too: the number it cut short is not judged.
	refused("read_error_after_sign", "40 -", "money: rate cannot be read: Resource temporarily unavailable\n",
		Stdin::held),
	refused("read_error_after_e", "4e", "money: amount cannot be read: Resource temporarily unavailable\n",
		Stdin::held),
	// Once the rate has ended, nothing more is read.
	{"read_error_after_rate", "40 4.37 ", "1 1 1 0 0 2 \n0.80\n", 0, "", Stdin::held},
	// A long reason, glibc's for EILSEQ, whole: the message is 80 bytes
	// with its line end.  Node's WASI has no code for EILSEQ, and gives
	// the module ENOSYS.
	refused("read_error_long_reason", "40 4.37",
		WASI_OR("money: amount cannot be read: Function not implemented\n",
			"money: amount cannot be read: Invalid or incomplete multibyte or wide character\n"),
		Stdin::eilseq),

	// An answer that cannot be written is a failure, even when the
	// writes only fail at the flush.
	{"disk_full", "40 4.37", "", 1, "money: write error: No space left on device\n",
	 Stdin::pipe, Stdout::full},
	// Under Node the answer goes to /dev/null, and is written.
	{"stdout_closed", "40 4.37", "", WASI_OR(0, 1),
	 WASI_OR("", "money: write error: Bad file descriptor\n"), Stdin::pipe, Stdout::closed},
	// The first line fits, the second does not: its failure must still
	// be caught, so it must be flushed before the program checks.  The
	// runner ignores SIGXFSZ here, which would otherwise end the program
	// at that write, as it ends any program, before it could say so.
	{"second_line_lost", "40 4.37", "1 1 1 0 0 2 \n", 1,
	 WIN_OR_LINUX("money: write error: Invalid argument\n", "money: write error: File too large\n"),
	 Stdin::pipe, Stdout::short_file},
	// The first line does not fit, the second would: the remainder must
	// not go out without its counts, so the run ends at the first line's
	// failure.
	{"first_line_lost", "40 4.37", "", 1,
	 "money: write error: Resource temporarily unavailable\n", Stdin::pipe, Stdout::cramped},
	// A reader that has gone ends the program as it ends any other: by
	// SIGPIPE, or where that is ignored, with the reason.  Windows has no
	// SIGPIPE, and Node, which runs the WebAssembly module, ignores it.
	{"reader_gone", "40 4.37", "", WIN_OR_LINUX(1, WASI_OR(1, 128 + SIGPIPE)),
	 WIN_OR_LINUX("money: write error: Invalid argument\n",
		      WASI_OR("money: write error: Broken pipe\n", "")),
	 Stdin::pipe, Stdout::broken},
	// A write refused for a reason of its own, errno 1 (EPERM): the
	// reason is given as any other is.  Wine cannot write to such a file.
	{"write_not_permitted", "40 4.37", "", 1,
	 WIN_OR_LINUX("money: write error: Bad file descriptor\n",
		      "money: write error: Operation not permitted\n"),
	 Stdin::pipe, Stdout::sealed},
	{"reader_gone_quiet", "40 4.37", "", 1,
	 WIN_OR_LINUX("money: write error: Invalid argument\n", "money: write error: Broken pipe\n"),
	 Stdin::pipe, Stdout::broken_quiet},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Whether the first word of the launcher, as a file name, is tool.
bool launched_by(const char *tool)
{
	std::string w;
	std::istringstream(launcher()) >> w;
	return w.substr(w.rfind('/') + 1) == tool;
}

class Money : public testing::TestWithParam<Case> {};

TEST_P(Money, Runs)
{
	const Case &c = GetParam();
#ifdef MONEY_WINDOWS
	if (c.in == Stdin::held)
		GTEST_SKIP() << "wine waits for input on a non-blocking pipe";
	if (c.to == Stdout::cramped)
		GTEST_SKIP() << "wine waits for room in a non-blocking pipe";
	if (c.in == Stdin::eilseq)
		GTEST_SKIP() << "wine reads standard input through a descriptor of its own, "
				"which the filter does not stop";
#endif
	// Memcheck takes about 5 s for 10 MB read a byte at a time.
	if (std::strlen(c.input) > 2000000 && launched_by("valgrind"))
		GTEST_SKIP() << "an input of megabytes takes memcheck seconds";
	SCOPED_TRACE(std::string("case ") + c.name);
	const Result r = run(c.input, c.in, c.to);
	if (r.unsupported)
		GTEST_SKIP() << "this system cannot make the case's standard stream";
	ASSERT_FALSE(r.timed_out) << "still running";
	EXPECT_EQ(r.left, c.left) << "left in the pipe";
	EXPECT_EQ(r.out, text(c.out));
	EXPECT_EQ(r.status, c.status);
	EXPECT_EQ(r.err, text(c.err));
	// A message goes out in one write, so that it cannot be torn apart
	// by another writer of the same standard error.
	if (*c.err)
		EXPECT_EQ(r.err_writes, 1) << "written in pieces";
	// Each line of an answer goes out whole when it is complete, the
	// first before the second: a reader has the counts while the
	// remainder is still to come.
	if (c.to == Stdout::pipe && *c.out)
		EXPECT_EQ(r.out_writes, 2) << "each line in one write of its own";
}

// The table holds answers worked out by hand: the model the generated
// tests trust must give each of them too.
class Model : public testing::TestWithParam<Case> {};

TEST_P(Model, Agrees)
{
	const Case &c = GetParam();
	SCOPED_TRACE(std::string("case ") + c.name);
	const Answer m = model(c.input);
	EXPECT_EQ(m.status, c.status);
	EXPECT_EQ(m.out, c.out);
	EXPECT_EQ(m.err, c.err);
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

std::vector<std::string> messages()
{
	std::vector<std::string> v;
	for (const Case &c : cases)
		if (*c.err)
			v.emplace_back(c.err, std::strlen(c.err) - 1);
	return v;
}
