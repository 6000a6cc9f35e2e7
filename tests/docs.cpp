// The README's table of refusals and the manual's DIAGNOSTICS, read from
// the source tree and run against the program, so that neither can drift
// from it: each input a row shows gives the row's message, and each
// message the table of cases expects is in both documents.

#include "cases.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Input {
	std::string input;
	Stdin in = Stdin::pipe;
	Stdout to = Stdout::pipe;
};

// The inputs of what the documents give in words, by a phrase of those
// words: a row takes the one entry whose phrase its words hold.  Where an
// entry has an input for each of a row's messages, they are paired in
// order (the amount's, then the rate's).
const struct {
	const char *phrase;
	std::vector<Input> inputs;
} described[] = {
	// The end of the input, or blanks alone, is no amount.
	{"only white space", {{""}, {" \t\n"}}},
	// Nor is the end after one number a rate.
	{"one number", {{"40\n"}}},
	// A word is no number, in either place.
	{"is a word", {{"forty 4.37\n"}, {"40 four\n"}}},
	// A comma where a digit must come: the hint, in either place.
	{"fails at a comma", {{"-,5 1\n"}, {"40 ,5\n"}}},
	{"decimal comma", {{"40,5 2\n"}, {"40 4,37\n"}}},
	{"past the single-precision range", {{"1e39 1\n"}, {"1 1e39\n"}}},
	{"product of the amount and the rate", {{"1e30 1e30\n"}}},
	// A read that fails, before the amount and before the rate: never
	// taken as the end of the input.
	{"cannot be read", {{"", Stdin::held}, {"40 ", Stdin::held}}},
	// A write that fails at the flush.
	{"cannot be written", {{"40 4.37\n", Stdin::pipe, Stdout::full}}},
};

// A row of a table: the inputs it shows, or none where it says them in
// words, and its messages.  A message that ends in ": " ends in the
// system's reason.
struct Row {
	std::string words;
	std::vector<std::string> inputs, messages;
};

std::string read(const char *name)
{
	std::ifstream f(std::string(MONEY_SOURCE_DIR "/") + name);
	std::ostringstream s;
	s << f.rdbuf();
	if (!f)
		ADD_FAILURE() << "cannot read " << name;
	return s.str();
}

std::vector<std::string> lines(const std::string &text)
{
	std::vector<std::string> v;
	std::istringstream s(text);
	for (std::string l; std::getline(s, l);)
		v.push_back(l);
	return v;
}

std::string trim(const std::string &s)
{
	const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
	return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The `code` spans of a cell, but those in parentheses, which remark on
// the others.
std::vector<std::string> spans(const std::string &cell)
{
	std::vector<std::string> v;
	int depth = 0;
	for (size_t i = 0; i < cell.size(); i++) {
		if (cell[i] == '(') {
			depth++;
		} else if (cell[i] == ')') {
			depth--;
		} else if (cell[i] == '`') {
			const size_t end = cell.find('`', i + 1);
			if (end == std::string::npos)
				break;
			if (depth == 0)
				v.push_back(cell.substr(i + 1, end - i - 1));
			i = end;
		}
	}
	return v;
}

// The README's table of refusals: the first table under "## Exit status".
std::vector<Row> readme()
{
	std::vector<Row> rows;
	bool section = false, table = false;
	for (const std::string &l : lines(read("README.md"))) {
		if (l.rfind("## ", 0) == 0)
			section = l.rfind("## Exit status", 0) == 0;
		if (!section)
			continue;
		if (l.rfind("|", 0) != 0) {
			if (table)
				break;
			continue;
		}
		if (!table || l.rfind("|---", 0) == 0) {
			table = true;	// the head, and the line under it
			continue;
		}
		std::vector<std::string> cells;
		std::istringstream s(l.substr(1));
		for (std::string c; std::getline(s, c, '|');)
			cells.push_back(trim(c));
		if (cells.size() != 2) {
			ADD_FAILURE() << "README.md: not two cells: " << l;
			continue;
		}
		rows.push_back({cells[0], spans(cells[0]), spans(cells[1])});
	}
	return rows;
}

// The manual's DIAGNOSTICS list: each group of .It lines, its messages,
// with the text after them as its words.  An item's last word "reason"
// stands for the system's.
std::vector<Row> manual()
{
	std::vector<Row> rows;
	bool section = false, list = false;
	for (std::string l : lines(read("money.1"))) {
		if (l.rfind(".Sh ", 0) == 0)
			section = l == ".Sh DIAGNOSTICS";
		if (!section)
			continue;
		if (l.rfind(".Bl -diag", 0) == 0) {
			list = true;
		} else if (l == ".El") {
			break;
		} else if (list && l.rfind(".It ", 0) == 0) {
			if (rows.empty() || !rows.back().words.empty())
				rows.emplace_back();
			std::string m = l.substr(4);
			if (m.size() > 8 && m.compare(m.size() - 8, 8, ": reason") == 0)
				m.erase(m.size() - 6);
			rows.back().messages.push_back(m);
		} else if (list && !rows.empty()) {
			// Words, the macros' names left out.
			if (l[0] == '.')
				l.erase(0, l.find(' ') == std::string::npos ? l.size() : l.find(' ') + 1);
			for (size_t at; (at = l.find("\\-")) != std::string::npos;)
				l.replace(at, 2, "-");
			rows.back().words += (rows.back().words.empty() ? "" : " ") + l;
		}
	}
	return rows;
}

// An input as C writes it, for messages.
std::string shown(const std::string &s)
{
	std::string v;
	for (char c : s)
		v += c == '\n' ? "\\n" : c == '\t' ? "\\t" : std::string(1, c);
	return v;
}

bool has_reason(const std::string &m)
{
	return m.size() > 2 && m.compare(m.size() - 2, 2, ": ") == 0;
}

// Runs each input of a row and checks that it gives its message.
void check(const char *doc, const Row &row)
{
	SCOPED_TRACE(std::string(doc) + ": " + row.words);
	std::vector<Input> inputs;
	for (const std::string &i : row.inputs)
		inputs.push_back({i + "\n"});
	if (inputs.empty()) {
		int found = 0;
		for (const auto &d : described)
			if (row.words.find(d.phrase) != std::string::npos) {
				inputs = d.inputs;
				found++;
			}
		if (found != 1) {
			ADD_FAILURE() << found << " inputs for these words, want 1";
			return;
		}
	}
	if (row.messages.empty() ||
	    (row.messages.size() != 1 && row.messages.size() != inputs.size())) {
		ADD_FAILURE() << row.messages.size() << " messages for " << inputs.size() << " inputs";
		return;
	}
	for (size_t i = 0; i < inputs.size(); i++) {
		const Input &in = inputs[i];
		const std::string &m = row.messages[row.messages.size() == 1 ? 0 : i];
		SCOPED_TRACE("input \"" + shown(in.input) + "\", message '" + m + "'");
#ifdef MONEY_WINDOWS
		if (in.in == Stdin::held) {
			std::cout << "skipped, as wine waits on a non-blocking pipe: " << m << "\n";
			continue;
		}
#endif
		const Result r = run(in.input, in.in, in.to);
		ASSERT_FALSE(r.timed_out) << "still running";
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		if (!has_reason(m)) {
			EXPECT_EQ(r.err, text(m + "\n"));
			continue;
		}
		// The message, a reason of one line, the line end.
		const std::string end = text("\n");
		const bool ok = r.err.size() > m.size() + end.size() &&
				r.err.compare(0, m.size(), m) == 0 &&
				r.err.compare(r.err.size() - end.size(), end.size(), end) == 0 &&
				r.err.find('\n') == r.err.size() - 1;
		EXPECT_TRUE(ok) << "got '" << r.err << "'";
	}
}

// Whether a row shows the message, up to its reason.
bool shows(const std::vector<Row> &rows, const std::string &message)
{
	for (const Row &row : rows)
		for (const std::string &m : row.messages)
			if (m == message || (has_reason(m) && message.compare(0, m.size(), m) == 0))
				return true;
	return false;
}

TEST(Readme, Refusals)
{
	const std::vector<Row> rows = readme();
	ASSERT_FALSE(rows.empty()) << "README.md: no table under '## Exit status'";
	for (const Row &row : rows)
		check("README.md", row);
}

TEST(Manual, Diagnostics)
{
	const std::vector<Row> rows = manual();
	ASSERT_FALSE(rows.empty()) << "money.1: no .Bl -diag list in DIAGNOSTICS";
	for (const Row &row : rows)
		check("money.1", row);
}

TEST(Documents, EveryMessage)
{
	const std::vector<Row> readme_rows = readme(), manual_rows = manual();
	for (const std::string &m : messages()) {
		EXPECT_TRUE(shows(readme_rows, m)) << "not in the README's table: " << m;
		EXPECT_TRUE(shows(manual_rows, m)) << "not in the manual's DIAGNOSTICS: " << m;
	}
}

} // namespace
